/*
 * Answers two questions about a disc: how many bytes are free, through a replaceable query, and
 * whether a file of a given size can really be reserved in a folder. The second tries an actual
 * allocation, so it also notices quotas and file size limits that a free-space figure may not
 * show.
 */
#include "platform/disk_space.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <mutex>

namespace cx {

namespace {
std::mutex queryMutex;
FreeSpaceQuery& currentQuery() {
    static FreeSpaceQuery query;
    return query;
}
}  // namespace

std::optional<std::uint64_t> queryFreeDiskSpace(const std::filesystem::path& path) {
    // Walk up to the nearest existing folder: the shared folder may not exist yet.
    std::filesystem::path p = path.empty() ? std::filesystem::path(".") : path;
    std::error_code ec;
    // If only /srv exists, /srv/a/b is answered for /srv; the parent comparison ends the climb at
    // the root.
    while (!std::filesystem::exists(p, ec) && p.has_parent_path() && p.parent_path() != p) {
        p = p.parent_path();
    }
    struct statvfs st {};
    if (statvfs(p.c_str(), &st) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for privileged users, and f_frsize is the unit it is
    // counted in.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

void setFreeSpaceQuery(FreeSpaceQuery query) {
    std::lock_guard<std::mutex> lock(queryMutex);
    currentQuery() = std::move(query);
}

std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& path) {
    FreeSpaceQuery query;
    {
        std::lock_guard<std::mutex> lock(queryMutex);
        // Copied under the lock but called after it is let go, so a slow query blocks nobody and
        // may itself call setFreeSpaceQuery.
        query = currentQuery();
    }
    return query ? query(path) : queryFreeDiskSpace(path);
}

bool lacksRoomFor(const std::filesystem::path& folder, std::uint64_t bytes) {
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    // An unnamed file in the folder that vanishes when closed: space is
    // reserved for it, nothing is written.
    int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Not every file system supports O_TMPFILE; the fallback makes a named file and unlinks it at
    // once.
    if (fd < 0) {
        std::string name = (where / ".room-probe-XXXXXX").string();
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return errno == ENOSPC || errno == EDQUOT;
        ::unlink(name.c_str());
    }
    // A length of 0 would be rejected as invalid, so it becomes 1; 5 GiB is probed as 1 GiB.
    const off_t length = static_cast<off_t>(std::clamp<std::uint64_t>(bytes, 1, std::uint64_t{1} << 30));
    // The error comes back as the return value, not in errno.
    const int error = ::posix_fallocate(fd, 0, length);
    ::close(fd);
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

}  // namespace cx
