/*
 * Finds the application for a MIME type by reading the desktop's own configuration files, without
 * starting another program. xdgFolders turns the environment into ordered folder lists, readIni
 * parses the association lists and desktop entries, and usable accepts an id only if its entry and
 * program exist. findDesktopApplication goes through the defaults first, then through added and
 * declared associations. Order means precedence throughout: earlier folders, files and ids win, so
 * sorting or merging these lists would change the answer.
 */
#include "app/desktop_handlers.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace cx {

namespace {

namespace fs = std::filesystem;

// Unset and empty variables both come back as an empty string, so callers apply the same default
// to both.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    // Empty pieces are dropped, so the usual closing semicolon of a list adds nothing: "a;b;"
    // gives a and b.
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Removing \r lets files with Windows line ends parse alike. In " a b\r" the first kept position
// is 1 and the last 3, so three characters remain.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The XDG folders, most important first.
struct XdgFolders {
    std::vector<fs::path> config;        // where mimeapps.list lies
    std::vector<fs::path> applications;  // where the desktop entries lie
    std::vector<std::string> desktops;   // of XDG_CURRENT_DESKTOP, lower case
};

XdgFolders xdgFolders() {
    XdgFolders f;
    const std::string home = env("HOME");
    const std::string configHome = env("XDG_CONFIG_HOME");
    const std::string dataHome = env("XDG_DATA_HOME");
    const std::string configDirs = env("XDG_CONFIG_DIRS");
    const std::string dataDirs = env("XDG_DATA_DIRS");
    // The user's own folder goes in before the system ones, which is what lets a user's choice
    // override the system's.
    f.config.push_back(!configHome.empty() ? fs::path(configHome) : fs::path(home) / ".config");
    for (const std::string& d : split(configDirs.empty() ? "/etc/xdg" : configDirs, ':')) f.config.emplace_back(d);
    f.applications.push_back((!dataHome.empty() ? fs::path(dataHome) : fs::path(home) / ".local/share") / "applications");
    for (const std::string& d : split(dataDirs.empty() ? "/usr/local/share:/usr/share" : dataDirs, ':'))
        f.applications.push_back(fs::path(d) / "applications");
    for (std::string d : split(env("XDG_CURRENT_DESKTOP"), ':')) {
        // The names become parts of file names: GNOME leads to gnome-mimeapps.list. The unsigned
        // char parameter matters because std::tolower is undefined for negative values.
        std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return std::tolower(c); });
        f.desktops.push_back(d);
    }
    return f;
}

// The values of one key in each group of an ini-style file: group -> key -> value.
using IniGroups = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Keeps groups and keys in file order, repeated ones included. A file that cannot be opened gives
// no groups, so callers need not test for it first.
IniGroups readIni(const fs::path& path) {
    IniGroups groups;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            groups.emplace_back(line.substr(1, line.size() - 2), std::vector<std::pair<std::string, std::string>>{});
            continue;
        }
        const auto eq = line.find('=');
        // Lines without an equals sign, or ahead of the first group header, are skipped. The split
        // is at the first sign, so "Exec=env A=b app" keeps "env A=b app" as its value.
        if (eq == std::string::npos || groups.empty()) continue;
        groups.back().second.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return groups;
}

// Gathers the ids from every matching group and key, whereas value below stops at the first match.
std::vector<std::string> listed(const IniGroups& groups, const std::string& group, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& [name, entries] : groups) {
        if (name != group) continue;
        for (const auto& [k, v] : entries)
            if (k == key)
                for (const std::string& id : split(v, ';')) out.push_back(id);
    }
    return out;
}

std::optional<std::string> value(const IniGroups& groups, const std::string& group, const std::string& key) {
    for (const auto& [name, entries] : groups) {
        if (name != group) continue;
        for (const auto& [k, v] : entries)
            if (k == key) return v;
    }
    return std::nullopt;
}

bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    // Directories usually carry execute permission too, so access alone would accept them.
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// A program named by a desktop entry: a path, or a name found on PATH.
bool programInstalled(const std::string& program) {
    if (program.empty()) return false;
    // A name with a slash is taken as a path and is not looked up on PATH.
    if (program.find('/') != std::string::npos) return isExecutableFile(program);
    const std::string path = env("PATH");
    for (const std::string& dir : split(path.empty() ? "/usr/local/bin:/usr/bin:/bin" : path, ':'))
        if (isExecutableFile(fs::path(dir) / program)) return true;
    return false;
}

// The program of an Exec line: its first word, quotes removed.
std::string execProgram(const std::string& exec) {
    const std::string line = trim(exec);
    if (line.empty()) return {};
    // Quotes allow spaces in the program's path: "/opt/My App/run" %f gives /opt/My App/run.
    // Without a closing quote the rest of the line is taken.
    if (line[0] == '"') {
        const auto end = line.find('"', 1);
        return end == std::string::npos ? line.substr(1) : line.substr(1, end - 1);
    }
    return line.substr(0, line.find_first_of(" \t"));
}

