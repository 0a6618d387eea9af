// Bounded reading of little-endian byte blocks.
// The reader never reads past its block: a read beyond the end marks it
// failed and gives 0, and every length taken from the data can be checked
// against remaining() before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cx {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return failed_ ? 0 : bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

    std::uint8_t u8() { return has(1) ? bytes_[pos_++] : 0; }
    std::uint16_t u16() {
        if (!has(2)) return 0;
        const std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    std::uint16_t u16be() {
        if (!has(2)) return 0;
        const std::uint16_t v = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    std::uint32_t u24() {
        if (!has(3)) return 0;
        const std::uint32_t v = bytes_[pos_] | (bytes_[pos_ + 1] << 8) | (static_cast<std::uint32_t>(bytes_[pos_ + 2]) << 16);
        pos_ += 3;
        return v;
    }
    std::uint32_t u32() {
        if (!has(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
        pos_ += 4;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64() {
        const std::uint64_t lo = u32();
        const std::uint64_t hi = u32();
        return lo | (hi << 32);
    }
    // The next count bytes; empty (and failed) when fewer remain.
    std::span<const std::uint8_t> take(std::size_t count) {
        if (!has(count)) return {};
        auto s = bytes_.subspan(pos_, count);
        pos_ += count;
        return s;
    }
    bool skip(std::size_t count) { return !take(count).empty() || count == 0; }
    // A zero-terminated byte string of at most maxLength bytes before the
    // zero; fails when no zero comes within maxLength + 1 bytes.
    std::string cString(std::size_t maxLength) {
        std::string s;
        while (!failed_) {
            if (!has(1)) break;
            const std::uint8_t b = bytes_[pos_++];
            if (b == 0) return s;
            if (s.size() >= maxLength) {
                failed_ = true;
                break;
            }
            s.push_back(static_cast<char>(b));
        }
        return s;
    }
    // UTF-16LE units up to a zero unit, of which at most maxUnits are kept;
    // the rest of a longer string is consumed up to its zero unit and
    // dropped. Fails when the string runs past the end.
    std::u16string wideString(std::size_t maxUnits) {
        std::u16string s;
        while (!failed_) {
            const std::uint16_t u = u16();
            if (failed_) break;
            if (u == 0) return s;
            if (s.size() < maxUnits) s.push_back(static_cast<char16_t>(u));
        }
        return s;
    }

private:
    bool has(std::size_t n) {
        if (failed_ || bytes_.size() - pos_ < n) {
            failed_ = true;
            return false;
        }
        return true;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace cx
