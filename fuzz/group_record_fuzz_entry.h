// The harmonic-group and percussion-event record readers driven by arbitrary
// bytes: shared by the libFuzzer target and by the short fixed run of the
// unit tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

// Reads the bytes as a group record (each file version, with and without
// the serial) and as a percussion-event record. A record that reads must
// hold consistent counts and write back to a record that reads again the
// same. Returns 0; a fault shows as a crash, a sanitizer report or an abort.
int fuzzGroupRecordReader(const std::uint8_t* data, std::size_t size);

}  // namespace cx
