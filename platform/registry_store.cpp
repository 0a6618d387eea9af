#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/regular_file.h"
#include "platform/saving_temporary.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
constexpr std::string_view kHeader = "; Quillmark settings store";
constexpr std::string_view kEnd = "; end";
constexpr std::string_view kPredefinedKey = "SOFTWARE";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

const char* kHex = "0123456789abcdef";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// Reads a quoted text starting at pos (which must hold '"'); pos ends after
// the closing quote.
bool parseQuoted(std::string_view line, std::size_t& pos, std::string& out) {
    out.clear();
    if (pos >= line.size() || line[pos] != '"') return false;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++pos >= line.size()) return false;
        switch (line[pos]) {
            case '\\': out.push_back('\\'); break;
            case '"': out.push_back('"'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 'x': {
                if (pos + 2 >= line.size()) return false;
                const int hi = hexDigit(line[pos + 1]), lo = hexDigit(line[pos + 2]);
                if (hi < 0 || lo < 0) return false;
                out.push_back(static_cast<char>(hi * 16 + lo));
                pos += 2;
                break;
            }
            default: return false;
        }
    }
    return false;  // no closing quote
}

bool parseValue(std::string_view text, RegistryValue& value) {
    if (!text.empty() && text[0] == '"') {
        std::size_t pos = 0;
        value.type = RegistryType::String;
        return parseQuoted(text, pos, value.text) && pos == text.size();
    }
    if (text.substr(0, 6) == "dword:") {
        const std::string_view digits = text.substr(6);
        if (digits.size() != 8) return false;
        std::uint32_t v = 0;
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0) return false;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        value.type = RegistryType::Dword;
        value.dword = v;
        return true;
    }
    if (text.substr(0, 4) == "hex:") {
        std::string_view bytes = text.substr(4);
        value.type = RegistryType::Binary;
        value.bytes.clear();
        if (bytes.empty()) return true;
        // "hh" then ",hh" repeated: the length is 3n - 1.
        if ((bytes.size() + 1) % 3 != 0) return false;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const int hi = hexDigit(bytes[i]), lo = hexDigit(bytes[i + 1]);
            if (hi < 0 || lo < 0) return false;
            if (i + 2 < bytes.size() && bytes[i + 2] != ',') return false;
            value.bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        return true;
    }
    return false;
}
}  // namespace

RegistryTree::RegistryTree() { createKey(kPredefinedKey); }

std::string RegistryTree::foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool RegistryTree::validPath(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view name = path.substr(start, end == std::string_view::npos ? path.size() - start : end - start);
        if (name.empty()) return false;
        for (char c : name) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F) return false;
        }
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool RegistryTree::hasKey(std::string_view path) const { return keys_.count(foldCase(path)) != 0; }

bool RegistryTree::createKey(std::string_view path) {
    if (!validPath(path)) return false;
    // Every key's parents exist: only the keys below the deepest one that
    // exists are new. Looking for it from the whole path upwards makes a key
    // that exists (or whose parent does, as in a stored file) cost one or
    // two look-ups however deep it lies.
    const std::string folded = foldCase(path);
    std::vector<std::size_t> ends;  // the length of each key along the path
    for (std::size_t at = folded.find('\\'); at != std::string::npos; at = folded.find('\\', at + 1))
        ends.push_back(at);
    ends.push_back(folded.size());
    std::size_t first = ends.size();
    while (first > 0 && !keys_.count(folded.substr(0, ends[first - 1]))) --first;
    for (std::size_t i = first; i < ends.size(); ++i)
        keys_[folded.substr(0, ends[i])].path = std::string(path.substr(0, ends[i]));
    return true;
}

const RegistryValue* RegistryTree::findValue(std::string_view path, std::string_view name) const {
    auto it = keys_.find(foldCase(path));
    if (it == keys_.end()) return nullptr;
    for (const auto& [n, v] : it->second.values) {
        if (sameName(n, name)) return &v;
    }
    return nullptr;
}

void RegistryTree::setValue(std::string_view path, std::string_view name, RegistryValue value) {
    auto it = keys_.find(foldCase(path));
    if (it == keys_.end()) return;
    for (auto& [n, v] : it->second.values) {
        if (sameName(n, name)) {
            v = std::move(value);
            return;
        }
    }
    it->second.values.emplace_back(std::string(name), std::move(value));
}

bool RegistryTree::deleteValue(std::string_view path, std::string_view name) {
    auto it = keys_.find(foldCase(path));
    if (it == keys_.end()) return false;
    auto& values = it->second.values;
    for (auto v = values.begin(); v != values.end(); ++v) {
        if (sameName(v->first, name)) {
            values.erase(v);
            return true;
        }
    }
    return false;
}

bool RegistryTree::deleteKeyTree(std::string_view path) {
    const std::string folded = foldCase(path);
    auto it = keys_.find(folded);
    if (it == keys_.end()) return false;
    keys_.erase(it);
    // Names such as "a b" sort between "a" and "a\\b": look the children up.
    const std::string prefix = folded + "\\";
    it = keys_.lower_bound(prefix);
    while (it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = keys_.erase(it);
    // The predefined top key always exists.
    if (folded == foldCase(kPredefinedKey)) createKey(kPredefinedKey);
    return true;
}

std::vector<std::string> RegistryTree::subKeyNames(std::string_view path) const {
    std::vector<std::string> names;
    const std::string prefix = foldCase(path) + "\\";
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        if (it->first.find('\\', prefix.size()) == std::string::npos)
            names.push_back(it->second.path.substr(prefix.size()));
    }
    return names;
}

