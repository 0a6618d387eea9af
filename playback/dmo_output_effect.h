// A media object that processes in place, put in the effect slot of an
// audio output stream: every block of 16-bit stereo frames that the stream
// plays passes through the object's Process, stamped with its time in the
// stream.
#pragma once

#include <cstdint>

#include "platform/audio/output_stream.h"
#include "platform/com_dmo.h"

namespace cx::M2W {

class DmoOutputEffect final : public audio::OutputEffect {
public:
    DmoOutputEffect(ComPtr<IMediaObjectInPlace> object, std::uint32_t sampleRate)
        : object_(std::move(object)), rate_(sampleRate) {}

    void process(int16_t* frames, size_t frameCount) override;

    std::uint64_t framesProcessed() const { return frames_; }
    // The first failure Process reported (S_OK when none); the block then
    // passed as it was.
    HRESULT firstError() const { return firstError_; }

private:
    ComPtr<IMediaObjectInPlace> object_;
    std::uint32_t rate_;
    std::uint64_t frames_ = 0;
    HRESULT firstError_ = S_OK;
};

}  // namespace cx::M2W
