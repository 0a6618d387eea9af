// The score-file reader driven by arbitrary bytes: shared by the libFuzzer
// target and by the short fixed run of the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

// Parses the bytes in every mode of the reader and walks what was accepted,
// then walks every staff of it with the staff readers.
// Returns 0; a fault shows as a crash or a sanitizer report.
int fuzzScoreFileReader(const std::uint8_t* data, std::size_t size);

}  // namespace cx
