#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace cx {

// Free bytes on the drive of the path, or of the shared folder when none is
// given. 0x80000000 when unknown or when the space is 4 GB or more.
std::uint32_t getFreeDiskSpace(const std::optional<std::filesystem::path>& path = std::nullopt);

}  // namespace cx
