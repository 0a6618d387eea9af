/*
 * Finds the program's folders from environment variables, the user-dirs file, the executable's
 * location and the application state. The environment lookups fall through from the most specific
 * source to the home folder, and give nothing when that is unknown too. The path builders join
 * names onto folders read from appState() at the call, so those must be set beforehand. Creating
 * the user folders and sweeping them after broken saves both work on the tree under the maker
 * folder.
 */
#include "common/data_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/app_state.h"
#include "platform/registry.h"
#include "platform/saving_temporary.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
std::optional<fs::path> homeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; otherwise the folders built from it would be relative to the
    // current directory.
    if (!home || !*home) return std::nullopt;
    return fs::path(home);
}
}  // namespace

std::optional<fs::path> getAppDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg);
    if (auto home = homeFolder()) return *home / ".local" / "share";
    return std::nullopt;
}

namespace {
// The documents folder of the XDG user-dirs file: a line such as
// XDG_DOCUMENTS_DIR="$HOME/Documents" (a path relative to $HOME or absolute).
std::optional<fs::path> userDirsDocuments(const fs::path& home) {
    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) config = xdg;
    else config = home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        // The key must stand at the very start of the line, so commented-out lines are passed
        // over. The first line that matches decides the result.
        if (line.compare(0, key.size(), key) != 0) continue;
        const std::size_t end = line.rfind('"');
        // With no closing quote, rfind finds the opening one at index 18, which is below the key
        // length of 19.
        if (end == std::string::npos || end < key.size()) return std::nullopt;
        std::string value = line.substr(key.size(), end - key.size());
        if (value.compare(0, 5, "$HOME") == 0) {
            // The slashes after $HOME must go too: joining home with "/Documents" would yield
            // "/Documents" and drop the home folder.
            value = value.substr(5);
            while (!value.empty() && value.front() == '/') value.erase(0, 1);
            // "$HOME/" alone names the home folder, which is no documents folder.
            if (value.empty()) return std::nullopt;
            return home / value;
        }
        if (!value.empty() && value.front() == '/') return fs::path(value);
        return std::nullopt;
    }
    return std::nullopt;
}
}  // namespace

std::optional<fs::path> getDocumentsFolder() {
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg) return fs::path(xdg);
    auto home = homeFolder();
    if (!home) return std::nullopt;
    if (auto named = userDirsDocuments(*home)) return named;
    return *home / "Documents";
}

fs::path installedDataFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    // The first step up drops the program's name and the second its folder: /usr/bin/x gives
    // /usr/share/cantorixon.
    return exe.parent_path().parent_path() / "share" / "cantorixon";
}

// An absolute name would replace the data folder in the join, so name must be relative.
fs::path makeDataPath(std::string_view name) { return appState().dataFolder / fs::path(name); }

fs::path makeResourcePath(std::string_view name) { return appState().dataFolder / "Resources" / fs::path(name); }

fs::path sharedFolder() { return appState().makerAppDataFolder / "Quillmark Shared"; }

fs::path makeSharedPath(std::string_view name) { return sharedFolder() / fs::path(name); }

void createUserFolders() {
    const fs::path maker = appState().makerAppDataFolder;
    // With an empty maker folder the paths below would be relative and the folders would appear in
    // the current directory.
    if (maker.empty()) return;
    const fs::path shared = sharedFolder();
    for (const fs::path& p : {maker, shared, shared / "Saved", shared / "PDF", shared / "Transfers", shared / "VST"}) {
        std::error_code ec;
        fs::create_directories(p, ec);  // an existing folder or file is left alone
    }
}

void removeSaveLeftoversFromOwnFolders() {
    std::vector<fs::path> folders;
    if (const fs::path settings = registryFilePath(RegistryScope::User); !settings.empty())
        folders.push_back(settings.parent_path());
    if (const fs::path maker = appState().makerAppDataFolder; !maker.empty()) {
        const fs::path shared = sharedFolder();
        folders.insert(folders.end(), {maker, shared, shared / "Saved", shared / "PDF", shared / "Transfers",
                                       shared / "VST", shared / "TDir"});
    }
    for (const fs::path& folder : folders) removeSavingLeftovers(folder);
}

std::u16string_view fileNameFromPath(std::u16string_view path) {
    // The result is a view into the caller's text and lives only as long as that does. A path
    // ending in a backslash gives an empty name.
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace cx
