#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace cx {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t hugePageBytes(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* allocateLargeBlock(std::size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    if (bytes > static_cast<std::size_t>(-1) - kHugePage) throw std::bad_alloc();
    const std::size_t rounded = hugePageBytes(bytes);
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (!block) throw std::bad_alloc();
    // Advice only: a kernel without huge pages refuses it, and the block
    // stays a plain one.
    (void)::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void freeLargeBlock(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes < kHugePage)
        ::operator delete(block);
    else
        std::free(block);
}

}  // namespace cx
