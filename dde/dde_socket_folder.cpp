/*
 * Chooses the folder that holds the service sockets, makes it private to the user, and builds the
 * file names inside it. socketFolder only picks a path and creates nothing; prepareSocketFolder
 * creates or tightens that folder and reports whether it may be used. The path functions do not
 * check the service name, so isValidServiceName has to accept it first. Ownership is judged by the
 * effective user id throughout, both for folders and for the peer of a connection.
 */
#include "dde/dde_socket_folder.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "common/debug_stream.h"

namespace cx::dde {

namespace fs = std::filesystem;

namespace {

// The temporary folder every user shares: $TMPDIR, or /tmp.
fs::path sharedTemporaryFolder() {
    // A relative value is ignored: it would depend on the working directory, so two processes
    // could arrive at different folders.
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
}

// A folder inside the user's own cache folder, which no other user can make.
fs::path privateFolder(const std::string& name) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return fs::path(cache) / name;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        // Without an absolute HOME the password entry of the effective user decides; if that gives
        // no absolute path either, the result lies under /.cache.
        const passwd* user = ::getpwuid(geteuid());
        home = user ? user->pw_dir : nullptr;
    }
    return fs::path(home && home[0] == '/' ? home : "/") / ".cache" / name;
}

// Says once per process and folder that the shared folder cannot be used.
void reportPlantedFolder(const fs::path& planted, const fs::path& instead) {
    static std::mutex mutex;
    static std::set<fs::path> reported;
    std::lock_guard<std::mutex> lock(mutex);
    // insert reports false for a folder already named, which ends the call before anything is
    // written.
    if (!reported.insert(planted).second) return;
    const std::string text = "The socket folder " + planted.string() +
                             " belongs to another user or is open to others; the services use " + instead.string() +
                             " instead.\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    debugStream() << text << std::flush;
}

}  // namespace

fs::path socketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return fs::path(runtime) / "cantorixon-dde";
    // In the shared temporary folder anyone may make the folder first; one
    // made by someone else (or open to others) is never used.
    const std::string name = "cantorixon-dde-" + std::to_string(geteuid());
    const fs::path shared = sharedTemporaryFolder() / name;
    const DdeStatus status = checkSocketFolder(shared);
    // NoServer means the folder does not exist yet, so prepareSocketFolder can still make it here.
    // A folder with mode 0755 fails the first check but is kept through canBeMadePrivate.
    if (status == DdeStatus::Ok || status == DdeStatus::NoServer || canBeMadePrivate(shared)) return shared;
    const fs::path instead = privateFolder(name);
    reportPlantedFolder(shared, instead);
    return instead;
}

DdeStatus checkSocketFolder(const fs::path& folder) {
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and judge its target instead.
    if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT ? DdeStatus::NoServer : DdeStatus::SystemError;
    if (!S_ISDIR(st.st_mode)) return DdeStatus::UnsafeFolder;  // also a symbolic link
    if (st.st_uid != geteuid()) return DdeStatus::UnsafeFolder;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return DdeStatus::UnsafeFolder;
    return DdeStatus::Ok;
}

bool canBeMadePrivate(const fs::path& folder) {
    struct stat st {};
    // Looser than checkSocketFolder, as only write bits count: 0755 passes, 0775 does not.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

DdeStatus prepareSocketFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    // The error code above is not read, because a missing parent makes mkdir fail here. EEXIST is
    // no failure: whatever already stands there is judged by the check that follows.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return DdeStatus::SystemError;
    DdeStatus s = checkSocketFolder(folder);
    if (s == DdeStatus::UnsafeFolder) {
        // A folder of the user's own that others may only read or enter (a
        // umask of 022 gives 0755) holds nothing planted by them: it is
        // closed to others. One they may write into is never used.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // The conditions are tested again on the open descriptor, so fchmod changes the very
        // folder that was examined even if the name has since been given to another one.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::fchmod(fd, 0700) == 0)
            s = checkSocketFolder(folder);
        if (fd >= 0) ::close(fd);
    }
    // A folder that vanished after mkdir is an error here, not a sign that no server runs.
    return s == DdeStatus::NoServer ? DdeStatus::SystemError : s;
}

bool isValidServiceName(std::string_view service) {
    // Refusing a leading dot also rules out "." and "..".
    if (service.empty() || service.size() > kDdeMaxServiceBytes || service.front() == '.') return false;
    for (char c : service) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

namespace {
// Folds ASCII letters only, independent of the locale, so "Mail" and "MAIL" share one socket and
// one lock.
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

fs::path startLockPath(const fs::path& folder, std::string_view service) {
    return folder / (foldedName(service) + ".starting");
}

// One byte is kept for the terminating zero: 108 bytes on Linux leave 107.
std::size_t longestSocketPath() { return sizeof(sockaddr_un::sun_path) - 1; }

bool fitsSocketAddress(const fs::path& path) { return path.native().size() <= longestSocketPath(); }

std::string socketPathTooLongText(const fs::path& path) {
    return "its socket folder " + path.parent_path().string() + " lies too deep: the socket path " + path.string() +
           " is " + std::to_string(path.native().size()) + " bytes long, too long for a socket address, which holds at most " +
           std::to_string(longestSocketPath()) +
           " bytes. Set XDG_RUNTIME_DIR to a folder with a shorter path (the socket folder is made inside it)";
}

bool peerIsSameUser(int socketDescriptor) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    // The kernel supplies these credentials, not the peer's messages; a failed query counts as
    // another user.
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
    return cred.uid == geteuid();
}

}  // namespace cx::dde
