/*
 * Narrows a free-space count to 32 bits, testing its range before the cast so that large counts
 * cannot wrap.
 */
#include "exchange/free_disk_space.h"

#include "common/data_folders.h"
#include "platform/disk_space.h"

namespace cx {

std::uint32_t getFreeDiskSpace(const std::optional<std::filesystem::path>& path) {
    const auto bytes = freeDiskSpace(path ? *path : sharedFolder());
    if (!bytes || *bytes >= 0x100000000ULL) return 0x80000000u;
    return static_cast<std::uint32_t>(*bytes);
}

}  // namespace cx
