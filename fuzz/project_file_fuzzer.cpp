// libFuzzer target of the project file reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_streams.h"
#include "fuzz/project_file_fuzz_entry.h"
#include "platform/ui_bridge.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Static, because the address handed to setUiBridge has to outlive this call.
    static cx::ConsoleUiBridge bridge;
    bridge.setQuiet(true);
    cx::setUiBridge(&bridge);
    const std::filesystem::path folder = cx::fuzzing::scratchFolder("project");
    // Has to run before the first input, as fuzzProjectFileReader writes to the paths this call
    // fills in.
    cx::prepareProjectFileFuzzing(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzProjectFileReader(data, size);
}
