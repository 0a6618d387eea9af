// libFuzzer target of the sample conversion between layouts.
#include <cstddef>
#include <cstdint>

#include "fuzz/platform_reader_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return cx::fuzzSampleConversion(data, size); }
