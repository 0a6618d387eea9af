// The settings store: keys with typed values (text, 32-bit number, bytes) in
// two scopes, the user's and the machine's. Each scope is one text file under
// $XDG_CONFIG_HOME/Quillmark/ (else ~/.config/Quillmark/): "user.settings"
// and "machine.settings" (the one an installer writes).
//
// A scope's file is read when the first key of that scope is opened and
// written back, atomically, when the last one is closed and something
// changed. A file that is a symbolic link stays one: the file it leads to is
// written. A store whose file cannot be read (a folder, a loop of symbolic
// links, a path through a file, a pipe, a device, a file far larger than any
// store) is kept for the session only: keys and values are made and changed
// in memory as usual, and nothing is ever written to its place. A store
// that may not be written (by its permissions, or because the system
// refuses the write) is read, and what is made or changed in it from then
// on is kept in memory for the session in the same way. A damaged file (a
// line that does not read, a file cut short) is read as far as it can be;
// before anything is written over it a copy of it is kept beside it, and
// without that copy the file is never written. What was found wrong with a
// file is noted once per process for the program to tell the user
// (takeRegistryFileNotices).
//
// Operations return 0 on success or one of the error codes below, which the
// callers show in their messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"

namespace cx {

enum class RegistryScope { User, Machine };
// Read: query values and open sub-keys. ReadWrite: also create sub-keys and
// set values.
enum class RegistryAccess { Read, ReadWrite };

constexpr long kRegistryOk = 0;
constexpr long kRegistryNotFound = 2;       // the key or value does not exist
constexpr long kRegistryPathNotFound = 3;   // no configuration folder to keep the store in
constexpr long kRegistryAccessDenied = 5;   // the key was opened for reading only
constexpr long kRegistryInvalidData = 13;   // the value has another type
constexpr long kRegistryInvalidParameter = 87;
constexpr long kRegistryMoreData = 234;     // the value is larger than asked for

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The top of a scope; always open. Values are kept only in sub-keys.
    static RegistryKey root(RegistryScope scope);

    bool isOpen() const { return open_; }
    RegistryScope scope() const { return scope_; }
    // The key's path below the root, names separated by "\".
    const std::string& path() const { return path_; }

    // Opens an existing sub-key (the path may hold several names).
    long openSubKey(std::string_view subKey, RegistryAccess access, RegistryKey& result) const;
    // Opens the sub-key or creates it with the keys above it. created tells
    // whether it was made now.
    long createSubKey(std::string_view subKey, RegistryAccess access, RegistryKey& result,
                      bool* created = nullptr) const;

    // An empty name is the key's default value.
    long readString(std::string_view name, std::string& text) const;
    long readDword(std::string_view name, std::uint32_t& value) const;
    long readBinary(std::string_view name, std::vector<std::uint8_t>& bytes) const;
    long valueType(std::string_view name, RegistryType& type) const;

    long writeString(std::string_view name, std::string_view text);
    long writeDword(std::string_view name, std::uint32_t value);
    long writeBinary(std::string_view name, const void* data, std::size_t size);
    long deleteValue(std::string_view name);
    // Removes a sub-key (the path may hold several names) with every key
    // below it. Keys that are open on it stay open but find nothing.
    long deleteSubKeyTree(std::string_view subKey);
    // Names of the sub-keys directly below this key.
    long subKeyNames(std::vector<std::string>& names) const;

    void close();

private:
    long openOrCreate(std::string_view subKey, RegistryAccess access, bool create, RegistryKey& result,
                      bool* created) const;
    template <typename F>
    long withValue(std::string_view name, F&& f) const;

    RegistryScope scope_ = RegistryScope::User;
    std::string path_;
    RegistryAccess access_ = RegistryAccess::Read;
    bool open_ = false;
    bool counted_ = false;  // holds a reference on the scope's loaded store
};

// Writes the changes made to a scope to its file now, also while keys of it
// are open. kRegistryOk when the file holds them (or nothing was changed);
// kRegistryAccessDenied when they could not be written, as in a store kept
// for the session only. For changes that other programs, or libraries with
// a store of their own, must find in the file.
long flushRegistryScope(RegistryScope scope);

// The file that holds a scope's store under the current environment; empty
// when neither XDG_CONFIG_HOME nor HOME is set.
std::filesystem::path registryFilePath(RegistryScope scope);

// Something the user should hear about a scope's file, found as it was read.
struct RegistryFileNotice {
    enum class Kind {
        Damaged,     // read in part; copy holds the file as it was (empty: no copy
                     // could be made, so changes are not kept)
        ReadOnly,    // may not be written: changes are not kept; causePath is the
                     // file or the folder that refuses, cause the system's
                     // reason where a write was refused
        Unreadable,  // cannot be read (or made): the defaults are used, changes are
                     // not kept; cause says why
    };
    Kind kind = Kind::Damaged;
    RegistryScope scope = RegistryScope::User;
    std::filesystem::path file;
    std::filesystem::path copy;
    int skippedLines = 0;
    bool cutShort = false;
    // Why an unreadable file cannot be read (or a file cannot be written):
    // the path at fault (the file or a folder above it) and what is wrong
    // with it.
    std::filesystem::path causePath;
    std::string cause;
    bool operator==(const RegistryFileNotice&) const = default;
};
// The notices found since the last call, each file's trouble once per process.
std::vector<RegistryFileNotice> takeRegistryFileNotices();
// Forgets the notices, which files were noted and the stores kept for the
// session while no key holds them (tests).
void resetRegistryFileNotices();

}  // namespace cx
