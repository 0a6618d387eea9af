/*
 * Holds the one chunk buffer that all callers share and copies ranges of it into float arrays,
 * with zeros wherever the range leaves the buffer.
 */
#include "engine/analysis/chunk_sample_buffer.h"

#include <algorithm>

namespace cx {

ChunkSampleBuffer& chunkSampleBuffer() {
    static ChunkSampleBuffer buffer;
    return buffer;
}

void loadChunkSamples(const ChunkSampleBuffer& buffer, std::int64_t start, std::uint32_t count, float* dst) {
    const std::int64_t length = buffer.length;
    const std::int64_t from = std::clamp<std::int64_t>(start, 0, length);
    const std::int64_t to = std::max(from, std::clamp<std::int64_t>(start + count, 0, length));
    // A negative start leaves zeros in front: start = -3 and count = 8 on a longer buffer give
    // from = 0, to = 5 and out = dst + 3.
    float* out = dst + std::clamp<std::int64_t>(from - start, 0, count);
    std::fill(dst, out, 0.0f);
    const std::int64_t n = to - from;
    if (buffer.samples16) {
        const std::int16_t* in = buffer.samples16 + from;
        for (std::int64_t i = 0; i < n; ++i) out[i] = in[i];
    } else if (buffer.samples8) {
        const std::uint8_t* in = buffer.samples8 + from;
        for (std::int64_t i = 0; i < n; ++i) out[i] = (static_cast<float>(in[i]) - 128.0f) * 256.0f;
    } else {
        std::fill(out, out + n, 0.0f);
    }
    std::fill(out + n, dst + count, 0.0f);
}

}  // namespace cx
