// Fixed-size node pools for the lists and trees of the rhythm search. Each
// node type has one process-wide pool that takes chunks of 200 nodes from the
// system and keeps them, so that once warm a search allocates no nodes from
// the system; a pool gives its chunks back when it is destroyed. The pools
// take no lock: only one rhythm analysis runs at a time.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace cx {

class NodePool {
public:
    static constexpr std::size_t kNodesPerChunk = 200;

    NodePool(std::size_t nodeSize, std::size_t alignment);
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // Throws std::bad_alloc when a new chunk cannot be had.
    void* take();
    void release(void* node);

    std::size_t nodeSize() const { return nodeSize_; }
    std::size_t chunkCount() const { return chunks_.size(); }

private:
    // Chunks come from malloc or a replacement that works like it.
    struct FreeChunk {
        void operator()(void* chunk) const { std::free(chunk); }
    };

    void addChunk();

    std::size_t nodeSize_;
    std::vector<std::unique_ptr<void, FreeChunk>> chunks_;  // owned: they go with the pool
    void* free_ = nullptr;
};

// Where chunks come from: like std::malloc (null for failure). Replaceable so
// that tests can make a chunk allocation fail; null restores std::malloc.
using NodeChunkAllocator = void* (*)(std::size_t bytes);
void setNodeChunkAllocator(NodeChunkAllocator allocator);

// Chunks taken by all pools so far.
std::size_t nodePoolChunkTotal();

template <class T>
NodePool& nodePoolFor() {
    // Never destroyed: containers destroyed as the process ends may still
    // give their nodes back to it.
    static NodePool* pool = new NodePool(sizeof(T), alignof(T));
    return *pool;
}

// Allocator of single nodes from the pool of their type; arrays come from the
// ordinary allocator.
template <class T>
struct PoolAllocator {
    using value_type = T;

    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}  // NOLINT: rebinding

    T* allocate(std::size_t n) {
        if (n == 1) return static_cast<T*>(nodePoolFor<T>().take());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1)
            nodePoolFor<T>().release(p);
        else
            std::allocator<T>().deallocate(p, n);
    }

    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const PoolAllocator<U>&) const noexcept {
        return false;
    }
};

}  // namespace cx
