// libFuzzer target of the CD track names.
#include <cstddef>
#include <cstdint>

#include "fuzz/track_file_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return cx::fuzzCdTrackName(data, size); }
