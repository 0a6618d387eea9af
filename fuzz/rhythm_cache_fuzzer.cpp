// libFuzzer target of the reader of the cached rhythm solutions.
#include <cstddef>
#include <cstdint>

#include "fuzz/rhythm_cache_fuzz_entry.h"
#include "platform/ui_bridge.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static cx::ConsoleUiBridge bridge;
    bridge.setQuiet(true);
    cx::setUiBridge(&bridge);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzRhythmCacheReader(data, size);
}
