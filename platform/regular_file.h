// Opening documents and data files for reading without ever waiting: a path
// that names a pipe, a device or a socket (a FIFO called "x.wav" would hold
// the caller until some other program writes to it) is refused at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace cx {

// True when the path (after its symbolic links) is a plain file.
bool isRegularFile(const std::filesystem::path& path);

// Opens a plain file for reading ("rb") or reading and writing of its
// existing bytes ("r+b"), close-on-exec. Null (errno set) when the file
// cannot be opened or is not a plain file; never blocks on the open.
std::FILE* openRegularFile(const std::filesystem::path& path, bool writable = false);

// As openRegularFile, but a path that is a symbolic link is refused instead
// of followed: for the program's own files, which it never makes as links.
std::FILE* openOwnRegularFile(const std::filesystem::path& path, bool writable = false);

// Makes one of the program's own files new and empty, for reading and
// writing ("w+b"): a symbolic link in its place is removed as a link, never
// followed, and a file of the program's there is emptied. Null (errno set)
// when the path holds anything else or the file cannot be made.
std::FILE* createOwnFile(const std::filesystem::path& path);
// Opens one of the program's own files for appending ("ab"), making it when
// it is missing; a symbolic link in its place is refused, not followed.
std::FILE* appendOwnFile(const std::filesystem::path& path);
// Cuts or extends one of the program's own files to `size` bytes; false for a
// symbolic link, which is not followed, or anything but a plain file.
bool resizeOwnFile(const std::filesystem::path& path, std::uint64_t size);

// What decides, besides the file system, whether one of the program's own
// files takes more bytes.
struct OwnFileServices {
    // Called with the path before appendOwnFile opens a file; a non-zero
    // errno makes the open fail with it, as on a full drive. Empty (the
    // program's default): only the file system refuses.
    std::function<int(const std::filesystem::path&)> appendRefusal;
};
OwnFileServices& ownFileServices();

}  // namespace cx
