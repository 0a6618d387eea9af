#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/saving_temporary.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
constexpr long kRegistryInvalidHandle = 6;

struct ScopeState {
    std::mutex mutex;
    int openCount = 0;
    RegistryTree tree;
    fs::path file;
    bool available = false;    // there is a place to keep the store
    bool sessionOnly = false;  // changes live in memory only: the file is never written
    bool dirty = false;
};

void writeBack(ScopeState& s, RegistryScope scope);

// Set when the scopes go with the other static objects (as the process ends,
// or as a library holding this code is unloaded). Plain data: it is still
// readable after that.
bool scopesGone = false;

struct Scopes {
    ScopeState user;
    ScopeState machine;
    ~Scopes() {
        // Changes of keys still open are kept.
        for (RegistryScope scope : {RegistryScope::User, RegistryScope::Machine}) {
            ScopeState& s = scope == RegistryScope::User ? user : machine;
            std::lock_guard<std::mutex> lock(s.mutex);
            writeBack(s, scope);
        }
        scopesGone = true;
    }
};

ScopeState& scopeState(RegistryScope scope) {
    if (scopesGone) {
        // A key that a later static object opens or closes as the process
        // ends gets scopes of its own, which the ending process takes away.
        static Scopes* late = new Scopes;
        return scope == RegistryScope::User ? late->user : late->machine;
    }
    static Scopes scopes;
    return scope == RegistryScope::User ? scopes.user : scopes.machine;
}

bool modeAllowsWriting(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    // A file or folder without its owner's write permission is treated as
    // locked even for a user (such as root) whom the system would let write.
    return (st.st_mode & S_IWUSR) != 0 && ::access(p.c_str(), W_OK) == 0;
}

// What a failed call's errno says, as the end of a sentence.
std::string causeOf(int error) {
    if (error == ELOOP) return "its symbolic links lead round in a loop";
    if (error == EACCES || error == EPERM) return "permission is refused";
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// The path that keeps a store's file from being written, judged by its
// permissions: the file (the one its links lead to), or the folder that
// would take the new copy (the nearest one that exists, where folders
// are missing). False when nothing stands in the way; the write itself
// may still be refused.
bool whatRefusesWriting(const fs::path& file, fs::path& at) {
    const fs::path destination = fileBehindLinks(file).value_or(file);
    std::error_code ec;
    if (fs::exists(destination, ec) && !modeAllowsWriting(destination)) {
        at = file;
        return true;
    }
    fs::path folder = destination.parent_path();
    while (!folder.empty() && !fs::exists(folder, ec)) {
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    if (folder.empty() || (fs::is_directory(folder, ec) && modeAllowsWriting(folder))) return false;
    at = folder;
    return true;
}

// The description of a path that is neither a file nor a folder, or of a
// file too large to be a store; empty for anything else.
std::string whatItIsInstead(const fs::path& p, const struct stat& st) {
    std::string what;
    if (S_ISFIFO(st.st_mode)) what = "a named pipe, not a file";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) what = "a device, not a file";
    else if (S_ISSOCK(st.st_mode)) what = "a socket, not a file";
    else if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > kLargestStoreFile)
        what = "a file of " + std::to_string(static_cast<std::uintmax_t>(st.st_size) >> 20) +
               " MB, far larger than any settings file";
    if (what.empty()) return what;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
        const fs::path target = fs::canonical(p, ec);
        if (!ec) return "it leads to " + target.string() + ", " + what;
    }
    return "it is " + what;
}

