#include "common/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/saving_temporary.h"

namespace fs = std::filesystem;

namespace cx {

SafeSave::SafeSave(fs::path target, Links links) : target_(std::move(target)) {
    const std::optional<fs::path> destination =
        links == Links::Replaced ? std::optional<fs::path>(target_) : fileBehindLinks(target_);
    if (!destination) return;
    struct stat existing {};
    // A link that gives way counts as no file: the new one is made as any
    // new file is.
    const bool exists = links == Links::Replaced
                            ? ::lstat(destination->c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)
                            : ::stat(destination->c_str(), &existing) == 0;
    // A read-only file stays as it is and the save fails like any other; so
    // does a device, a pipe or a socket, which a rename would replace with a
    // plain file. (Over a folder the rename itself fails.)
    if (exists && S_ISREG(existing.st_mode) &&
        ((existing.st_mode & 0222) == 0 || ::access(destination->c_str(), W_OK) != 0))
        return;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) return;

    // Leftovers of saves into this folder that were killed half-way go first.
    removeSavingLeftovers(destination->parent_path());
    fs::path temporary;
    const int fd = createSavingTemporary(*destination, temporary);
    if (fd < 0) return;
    // The lock on the temporary is held through a second descriptor until
    // the temporary has taken the target's name or is gone.
    lockFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (exists && S_ISREG(existing.st_mode)) {
        // The new copy keeps the owner and the mode of the file it replaces.
        takeOverOwnerAndMode(fd, existing);
    } else {
        // The permissions an ordinary new file would get.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(temporary.c_str());
        releaseLock();
        return;
    }
    temp_ = temporary;
    destination_ = *destination;
}

void SafeSave::releaseLock() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

SafeSave::~SafeSave() {
    if (!done_) abandon();
}

bool SafeSave::commit() {
    if (done_ || !file_) return false;
    done_ = true;
    bool ok = std::ferror(file_) == 0;
    ok = std::fflush(file_) == 0 && ok;
    ok = ::fsync(::fileno(file_)) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok) {
        std::error_code ec;
        fs::rename(temp_, destination_, ec);
        ok = !ec;
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    releaseLock();
    return ok;
}

void SafeSave::abandon() {
    done_ = true;
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    releaseLock();
}

}  // namespace cx
