/*
 * Parses a registration script into a tree of keys and then applies that tree to the per-user
 * store. ScriptReader cuts the text into tokens, readBlock and readValue build ScriptKey nodes
 * from them, and registerKey or unregisterKey walks the nodes, depending on the mode. The store is
 * not touched until the whole text has parsed, so a script that fails to parse changes nothing.
 * Store failures come back as status codes and stop the run at the first one.
 */
#include "platform/com_registrar.h"

#include <cctype>
#include <optional>
#include <vector>

namespace cx {

namespace {

struct ScriptValue {
    RegistryType type = RegistryType::None;
    std::string text;
    std::uint32_t number = 0;
};

enum class KeyFlag { None, NoRemove, ForceRemove };

struct ScriptKey {
    std::string name;
    KeyFlag flag = KeyFlag::None;
    std::optional<ScriptValue> defaultValue;
    // Kept and written in script order, so a name given twice ends with its later value.
    std::vector<std::pair<std::string, ScriptValue>> values;
    std::vector<ScriptKey> children;
};

class ScriptReader {
public:
    explicit ScriptReader(std::string_view text) : text_(text) {}

    // The next token: "{", "}", "=", a quoted text (returned with quoted set)
    // or a word. Empty at the end.
    bool next(std::string& token, bool& quoted) {
        quoted = false;
        token.clear();
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        // An opening brace counts as a sign only before white space or the end of the text,
        // because class identifiers also begin with one. "{ " opens a block, while "{0000" starts
        // a word. An empty block must therefore be written "{ }", as "{}" reads as a word.
        if (c == '}' || c == '=' ||
            (c == '{' && (pos_ + 1 >= text_.size() || std::isspace(static_cast<unsigned char>(text_[pos_ + 1]))))) {
            token = c;
            ++pos_;
            return true;
        }
        if (c == '\'') {
            quoted = true;
            for (++pos_; pos_ < text_.size(); ++pos_) {
                if (text_[pos_] == '\'') {
                    // Two quotes stand for one inside the text.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        token.push_back('\'');
                        ++pos_;
                        continue;
                    }
                    ++pos_;
                    return true;
                }
                token.push_back(text_[pos_]);
            }
            failed_ = true;  // no closing quote
            return false;
        }
        // The first character is already known to be none of the stops, so at least one is taken
        // and the reader moves forward. "Name=s" gives "Name" and leaves "=" for the next call;
        // "Name}" leaves the brace, while "{ab}" keeps both braces and ends there.
        while (pos_ < text_.size()) {
            const char d = text_[pos_];
            if (std::isspace(static_cast<unsigned char>(d)) || d == '=' || d == '\'' || (d == '}' && token.empty()))
                break;
            // A closing brace ends a word unless the word opened one ("{...}").
            if (d == '}' && token.front() != '{') break;
            token.push_back(d);
            ++pos_;
            if (d == '}') break;
        }
        return true;
    }

