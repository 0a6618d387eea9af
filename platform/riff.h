// RIFF chunk navigation over plain files: descend into a chunk, ascend out of
// it (fixing the size of a chunk that was written), and create chunks.
//
// A chunk record keeps the chunk's identifier, its size, the form type of a
// "RIFF" or "LIST" chunk and the file offset of its data. For "RIFF" and
// "LIST" chunks the data begins with the form type, so after descending into
// one the file stands four bytes past dataOffset. Chunk data is padded to an
// even length; ascending steps over the pad byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace cx {

constexpr std::uint32_t riffFourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

constexpr std::uint32_t kRiffId = riffFourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kListId = riffFourCC('L', 'I', 'S', 'T');

struct RiffChunk {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    std::uint32_t formType = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t flags = 0;  // kRiffChunkDirty for a chunk created here
};

constexpr std::uint32_t kRiffChunkDirty = 0x10000000;

// How descend chooses its chunk: the next chunk whatever it is, the next chunk
// with the record's id, or the next "RIFF" / "LIST" chunk with the record's
// form type.
enum class RiffFind { Next, Chunk, Riff, List };

class RiffFile {
public:
    enum class Mode {
        Read,       // existing file, reading only
        ReadWrite,  // existing file, reading and writing, nothing truncated
        Create,     // new or emptied file, reading and writing
    };

    RiffFile() = default;
    ~RiffFile();
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    bool open(const std::filesystem::path& path, Mode mode);
    // Works on a stream opened elsewhere (for instance over a memory image);
    // the object closes it.
    void adopt(std::FILE* stream);
    // Flushes and closes; false when the flush or the close failed.
    bool close();
    bool isOpen() const { return file_ != nullptr; }
    std::FILE* stream() const { return file_; }

    // Finds a chunk from the current position. With a parent the search stops
    // at the parent's end; without one at the end of the file. On success the
    // record is filled and the file stands at the start of the chunk's data
    // (after the form type for "RIFF" and "LIST"). On failure the position is
    // unspecified.
    bool descend(RiffChunk& chunk, const RiffChunk* parent, RiffFind find);
    // Leaves a chunk: for a chunk created here the size is set from the
    // current position (and a pad byte written when it is odd); then the file
    // is positioned after the chunk and its pad byte.
    bool ascend(RiffChunk& chunk);
    // Writes a chunk header at the current position (identifier, chunk.size,
    // and for Riff / List the form type) and marks the record dirty.
    bool createChunk(RiffChunk& chunk, RiffFind kind);

    // Bytes actually read.
    std::size_t read(void* destination, std::size_t count);
    bool write(const void* data, std::size_t count);
    bool seek(std::uint64_t position);
    std::uint64_t tell() const;
    // Length of the file in bytes; the position is kept.
    std::uint64_t length() const;
    bool flush();

private:
    bool readHeader(std::uint32_t& id, std::uint32_t& size);
    bool writeUint32(std::uint32_t value);

    std::FILE* file_ = nullptr;
    bool lastWasWrite_ = false;  // a switch between reading and writing needs a seek
};

}  // namespace cx
