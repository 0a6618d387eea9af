// Opening documents and data files for reading without ever waiting: a path
// that names a pipe, a device or a socket (a FIFO called "x.wav" would hold
// the caller until some other program writes to it) is refused at once.
#pragma once

#include <cstdio>
#include <filesystem>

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

}  // namespace cx
