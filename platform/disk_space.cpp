#include "platform/disk_space.h"

#include <sys/statvfs.h>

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
    while (!std::filesystem::exists(p, ec) && p.has_parent_path() && p.parent_path() != p) {
        p = p.parent_path();
    }
    struct statvfs st {};
    if (statvfs(p.c_str(), &st) != 0) return std::nullopt;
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
        query = currentQuery();
    }
    return query ? query(path) : queryFreeDiskSpace(path);
}

}  // namespace cx
