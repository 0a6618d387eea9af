// Where the program keeps its files: the data folder (resources), the user's
// folder tree under the application-data folder, and the shared folder in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cx {

// The user's application-data folder ($XDG_DATA_HOME, else ~/.local/share).
std::optional<std::filesystem::path> getAppDataFolder();
// The user's documents folder: $XDG_DOCUMENTS_DIR, else the documents folder
// named in the user's XDG user-dirs file, else ~/Documents. The folder is not
// created; nothing when no home folder is known.
std::optional<std::filesystem::path> getDocumentsFolder();
// The data folder of the installed program: <prefix>/share/cantorixon/ beside
// the executable's bin/ folder (also in a build tree).
std::filesystem::path installedDataFolder();

// The data folder followed by name.
std::filesystem::path makeDataPath(std::string_view name);
// The data folder's "Resources" folder followed by name.
std::filesystem::path makeResourcePath(std::string_view name);
// The shared folder ("Quillmark Shared" in the maker folder) followed by name,
// which may itself hold sub-folders.
std::filesystem::path makeSharedPath(std::string_view name);
std::filesystem::path sharedFolder();
// Creates the maker folder, the shared folder and its "Saved", "PDF",
// "Transfers" and "VST" folders; failures are silent.
void createUserFolders();
// Removes what saves killed half-way left in the program's own folders (the
// settings folder, the maker folder, the shared folder and its sub-folders);
// see platform/saving_temporary.h. Other folders are swept by the next save
// into them.
void removeSaveLeftoversFromOwnFolders();

// The file-name part of a path stored by one of the specified formats: the
// text after the last backslash (U+005C only), or the whole text when it holds
// none. The program's own paths use std::filesystem::path::filename().
std::u16string_view fileNameFromPath(std::u16string_view path);

}  // namespace cx
