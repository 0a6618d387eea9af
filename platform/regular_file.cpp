#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

namespace {

// A descriptor of the program's own plain file at path, opened with `flags`
// and never through a link; -1 (errno set) for anything else.
int openOwn(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

std::FILE* streamOf(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

}  // namespace

std::FILE* createOwnFile(const std::filesystem::path& path) {
    // A link that is put in place again between the removal and the open is
    // refused by the open; the file is tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) != 0) return nullptr;
        const int fd = openOwn(path, O_RDWR | O_CREAT);
        if (fd >= 0) {
            if (::ftruncate(fd, 0) != 0) {
                ::close(fd);
                return nullptr;
            }
            return streamOf(fd, "w+b");
        }
        if (errno != ELOOP) return nullptr;
    }
    return nullptr;
}

OwnFileServices& ownFileServices() {
    static OwnFileServices services;
    return services;
}

std::FILE* appendOwnFile(const std::filesystem::path& path) {
    if (const auto& refusal = ownFileServices().appendRefusal) {
        if (const int refused = refusal(path)) {
            errno = refused;
            return nullptr;
        }
    }
    return streamOf(openOwn(path, O_WRONLY | O_APPEND | O_CREAT), "ab");
}

bool resizeOwnFile(const std::filesystem::path& path, std::uint64_t size) {
    const int fd = openOwn(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace cx
