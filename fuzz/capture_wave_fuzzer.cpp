// libFuzzer target of the capture device's wave reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_streams.h"
#include "fuzz/platform_reader_fuzz_entries.h"

// libFuzzer calls this once before the first input, so the one new folder from scratchFolder
// serves all runs of the process.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cx::prepareCaptureWaveFuzzing(cx::fuzzing::scratchFolder("capture_wave"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzCaptureWaveReader(data, size);
}
