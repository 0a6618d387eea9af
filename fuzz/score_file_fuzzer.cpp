/*
 * Passes each libFuzzer input to fuzzScoreFileReader, with no set-up beforehand.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/score_file_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzScoreFileReader(data, size);
}
