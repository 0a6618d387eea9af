/*
 * Wraps C streams, file descriptors and directory calls for reading, writing and tidying up binary
 * files. Helpers that return a FileResult first clear the code in the calling thread's record and
 * return a pointer to that record on failure. Numbers are written through putLittleEndian and read
 * through nextByte, so the file layout does not depend on the byte order of the machine. Removing
 * folder contents goes through open directory handles, with removeEntriesAt calling itself for
 * sub-folders.
 */
#include "common/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
// String-table numbers of the failure messages; kCannotOpen is the one shown to the user in a box,
// the others go into the error record.
constexpr int kDeleteFailed = 10228;
constexpr int kCannotOpen = 10229;
constexpr int kCloseFailed = 10230;
constexpr int kSeekFailed = 10231;
constexpr int kNotStored = 10232;
constexpr int kLoadOpenFailed = 10233;
constexpr int kLoadFailed = 10234;
constexpr int kLoadShort = 10235;

FileErrorRecord* resetError() {
    FileErrorRecord& r = fileErrorRecord();
    r.code = 0;
    return &r;
}

FileResult fail(int stringId) {
    FileErrorRecord& r = fileErrorRecord();
    // The code stays 0 even on failure, so callers must test the returned pointer and not the
    // code.
    r.code = 0;
    r.text = loadResString(stringId);
    return &r;
}
}  // namespace

FileErrorRecord& fileErrorRecord() {
    // One record per thread: the wave-feed and user-interface threads each keep
    // the text of their own last failure.
    thread_local FileErrorRecord record;
    return record;
}

std::FILE* fileOpen(const fs::path& path, int mode, bool report) {
    const char* m = nullptr;
    switch (mode) {
        case kFileRead: m = "rb"; break;
        case kFileWrite: m = "wb"; break;
        case kFileAppend: m = "ab+"; break;
        // An unknown mode gives null without a message, even when report is set.
        default: return nullptr;
    }
    // Files are read only when they are plain files: a pipe would hold the
    // reader until another program writes to it.
    std::FILE* f = mode == kFileRead ? openRegularFile(path) : std::fopen(path.c_str(), m);
    if (!f && report) showCannotOpenFile(path);
    return f;
}

void showCannotOpenFile(const std::filesystem::path& path) {
    std::string text = loadResString(kCannotOpen) + path.string();
    if (text.size() > 511) text.resize(511);
    showErrorText(text);
}

FileResult fileClose(std::FILE* file) {
    resetError();
    if (!file) return fail(kCloseFailed);
    // Closing flushes what is still buffered, so a write that failed late, such as on a full disk,
    // can first show up here. The stream must not be used again even when this fails.
    return std::fclose(file) == 0 ? nullptr : fail(kCloseFailed);
}

