/*
 * Locates, deletes and reads back the automatic backup in the shared folder.
 */
#include "score/score_backup.h"

#include <system_error>

#include "app/common/data_folders.h"
#include "app/common/file_helpers.h"
#include "exchange/score_file.h"
#include "score/score_document.h"

namespace cx {

std::filesystem::path scoreBackupPath() { return makeSharedPath("_BackupFile_"); }

void deleteBackupFile() {
    // The error code overload keeps a failed removal from throwing; the result is ignored.
    std::error_code ec;
    std::filesystem::remove(scoreBackupPath(), ec);
}

void recoverBackupFile() {
    const std::filesystem::path path = scoreBackupPath();
    if (!fileExists(path)) return;
    if (!readScoreFile(path, false, true)) return;
    // Reached only after a successful read, so a failed one keeps the title and saved flag set
    // here untouched.
    scoreDocument().gDocumentTitle = u"Backup";
    setScoreSaved(false);
}

}  // namespace cx
