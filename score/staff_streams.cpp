/*
 * Manages one heap block per staff, with its size and used length changed together. Growing and
 * replacing build the new block completely before the slot gives up the old one, so a failed
 * allocation leaves that stream intact. Pointers and spans handed out earlier become invalid once
 * a block is replaced or freed.
 */
#include "score/staff_streams.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

namespace cx {

std::size_t StaffStreamSet::index(int staff) {
    if (staff < 0 || staff >= kStaffSlots) throw std::out_of_range("staff index");
    return static_cast<std::size_t>(staff);
}

StaffStreamSet::StaffStreamSet(const StaffStreamSet& other) { *this = other; }

StaffStreamSet& StaffStreamSet::operator=(const StaffStreamSet& other) {
    if (this == &other) return *this;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& from = other.slots_[i];
        Slot& to = slots_[i];
        if (!from.block) {
            to = Slot{};
            continue;
        }
        // Copying has no result to report failure with, so this allocation throws, unlike those in
        // reserveExtra and assign.
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[from.capacity]);
        std::memcpy(block.get(), from.block.get(), from.capacity);
        to.block = std::move(block);
        to.capacity = from.capacity;
        to.length = from.length;
    }
    return *this;
}

std::span<std::uint8_t> StaffStreamSet::bytes(int staff) {
    Slot& s = slots_[index(staff)];
    return {s.block.get(), static_cast<std::size_t>(s.length)};
}

std::span<const std::uint8_t> StaffStreamSet::bytes(int staff) const {
    const Slot& s = slots_[index(staff)];
    return {s.block.get(), static_cast<std::size_t>(s.length)};
}

bool StaffStreamSet::reserveExtra(int staff, std::size_t extra) {
    Slot& s = slots_[index(staff)];
    const std::size_t wanted = static_cast<std::size_t>(s.length) + extra + kStreamSpareBytes;
    if (s.block && wanted <= s.capacity) return true;
    // With capacity 160, length 30 and 20 extra bytes, wanted is 178 and the shortage 18, so the
    // block grows by 32 to 192. A shortage of exactly 32 adds 64.
    const std::size_t shortage = s.block ? wanted - s.capacity : wanted;
    const std::size_t step = (shortage & ~static_cast<std::size_t>(kStreamGrowthStep - 1)) + kStreamGrowthStep;
    const std::size_t newCapacity = (s.block ? s.capacity : 0) + step;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[newCapacity]);
    if (!block) return false;
    std::memset(block.get(), 0, newCapacity);
    if (s.block) std::memcpy(block.get(), s.block.get(), static_cast<std::size_t>(s.length));
    s.block = std::move(block);
    s.capacity = newCapacity;
    return true;
}

void StaffStreamSet::setLength(int staff, int length) {
    Slot& s = slots_[index(staff)];
    if (length < 0 || static_cast<std::size_t>(length) + kStreamSpareBytes > s.capacity) {
        // A staff without a block has capacity 0 and fails the test above, yet setting its length
        // to 0 is allowed.
        if (length == 0 && !s.block) return;
        throw std::length_error("staff stream length beyond its block");
    }
    s.length = length;
}

bool StaffStreamSet::assign(int staff, std::span<const std::uint8_t> bytes) {
    Slot& s = slots_[index(staff)];
    const std::size_t capacity = bytes.size() + kStreamSpareBytes;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[capacity]);
    if (!block) return false;
    std::memset(block.get(), 0, capacity);
    // The old block is still alive here, so the bytes may be a view of this same staff's stream.
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    s.block = std::move(block);
    s.capacity = capacity;
    s.length = static_cast<int>(bytes.size());
    return true;
}

bool StaffStreamSet::append(int staff, std::span<const std::uint8_t> bytes) {
    // Growing may release the old block, so the bytes must not come from this staff's own stream.
    if (!reserveExtra(staff, bytes.size())) return false;
    Slot& s = slots_[index(staff)];
    if (!bytes.empty()) std::memcpy(s.block.get() + s.length, bytes.data(), bytes.size());
    s.length += static_cast<int>(bytes.size());
    return true;
}

void StaffStreamSet::free(int staff) { slots_[index(staff)] = Slot{}; }

void StaffStreamSet::freeAll() {
    for (Slot& s : slots_) s = Slot{};
}

// The blocks change owners without being copied, so an earlier pointer stays valid but now belongs
// to the other staff.
void StaffStreamSet::swapStaves(int a, int b) { std::swap(slots_[index(a)], slots_[index(b)]); }

}  // namespace cx
