// The samples of the current input chunk as the wave-feed driver hands them
// to the analysis: one channel of 16-bit signed samples, or of 8-bit unsigned
// samples (read as (s - 128) x 256), beginning one lead-in
// (analysisLeadInBytes) before the track sample `chunkStartSample`.
//
// The driver points the buffer at its working data before it calls
// computeHiresFrames and createFTBlocks for the chunk; an analysis call at
// track sample p reads the buffer from index p - chunkStartSample on. Samples
// before the buffer's start or past its end count as 0.
#pragma once

#include <cstdint>

namespace cx {

struct ChunkSampleBuffer {
    const std::int16_t* samples16 = nullptr;  // 16-bit input, or
    const std::uint8_t* samples8 = nullptr;   // 8-bit input
    std::uint32_t length = 0;                 // samples held
    std::uint32_t chunkStartSample = 0;       // track sample of the chunk's first analysis block
};

ChunkSampleBuffer& chunkSampleBuffer();

// The full scale of the samples the analysis reads: every sample, 8-bit
// ones too, is loaded as a 16-bit value.
inline constexpr double kAnalysisFullScale = 32768.0;

// Copies `count` samples from buffer index `start` on into dst as 16-bit
// values in floats, with zeros outside the buffer.
void loadChunkSamples(const ChunkSampleBuffer& buffer, std::int64_t start, std::uint32_t count, float* dst);

}  // namespace cx
