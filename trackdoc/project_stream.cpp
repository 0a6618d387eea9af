/*
 * Values are read through bytes(), which checks the remaining length, reads, and moves position_,
 * so the wider readers and text() share one failure rule. Integers are assembled from single
 * bytes, which makes the result independent of the host's byte order. The two record walkers at
 * the end step over variable-length records: they read the counts that decide a length and skip
 * the rest in stream order. Once failed_ is set, nothing here clears it.
 */
#include "trackdoc/project_stream.h"

#include <bit>
#include <cstring>

#include "common/file_helpers.h"

namespace cx {

namespace {
constexpr int kGroupRecordTag = 0;  // an absent group or event
constexpr int kMaxGroupHarmonicsStored = 32;
}  // namespace

// A null file, a failed position query or a size below the current position starts the reader in
// the failed state.
ProjectInput::ProjectInput(std::FILE* file, std::int64_t size) : file_(file), size_(size) {
    const std::int64_t at = file ? fileTell(file) : -1;
    if (at < 0 || size < at) failed_ = true;
    else position_ = at;
}

bool ProjectInput::has(std::uint64_t count) {
    if (failed_) return false;
    if (count > static_cast<std::uint64_t>(size_ - position_)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool ProjectInput::hasItems(std::uint64_t count, std::uint64_t itemBytes) {
    if (failed_) return false;
    // Dividing avoids the overflow that count * itemBytes could have. With 20 bytes left and
    // 8-byte items, 20 / 8 gives 2, so two items pass and three fail.
    if (itemBytes != 0 && count > static_cast<std::uint64_t>(size_ - position_) / itemBytes) {
        failed_ = true;
        return false;
    }
    return true;
}

void ProjectInput::bytes(void* destination, std::size_t count) {
    if (!has(count) || fileRead(file_, destination, count) != 0) {
        failed_ = true;
        // Zeroing gives callers such as u16() and u32() a defined value from their uninitialised
        // arrays; position_ stays where it was.
        std::memset(destination, 0, count);
        return;
    }
    position_ += static_cast<std::int64_t>(count);
}

std::uint8_t ProjectInput::u8() {
    std::uint8_t b = 0;
    bytes(&b, 1);
    return b;
}

std::uint16_t ProjectInput::u16() {
    std::uint8_t b[2];
    bytes(b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ProjectInput::u32() {
    std::uint8_t b[4];
    bytes(b, 4);
    // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

float ProjectInput::f32() { return std::bit_cast<float>(u32()); }

double ProjectInput::f64() {
    // Separate statements fix the read order: the low word comes first.
    const std::uint64_t low = u32();
    const std::uint64_t high = u32();
    return std::bit_cast<double>(low | (high << 32));
}

void ProjectInput::skip(std::uint64_t count) {
    if (!has(count)) return;
    seek(position_ + static_cast<std::int64_t>(count));
}

void ProjectInput::seek(std::int64_t position) {
    if (failed_) return;
    if (position < 0 || position > size_ || fileSeek(file_, position) != nullptr) {
        failed_ = true;
        return;
    }
    position_ = position;
}

std::string ProjectInput::text(std::size_t maxLength) {
    std::string result;
    while (ok()) {
        const std::uint8_t c = u8();
        if (!ok()) break;
        if (c == 0) return result;
        // The zero is tested before the limit, so with maxLength 3 "abc" and its zero pass, while
        // a fourth character fails.
        if (result.size() == maxLength) {
            failed_ = true;
            break;
        }
        result.push_back(static_cast<char>(c));
    }
    return {};
}

bool skipHarmonicGroupRecord(ProjectInput& in, int version) {
    const std::int32_t tag = in.i32();
    if (!in.ok()) return false;
    if (tag == kGroupRecordTag) return true;
    // Both bounds are widened to 64 bits so that their difference cannot overflow; equal bounds
    // mean zero frames.
    const std::int64_t start = in.i32();
    const std::int64_t end = in.i32();
    if (!in.ok() || end < start) {
        in.fail();
        return false;
    }
    const auto frames = static_cast<std::uint64_t>(end - start);
    if (!in.hasItems(frames, 8)) return false;
    in.skip(frames * 8);                 // fundamental and frame marks
    in.skip(4 * 8);                      // instrument candidates
    in.skip(1);                          // voice
    in.skip(version >= 14 ? 2 : 1);      // flags
    in.skip(4);                          // id
    if (version >= 11) {
        in.skip(64 * 4);                 // the two harmonic profiles
        const std::int32_t pairs = in.i32();
        if (!in.ok() || pairs < 0 || !in.hasItems(static_cast<std::uint64_t>(pairs), 8)) {
            in.fail();
            return false;
        }
        in.skip(static_cast<std::uint64_t>(pairs) * 8);
    }
    const int harmonics = in.u8();
    if (!in.ok() || harmonics > kMaxGroupHarmonicsStored) {
        in.fail();
        return false;
    }
    // With 10 frames, one harmonic takes 2 + 80 + 4 = 86 bytes from version 14 on, and 90 before
    // it.
    for (int h = 0; h < harmonics && in.ok(); ++h) {
        in.skip(2);                      // selected, number
        if (version < 14) in.skip(4);
        if (!in.hasItems(frames, 8)) return false;
        in.skip(frames * 8);             // amplitudes, then bins or factors
        in.skip(4);                      // ratio
    }
    if (version >= 14) in.skip(4);       // inharmonicity
    return in.ok();
}

bool skipPercussionEventRecord(ProjectInput& in, int version) {
    const std::int32_t tag = in.i32();
    if (!in.ok()) return false;
    if (tag == kGroupRecordTag) return true;
    in.skip(version >= 10 ? 4 : 2);      // id
    in.skip(1);                          // drum key
    in.skip(version >= 14 ? 2 : 1);      // flags
    in.skip(4 + 2 + 2);                  // start frame, skip start, skip end
    const std::uint64_t frames = in.u16();
    const int low = in.u8();
    const int high = in.u8();
    if (!in.ok() || high < low) {
        in.fail();
        return false;
    }
    // The upper band is exclusive: 10 to 14 gives 4 bands. Five frames then take 5 * 4 * 4 = 80
    // bytes from version 14 on; older records hold 16 bytes whatever the frame count.
    const auto bands = static_cast<std::uint64_t>(high - low);
    if (version >= 14) {
        in.skip(1);                      // selected
        if (!in.hasItems(frames * bands, 4)) return false;
        in.skip(frames * bands * 4);
    } else {
        in.skip(bands * 4);
    }
    return in.ok();
}

}  // namespace cx
