// libFuzzer target of the scanned page's picture and PDF readers.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_streams.h"
#include "fuzz/page_picture_fuzz_entry.h"
#include "platform/ui_bridge.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Static so that the address given to setUiBridge stays valid after this function returns,
    // when libFuzzer starts to run the inputs.
    static cx::ConsoleUiBridge bridge(cx::kAnswerNo);
    bridge.setQuiet(true);
    cx::setUiBridge(&bridge);
    cx::preparePagePictureFuzzing(cx::fuzzing::scratchFolder("page_picture"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzPagePictureReader(data, size);
}
