/*
 * Reads PCM frames out of a RIFF WAVE file. open() walks the chunks from byte 12, takes the format
 * from "fmt " and stops at the first "data" chunk, whose offset and frame count then bound seek()
 * and read(). position_ is kept in frames and moves together with the file's own read position, so
 * reads follow on from each other without a new seek. Failures inside open() that go through
 * fail() leave the reader closed with a text to show.
 */
#include "platform/audio/wave_reader.h"

#include <algorithm>
#include <cstring>

namespace cx::audio {

namespace {

// The top byte is cast before the shift because a promoted int would run into its sign bit. The
// bytes 44 AC 00 00 (hex) give 44100.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint16_t kFormatTagExtensible = 0xFFFE;

}  // namespace

WaveReader::~WaveReader() { close(); }

// Leaves error_ alone, so the reason for a failed open can still be read after the reader has
// closed itself.
void WaveReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    format_ = PcmFormat{};
    dataOffset_ = frameCount_ = position_ = 0;
}

AudioStatus WaveReader::fail(AudioStatus status, std::string text) {
    close();
    error_ = std::move(text);
    return status;
}

AudioStatus WaveReader::open(const std::filesystem::path& path) {
    close();
    error_.clear();
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return fail(AudioStatus::FileError, "The file " + path.string() + " could not be opened.");
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) return fail(AudioStatus::FileError, "The size of " + path.string() + " could not be read.");

    uint8_t header[12];
    // The length stated in bytes 4 to 7 is not used; chunk lengths are measured against the real
    // file size.
    if (fileSize < 12 || std::fread(header, 1, 12, file_) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return fail(AudioStatus::BadFileFormat, "The file is not a RIFF WAVE file.");

    bool haveFormat = false;
    uint64_t offset = 12;
    while (offset + 8 <= fileSize) {
        uint8_t chunk[8];
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(chunk, 1, 8, file_) != 8)
            return fail(AudioStatus::FileError, "The file could not be read.");
        const uint64_t size = le32(chunk + 4);
        // Cannot wrap below zero, as the loop condition guarantees that the 8 header bytes fit in
        // the file.
        const uint64_t remaining = fileSize - offset - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > remaining) return fail(AudioStatus::BadFileFormat, "The format chunk is damaged.");
            // Zero-filled because a plain format chunk may have just 16 bytes; of a longer one at
            // most 40 are read.
            uint8_t fmt[40] = {};
            const size_t want = static_cast<size_t>(std::min<uint64_t>(size, sizeof fmt));
            if (std::fread(fmt, 1, want, file_) != want) return fail(AudioStatus::FileError, "The file could not be read.");
            format_.formatTag = le16(fmt);
            format_.channels = le16(fmt + 2);
            format_.sampleRate = le32(fmt + 4);
            format_.avgBytesPerSec = le32(fmt + 8);
            format_.blockAlign = le16(fmt + 12);
            format_.bitsPerSample = le16(fmt + 14);
            if (format_.formatTag == kFormatTagExtensible) {
                // The sub-format's first two bytes hold the plain format tag.
                if (size < 40 || le16(fmt + 16) < 22)
                    return fail(AudioStatus::BadFileFormat, "The extensible format chunk is damaged.");
                format_.formatTag = le16(fmt + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The frame size comes from the format chunk, so without it the data length could not
            // be turned into frames.
            if (!haveFormat) return fail(AudioStatus::BadFileFormat, "The data chunk comes before the format chunk.");
            if (!isSupportedPcm(format_))
                return fail(AudioStatus::BadFileFormat,
                            "The wave format (tag " + std::to_string(format_.formatTag) + ", " +
                                std::to_string(format_.bitsPerSample) + " bits, " + std::to_string(format_.channels) +
                                " channels, " + std::to_string(format_.sampleRate) + " Hz) cannot be played.");
            dataOffset_ = offset + 8;
            // A partial frame at the end is dropped: if 1000 bytes are claimed but 602 remain,
            // blocks of 4 bytes give 150 frames.
            frameCount_ = std::min(size, remaining) / format_.blockAlign;
            return seek(0);
        }
        // Chunks are padded to an even length, so one of 5 bytes takes 8 + 5 + 1 = 14. In 64 bits
        // the sum does not wrap, and a length beyond the file's end simply ends the loop.
        offset += 8 + size + (size & 1);
    }
    return fail(AudioStatus::BadFileFormat, haveFormat ? "The file has no data chunk." : "The file has no format chunk.");
}

AudioStatus WaveReader::seek(uint64_t frame) {
    if (!file_) return AudioStatus::InvalidCall;
    // frameCount_ itself is allowed: it is the end position, from which read() returns 0.
    if (frame > frameCount_) return AudioStatus::OutOfRange;
    if (std::fseek(file_, static_cast<long>(dataOffset_ + frame * format_.blockAlign), SEEK_SET) != 0)
        return AudioStatus::FileError;
    position_ = frame;
    return AudioStatus::Ok;
}

size_t WaveReader::read(uint8_t* buffer, size_t maxFrames) {
    if (!file_) return 0;
    // The limit keeps chunks behind the data from being read as sound. position_ never exceeds
    // frameCount_, so the subtraction cannot wrap.
    const size_t frames = static_cast<size_t>(std::min<uint64_t>(maxFrames, frameCount_ - position_));
    if (frames == 0) return 0;
    const size_t got = std::fread(buffer, format_.blockAlign, frames, file_);
    position_ += got;
    return got;
}

}  // namespace cx::audio