// The entry file of a desktop id: "a-b.desktop" may also be "a/b.desktop"
// under an applications folder.
std::optional<fs::path> entryOfId(const XdgFolders& f, const std::string& id) {
    for (const fs::path& dir : f.applications) {
        std::error_code ec;
        if (fs::is_regular_file(dir / id, ec)) return dir / id;
        // The folder tree is walked only when the direct name fails and the id has a hyphen, since
        // only such an id can stand for a file in a subfolder.
        if (id.find('-') == std::string::npos || !fs::is_directory(dir, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            std::string relative = fs::relative(it->path(), dir, ec).generic_string();
            std::replace(relative.begin(), relative.end(), '/', '-');
            if (relative == id) return it->path();
        }
    }
    return std::nullopt;
}

// The entry when it is an application whose program is installed.
std::optional<DesktopApplication> usable(const XdgFolders& f, const std::string& id) {
    const std::optional<fs::path> path = entryOfId(f, id);
    if (!path) return std::nullopt;
    const IniGroups entry = readIni(*path);
    const std::string group = "Desktop Entry";
    // An entry without a Type line is treated as an application.
    if (value(entry, group, "Type").value_or("Application") != "Application") return std::nullopt;
    if (value(entry, group, "Hidden").value_or("false") == "true") return std::nullopt;
    // TryExec is optional and checked only when present; Exec is required, and its program must be
    // installed as well.
    if (const auto tryExec = value(entry, group, "TryExec"); tryExec && !programInstalled(*tryExec)) return std::nullopt;
    const auto exec = value(entry, group, "Exec");
    if (!exec || !programInstalled(execProgram(*exec))) return std::nullopt;
    return DesktopApplication{id, *path};
}

// The desktop entries of a folder that declare the MIME type (for a folder
// without a mimeinfo.cache).
std::vector<std::string> declaringEntries(const fs::path& dir, const std::string& mimeType) {
    std::vector<std::string> ids;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return ids;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".desktop") continue;
        const IniGroups entry = readIni(it->path());
        const auto types = value(entry, "Desktop Entry", "MimeType");
        if (!types) continue;
        const std::vector<std::string> list = split(*types, ';');
        if (std::find(list.begin(), list.end(), mimeType) == list.end()) continue;
        std::string id = fs::relative(it->path(), dir, ec).generic_string();
        std::replace(id.begin(), id.end(), '/', '-');
        ids.push_back(id);
    }
    // Directory iteration has no fixed order, so sorting makes the choice between several
    // declaring applications repeatable.
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

std::optional<DesktopApplication> findDesktopApplication(const std::string& mimeType) {
    const XdgFolders f = xdgFolders();
    // The association lists, most important first: per folder the lists of
    // the current desktops, then the common one.
    std::vector<fs::path> lists;
    std::vector<fs::path> folders = f.config;
    folders.insert(folders.end(), f.applications.begin(), f.applications.end());
    for (const fs::path& dir : folders) {
        for (const std::string& d : f.desktops) lists.push_back(dir / (d + "-mimeapps.list"));
        lists.push_back(dir / "mimeapps.list");
    }
    // The files are parsed once here because both passes below go through them.
    std::vector<IniGroups> read;
    for (const fs::path& p : lists) read.push_back(readIni(p));

    // A default the user or the system chose.
    std::set<std::string> removed;
    for (const IniGroups& g : read) {
        for (const std::string& id : listed(g, "Default Applications", mimeType))
            if (!removed.count(id))
                if (auto app = usable(f, id)) return app;
        // Removals are noted after the file's own defaults are tried, so they affect only the less
        // important files that follow. If the user's list removes a.desktop, a system default
        // naming it is passed over.
        for (const std::string& id : listed(g, "Removed Associations", mimeType)) removed.insert(id);
    }
    // Else an application associated with the type, or one declaring it.
    removed.clear();
    std::vector<std::string> candidates;
    for (const IniGroups& g : read) {
        for (const std::string& id : listed(g, "Added Associations", mimeType))
            if (!removed.count(id)) candidates.push_back(id);
        for (const std::string& id : listed(g, "Removed Associations", mimeType)) removed.insert(id);
    }
    for (const fs::path& dir : f.applications) {
        std::error_code ec;
        const fs::path cache = dir / "mimeinfo.cache";
        const std::vector<std::string> ids = fs::is_regular_file(cache, ec)
                                                 ? listed(readIni(cache), "MIME Cache", mimeType)
                                                 : declaringEntries(dir, mimeType);
        // By now removed holds the removals of all the lists, so each of them applies to the
        // declared applications.
        for (const std::string& id : ids)
            if (!removed.count(id)) candidates.push_back(id);
    }
    // Whether a program is installed is tested only here, in order of precedence, so the search
    // ends at the first usable candidate.
    for (const std::string& id : candidates)
        if (auto app = usable(f, id)) return app;
    return std::nullopt;
}

}  // namespace cx