// The path on the way to a store's file that keeps it from being read or
// made, and what is wrong with it: a loop of symbolic links, a file where a
// folder belongs, a folder, pipe, device or socket where the file belongs, a
// file too large to be read, a permission refused.
// False when nothing is in the way (the file reads, or it and the folders
// missing above it can be made as far as their names go).
bool whatIsInTheWay(const fs::path& file, fs::path& at, std::string& cause) {
    fs::path p;
    for (auto it = file.begin(); it != file.end(); ++it) {
        p /= *it;
        const bool last = std::next(it) == file.end();
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) return false;
            at = p;
            cause = causeOf(errno);
            return true;
        }
        if (!last && !S_ISDIR(st.st_mode)) {
            at = p;
            cause = "it is a file, not a folder";
            return true;
        }
        if (last && S_ISDIR(st.st_mode)) {
            at = p;
            cause = "it is a folder, not a file";
            return true;
        }
        if (last) {
            if (std::string instead = whatItIsInstead(p, st); !instead.empty()) {
                at = p;
                cause = std::move(instead);
                return true;
            }
        }
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        at = file;
        cause = causeOf(errno);
        return true;
    }
    ::close(fd);
    at = file;
    cause = "it could not be read to its end";
    return true;
}

// The notices not yet taken, and what was noted of each file: a damaged
// file's text with the copy kept of it, so that reading the same damage
// again neither copies nor tells it again.
struct NoticeBoard {
    std::mutex mutex;
    std::vector<RegistryFileNotice> pending;
    std::map<std::pair<fs::path, RegistryFileNotice::Kind>, std::string> noted;  // damaged: the text read

    // True when this is news: the same trouble of the file was not noted before.
    bool note(const RegistryFileNotice& notice, const std::string& text = {}) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto key = std::make_pair(notice.file, notice.kind);
        auto it = noted.find(key);
        if (it != noted.end() && it->second == text) return false;
        noted[key] = text;
        pending.push_back(notice);
        return true;
    }
    // The copy kept of this damaged text before, if any.
    std::optional<fs::path> copyOf(const fs::path& file, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = noted.find(std::make_pair(file, RegistryFileNotice::Kind::Damaged));
        auto copy = copies.find(file);
        if (it == noted.end() || it->second != text || copy == copies.end()) return std::nullopt;
        return copy->second;
    }
    std::map<fs::path, fs::path> copies;  // the last copy kept of each file
};

NoticeBoard& noticeBoard() {
    static NoticeBoard* board = new NoticeBoard;  // outlives the scopes, which use it as the process ends
    return *board;
}

// A free name beside the file for the copy of its damaged text:
// "<name>.damaged", then "<name>.damaged-2" and on, so that no earlier copy
// is written over.
fs::path freeCopyName(const fs::path& file) {
    std::error_code ec;
    const std::string base = file.string() + ".damaged";
    fs::path candidate = base;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)) && n < 100; ++n)
        candidate = base + "-" + std::to_string(n);
    return candidate;
}

// Keeps the damaged text in a copy beside the file; the copy's path, or
// empty when it could not be written.
fs::path keepDamagedCopy(const fs::path& file, const std::string& text) {
    NoticeBoard& board = noticeBoard();
    if (auto earlier = board.copyOf(file, text)) return *earlier;
    const fs::path copy = freeCopyName(file);
    if (!writeFileAtomically(copy, text)) return {};
    std::lock_guard<std::mutex> lock(board.mutex);
    board.copies[file] = copy;
    return copy;
}

