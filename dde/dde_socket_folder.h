// Where the services' sockets live and who may reach them.
//
// Each service is one Unix-domain socket in a folder only the user can enter:
// $XDG_RUNTIME_DIR/cantorixon-dde, or cantorixon-dde-<uid> in the shared
// temporary folder ($TMPDIR or /tmp) when XDG_RUNTIME_DIR is not set. The
// folder is created with mode 0700 and is refused when it is a symbolic link,
// not a folder, owned by another user or open to the group or others for
// writing; one of the user's own that others may only read is made 0700. Where
// such a folder stands in the shared temporary folder (another user may have
// made it first), both ends say so on standard error and in the debug stream
// and use cantorixon-dde-<uid> in the user's cache folder instead. Both ends
// also check the peer's user id.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "dde/dde_types.h"

namespace cx::dde {

std::filesystem::path socketFolder();

// Creates the folder when it is missing, then checks it as checkSocketFolder.
DdeStatus prepareSocketFolder(const std::filesystem::path& folder);
// Ok for a private folder, NoServer when it does not exist, UnsafeFolder when
// it is not private to this user.
DdeStatus checkSocketFolder(const std::filesystem::path& folder);
// A folder of the user's own, not a link, that others may at most read or
// enter (a umask of 022 makes folders 0755): nothing in it was put there by
// anyone else, and prepareSocketFolder closes it to others.
bool canBeMadePrivate(const std::filesystem::path& folder);

// Service names are file names: 1..64 characters of letters, digits, space,
// '_', '-' and '.', not starting with '.'. Case is ignored, as peers expect.
bool isValidServiceName(std::string_view service);
std::filesystem::path socketPath(const std::filesystem::path& folder, std::string_view service);
std::filesystem::path lockPath(const std::filesystem::path& folder, std::string_view service);
// The lock that the clients which start a service's program hold while they
// start it and wait for it, so that one program is started at a time.
std::filesystem::path startLockPath(const std::filesystem::path& folder, std::string_view service);
// Whether the path fits a Unix-domain socket address.
bool fitsSocketAddress(const std::filesystem::path& path);
// The longest socket path, in bytes, that a socket address holds.
std::size_t longestSocketPath();
// Says why a socket path that does not fit cannot be used: the path, its
// length, the limit, the folder that lies too deep and what to do.
std::string socketPathTooLongText(const std::filesystem::path& path);

// True when the process at the other end of the connected socket runs as
// this process's user.
bool peerIsSameUser(int socketDescriptor);

}  // namespace cx::dde
