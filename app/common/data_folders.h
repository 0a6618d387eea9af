// Where the program keeps its files: the data folder (resources), the user's
// folder tree under the application-data folder, and the shared folder in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace cx {

// The user's application-data folder ($XDG_DATA_HOME, else ~/.local/share).
std::optional<std::filesystem::path> getAppDataFolder();
// The user's documents folder ($XDG_DOCUMENTS_DIR, else ~/Documents).
std::optional<std::filesystem::path> getDocumentsFolder();
// The data folder of the installed program: <prefix>/share/cantorixon/ beside
// the executable's bin/ folder (also in a build tree).
std::filesystem::path installedDataFolder();

std::filesystem::path makeDataPath(std::string_view name);
std::filesystem::path makeSharedPath(std::string_view name);
std::filesystem::path sharedFolder();
// Creates the maker folder, the shared folder and its "Saved", "PDF",
// "Transfers" and "VST" folders; failures are silent.
void createUserFolders();

}  // namespace cx
