// libFuzzer target of the RIFF wave reader. The question about a damaged
// file is answered Yes, so that the reader goes on past chunks that overrun
// the RIFF size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_streams.h"
#include "fuzz/wave_file_fuzz_entry.h"
#include "platform/ui_bridge.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static cx::ConsoleUiBridge bridge(cx::kAnswerYes);
    bridge.setQuiet(true);
    cx::setUiBridge(&bridge);
    const std::filesystem::path folder = cx::fuzzing::scratchFolder("wave");
    cx::prepareWaveFileFuzzing(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzWaveFileReader(data, size);
}
