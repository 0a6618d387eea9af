/*
 * Drives a synthesizer from a timed event list: audio is rendered up to an event's frame, then the
 * event is sent, so it acts from that frame on. The position counts the frames rendered since the
 * start, and targets come from absolute times, so rounding errors do not add up. After the last
 * event the render runs on to the sequence's length, then through a tail that ends at the first
 * silent block. The file variant parses first and passes the sequence on.
 */
#include "platform/midi/midi_render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/midi/fluid_synth_host.h"
#include "platform/midi/soundfont.h"

namespace cx::midi {

namespace {

// Audio whose samples all stay within this is taken as silence.
constexpr int kSilenceLevel = 2;

// Rounds to the nearest frame: 0.5 seconds at 44100 gives 22050. Zero and negative times give
// frame 0.
uint64_t frameAt(double seconds, uint32_t rate) {
    return seconds <= 0 ? 0 : static_cast<uint64_t>(std::llround(seconds * rate));
}

}  // namespace

MidiRenderResult renderMidiToPcm(const MidiSequence& sequence, const MidiRenderOptions& options,
                                 const PcmBlockCallback& onBlock) {
    MidiRenderResult result;
    std::string why;
    const std::filesystem::path soundFont = options.soundFont.empty() ? findSoundFont(&why) : options.soundFont;
    if (soundFont.empty()) {
        result.status = MidiStatus::NoSoundFont;
        result.error = why;
        return result;
    }
    auto synth = detail::FluidSynthHost::create(soundFont, options.sampleRate, options.gain, &why);
    if (!synth) {
        result.status = MidiStatus::SynthError;
        result.error = why;
        return result;
    }
    // With blocks of 0 frames the loop in renderFrames would make no progress, so at least 1 is
    // used.
    const size_t blockFrames = std::max<size_t>(options.blockFrames, 1);
    std::vector<int16_t> block(blockFrames * 2);
    uint64_t position = 0;  // frames rendered

    // Renders up to `frames` more frames and hands them over; false when the
    // callback asked to stop.
    auto renderFrames = [&](uint64_t frames, bool* audible) {
        while (frames > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, blockFrames));
            synth->render(block.data(), n);
            // Only the tail asks for this. The flag is overwritten per block, so it describes the
            // last one rendered.
            if (audible) {
                *audible = std::any_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * 2),
                                       [](int16_t s) { return std::abs(s) > kSilenceLevel; });
            }
            position += n;
            frames -= n;
            result.frames += n;
            // The block is already counted in result.frames when the callback stops the render.
            if (!onBlock(block.data(), n)) return false;
        }
        return true;
    };

    for (const auto& event : sequence.events) {
        const uint64_t at = frameAt(event.seconds, options.sampleRate);
        // Events that fall on the same frame are sent one after another with no audio between
        // them.
        if (at > position && !renderFrames(at - position, nullptr)) {
            result.cancelled = true;
            return result;
        }
        synth->send(event.bytes.data(), event.bytes.size());
    }
    // The larger value is taken so that the unsigned difference below cannot wrap when an event
    // lies past the stated length.
    const uint64_t end = std::max(position, frameAt(sequence.lengthSeconds, options.sampleRate));
    if (end > position && !renderFrames(end - position, nullptr)) {
        result.cancelled = true;
        return result;
    }
    // The release of the last notes, while it can be heard.
    uint64_t tail = frameAt(std::max(options.maxTailSeconds, 0.0), options.sampleRate);
    // Starts true so that a tail block is rendered before its loudness is known.
    bool audible = true;
    while (tail > 0 && audible) {
        // One block per pass: with 1024 frames at 44100, silence is looked for about every 23 ms.
        // The silent block that ends the tail is still handed over.
        const uint64_t n = std::min<uint64_t>(tail, blockFrames);
        if (!renderFrames(n, &audible)) {
            result.cancelled = true;
            return result;
        }
        tail -= n;
    }
    return result;
}

MidiRenderResult renderMidiFileToPcm(const std::filesystem::path& path, const MidiRenderOptions& options,
                                     const PcmBlockCallback& onBlock) {
    MidiSequence sequence;
    MidiRenderResult result;
    result.status = readStandardMidiFile(path, sequence, &result.error);
    if (failed(result.status)) return result;
    return renderMidiToPcm(sequence, options, onBlock);
}

}  // namespace cx::midi