FileResult fileSeek(std::FILE* file, std::int64_t position) {
    resetError();
    if (!file || position < 0 || fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return fail(kSeekFailed);
    return nullptr;
}

std::int64_t fileTell(std::FILE* file) { return file ? static_cast<std::int64_t>(ftello(file)) : -1; }

std::int64_t fileSize(std::FILE* file) {
    if (!file) return -1;
    const off_t here = ftello(file);
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(file);
    fseeko(file, here, SEEK_SET);
    return static_cast<std::int64_t>(end);
}

FileResult truncateFile(const fs::path& path, std::int64_t length) {
    resetError();
    // Without O_CREAT a missing file is not created. A length beyond the present end extends the
    // file with zero bytes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;  // a file that cannot be opened stays as it is
    const bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
    // The close stands first in the condition so that the descriptor is released even when
    // ftruncate failed.
    if (::close(fd) != 0 || !ok) return fail(kCloseFailed);
    return nullptr;
}

FileResult fileWrite(std::FILE* file, const void* data, std::size_t count) {
    resetError();
    // Writing nothing succeeds, even with a null stream.
    if (count == 0) return nullptr;
    if (!file || std::fwrite(data, 1, count, file) != count) return fail(kNotStored);
    return nullptr;
}

std::size_t fileRead(std::FILE* file, void* destination, std::size_t count) {
    if (!file) return count;
    // Asking for 10 bytes when 7 are left returns 3.
    return count - std::fread(destination, 1, count, file);
}

std::size_t fileSkip(std::FILE* file, std::size_t count) {
    if (!file) return count;
    // The bytes are read and not seeked over, because a seek past the end of a file succeeds and
    // would hide how many were missing.
    std::size_t left = count;
    while (left > 0 && std::fgetc(file) != EOF) --left;
    return left;
}

FileResult fileLoad(const fs::path& path, void* destination, std::size_t capacity, std::int64_t* sizeOut) {
    resetError();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(kLoadOpenFailed);
    const std::int64_t size = fileSize(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return fail(kLoadFailed);
    }
    // The size is compared before the read so that destination cannot be overrun; the cast is
    // sound because negative sizes were turned away above. A file that shrinks in between gives a
    // short read and the same failure.
    if (static_cast<std::uint64_t>(size) > capacity ||
        std::fread(destination, 1, static_cast<std::size_t>(size), f) != static_cast<std::size_t>(size)) {
        std::fclose(f);
        return fail(kLoadShort);
    }
    // Written only on success; after a failure the caller's variable keeps its old value.
    if (sizeOut) *sizeOut = size;
    std::fclose(f);
    return nullptr;
}

int fileCopyData(std::FILE* destination, std::FILE* source, std::int64_t count, std::size_t bufferSize) {
    if (!destination || !source || bufferSize == 0) return 0;
    // The whole length is taken whatever the current position, so the source must stand at its
    // start: at position 10 of a 100-byte file the loop would ask for 100 bytes, find 90 and
    // return 0.
    if (count < 0) count = fileSize(source);
    if (count < 0) return 0;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
    if (!buffer) return 0;
    std::uint64_t remaining = static_cast<std::uint64_t>(count);
    while (remaining > 0) {
        // With 10 bytes to copy and a buffer of 4 the chunks are 4, 4 and 2.
        const std::size_t chunk = remaining < bufferSize ? static_cast<std::size_t>(remaining) : bufferSize;
        // A short read returns 0 without touching the error record, while a failed write below
        // fills it. Chunks already copied stay in the destination in both cases.
        if (std::fread(buffer.get(), 1, chunk, source) != chunk) return 0;
        if (std::fwrite(buffer.get(), 1, chunk, destination) != chunk) {
            fail(kNotStored);
            return 0;
        }
        remaining -= chunk;
    }
    return 1;
}

int fileWriteByte(std::FILE* file, int value) {
    resetError();
    std::fputc(value & 0xFF, file);
    return 0;
}

int fileWriteInt16(std::FILE* file, std::uint16_t value) {
    resetError();
    putInt16LE(value, file);
    return 0;
}

int fileWriteInt32(std::FILE* file, std::uint32_t value) {
    resetError();
    putInt32LE(value, file);
    return 0;
}

int fileWriteInt32BE(std::FILE* file, std::uint32_t value) {
    resetError();
    putInt32BE(value, file);
    return 0;
}

int fileWriteFloat(std::FILE* file, float value) {
    resetError();
    // The bits are kept and not converted: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
    putInt32LE(std::bit_cast<std::uint32_t>(value), file);
    return 0;
}

int fileWriteDouble(std::FILE* file, double value) {
    putInt64LE(std::bit_cast<std::uint64_t>(value), file);
    return 0;
}

int fileReadByte(std::FILE* file) {
    const int c = std::fgetc(file);
    return c == EOF ? -1 : c;
}

namespace {
// Bytes past the end of the file read as 0 (the value is then meaningless).
std::uint32_t nextByte(std::FILE* file) {
    const int c = std::fgetc(file);
    return c == EOF ? 0u : static_cast<std::uint32_t>(c);
}
}  // namespace

std::uint32_t fileReadInt16(std::FILE* file) {
    // Separate declarators are evaluated from left to right, which fixes the order of the reads;
    // two calls inside one expression could run in either order. The bytes 34 12 give 0x1234.
    std::uint32_t b0 = nextByte(file), b1 = nextByte(file);
    return b0 | (b1 << 8);
}

std::uint32_t fileReadInt16BE(std::FILE* file) {
    std::uint32_t b0 = nextByte(file), b1 = nextByte(file);
    return (b0 << 8) | b1;
}

std::uint32_t fileReadInt24(std::FILE* file) {
    // The sign is not extended: FF FF FF gives 0x00FFFFFF, so a caller with signed samples has to
    // extend it.
    std::uint32_t b0 = nextByte(file), b1 = nextByte(file), b2 = nextByte(file);
    return b0 | (b1 << 8) | (b2 << 16);
}

std::uint32_t fileReadInt24BE(std::FILE* file) {
    std::uint32_t b0 = nextByte(file), b1 = nextByte(file), b2 = nextByte(file);
    return (b0 << 16) | (b1 << 8) | b2;
}

std::uint32_t fileReadInt32(std::FILE* file) {
    std::uint32_t b0 = nextByte(file), b1 = nextByte(file), b2 = nextByte(file), b3 = nextByte(file);
    return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

std::uint32_t fileReadInt32BE(std::FILE* file) {
    std::uint32_t b0 = nextByte(file), b1 = nextByte(file), b2 = nextByte(file), b3 = nextByte(file);
    return (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
}

float fileReadFloat(std::FILE* file) { return std::bit_cast<float>(fileReadInt32(file)); }

double fileReadDouble(std::FILE* file) { return std::bit_cast<double>(getInt64LE(file)); }

// bytes may be at most 8, since a shift by 64 or more is undefined, and out must have room for
// that many.
void storeLittleEndian(unsigned char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

namespace {
// The bytes of a value go out in one call: a stream shared by threads is
// locked once per call, not once per byte.
void putLittleEndian(std::uint64_t value, int bytes, std::FILE* file) {
    unsigned char b[8];
    storeLittleEndian(b, value, bytes);
    std::fwrite(b, 1, static_cast<std::size_t>(bytes), file);
}
}  // namespace

void putInt16LE(std::uint16_t value, std::FILE* file) { putLittleEndian(value, 2, file); }

void putInt32LE(std::uint32_t value, std::FILE* file) { putLittleEndian(value, 4, file); }

void putInt32BE(std::uint32_t value, std::FILE* file) {
    // The bytes are reversed first so that the little-endian writer puts the highest one out
    // first: 0x11223344 becomes 0x44332211 and is written as 11 22 33 44.
    putLittleEndian(((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24), 4,
                    file);
}

void putInt64LE(std::uint64_t value, std::FILE* file) { putLittleEndian(value, 8, file); }

std::uint64_t getInt64LE(std::FILE* file) {
    std::uint64_t v = 0;
    // The cast to 64 bits must come before the shift, which reaches 56 and would be undefined on a
    // 32-bit value.
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(nextByte(file)) << (8 * i);
    return v;
}

bool fileStreamOk(std::FILE* file) { return file && !std::ferror(file); }

void fileReadString(std::FILE* file, std::string& destination, std::size_t maxLength) {
    destination.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF && c != 0) {
        if (destination.size() < maxLength) destination.push_back(static_cast<char>(c));
    }
}

void fileReadWideString(std::FILE* file, std::u16string& destination, std::size_t capacity) {
    destination.clear();
    if (capacity == 0) return;
    while (destination.size() + 1 < capacity) {
        const int lo = std::fgetc(file);
        if (lo == EOF) break;
        const int hi = std::fgetc(file);
        // A single byte left at the end of the file is dropped, not made into half a character.
        if (hi == EOF) break;
        const char16_t ch = static_cast<char16_t>(lo | (hi << 8));
        if (ch == 0) break;
        destination.push_back(ch);
    }
}

void fileWriteWideString(std::FILE* file, const std::u16string& text) {
    // A zero character inside the text is written like the others, and fileReadWideString would
    // stop there.
    for (char16_t ch : text) putInt16LE(static_cast<std::uint16_t>(ch), file);
    putInt16LE(0, file);
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    // On Linux a folder can be opened for reading with fopen, so folders are ruled out first. A
    // file that exists but may not be read counts as missing.
    if (fs::is_directory(path, ec)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

FileResult fileDelete(const fs::path& path) {
    resetError();
    std::error_code ec;
    // remove returns false without an error when nothing is there, so deleting a missing file is
    // reported as a failure.
    if (!fs::remove(path, ec) || ec) return fail(kDeleteFailed);
    return nullptr;
}

int fileRename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // The error_code overload keeps this from throwing. The outcome is dropped: 0 comes back
    // whether or not the file moved, so a caller that needs to know must check for itself.
    fs::rename(from, to, ec);
    return 0;
}

FileResult fileMakeFolder(const fs::path& path) {
    resetError();
    std::error_code ec;
    // A folder that already exists also makes create_directory return false and counts as a
    // failure. The record is returned with its earlier text, as no message is loaded here.
    if (!fs::create_directory(path, ec) || ec) return &fileErrorRecord();
    return nullptr;
}

namespace {

// Sub-folders deeper than this are left: the program makes none so deep.
constexpr int kDeepestOwnFolder = 16;

// Device and inode number together identify a file system entry, whatever name it was reached by.
bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the entries of the open folder `dir` that `own` accepts (see
// removeOwnEntries); a folder among them is opened without following a link
// and must be the one looked at before it is emptied.
int removeEntriesAt(int dir, const OwnNameTest& own, OwnFolders folders, int depth) {
    // fdopendir takes over the descriptor and closedir closes it, so the listing gets a duplicate
    // and dir stays open for the calls below.
    const int listing = ::dup(dir);
    if (listing < 0) return 0;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return 0;
    }
    // The names are collected before the first removal, so that the listing is not read while the
    // folder changes.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // The test for a leading dot also shuts out "." and "..", which would otherwise lead the
        // recursion back into this folder or up into its parent.
        if (!name.empty() && name.front() != '.' && own(name)) names.emplace_back(name);
    }
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : names) {
        struct stat seen {};
        if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(seen.st_mode)) {
            // A file, or a link itself: unlinkat never follows.
            if (::unlinkat(dir, name.c_str(), 0) == 0) ++removed;
            continue;
        }
        if (folders != OwnFolders::Emptied || depth >= kDeepestOwnFolder) continue;
        const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        struct stat opened {};
        if (::fstat(sub, &opened) == 0 && sameEntry(seen, opened)) {
            // The inner count is dropped, so a removed sub-folder adds 1 to the result however
            // much it held.
            removeEntriesAt(
                sub, [](std::string_view) { return true; }, OwnFolders::Emptied, depth + 1);
            // This succeeds only on an empty folder: one that still holds a dot name, or a folder
            // beyond the depth limit, stays and is not counted.
            if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
        }
        ::close(sub);
    }
    return removed;
}

bool refusedFolder(const fs::path& folder, std::size_t length) {
    return folder.empty() || length < 20 || folder == folder.root_path();
}

}  // namespace

int removeOwnEntries(const fs::path& folder, const OwnNameTest& own, OwnFolders folders) {
    // An empty std::function is refused here because calling it would throw.
    if (!own || refusedFolder(folder, folder.string().size())) return 0;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    const int removed = removeEntriesAt(dir, own, folders, 0);
    ::close(dir);
    return removed;
}

int emptyFolderTree(const fs::path& folder, const std::string& prefix) {
    if (prefix.empty() || refusedFolder(folder, (folder / prefix).string().size())) return 0;
    resetError();
    removeOwnEntries(
        folder, [&](std::string_view name) { return name.starts_with(prefix); }, OwnFolders::Emptied);
    return 0;
}

}  // namespace cx
