// The contents of one scope of the settings store (user or machine): a tree
// of keys, each with typed values, kept in memory while keys are open and
// stored as one INI-style text file.
//
// File layout (UTF-8):
//
//   ; Quillmark settings store
//   [SOFTWARE\Quillmark\Cantorixon\Full\General settings]
//   "Splash screen"="True"
//   "Auto save period"=dword:00000005
//   "Main window position"=hex:2c,00,00,00
//   @="the key's default value"
//   ; end
//
// Key paths use "\" between names; names and values compare without regard
// to ASCII letter case but keep the case they were written with. A damaged
// file is read as far as it can be: a line that is not a key or a value of
// this shape is skipped (with the values under a damaged key line), and a
// file cut short keeps the whole lines before the cut.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

enum class RegistryType { None, String, Dword, Binary };

struct RegistryValue {
    RegistryType type = RegistryType::None;
    std::string text;                // String
    std::uint32_t dword = 0;         // Dword
    std::vector<std::uint8_t> bytes;  // Binary
};

class RegistryTree {
public:
    RegistryTree();

    bool hasKey(std::string_view path) const;
    // Creates the key and every key above it; false for an invalid path.
    bool createKey(std::string_view path);
    const RegistryValue* findValue(std::string_view path, std::string_view name) const;
    // The key must exist.
    void setValue(std::string_view path, std::string_view name, RegistryValue value);
    bool deleteValue(std::string_view path, std::string_view name);
    // Removes the key with every key below it; false when it does not exist.
    bool deleteKeyTree(std::string_view path);
    // Names of the keys directly below the key, as written, in folded order.
    std::vector<std::string> subKeyNames(std::string_view path) const;
    void clear();

    std::string serialise() const;
    // What reading a text found wrong with it.
    struct ReadReport {
        int skippedLines = 0;   // lines (or values of a damaged key) left out
        bool cutShort = false;  // the text ends before the store's end line
        bool intact() const { return skippedLines == 0 && !cutShort; }
        explicit operator bool() const { return intact(); }
    };
    // Replaces the contents with every key and value the text holds; the
    // report says what was left out. An empty text is an intact empty store.
    ReadReport parse(std::string_view text);

    // A key path is valid when its names are not empty and hold no control
    // characters; "\" separates the names.
    static bool validPath(std::string_view path);
    static std::string foldCase(std::string_view text);

private:
    struct Key {
        std::string path;  // as first written
        std::vector<std::pair<std::string, RegistryValue>> values;
    };
    std::map<std::string, Key> keys_;  // by folded path
};

// Writes data to path through a temporary file in the same folder that is
// flushed to disc and then renamed over path, so that a crash leaves either
// the old or the new file, never a part of one. A path that is a symbolic
// link stays one: the file it leads to is written (made, when the link
// leads to no file yet), and keeps its mode. Creates the path's folder
// (mode 0700) when it is missing, but not a folder a link leads into. A
// path that holds anything but a plain file is not written. False when
// anything failed, with the errno of the failing step in error; path is
// then as it was.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, int* error = nullptr);

// The largest store file read, far above the size of any real store (a
// few kilobytes): a larger file is not read into memory.
constexpr std::uintmax_t kLargestStoreFile = std::uintmax_t{16} << 20;

// The whole file, or nothing when it cannot be read (a missing file reads as
// an empty text with found = false). Only a plain file of at most limit
// bytes is read; anything else (a pipe, a device, a socket, a larger file)
// is found but not read, and nothing waits for a pipe's writer.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, bool* found = nullptr,
                                         std::uintmax_t limit = kLargestStoreFile);

}  // namespace cx
