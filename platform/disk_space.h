// Free space of the file system that holds a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace cx {

// Free bytes available to the user on the file system of path, or nothing
// when it cannot be found out.
std::optional<std::uint64_t> queryFreeDiskSpace(const std::filesystem::path& path);

// The query used by the program; tests replace it to take every branch of the
// start-up checks. An empty function restores the real query.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
void setFreeSpaceQuery(FreeSpaceQuery query);
std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& path);

// Whether a save into folder failed for want of room: a file of `bytes`
// bytes cannot be made there because the disc (or the user's quota, or the
// size limit on the process's files) is full. Asked after a failed write, to
// tell the user that the disc is full rather than blame the file.
bool lacksRoomFor(const std::filesystem::path& folder, std::uint64_t bytes);

}  // namespace cx
