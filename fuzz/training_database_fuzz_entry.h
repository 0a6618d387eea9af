// The training database reader driven by arbitrary bytes: shared by the
// libFuzzer target and by the short fixed run of the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

// Reads the bytes as a "Default.ihg" file. A file that reads must hold
// consistent groups and write back to a file that reads again and writes
// the same bytes; a refused file must leave the database as it was. Returns
// 0; a fault shows as a crash, a sanitizer report or an abort.
int fuzzTrainingDatabaseReader(const std::uint8_t* data, std::size_t size);

}  // namespace cx
