/*
 * Decides where the sockets and lock files of DDE services lie and whether that place is private
 * to the user. A server prepares the folder, which creates it if needed and then applies the same
 * check that can be run alone on an existing one. Service names should pass isValidServiceName
 * before they are made into paths, since the path functions check nothing.
 */
#include "platform/dde/dde_socket_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace cx::dde {

namespace fs = std::filesystem;

fs::path socketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored; the fallback carries the user id because /tmp is shared between
    // users.
    if (runtime && runtime[0] == '/') return fs::path(runtime) / "cantorixon-dde";
    return fs::path("/tmp") / ("cantorixon-dde-" + std::to_string(geteuid()));
}

DdeStatus checkSocketFolder(const fs::path& folder) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a private folder is still refused.
    if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT ? DdeStatus::NoServer : DdeStatus::SystemError;
    if (!S_ISDIR(st.st_mode)) return DdeStatus::UnsafeFolder;  // also a symbolic link
    if (st.st_uid != geteuid()) return DdeStatus::UnsafeFolder;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return DdeStatus::UnsafeFolder;
    return DdeStatus::Ok;
}

DdeStatus prepareSocketFolder(const fs::path& folder) {
    // An existing folder is acceptable here, but its owner and mode must still pass the check
    // below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return DdeStatus::SystemError;
    const DdeStatus s = checkSocketFolder(folder);
    return s == DdeStatus::NoServer ? DdeStatus::SystemError : s;
}

bool isValidServiceName(std::string_view service) {
    // With no leading dot and no slash among the allowed characters, the name stays a single
    // visible entry inside the folder.
    if (service.empty() || service.size() > kDdeMaxServiceBytes || service.front() == '.') return false;
    for (char c : service) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

namespace {
// Folds ASCII capitals only, so "Mixer" and "mixer" share one socket and one lock.
std::string foldedName(std::string_view service) {
    std::string s(service);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
}  // namespace

fs::path socketPath(const fs::path& folder, std::string_view service) {
    return folder / (foldedName(service) + ".socket");
}

fs::path lockPath(const fs::path& folder, std::string_view service) {
    return folder / (foldedName(service) + ".lock");
}

bool fitsSocketAddress(const fs::path& path) {
    // Strictly less, which leaves a byte for the closing NUL.
    return path.native().size() < sizeof(sockaddr_un::sun_path);
}

bool peerIsSameUser(int socketDescriptor) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
    return cred.uid == geteuid();
}

}  // namespace cx::dde
