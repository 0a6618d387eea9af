// Growable memory blocks held in slots. A slot holds no block or one heap
// block; the helpers take the slot, so that a block moved by growing is
// found by its owner through the slot. A slot owns its block and frees it
// when it is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

class MemSlot {
public:
    MemSlot() = default;
    ~MemSlot();
    MemSlot(const MemSlot&) = delete;
    MemSlot& operator=(const MemSlot&) = delete;

    bool empty() const { return block_ == nullptr; }
    std::uint8_t* data() { return block_; }
    const std::uint8_t* data() const { return block_; }
    std::size_t size() const { return size_; }

private:
    friend bool memAlloc(MemSlot&, std::size_t);
    friend void memHandOver(MemSlot&, MemSlot&);
    friend void memFree(MemSlot&);
    friend bool memInsert(MemSlot&, std::size_t, std::ptrdiff_t);

    std::uint8_t* block_ = nullptr;
    std::size_t size_ = 0;
};

// Allocates a block of size bytes into the slot (freeing a block it held);
// false and an empty slot on failure.
bool memAlloc(MemSlot& slot, std::size_t size);
// When from holds a block, moves it to to (freeing a block to held) and
// empties from.
void memHandOver(MemSlot& from, MemSlot& to);
void memFree(MemSlot& slot);
// The block's size, 0 for an empty slot.
std::size_t memSize(const MemSlot& slot);
// Resizes the block by count bytes at offset. A positive count grows the
// block and moves the bytes from offset up by count (the new bytes at offset
// are undefined). A negative count removes -count bytes starting at offset
// and shrinks the block. An empty slot counts as a block of size 0. False,
// with the slot unchanged, when the memory cannot be had or when offset (and
// for a removal offset - count) lies past the end of the block.
bool memInsert(MemSlot& slot, std::size_t offset, std::ptrdiff_t count);
// Whether the heap is consistent; called before growing the staff streams.
bool memHeapOK();
// The memory the program may count on: 1073741824 bytes for all three.
void getMemoryAvailable(std::uint64_t& physical, std::uint64_t& virtualMemory, std::uint64_t& other);

}  // namespace cx
