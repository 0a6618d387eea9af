/*
 * Hands out memory nodes of one fixed size from larger chunks, keeping the free ones on a list
 * threaded through the nodes themselves.
 */
#include "rhythm/node_pool.h"

#include <cstdlib>

namespace cx {

namespace {

NodeChunkAllocator chunkAllocator = nullptr;
std::size_t chunkTotal = 0;

std::size_t roundUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

}  // namespace

void setNodeChunkAllocator(NodeChunkAllocator allocator) { chunkAllocator = allocator; }

std::size_t nodePoolChunkTotal() { return chunkTotal; }

NodePool::NodePool(std::size_t nodeSize, std::size_t alignment) {
    const std::size_t a = alignment < alignof(void*) ? alignof(void*) : alignment;
    // A free node stores the link to the next one, so it must be able to hold and align a pointer.
    // A size of 20 at alignment 8 becomes 24.
    nodeSize_ = roundUp(nodeSize < sizeof(void*) ? sizeof(void*) : nodeSize, a);
}

void NodePool::addChunk() {
    const std::size_t bytes = nodeSize_ * kNodesPerChunk;
    // Reserved before the chunk is allocated, so that recording it cannot fail and lose the
    // memory.
    chunks_.reserve(chunks_.size() + 1);
    void* chunk = chunkAllocator ? chunkAllocator(bytes) : std::malloc(bytes);
    if (chunk == nullptr) throw std::bad_alloc();
    chunks_.emplace_back(chunk);
    ++chunkTotal;
    auto* base = static_cast<unsigned char*>(chunk);
    // Thread the new nodes onto the free list, first node first.
    for (std::size_t i = kNodesPerChunk; i-- > 0;) {
        void* node = base + i * nodeSize_;
        *static_cast<void**>(node) = free_;
        free_ = node;
    }
}

void* NodePool::take() {
    if (free_ == nullptr) addChunk();
    void* node = free_;
    free_ = *static_cast<void**>(node);
    return node;
}

// The link overwrites the node's first bytes, and the next take returns this node first.
void NodePool::release(void* node) {
    if (node == nullptr) return;
    *static_cast<void**>(node) = free_;
    free_ = node;
}

}  // namespace cx
