/*
 * Works out where the program's files lie, from environment variables, the running executable's
 * own location and the folders held in the application state. The path builders join names onto
 * what appState() holds at the time of the call, so its folder fields must be filled in first.
 */
#include "app/common/data_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/common/app_state.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
std::optional<fs::path> homeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home);
}
}  // namespace

std::optional<fs::path> getAppDataFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg);
    if (auto home = homeFolder()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> getDocumentsFolder() {
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg) return fs::path(xdg);
    if (auto home = homeFolder()) return *home / "Documents";
    return std::nullopt;
}

fs::path installedDataFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    // For /usr/bin/app the two parent steps give /usr, hence /usr/share/cantorixon.
    return exe.parent_path().parent_path() / "share" / "cantorixon";
}

fs::path makeDataPath(std::string_view name) { return appState().dataFolder / fs::path(name); }

fs::path sharedFolder() { return appState().makerAppDataFolder / "Quillmark Shared"; }

fs::path makeSharedPath(std::string_view name) { return sharedFolder() / fs::path(name); }

void createUserFolders() {
    const fs::path maker = appState().makerAppDataFolder;
    // With an empty maker folder the shared paths would be relative and land in the current
    // directory.
    if (maker.empty()) return;
    const fs::path shared = sharedFolder();
    for (const fs::path& p : {maker, shared, shared / "Saved", shared / "PDF", shared / "Transfers", shared / "VST"}) {
        std::error_code ec;
        fs::create_directories(p, ec);  // an existing folder or file is left alone
    }
}

}  // namespace cx
