/*
 * Keeps the recent-files list in the application settings, writing it out after each addition, and
 * numbers its entries for the menu.
 */
#include "app/recent_files.h"

#include <algorithm>
#include <filesystem>

#include "common/app_settings.h"
#include "common/recent_files_store.h"
#include "common/text_helpers.h"

namespace cx {

void addRecentFile(const std::string& path) {
    auto& list = appSettings().recentFiles;
    auto same = std::find_if(list.begin(), list.end(), [&](const std::string& p) { return compareNoCase(p, path) == 0; });
    // Erased before the insert, so a path is not listed twice and the spelling given last is the
    // one kept.
    if (same != list.end()) list.erase(same);
    list.insert(list.begin(), path);
    if (list.size() > static_cast<std::size_t>(kMaxRecentFiles)) list.resize(kMaxRecentFiles);
    writeRecentFiles();
}

std::string formatRecentFileMenuText(int index) {
    const auto& list = appSettings().recentFiles;
    if (index < 0 || index >= static_cast<int>(list.size())) return {};
    return std::to_string(index + 1) + " " + std::filesystem::path(list[index]).filename().string();
}

}  // namespace cx
