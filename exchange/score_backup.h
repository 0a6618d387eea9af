// The automatic score backup "_BackupFile_" in the shared folder.
#pragma once

#include <filesystem>
#include <string>

#include "score/page_store.h"

namespace cx {

std::filesystem::path scoreBackupPath();
// The score the backup holds (its path, or its title when it has none);
// empty when unknown.
std::string scoreBackupDocumentName();
void deleteBackupFile();
// Reads the backup into the score document; nothing when it is missing.
void recoverBackupFile();

}  // namespace cx
