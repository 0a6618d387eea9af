// The rolling buffer of high-resolution magnitude frames of the current
// track: short-hop spectra (about 10 ms apart) that the wave view's
// high-resolution mode draws, the onset segmentation reads and the
// resynthesis uses.
//
// Frame k starts its hop at track sample firstSample + k x hop and is centred
// half a hop later; bin j (0 <= j < binsPerFrame) is the magnitude at
// (j + 1) x binWidth Hz. The wave-feed driver fills it under the input-file
// mutex: for every chunk it first drops the frames before the chunk, then
// appends the chunk's frames.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

struct TrackRecord;

struct HiresFrameBuffer {
    // frameCount x binsPerFrame magnitudes, frame-major, truncated to
    // integers. Grows with the frame count; only a reset shrinks it.
    std::vector<std::uint32_t> frames;
    float binWidth = 0.0f;  // (rate / 2) / binsPerFrame
    std::uint32_t frameCount = 0;
    std::uint32_t binsPerFrame = 0;  // 512, 1024, 2048 or 4096 by sample rate
    std::uint32_t hop = 0;           // samples between frames, a power of two
    std::uint32_t firstSample = 0;   // track sample of frame 0

    const std::uint32_t* frame(std::uint32_t k) const { return frames.data() + std::size_t{k} * binsPerFrame; }
};

HiresFrameBuffer& hiresFrameBuffer();

// Appends the frames of the current chunk (engine/chunk_sample_buffer.h)
// at sample p of the track fed, with a hop of the largest power of two (4 to 32768)
// not above 1 + trunc(rate x 0.01). Returns the index of the first new
// frame, or -1 when the buffer could not grow (an error box has been shown).
std::int32_t computeHiresFrames(const TrackRecord& track, std::uint32_t p);
// The same with a given hop; returns the old frame count or -1.
std::int32_t computeHiresFrameSpectra(const TrackRecord& track, std::uint32_t hop, std::uint32_t p);
// Drops the frames that lie wholly before track sample a.
void discardHiresFramesBefore(std::uint32_t a);
// Empties the buffer; with freeStorage also frees its storage.
void resetHiresFrameBuffer(bool freeStorage);

// The frame nearest the time of block b of the track analysed.
std::int32_t blockToHiresFrame(const TrackRecord& track, std::uint32_t block);
// The block of the track nearest the time of frame k.
std::int32_t hiresFrameToBlock(const TrackRecord& track, std::uint32_t frame);
// a / b rounded half up (2a / b in float arithmetic, then halved).
std::int32_t roundQuotient(float a, float b);

}  // namespace cx
