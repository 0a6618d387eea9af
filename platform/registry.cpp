#include "platform/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace cx {

namespace {
constexpr long kRegistryInvalidHandle = 6;

struct ScopeState {
    std::mutex mutex;
    int openCount = 0;
    RegistryTree tree;
    fs::path file;
    bool available = false;  // there is a place to keep the store
    bool writable = false;
    bool dirty = false;
};

void writeBack(ScopeState& s);

// Set when the scopes go with the other static objects (as the process ends,
// or as a library holding this code is unloaded). Plain data: it is still
// readable after that.
bool scopesGone = false;

struct Scopes {
    ScopeState user;
    ScopeState machine;
    ~Scopes() {
        // Changes of keys still open are kept.
        for (ScopeState* s : {&user, &machine}) {
            std::lock_guard<std::mutex> lock(s->mutex);
            writeBack(*s);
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

bool storeWritable(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec)) return modeAllowsWriting(file);
    fs::path folder = file.parent_path();
    while (!folder.empty() && !fs::exists(folder, ec)) {
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return !folder.empty() && fs::is_directory(folder, ec) && modeAllowsWriting(folder);
}

// Under the scope's lock.
void loadStore(ScopeState& s, RegistryScope scope) {
    s.tree.clear();
    s.dirty = false;
    s.file = registryFilePath(scope);
    s.available = !s.file.empty();
    s.writable = false;
    if (!s.available) return;
    bool found = false;
    std::optional<std::string> text = readWholeFile(s.file, &found);
    if (!text) return;  // unreadable: keep it as it is, never overwrite it
    if (found) s.tree.parse(*text);  // a damaged file leaves the tree empty
    s.writable = storeWritable(s.file);
}

// Under the scope's lock.
void writeBack(ScopeState& s) {
    if (s.dirty && s.writable) writeFileAtomically(s.file, s.tree.serialise());
    s.dirty = false;
}

// Under the scope's lock.
void releaseStore(ScopeState& s) {
    if (--s.openCount > 0) return;
    writeBack(s);
    s.tree.clear();
}

std::string joinPath(const std::string& base, std::string_view sub) {
    if (base.empty()) return std::string(sub);
    if (sub.empty()) return base;
    return base + "\\" + std::string(sub);
}
}  // namespace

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
        releaseStore(s);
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
    if (s.openCount == 0) loadStore(s, scope);
    if (!s.available) return kRegistryPathNotFound;
    ++s.openCount;
    long status = kRegistryOk;
    const bool wantsWrite = access == RegistryAccess::ReadWrite;
    if (s.tree.hasKey(full)) {
        if (wantsWrite && !s.writable) status = kRegistryAccessDenied;
    } else if (!create) {
        status = kRegistryNotFound;
    } else if (!s.writable) {
        status = kRegistryAccessDenied;
    } else {
        s.tree.createKey(full);
        s.dirty = true;
        if (created) *created = true;
    }
    if (status != kRegistryOk) {
        releaseStore(s);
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
    if (access != RegistryAccess::ReadWrite || !s.writable) return kRegistryAccessDenied;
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
        if (access_ != RegistryAccess::ReadWrite || !s.writable) return kRegistryAccessDenied;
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
    if (s.openCount == 0) loadStore(s, scope_);
    if (!s.available) return kRegistryPathNotFound;
    ++s.openCount;
    long status = kRegistryOk;
    if (!s.tree.hasKey(full)) status = kRegistryNotFound;
    else if (!s.writable) status = kRegistryAccessDenied;
    else {
        s.tree.deleteKeyTree(full);
        s.dirty = true;
    }
    releaseStore(s);
    return status;
}

long RegistryKey::subKeyNames(std::vector<std::string>& names) const {
    names.clear();
    if (!open_) return kRegistryInvalidHandle;
    ScopeState& s = scopeState(scope_);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.openCount == 0) loadStore(s, scope_);
    if (!s.available) return kRegistryPathNotFound;
    ++s.openCount;
    long status = kRegistryOk;
    if (!path_.empty() && !s.tree.hasKey(path_)) status = kRegistryNotFound;
    else if (path_.empty()) names = {"SOFTWARE"};
    else names = s.tree.subKeyNames(path_);
    releaseStore(s);
    return status;
}

}  // namespace cx
