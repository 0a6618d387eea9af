// Feeds a recording to the frequency-table analysis of the current track the
// way the wave-feed driver does: chunks of whole blocks, at most one
// analysis window each (plus the lead-in for the first), in a working buffer
// that keeps the last two lead-ins of the previous chunk (silence before the
// first); with the monophonic engine high-resolution frames first, then the
// windows of the chunk; the blocks that reach past the audio are taken off
// the block count at the end of each chunk. Used by the engine's tests and
// benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "engine/analysis/block_spectrum.h"
#include "engine/analysis/chunk_sample_buffer.h"
#include "engine/analysis/ft_analysis_setup.h"
#include "engine/analysis/hires_frames.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx::test {

struct FeedOptions {
    // The monophonic engine's high-resolution frames, and the seconds of
    // them kept before each chunk.
    bool hiresFrames = true;
    double hiresSeconds = 3.0;
    // Called after each window with the track sample the window started at;
    // the combined spectrum of that window is current.
    std::function<void(std::uint32_t windowStart)> afterWindow;
    // When set, gives the sample before which the high-resolution frames go
    // ahead of each chunk (in place of hiresSeconds), the way the live road
    // keeps only what its onset search still reads.
    std::function<std::uint32_t()> hiresKeepFrom;
    // Called at the end of each chunk, after the blocks past the audio went;
    // false stops the feed.
    std::function<bool()> afterChunk;
};

// False when an analysis call failed.
inline bool feedRecording(const std::vector<std::int16_t>& samples, const FeedOptions& options = {}) {
    TrackRecord& t = currentTrackRecord();
    const bool monophonic = audioInputOptions().monophonicRecognition;
    const std::uint32_t blockSize = t.blockSize;
    const std::uint32_t window = analysisWindowSamples();
    const std::uint32_t leadIn = analysisLeadInSamples();
    const std::uint32_t startSample = 0;
    std::uint32_t fed = startSample;
    std::size_t read = 0;
    std::vector<std::int16_t> buffer;
    for (;;) {
        const std::uint32_t first = fed == startSample ? 1 : 0;
        const std::uint32_t wanted = window + (first ? leadIn : 0);
        std::uint32_t c = static_cast<std::uint32_t>(std::min<std::size_t>(samples.size() - read, wanted));
        c -= c % blockSize;
        if (c == 0) break;
        if (first) {
            buffer.assign(leadIn + wanted, 0);
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(read), c, buffer.begin() + leadIn);
        } else {
            std::vector<std::int16_t> next(2 * std::size_t{leadIn} + wanted, 0);
            const std::size_t keep = std::min<std::size_t>(buffer.size(), 2 * std::size_t{leadIn});
            std::copy(buffer.end() - static_cast<std::ptrdiff_t>(keep), buffer.end(),
                      next.begin() + static_cast<std::ptrdiff_t>(2 * std::size_t{leadIn} - keep));
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(read), c, next.begin() + 2 * std::ptrdiff_t{leadIn});
            buffer.swap(next);
        }
        read += c;
        ChunkSampleBuffer& chunk = chunkSampleBuffer();
        chunk.samples16 = buffer.data();
        chunk.samples8 = nullptr;
        chunk.length = static_cast<std::uint32_t>(buffer.size());
        chunk.chunkStartSample = fed;

        const std::uint32_t chunkStart = fed;
        if (monophonic && options.hiresFrames) {
            // The frames of the last few seconds stay for the onset search.
            if (options.hiresKeepFrom) {
                discardHiresFramesBefore(options.hiresKeepFrom());
            } else {
                const std::uint32_t keep = static_cast<std::uint32_t>(options.hiresSeconds * t.waveFormat.samplesPerSec);
                if (chunkStart > keep) discardHiresFramesBefore(chunkStart - keep);
            }
            if (computeHiresFrames(currentTrackRecord(), chunkStart) < 0) return false;
        }
        std::int32_t position = createFTBlocks(currentTrackRecord(), chunkStart);
        if (position < 0) return false;
        std::uint32_t reached = static_cast<std::uint32_t>(position);
        if (options.afterWindow) options.afterWindow(chunkStart);
        while (reached + window <= chunkStart + c) {
            const std::uint32_t windowStart = reached;
            position = createFTBlocks(currentTrackRecord(), windowStart);
            if (position < 0) return false;
            reached = static_cast<std::uint32_t>(position);
            if (options.afterWindow) options.afterWindow(windowStart);
        }
        fed = reached;
        // The blocks past the real audio of the chunk.
        const std::int64_t excess =
            std::int64_t{reached} - chunkStart - c + (first ? leadIn : 0);
        if (excess > 0) {
            const auto drop = static_cast<std::uint32_t>(excess / blockSize);
            t.blockCount -= std::min(drop, t.blockCount);
            if (monophonic) t.windowEndBlock = std::min(t.windowEndBlock, t.blockCount);
        }
        if (options.afterChunk && !options.afterChunk()) {
            chunkSampleBuffer() = ChunkSampleBuffer{};
            return false;
        }
    }
    chunkSampleBuffer() = ChunkSampleBuffer{};
    return true;
}

// A tone of the given partials (frequency in Hz, amplitude in full-scale
// units), 16-bit.
struct Partial {
    double frequency;
    double amplitude;
};

inline std::vector<std::int16_t> synthesise(std::uint32_t rate, double seconds, const std::vector<Partial>& partials) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = 0.0;
        for (const Partial& p : partials) v += p.amplitude * std::sin(2.0 * std::numbers::pi * p.frequency * i / rate);
        out[i] = static_cast<std::int16_t>(std::clamp(std::lround(v * 32767.0), -32768L, 32767L));
    }
    return out;
}

}  // namespace cx::test
