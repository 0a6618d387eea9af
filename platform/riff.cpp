/*
 * Walks and writes RIFF chunks on one stdio stream. descend reads headers forward from the current
 * position until one fits, and fills a record that ascend later uses to step past the chunk. For
 * writing, createChunk puts down a header and ascend corrects its size once the data is there, so
 * nested chunks must be left innermost first. Both directions share one file position, and read
 * and write remember which came last so that the stream is repositioned on a change.
 */
#include "platform/riff.h"

#include <sys/types.h>

#include "platform/regular_file.h"

namespace cx {

namespace {
// Offsets and sizes in a chunk record are 32 bits wide, so nothing past this can be recorded.
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFull;
}

RiffFile::~RiffFile() { close(); }

bool RiffFile::open(const std::filesystem::path& path, Mode mode) {
    close();
    // An existing file is read only when it is a plain one: the open of a
    // pipe or a device would wait or read endless bytes.
    file_ = mode == Mode::Create ? std::fopen(path.c_str(), "w+be") : openRegularFile(path, mode == Mode::ReadWrite);
    lastWasWrite_ = false;
    return file_ != nullptr;
}

void RiffFile::adopt(std::FILE* stream) {
    close();
    file_ = stream;
    lastWasWrite_ = false;
}

bool RiffFile::close() {
    if (!file_) return true;
    // The stream's error flag also reports a write that failed earlier, even when this flush
    // succeeds. The stream is closed in either case.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return flushed && closed;
}

bool RiffFile::readHeader(std::uint32_t& id, std::uint32_t& size) {
    unsigned char b[8];
    if (read(b, 8) != 8) return false;
    // Little-endian whatever the machine: the bytes 52 49 46 46 give 0x46464952. The top byte is
    // widened to unsigned first, because shifting it as an int could reach the sign bit.
    id = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    size = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::uint32_t>(b[7]) << 24);
    return true;
}

bool RiffFile::writeUint32(std::uint32_t value) {
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return write(b, 4);
}

bool RiffFile::descend(RiffChunk& chunk, const RiffChunk* parent, RiffFind find) {
    if (!file_) return false;
    const std::uint64_t limit =
        parent ? static_cast<std::uint64_t>(parent->dataOffset) + parent->size : length();
    for (;;) {
        const std::uint64_t pos = tell();
        if (pos + 8 > limit) return false;
        std::uint32_t id = 0, size = 0;
        if (!readHeader(id, size)) return false;
        const std::uint64_t dataStart = pos + 8;
        if (dataStart > kMaxOffset) return false;
        std::uint32_t form = 0;
        // The form type is read even for a chunk that will not match. The skip below counts from
        // dataStart, so these four bytes are not counted twice.
        const bool container = id == kRiffId || id == kListId;
        if (container) {
            unsigned char b[4];
            if (read(b, 4) != 4) return false;
            form = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        }
        bool match = false;
        switch (find) {
            case RiffFind::Next: match = true; break;
            case RiffFind::Chunk: match = id == chunk.id; break;
            case RiffFind::Riff: match = id == kRiffId && (chunk.formType == 0 || form == chunk.formType); break;
            case RiffFind::List: match = id == kListId && (chunk.formType == 0 || form == chunk.formType); break;
        }
        if (match) {
            chunk.id = id;
            chunk.size = size;
            chunk.formType = form;
            chunk.dataOffset = static_cast<std::uint32_t>(dataStart);
            // A found chunk is not dirty, so ascend only moves past it and leaves its size field
            // alone.
            chunk.flags = 0;
            return true;
        }
        // Data at 20 with size 5 puts the next header at 26, after the pad byte. A list that does
        // not match is stepped over whole, not searched inside.
        const std::uint64_t next = dataStart + size + (size & 1u);
        if (next > limit || !seek(next)) return false;
    }
}

bool RiffFile::ascend(RiffChunk& chunk) {
    if (!file_) return false;
    if (chunk.flags & kRiffChunkDirty) {
        // The current position is taken as the end of the data, so the caller must stand there
        // when it leaves the chunk.
        const std::uint64_t end = tell();
        if (end < chunk.dataOffset || end - chunk.dataOffset > kMaxOffset) return false;
        const auto size = static_cast<std::uint32_t>(end - chunk.dataOffset);
        if (size != chunk.size) {
            if (!seek(chunk.dataOffset - 4u) || !writeUint32(size)) return false;
            chunk.size = size;
        }
        // Rewriting the size moved the file to the header, and the pad byte belongs right after
        // the data. It is not counted in this chunk's size, but it is in the parent's, whose end
        // is measured after it.
        if (!seek(static_cast<std::uint64_t>(chunk.dataOffset) + size)) return false;
        if (size & 1u) {
            const unsigned char pad = 0;
            if (!write(&pad, 1)) return false;
        }
        chunk.flags &= ~kRiffChunkDirty;
    }
    return seek(static_cast<std::uint64_t>(chunk.dataOffset) + chunk.size + (chunk.size & 1u));
}

bool RiffFile::createChunk(RiffChunk& chunk, RiffFind kind) {
    if (!file_) return false;
    const std::uint64_t pos = tell();
    if (pos + 8 > kMaxOffset) return false;
    if (kind == RiffFind::Riff) chunk.id = kRiffId;
    if (kind == RiffFind::List) chunk.id = kListId;
    if (!writeUint32(chunk.id) || !writeUint32(chunk.size)) return false;
    if ((kind == RiffFind::Riff || kind == RiffFind::List) && !writeUint32(chunk.formType)) return false;
    // The form type counts as data: a RIFF chunk with nothing after it gets size 4.
    chunk.dataOffset = static_cast<std::uint32_t>(pos + 8);
    chunk.flags = kRiffChunkDirty;
    return true;
}

std::size_t RiffFile::read(void* destination, std::size_t count) {
    if (!file_ || count == 0) return 0;
    // A stream must be repositioned between a write and a read.
    if (lastWasWrite_ && fseeko(file_, 0, SEEK_CUR) != 0) return 0;
    lastWasWrite_ = false;
    return std::fread(destination, 1, count, file_);
}

bool RiffFile::write(const void* data, std::size_t count) {
    if (!file_) return false;
    if (count == 0) return true;
    if (!lastWasWrite_ && fseeko(file_, 0, SEEK_CUR) != 0) return false;
    lastWasWrite_ = true;
    return std::fwrite(data, 1, count, file_) == count;
}

bool RiffFile::seek(std::uint64_t position) {
    // off_t is signed, so a larger position could turn negative in the cast.
    if (!file_ || position > static_cast<std::uint64_t>(INT64_MAX)) return false;
    lastWasWrite_ = false;
    return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::uint64_t RiffFile::tell() const {
    if (!file_) return 0;
    const off_t p = ftello(file_);
    return p < 0 ? 0 : static_cast<std::uint64_t>(p);
}

std::uint64_t RiffFile::length() const {
    if (!file_) return 0;
    const off_t here = ftello(file_);
    if (fseeko(file_, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(file_);
    fseeko(file_, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

bool RiffFile::flush() { return file_ && std::fflush(file_) == 0; }

}  // namespace cx
