#include "platform/saving_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace cx {

namespace {

constexpr std::string_view kSavingMark = ".saving-";
constexpr std::size_t kUniqueLetters = 6;  // the XXXXXX that mkostemp fills

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool leftAloneLongEnough(const struct stat& st) {
    return st.st_mtime <= std::time(nullptr) - static_cast<std::time_t>(kSavingLeftoverAge.count());
}

// Takes an exclusive lock, waiting for it. On a file system without locks
// the save goes on unlocked: no sweep removes what it cannot lock there.
bool lockWaiting(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0) return true;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
        if (errno != EINTR) return false;
    }
}

struct SavingRefusal {
    std::mutex mutex;
    std::function<int(const fs::path&)> refusal;
};

SavingRefusal& savingRefusal() {
    static SavingRefusal r;
    return r;
}

// The errno the installed refusal gives for a new file in the folder, or 0.
int refusalFor(const fs::path& folder) {
    SavingRefusal& r = savingRefusal();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.refusal ? r.refusal(folder) : 0;
}

}  // namespace

void setSavingRefusal(std::function<int(const fs::path& folder)> refusal) {
    SavingRefusal& r = savingRefusal();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.refusal = std::move(refusal);
}

std::optional<fs::path> fileBehindLinks(const fs::path& target) {
    fs::path p = target;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        const fs::path link = fs::read_symlink(p, ec);
        if (ec) return std::nullopt;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return std::nullopt;
}

void takeOverOwnerAndMode(int fd, const struct stat& replaced) {
    if ((replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) &&
        ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
        // Not the user's to give away: the new copy stays the user's.
    }
    ::fchmod(fd, replaced.st_mode & 07777);
}

bool isSavingTemporaryName(std::string_view name) {
    // "." + at least one character + ".saving-" + six letters or digits.
    if (name.size() < 1 + 1 + kSavingMark.size() + kUniqueLetters || name.front() != '.') return false;
    const std::size_t markAt = name.size() - kUniqueLetters - kSavingMark.size();
    if (name.substr(markAt, kSavingMark.size()) != kSavingMark) return false;
    for (char c : name.substr(name.size() - kUniqueLetters))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

int createSavingTemporary(const fs::path& target, fs::path& temporary) {
    const fs::path folder = target.parent_path();
    if (const int refused = refusalFor(folder.empty() ? fs::path(".") : folder)) {
        errno = refused;
        return -1;
    }
    const std::string pattern =
        (folder / ("." + target.filename().string() + std::string(kSavingMark) + "XXXXXX")).string();
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = pattern;
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // A sweep in another process may have found the new file before it
        // was locked. It holds the lock only for a moment; once it is ours,
        // the file is ours if it is still in the folder under its name, and
        // another name is tried if the sweep took it away.
        struct stat mine {}, named {};
        if (!lockWaiting(fd) || ::fstat(fd, &mine) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(name.c_str());
            errno = error;
            return -1;
        }
        if (::lstat(name.c_str(), &named) == 0 && sameFile(mine, named)) {
            temporary = name;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

int removeSavingLeftovers(const fs::path& folder) {
    // The folder is opened once; each name is looked at, opened and removed
    // through that handle, never through a link.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    const int listing = ::dup(dir);
    DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!entries) {
        if (listing >= 0) ::close(listing);
        ::close(dir);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(entries)) {
        if (!isSavingTemporaryName(entry->d_name)) continue;
        const char* name = entry->d_name;
        struct stat named {};
        if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            !leftAloneLongEnough(named))
            continue;
        const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Held by nobody: no save is writing it. The name must still lead to
        // the file that was locked, as it was when looked at.
        struct stat locked {}, now {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && sameFile(locked, named) &&
            leftAloneLongEnough(locked) && ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(now, locked) && ::unlinkat(dir, name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(entries);
    ::close(dir);
    return removed;
}

}  // namespace cx
