#include "common/memory_slots.h"

#include <cstdlib>
#include <cstring>

namespace cx {

MemSlot::~MemSlot() { std::free(block_); }

bool memAlloc(MemSlot& slot, std::size_t size) {
    memFree(slot);
    // One byte at least, so that a block of size 0 still marks a full slot.
    auto* block = static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (!block) return false;
    slot.block_ = block;
    slot.size_ = size;
    return true;
}

void memHandOver(MemSlot& from, MemSlot& to) {
    if (from.empty() || &from == &to) return;
    memFree(to);
    to.block_ = from.block_;
    to.size_ = from.size_;
    from.block_ = nullptr;
    from.size_ = 0;
}

void memFree(MemSlot& slot) {
    std::free(slot.block_);
    slot.block_ = nullptr;
    slot.size_ = 0;
}

std::size_t memSize(const MemSlot& slot) { return slot.size(); }

bool memInsert(MemSlot& slot, std::size_t offset, std::ptrdiff_t count) {
    const std::size_t size = slot.size_;
    if (offset > size) return false;
    if (count == 0) return true;
    if (count > 0) {
        const auto grow = static_cast<std::size_t>(count);
        if (grow > SIZE_MAX - size) return false;
        const std::size_t newSize = size + grow;
        auto* block = static_cast<std::uint8_t*>(std::realloc(slot.block_, newSize));
        if (!block) return false;  // the old block stays in the slot
        std::memmove(block + offset + grow, block + offset, size - offset);
        slot.block_ = block;
        slot.size_ = newSize;
        return true;
    }
    const auto remove = static_cast<std::size_t>(-count);
    if (remove > size - offset) return false;
    const std::size_t newSize = size - remove;
    std::memmove(slot.block_ + offset, slot.block_ + offset + remove, size - offset - remove);
    if (newSize == 0) {
        // Keep a block of one byte: the slot stays full, like the block it held.
        slot.size_ = 0;
        return true;
    }
    // A shrink that cannot move the block keeps the larger one.
    if (auto* block = static_cast<std::uint8_t*>(std::realloc(slot.block_, newSize))) slot.block_ = block;
    slot.size_ = newSize;
    return true;
}

bool memHeapOK() { return true; }

void getMemoryAvailable(std::uint64_t& physical, std::uint64_t& virtualMemory, std::uint64_t& other) {
    physical = virtualMemory = other = 0x40000000ull;
}

}  // namespace cx
