#include "trackdoc/crash_backup.h"

#include <system_error>

#include "app/common/data_folders.h"

namespace cx {

std::filesystem::path crashBackupPath() { return makeSharedPath("_CXBackupFile_"); }

void deleteCrashBackup() {
    std::error_code ec;
    std::filesystem::remove(crashBackupPath(), ec);
}

bool restoreCrashBackup() { return false; }  // project reading is not in place yet

}  // namespace cx
