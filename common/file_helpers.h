// Binary file helpers: every multi-byte value is composed one byte at a time
// (little-endian unless the name says BE), floats and doubles travel as their
// IEEE-754 bits, and failures are reported through the FileError record
// instead of exceptions. The helpers never throw.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace cx {

// The last failure of the file helpers on the calling thread. Helpers that can
// fail reset the code, and return a pointer to the record on failure and null
// on success; the text keeps the previous message until a new failure.
struct FileErrorRecord {
    std::int32_t code = 0;
    std::string text;  // string-table message of the last failure
};
FileErrorRecord& fileErrorRecord();
using FileResult = const FileErrorRecord*;  // null on success

// Open modes.
constexpr int kFileRead = 64;     // "rb"
constexpr int kFileWrite = 128;   // "wb": create or empty
constexpr int kFileAppend = 192;  // "ab+": append, reading allowed

std::FILE* fileOpen(const std::filesystem::path& path, int mode, bool report);
// Shows the open-failure message ("Cannot open " and the path) that
// fileOpen shows when asked to report.
void showCannotOpenFile(const std::filesystem::path& path);
FileResult fileClose(std::FILE* file);
FileResult fileSeek(std::FILE* file, std::int64_t position);
std::int64_t fileTell(std::FILE* file);
// Length in bytes; the position is kept. -1 when the seek to the end fails.
std::int64_t fileSize(std::FILE* file);
FileResult truncateFile(const std::filesystem::path& path, std::int64_t length);

FileResult fileWrite(std::FILE* file, const void* data, std::size_t count);
// Number of bytes that could not be read (0 when the block is complete).
std::size_t fileRead(std::FILE* file, void* destination, std::size_t count);
// Number of bytes not skipped (0 when all were skipped).
std::size_t fileSkip(std::FILE* file, std::size_t count);
// Reads a whole file into destination, which must hold capacity bytes; a file
// longer than the capacity is refused as not loaded properly.
FileResult fileLoad(const std::filesystem::path& path, void* destination, std::size_t capacity,
                    std::int64_t* sizeOut = nullptr);
// Copies count bytes (negative: the source's whole length) from the source's
// position. 1 when all was copied, else 0.
int fileCopyData(std::FILE* destination, std::FILE* source, std::int64_t count, std::size_t bufferSize);

// Single values. The single-value writers are not checked (they return 0);
// callers check the stream state (fileStreamOk) or the close result.
int fileWriteByte(std::FILE* file, int value);
int fileWriteInt16(std::FILE* file, std::uint16_t value);
int fileWriteInt32(std::FILE* file, std::uint32_t value);
int fileWriteInt32BE(std::FILE* file, std::uint32_t value);
int fileWriteFloat(std::FILE* file, float value);
int fileWriteDouble(std::FILE* file, double value);

int fileReadByte(std::FILE* file);  // 0..255, or -1 at the end of the file
std::uint32_t fileReadInt16(std::FILE* file);
std::uint32_t fileReadInt16BE(std::FILE* file);
std::uint32_t fileReadInt24(std::FILE* file);
std::uint32_t fileReadInt24BE(std::FILE* file);
std::uint32_t fileReadInt32(std::FILE* file);
std::uint32_t fileReadInt32BE(std::FILE* file);
float fileReadFloat(std::FILE* file);
double fileReadDouble(std::FILE* file);

// The low `bytes` bytes of value into out, least significant first: for
// callers that gather many values into one write.
void storeLittleEndian(unsigned char* out, std::uint64_t value, int bytes);
void putInt16LE(std::uint16_t value, std::FILE* file);
void putInt32LE(std::uint32_t value, std::FILE* file);
void putInt32BE(std::uint32_t value, std::FILE* file);
void putInt64LE(std::uint64_t value, std::FILE* file);
std::uint64_t getInt64LE(std::FILE* file);

// True while no write or read error has happened on the stream (end of file
// is not an error).
bool fileStreamOk(std::FILE* file);

// Strings.
// Appends bytes until a zero byte or the end of the file; at most maxLength
// bytes are kept, the rest of a longer string is consumed and dropped.
void fileReadString(std::FILE* file, std::string& destination, std::size_t maxLength = 65535);
// UTF-16LE until a zero character, the end of the file, or capacity - 1
// characters; when the capacity stops it, the rest stays unread.
void fileReadWideString(std::FILE* file, std::u16string& destination, std::size_t capacity);
// Every character as two bytes, low byte first, then two zero bytes.
void fileWriteWideString(std::FILE* file, const std::u16string& text);

// Files and folders.
bool fileExists(const std::filesystem::path& path);
FileResult fileDelete(const std::filesystem::path& path);
int fileRename(const std::filesystem::path& from, const std::filesystem::path& to);
FileResult fileMakeFolder(const std::filesystem::path& path);
// Which names in a folder are the program's own there.
using OwnNameTest = std::function<bool(std::string_view name)>;
enum class OwnFolders {
    Left,     // a folder with an accepted name stays, with what is in it
    Emptied,  // it is emptied (names beginning with "." stay) and removed
};
// Removes from folder the entries whose names `own` accepts, never a name
// beginning with ".": files, and symbolic links as links (what a link leads
// to is never touched); folders as `folders` says. The folder is opened once
// and every entry is looked at and removed through that handle, every
// sub-folder through one opened without following a link, so that no link
// is followed, not even one put in place of an entry while the folder is
// emptied. The folder itself may be a symbolic link (a place the user chose
// for it): it is used, and only the names accepted go there. Refused
// (nothing touched) for an empty path, a path shorter than 20 characters or
// the file-system root. Returns the number of entries removed.
int removeOwnEntries(const std::filesystem::path& folder, const OwnNameTest& own, OwnFolders folders);
// The entries of folder whose names start with prefix, folders emptied with
// them (removeOwnEntries). Refused for an empty prefix, a path and prefix
// shorter than 20 characters together, or the file-system root. Returns 0.
int emptyFolderTree(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace cx
