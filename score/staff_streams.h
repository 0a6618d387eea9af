// Storage of the staff streams: 65 slots (staff 0 the base staff with the
// page texts, 1..64 the music staves), each a heap block with a used length.
// A block only grows, in 32-byte steps, and always keeps at least
// kStreamSpareBytes past its used length so that readers may look a little
// beyond a record without leaving the block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cx {

constexpr int kStaffSlots = 65;
constexpr int kStreamSpareBytes = 128;
constexpr int kStreamGrowthStep = 32;

class StaffStreamSet {
public:
    StaffStreamSet() = default;
    StaffStreamSet(const StaffStreamSet& other);
    StaffStreamSet& operator=(const StaffStreamSet& other);
    StaffStreamSet(StaffStreamSet&&) noexcept = default;
    StaffStreamSet& operator=(StaffStreamSet&&) noexcept = default;

    // The stream's block; null when the staff has no stream.
    std::uint8_t* stream(int staff) { return slots_[index(staff)].block.get(); }
    const std::uint8_t* stream(int staff) const { return slots_[index(staff)].block.get(); }
    // Bytes in use.
    int length(int staff) const { return slots_[index(staff)].length; }
    // The block's size (0 for a staff without a stream).
    std::size_t capacity(int staff) const { return slots_[index(staff)].capacity; }
    // The used bytes.
    std::span<std::uint8_t> bytes(int staff);
    std::span<const std::uint8_t> bytes(int staff) const;

    // Makes room for extra more bytes after the used length (and the spare
    // bytes beyond them) without changing the used length. False when the
    // memory cannot be had; the stream is then unchanged. No message.
    bool reserveExtra(int staff, std::size_t extra);
    // Sets the used length; it must lie within the block less its spare bytes.
    void setLength(int staff, int length);
    // Replaces the stream with a copy of the bytes in a new block of exactly
    // the bytes plus the spare bytes. False (stream unchanged) without memory.
    bool assign(int staff, std::span<const std::uint8_t> bytes);
    // Appends bytes, growing as needed.
    bool append(int staff, std::span<const std::uint8_t> bytes);
    void free(int staff);
    void freeAll();
    // Exchanges two staves' streams (their blocks and lengths).
    void swapStaves(int a, int b);
    void swap(StaffStreamSet& other) noexcept { slots_.swap(other.slots_); }

private:
    struct Slot {
        std::unique_ptr<std::uint8_t[]> block;
        std::size_t capacity = 0;
        int length = 0;
    };
    static std::size_t index(int staff);
    std::array<Slot, kStaffSlots> slots_{};
};

}  // namespace cx
