// Large working arrays on huge pages.
#pragma once

#include <cstddef>
#include <vector>

namespace cx {

// A block of `bytes` for a large working array. Blocks of 2 MiB or more start
// on a 2 MiB boundary and are marked for transparent huge pages: the kernel
// then maps and clears them 2 MiB at a time, one fault where 4 KiB pages take
// 512, and they need fewer TLB entries. Smaller blocks come from the ordinary
// heap. Where the kernel offers no huge pages the mark is ignored. Throws
// std::bad_alloc when there is no memory.
void* allocateLargeBlock(std::size_t bytes);
// Gives back a block of allocateLargeBlock with the same byte count.
void freeLargeBlock(void* block, std::size_t bytes) noexcept;

// For arrays that are filled densely (every page of them is written): a
// sparse array on huge pages would make each touched byte cost 2 MiB.
template <typename T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateLargeBlock(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeLargeBlock(p, n * sizeof(T)); }
    friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) { return true; }
};

template <typename T>
using LargeBlockVector = std::vector<T, LargeBlockAllocator<T>>;

}  // namespace cx