// Under the scope's lock.
void loadStore(ScopeState& s, RegistryScope scope) {
    s.tree.clear();
    s.dirty = false;
    s.file = registryFilePath(scope);
    s.available = !s.file.empty();
    s.sessionOnly = false;
    if (!s.available) return;
    bool found = false;
    std::optional<std::string> text = readWholeFile(s.file, &found);
    RegistryFileNotice unreadable{RegistryFileNotice::Kind::Unreadable, scope, s.file};
    const bool inTheWay = (!text || !found) && whatIsInTheWay(s.file, unreadable.causePath, unreadable.cause);
    if (!text || inTheWay) {
        // Unreadable, or missing behind something that is no folder: the
        // store lives for this session in memory, and what stands at its
        // place is kept as it is, never written over.
        if (unreadable.cause.empty()) unreadable.cause = "it could not be read";
        s.sessionOnly = true;
        noticeBoard().note(unreadable);
        return;
    }
    if (found) {
        const RegistryTree::ReadReport report = s.tree.parse(*text);
        if (!report.intact()) {
            // What could be read is used; the file is written over only once
            // a copy of it is kept.
            const fs::path copy = keepDamagedCopy(s.file, *text);
            if (copy.empty()) s.sessionOnly = true;
            noticeBoard().note({RegistryFileNotice::Kind::Damaged, scope, s.file, copy, report.skippedLines,
                                report.cutShort},
                               *text);
        }
    }
    // A store that may not be written is read, and changes to it live for
    // the session only.
    RegistryFileNotice readOnly{RegistryFileNotice::Kind::ReadOnly, scope, s.file};
    if (whatRefusesWriting(s.file, readOnly.causePath)) {
        s.sessionOnly = true;
        noticeBoard().note(readOnly);
    }
}

// Under the scope's lock: reads the store when no key holds it. A store
// kept for the session only stays as the session made it, as long as the
// environment names the same file.
void ensureLoaded(ScopeState& s, RegistryScope scope) {
    if (s.openCount > 0) return;
    if (s.sessionOnly && s.file == registryFilePath(scope)) return;
    loadStore(s, scope);
}

// True for the failures of a write that another attempt would meet again:
// the place may not be written, or it is not there to be written.
bool writeIsRefused(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR ||
           error == ELOOP || error == EISDIR || error == EINVAL;
}

// Under the scope's lock. A store whose writing is refused keeps what the
// session made of it in memory from then on, and the refusal is noted. A
// write that failed otherwise (a full disc) leaves the store marked as
// changed.
void writeBack(ScopeState& s, RegistryScope scope) {
    if (!s.dirty || s.sessionOnly) {
        s.dirty = false;
        return;
    }
    int error = 0;
    if (writeFileAtomically(s.file, s.tree.serialise(), &error)) {
        s.dirty = false;
        return;
    }
    if (!writeIsRefused(error)) return;
    s.dirty = false;
    s.sessionOnly = true;
    RegistryFileNotice refused{RegistryFileNotice::Kind::ReadOnly, scope, s.file};
    const fs::path destination = fileBehindLinks(s.file).value_or(s.file);
    refused.causePath = error == ELOOP || error == EISDIR || error == EINVAL ? s.file : destination.parent_path();
    refused.cause = causeOf(error);
    noticeBoard().note(refused);
}

// Under the scope's lock.
void releaseStore(ScopeState& s, RegistryScope scope) {
    if (--s.openCount > 0) return;
    writeBack(s, scope);
    if (!s.sessionOnly) s.tree.clear();
}

std::string joinPath(const std::string& base, std::string_view sub) {
    if (base.empty()) return std::string(sub);
    if (sub.empty()) return base;
    return base + "\\" + std::string(sub);
}
}  // namespace

std::vector<RegistryFileNotice> takeRegistryFileNotices() {
    NoticeBoard& board = noticeBoard();
    std::lock_guard<std::mutex> lock(board.mutex);
    std::vector<RegistryFileNotice> taken;
    taken.swap(board.pending);
    return taken;
}

void resetRegistryFileNotices() {
    {
        NoticeBoard& board = noticeBoard();
        std::lock_guard<std::mutex> lock(board.mutex);
        board.pending.clear();
        board.noted.clear();
        board.copies.clear();
    }
    for (RegistryScope scope : {RegistryScope::User, RegistryScope::Machine}) {
        ScopeState& s = scopeState(scope);
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.openCount > 0) continue;
        s.sessionOnly = false;
        s.tree.clear();
    }
}

long flushRegistryScope(RegistryScope scope) {
    ScopeState& s = scopeState(scope);
    std::lock_guard<std::mutex> lock(s.mutex);
    writeBack(s, scope);
    return s.sessionOnly || s.dirty ? kRegistryAccessDenied : kRegistryOk;
}

