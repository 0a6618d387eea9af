// Bounded little-endian reading of a project stream: every read is checked
// against what remains of the file, and the first short read or refused
// length marks the stream failed for good, so that a reader can check once
// after a group of fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cx {

class ProjectInput {
public:
    // Reads from the file's current position; size is the file's length.
    ProjectInput(std::FILE* file, std::int64_t size);

    bool ok() const { return !failed_; }
    void fail() { failed_ = true; }
    std::int64_t position() const { return position_; }
    std::int64_t remaining() const { return failed_ ? 0 : size_ - position_; }
    // True when count more bytes are in the file; otherwise the stream fails.
    bool has(std::uint64_t count);
    // True when count items of itemBytes each are in the file.
    bool hasItems(std::uint64_t count, std::uint64_t itemBytes);

    std::uint8_t u8();
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32();
    double f64();
    // Reads count bytes into destination (zeros when the stream fails).
    void bytes(void* destination, std::size_t count);
    void skip(std::uint64_t count);
    // A zero-terminated single-byte text of at most maxLength bytes; a text
    // without its zero within that length fails the stream.
    std::string text(std::size_t maxLength);
    // Seeks the file to an absolute position (within the file).
    void seek(std::int64_t position);

    std::FILE* file() const { return file_; }

private:
    std::FILE* file_;
    std::int64_t size_;
    std::int64_t position_ = 0;
    bool failed_ = false;
};

// The length of one harmonic-group record of the stream at its position and
// of the file format version (a project stream: song form, no serial), found
// by walking its counts; the stream is left after the record. False when the
// record is damaged or runs past the end of the file.
bool skipHarmonicGroupRecord(ProjectInput& in, int version);
// The same for one percussion-event record.
bool skipPercussionEventRecord(ProjectInput& in, int version);

}  // namespace cx
