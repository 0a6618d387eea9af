// libFuzzer target of the MP3 import's handling of the decoder's reports and
// of the wave it writes. Needs the decoder library (libmpg123).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_streams.h"
#include "fuzz/mp3_fuzz_entry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path folder = cx::fuzzing::scratchFolder("mp3");
    if (!cx::prepareMp3Fuzzing(folder)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzMp3Import(data, size);
}