fs::path registryFilePath(RegistryScope scope) {
    fs::path folder;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) folder = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) folder = fs::path(home) / ".config";
    else return {};
    return folder / "Quillmark" / (scope == RegistryScope::User ? "user.settings" : "machine.settings");
}

RegistryKey::~RegistryKey() { close(); }

RegistryKey::RegistryKey(RegistryKey&& other) noexcept { *this = std::move(other); }

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        close();
        scope_ = other.scope_;
        path_ = std::move(other.path_);
        access_ = other.access_;
        open_ = other.open_;
        counted_ = other.counted_;
        other.open_ = false;
        other.counted_ = false;
        other.path_.clear();
    }
    return *this;
}

RegistryKey RegistryKey::root(RegistryScope scope) {
    RegistryKey key;
    key.scope_ = scope;
    key.access_ = RegistryAccess::ReadWrite;
    key.open_ = true;
    return key;
}

void RegistryKey::close() {
    if (counted_) {
        ScopeState& s = scopeState(scope_);
        std::lock_guard<std::mutex> lock(s.mutex);
        releaseStore(s, scope_);
    }
    open_ = false;
    counted_ = false;
    path_.clear();
}

long RegistryKey::openSubKey(std::string_view subKey, RegistryAccess access, RegistryKey& result) const {
    return openOrCreate(subKey, access, false, result, nullptr);
}

long RegistryKey::createSubKey(std::string_view subKey, RegistryAccess access, RegistryKey& result,
                               bool* created) const {
    return openOrCreate(subKey, access, true, result, created);
}

long RegistryKey::openOrCreate(std::string_view subKey, RegistryAccess access, bool create, RegistryKey& result,
                               bool* created) const {
    if (created) *created = false;
    if (!open_) return kRegistryInvalidHandle;
    const std::string full = joinPath(path_, subKey);
    const RegistryScope scope = scope_;
    result.close();
    if (full.empty()) {
        result = root(scope);
        return kRegistryOk;
    }
    if (!RegistryTree::validPath(full)) return kRegistryInvalidParameter;

    ScopeState& s = scopeState(scope);
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureLoaded(s, scope);
    if (!s.available) return kRegistryPathNotFound;
    ++s.openCount;
    long status = kRegistryOk;
    if (s.tree.hasKey(full)) {
        // Opened as it is.
    } else if (!create) {
        status = kRegistryNotFound;
    } else {
        s.tree.createKey(full);
        s.dirty = true;
        if (created) *created = true;
    }
    if (status != kRegistryOk) {
        releaseStore(s, scope);
        return status;
    }
    result.scope_ = scope;
    result.path_ = full;
    result.access_ = access;
    result.open_ = true;
    result.counted_ = true;
    return kRegistryOk;
}

template <typename F>
long RegistryKey::withValue(std::string_view name, F&& f) const {
    if (!open_) return kRegistryInvalidHandle;
    if (!counted_) return kRegistryInvalidParameter;  // the root holds no values
    ScopeState& s = scopeState(scope_);
    std::lock_guard<std::mutex> lock(s.mutex);
    return f(s);
}

long RegistryKey::readString(std::string_view name, std::string& text) const {
    return withValue(name, [&](ScopeState& s) {
        const RegistryValue* v = s.tree.findValue(path_, name);
        if (!v) return kRegistryNotFound;
        if (v->type != RegistryType::String) return kRegistryInvalidData;
        text = v->text;
        return kRegistryOk;
    });
}

long RegistryKey::readDword(std::string_view name, std::uint32_t& value) const {
    return withValue(name, [&](ScopeState& s) {
        const RegistryValue* v = s.tree.findValue(path_, name);
        if (!v) return kRegistryNotFound;
        if (v->type != RegistryType::Dword) return kRegistryInvalidData;
        value = v->dword;
        return kRegistryOk;
    });
}

