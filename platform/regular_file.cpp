#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cx {

bool isRegularFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::FILE* openPlain(const std::filesystem::path& path, bool writable, int extraFlags) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    const int fd =
        ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // Reads of a plain file never wait; the flag goes for the usual behaviour.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, writable ? "r+b" : "rb");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

std::FILE* openRegularFile(const std::filesystem::path& path, bool writable) { return openPlain(path, writable, 0); }

std::FILE* openOwnRegularFile(const std::filesystem::path& path, bool writable) {
    return openPlain(path, writable, O_NOFOLLOW);
}

}  // namespace cx
