#include "score/score_backup.h"

#include <system_error>

#include "app/common/data_folders.h"

namespace cx {

std::filesystem::path scoreBackupPath() { return makeSharedPath("_BackupFile_"); }

void deleteBackupFile() {
    std::error_code ec;
    std::filesystem::remove(scoreBackupPath(), ec);
}

void recoverBackupFile() {}  // score reading is not in place yet

void clearPageTempDirs() {}  // no page folders are made yet

}  // namespace cx