long RegistryKey::readBinary(std::string_view name, std::vector<std::uint8_t>& bytes) const {
    return withValue(name, [&](ScopeState& s) {
        const RegistryValue* v = s.tree.findValue(path_, name);
        if (!v) return kRegistryNotFound;
        if (v->type != RegistryType::Binary) return kRegistryInvalidData;
        bytes = v->bytes;
        return kRegistryOk;
    });
}

long RegistryKey::valueType(std::string_view name, RegistryType& type) const {
    return withValue(name, [&](ScopeState& s) {
        const RegistryValue* v = s.tree.findValue(path_, name);
        type = v ? v->type : RegistryType::None;
        return v ? kRegistryOk : kRegistryNotFound;
    });
}

namespace {
long storeValue(ScopeState& s, const std::string& path, RegistryAccess access, std::string_view name,
                RegistryValue value) {
    if (access != RegistryAccess::ReadWrite) return kRegistryAccessDenied;
    if (!s.tree.hasKey(path)) return kRegistryNotFound;
    s.tree.setValue(path, name, std::move(value));
    s.dirty = true;
    return kRegistryOk;
}
}  // namespace

long RegistryKey::writeString(std::string_view name, std::string_view text) {
    return withValue(name, [&](ScopeState& s) {
        RegistryValue v;
        v.type = RegistryType::String;
        v.text = std::string(text);
        return storeValue(s, path_, access_, name, std::move(v));
    });
}

long RegistryKey::writeDword(std::string_view name, std::uint32_t value) {
    return withValue(name, [&](ScopeState& s) {
        RegistryValue v;
        v.type = RegistryType::Dword;
        v.dword = value;
        return storeValue(s, path_, access_, name, std::move(v));
    });
}

long RegistryKey::writeBinary(std::string_view name, const void* data, std::size_t size) {
    if (size > 0 && !data) return kRegistryInvalidParameter;
    return withValue(name, [&](ScopeState& s) {
        RegistryValue v;
        v.type = RegistryType::Binary;
        const auto* p = static_cast<const std::uint8_t*>(data);
        v.bytes.assign(p, p + size);
        return storeValue(s, path_, access_, name, std::move(v));
    });
}

long RegistryKey::deleteValue(std::string_view name) {
    return withValue(name, [&](ScopeState& s) {
        if (access_ != RegistryAccess::ReadWrite) return kRegistryAccessDenied;
        if (!s.tree.deleteValue(path_, name)) return kRegistryNotFound;
        s.dirty = true;
        return kRegistryOk;
    });
}

long RegistryKey::deleteSubKeyTree(std::string_view subKey) {
    if (!open_) return kRegistryInvalidHandle;
    if (access_ != RegistryAccess::ReadWrite) return kRegistryAccessDenied;
    if (subKey.empty()) return kRegistryInvalidParameter;
    const std::string full = joinPath(path_, subKey);
    if (!RegistryTree::validPath(full)) return kRegistryInvalidParameter;
    ScopeState& s = scopeState(scope_);
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureLoaded(s, scope_);
    if (!s.available) return kRegistryPathNotFound;
    ++s.openCount;
    long status = kRegistryOk;
    if (!s.tree.hasKey(full)) status = kRegistryNotFound;
    else {
        s.tree.deleteKeyTree(full);
        s.dirty = true;
    }
    releaseStore(s, scope_);
    return status;
}

long RegistryKey::subKeyNames(std::vector<std::string>& names) const {
    names.clear();
    if (!open_) return kRegistryInvalidHandle;
    ScopeState& s = scopeState(scope_);
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureLoaded(s, scope_);
    if (!s.available) return kRegistryPathNotFound;
    ++s.openCount;
    long status = kRegistryOk;
    if (!path_.empty() && !s.tree.hasKey(path_)) status = kRegistryNotFound;
    else if (path_.empty()) names = {"SOFTWARE"};
    else names = s.tree.subKeyNames(path_);
    releaseStore(s, scope_);
    return status;
}

}  // namespace cx
