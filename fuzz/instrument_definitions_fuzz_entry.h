// The reader of the instrument definitions file ("CXInst.dat") driven by
// arbitrary bytes: shared by the libFuzzer target and by the unit test that
// runs the seeds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

// Reads the bytes as a definitions file. A refused file leaves no
// definitions; one that reads must hold every count within its limit and a
// slot per pitch of each range, and writes back to a file that reads again
// and writes the same bytes. Returns 0; a fault shows as a crash, a
// sanitizer report or an abort.
int fuzzInstrumentDefinitionsReader(const std::uint8_t* data, std::size_t size);

}  // namespace cx