void RegistryTree::clear() {
    keys_.clear();
    createKey(kPredefinedKey);
}

std::string RegistryTree::serialise() const {
    std::string out(kHeader);
    out += "\n";
    for (const auto& [folded, key] : keys_) {
        out += "\n[" + key.path + "]\n";
        for (const auto& [name, value] : key.values) {
            if (name.empty()) out.push_back('@');
            else appendQuoted(out, name);
            out.push_back('=');
            switch (value.type) {
                case RegistryType::String: appendQuoted(out, value.text); break;
                case RegistryType::Dword: {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "dword:%08x", value.dword);
                    out += buf;
                    break;
                }
                case RegistryType::Binary:
                    out += "hex:";
                    for (std::size_t i = 0; i < value.bytes.size(); ++i) {
                        if (i) out.push_back(',');
                        out.push_back(kHex[value.bytes[i] >> 4]);
                        out.push_back(kHex[value.bytes[i] & 15]);
                    }
                    break;
                case RegistryType::None: break;
            }
            out.push_back('\n');
        }
    }
    out += "\n";
    out += kEnd;
    out += "\n";
    return out;
}

RegistryTree::ReadReport RegistryTree::parse(std::string_view text) {
    clear();
    ReadReport report;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    // Trailing blank lines do not count; the last line must close the store.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return report;
    std::size_t first = 0, last = lines.size();
    if (lines.front() == kHeader) first = 1;
    else ++report.skippedLines;  // not our header: what follows is read all the same
    // The first end line closes the store; anything after it is not read.
    std::size_t endAt = first;
    while (endAt < last && lines[endAt] != kEnd) ++endAt;
    if (endAt < last) {
        last = endAt;
    } else {
        report.cutShort = true;
        // A last line without its line end may have been cut inside its value
        // (a block of bytes cut between two bytes still reads): it is left out.
        if (text.back() != '\n' && last > first) --last;
    }
    for (std::size_t i = last + 1; i < lines.size(); ++i)
        if (!lines[i].empty()) ++report.skippedLines;  // anything after the end

    std::string current;  // path of the key being read, empty before the first or after a damaged one
    for (std::size_t i = first; i < last; ++i) {
        const std::string_view line = lines[i];
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            current.clear();
            if (line.size() < 3 || line.back() != ']' || !createKey(line.substr(1, line.size() - 2))) {
                ++report.skippedLines;
                continue;
            }
            current = std::string(line.substr(1, line.size() - 2));
            continue;
        }
        std::string name;
        std::size_t pos = 0;
        bool ok = true;
        if (line[0] == '@') pos = 1;
        else ok = parseQuoted(line, pos, name) && !name.empty();
        ok = ok && pos < line.size() && line[pos] == '=';
        RegistryValue value;
        ok = ok && parseValue(line.substr(pos + 1), value);
        if (!ok || current.empty()) {
            ++report.skippedLines;
            continue;
        }
        setValue(current, name, std::move(value));
    }
    return report;
}

std::optional<std::string> readWholeFile(const fs::path& path, bool* found, std::uintmax_t limit) {
    if (found) *found = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::string();
        if (found) *found = true;
        return std::nullopt;
    }
    if (found) *found = true;
    // A pipe would hold the reading until some writer ends, a device or a
    // huge file would fill the memory: only a plain file of a store's size
    // is opened at all.
    if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > limit) return std::nullopt;
    std::FILE* f = openRegularFile(path);
    if (!f) return std::nullopt;
    std::string data;
    char buf[8192];
    std::size_t n;
    bool failed = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (data.size() + n > limit) {  // grown past the limit since it was looked at
            failed = true;
            break;
        }
        data.append(buf, n);
    }
    failed = failed || std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return data;
}

bool writeFileAtomically(const fs::path& path, std::string_view data, int* error) {
    const auto fail = [error](int e) {
        if (error) *error = e;
        return false;
    };
    if (error) *error = 0;
    const std::optional<fs::path> behind = fileBehindLinks(path);
    if (!behind) return fail(ELOOP);
    const fs::path& destination = *behind;
    const fs::path folder = destination.parent_path();
    std::error_code ec;
    if (destination == path && !folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) return fail(ec.value());
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    struct stat existing {};
    const bool exists = ::stat(destination.c_str(), &existing) == 0;
    // A rename would put a plain file in the place of a folder, a pipe or a
    // device.
    if (exists && !S_ISREG(existing.st_mode)) return fail(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    // Leftovers of writes into this folder that were killed half-way go first.
    removeSavingLeftovers(folder);
    fs::path temporary;
    const int fd = createSavingTemporary(destination, temporary);
    if (fd < 0) return fail(errno);
    if (exists) takeOverOwnerAndMode(fd, existing);
    const std::string temp = temporary.string();
    int failure = 0;
    for (std::size_t done = 0; !failure && done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        else if (n == 0) failure = EIO;
        else done += static_cast<std::size_t>(n);
    }
    if (!failure && ::fsync(fd) != 0) failure = errno;
    // Renamed while its descriptor (and with it the lock) is still held.
    if (!failure && ::rename(temp.c_str(), destination.c_str()) != 0) failure = errno;
    if (failure) ::unlink(temp.c_str());
    ::close(fd);
    if (failure) return fail(failure);
    // Make the rename itself durable.
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace cx
