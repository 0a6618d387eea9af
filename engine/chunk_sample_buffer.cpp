/*
 * Hands out one shared buffer, constructed on the first call.
 */
#include "engine/chunk_sample_buffer.h"

namespace cx {

ChunkSampleBuffer& chunkSampleBuffer() {
    static ChunkSampleBuffer buffer;
    return buffer;
}

}  // namespace cx
