// The track document's crash backup "_CXBackupFile_" in the shared folder.
#pragma once

#include <filesystem>

namespace cx {

std::filesystem::path crashBackupPath();
void deleteCrashBackup();
// Loads the crash backup into the track document; false when there is none
// or it cannot be read.
bool restoreCrashBackup();

}  // namespace cx
