/*
 * Runs a media object over each block of frames in place, keeping a running frame count for the
 * time stamps and the first failure reported.
 */
#include "playback/dmo_output_effect.h"

#include <algorithm>

namespace cx::M2W {

void DmoOutputEffect::process(int16_t* frames, size_t frameCount) {
    constexpr size_t kBytesPerFrame = 4;
    // Process takes a 32-bit size: long blocks go in pieces.
    constexpr size_t kMaxFrames = 1u << 20;
    while (frameCount > 0) {
        const size_t n = std::min(frameCount, kMaxFrames);
        // Derived from the total each time, so rounding does not add up over the pieces: at rate
        // 44100, frame 22050 lies at half a second.
        const REFERENCE_TIME start =
            rate_ ? static_cast<REFERENCE_TIME>(frames_ * kReferenceTimeUnitsPerSecond / rate_) : 0;
        const HRESULT hr = object_->Process(static_cast<std::uint32_t>(n * kBytesPerFrame),
                                            reinterpret_cast<std::uint8_t*>(frames), start, 0);
        if (failed(hr) && firstError_ == S_OK) firstError_ = hr;
        frames_ += n;
        frames += n * 2;
        frameCount -= n;
    }
}

}  // namespace cx::M2W
