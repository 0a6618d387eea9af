// libFuzzer target of the frequency-table block files.
#include <cstddef>
#include <cstdint>

#include "fuzz/track_file_fuzz_entries.h"
#include "platform/ui_bridge.h"

// Static so that the address handed to setUiBridge stays valid after this function returns,
// through all the runs that follow.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static cx::ConsoleUiBridge bridge(cx::kAnswerNo);
    bridge.setQuiet(true);
    cx::setUiBridge(&bridge);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return cx::fuzzBlockFiles(data, size); }