    // Whether the next token is the given brace or sign (not a quoted text).
    bool peekIs(std::string_view sign) {
        const std::size_t saved = pos_;
        std::string token;
        bool quoted = false;
        const bool found = next(token, quoted) && !quoted && token == sign;
        // Only the position goes back. A failure noted while looking ahead stays, and the next
        // real read meets the same unclosed quote.
        pos_ = saved;
        return found;
    }

    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

bool readValue(ScriptReader& r, ScriptValue& value) {
    std::string kind, body;
    bool quoted = false;
    if (!r.next(kind, quoted) || quoted) return false;
    if (!r.next(body, quoted)) return false;
    // A text must be quoted, whereas a number may be quoted or bare: d '16' and d 16 both give 16.
    if (kind == "s" && quoted) {
        value.type = RegistryType::String;
        value.text = body;
        return true;
    }
    if (kind == "d") {
        std::uint64_t n = 0;
        if (body.empty()) return false;
        for (char c : body) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
            // Checking after each digit keeps n far below the 64-bit limit. For 4294967296, n is
            // 429496729 before the last digit and then becomes one more than the largest Dword, so
            // the value is refused.
            if (n > 0xFFFFFFFFull) return false;
        }
        value.type = RegistryType::Dword;
        value.number = static_cast<std::uint32_t>(n);
        return true;
    }
    return false;
}

// Reads the keys of a block after its "{" up to and including its "}".
bool readBlock(ScriptReader& r, std::vector<ScriptKey>& keys, std::vector<std::pair<std::string, ScriptValue>>* values) {
    std::string token;
    bool quoted = false;
    while (r.next(token, quoted)) {
        if (quoted) return false;
        if (token == "}") return true;
        if (token == "{" || token == "=") return false;
        if (token == "val") {
            std::string name, eq;
            // values is null at the top level, so a named value placed directly under HKCR is
            // refused.
            if (!values || !r.next(name, quoted) || quoted || name == "{" || name == "}") return false;
            if (!r.next(eq, quoted) || quoted || eq != "=") return false;
            ScriptValue v;
            if (!readValue(r, v)) return false;
            values->emplace_back(name, v);
            continue;
        }
        ScriptKey key;
        if (token == "NoRemove" || token == "ForceRemove") {
            key.flag = token == "NoRemove" ? KeyFlag::NoRemove : KeyFlag::ForceRemove;
            if (!r.next(token, quoted) || quoted || token == "{" || token == "}" || token == "=") return false;
        }
        key.name = token;
        // An optional default value, then an optional block.
        if (r.peekIs("=")) {
            // The sign has just been seen by peekIs, so the result needs no check; the call moves
            // past it.
            r.next(token, quoted);
            ScriptValue v;
            if (!readValue(r, v)) return false;
            key.defaultValue = v;
        }
        if (r.peekIs("{")) {
            r.next(token, quoted);
            if (!readBlock(r, key.children, &key.values)) return false;
        }
        keys.push_back(std::move(key));
    }
    return false;
}

// Copies the text and swaps in each %name% found in the map, without scanning the inserted text
// again. An unknown name costs only its first percent sign, so the second can still open a
// placeholder: with MODULE known and X not, "%X%MODULE%" gives "%X" followed by the replacement. A
// lone percent sign is copied as it is.
std::string replacePlaceholders(std::string text, const std::map<std::string, std::string>& replacements) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%') {
            const std::size_t end = text.find('%', i + 1);
            if (end != std::string::npos) {
                auto it = replacements.find(text.substr(i + 1, end - i - 1));
                if (it != replacements.end()) {
                    out += it->second;
                    i = end + 1;
                    continue;
                }
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

long writeValue(RegistryKey& key, const std::string& name, const ScriptValue& v,
                const std::map<std::string, std::string>& replacements) {
    // Placeholders work in text values alone; key names, value names and numbers are written as
    // read.
    if (v.type == RegistryType::Dword) return key.writeDword(name, v.number);
    return key.writeString(name, replacePlaceholders(v.text, replacements));
}

// Goes from the top down: a ForceRemove key is deleted first, then created and given its values,
// and its children follow, so the delete cannot take away anything this call has written. NoRemove
// makes no difference here.
long registerKey(const std::string& parent, const ScriptKey& k, const std::map<std::string, std::string>& replacements) {
    const std::string path = parent + "\\" + k.name;
    RegistryKey root = RegistryKey::root(RegistryScope::User);
    if (k.flag == KeyFlag::ForceRemove) {
        const long status = root.deleteSubKeyTree(path);
        if (status != kRegistryOk && status != kRegistryNotFound) return status;
    }
    RegistryKey key;
    long status = root.createSubKey(path, RegistryAccess::ReadWrite, key);
    if (status != kRegistryOk) return status;
    if (k.defaultValue && (status = writeValue(key, "", *k.defaultValue, replacements)) != kRegistryOk) return status;
    for (const auto& [name, value] : k.values) {
        if ((status = writeValue(key, name, value, replacements)) != kRegistryOk) return status;
    }
    for (const ScriptKey& child : k.children) {
        if ((status = registerKey(path, child, replacements)) != kRegistryOk) return status;
    }
    return kRegistryOk;
}

// Removes the key and its whole tree in one delete, without looking at the children in the script,
// so a NoRemove key below a removable one goes with it. A NoRemove key reached by the walk is
// passed through instead: its children are removed while it and its own values stay.
long unregisterKey(const std::string& parent, const ScriptKey& k) {
    const std::string path = parent + "\\" + k.name;
    if (k.flag == KeyFlag::NoRemove) {
        for (const ScriptKey& child : k.children) {
            const long status = unregisterKey(path, child);
            if (status != kRegistryOk) return status;
        }
        return kRegistryOk;
    }
    RegistryKey root = RegistryKey::root(RegistryScope::User);
    const long status = root.deleteSubKeyTree(path);
    // A key that is already gone counts as removed, so removal can be run twice.
    return status == kRegistryNotFound ? kRegistryOk : status;
}

}  // namespace

long openClassesRoot(RegistryKey& key, bool create) {
    const RegistryKey root = RegistryKey::root(RegistryScope::User);
    return create ? root.createSubKey(kClassesRootPath, RegistryAccess::ReadWrite, key)
                  : root.openSubKey(kClassesRootPath, RegistryAccess::Read, key);
}

HRESULT runRegistryScript(std::string_view script, RegistrarMode mode,
                          const std::map<std::string, std::string>& replacements) {
    ScriptReader reader(script);
    std::string token, open;
    bool quoted = false;
    if (!reader.next(token, quoted) || quoted || token != "HKCR") return E_INVALIDARG;
    if (!reader.next(open, quoted) || quoted || open != "{") return E_INVALIDARG;
    std::vector<ScriptKey> keys;
    if (!readBlock(reader, keys, nullptr) || reader.failed()) return E_INVALIDARG;
    if (reader.next(token, quoted)) return E_INVALIDARG;  // text after the script

    // Holding the classes root open keeps one view of the store for the run.
    RegistryKey classes;
    long status = openClassesRoot(classes, mode == RegistrarMode::Register);
    // With no classes root there is nothing to remove, so unregistering succeeds.
    if (status == kRegistryNotFound && mode == RegistrarMode::Unregister) return S_OK;
    if (status != kRegistryOk) return resultFromRegistryError(status);
    const std::string base(kClassesRootPath);
    for (const ScriptKey& k : keys) {
        // Replacements matter only when registering; removal goes by key paths, which hold no
        // replaced text.
        status = mode == RegistrarMode::Register ? registerKey(base, k, replacements) : unregisterKey(base, k);
        if (status != kRegistryOk) return resultFromRegistryError(status);
    }
    // Other libraries and programs find the entries only in the store's
    // file: a store that keeps its changes for this session alone (one that
    // may not be written) cannot hold them.
    status = flushRegistryScope(RegistryScope::User);
    if (status != kRegistryOk) return resultFromRegistryError(status);
    return S_OK;
}

}  // namespace cx
