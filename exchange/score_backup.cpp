/*
 * Keeps one backup of the current score at a fixed shared path, together with the name of the
 * score it came from. autoSaveScore writes it when forced or when the interval has passed since
 * lastAutoSaveTime(), and recoverBackupFile loads it as an unsaved score.
 */
#include "exchange/score_backup.h"

#include <system_error>

#include "common/automatic_backup.h"
#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/ui_clock.h"
#include "Unicode/Utils/text_codec.h"
#include "exchange/free_disk_space.h"
#include "exchange/score_file.h"
#include "score/score_document.h"
#include "score/score_model.h"

namespace cx {

namespace {
constexpr int kLowDiscSpaceText = 10017;
constexpr std::uint32_t kLowDiscSpace = 4194304;
}  // namespace

std::filesystem::path scoreBackupPath() { return makeSharedPath("_BackupFile_"); }

std::string scoreBackupDocumentName() { return readBackupName(scoreBackupPath()); }

void deleteBackupFile() { deleteBackupWithName(scoreBackupPath()); }

void recoverBackupFile() {
    const std::filesystem::path path = scoreBackupPath();
    if (!fileExists(path)) return;
    if (!readScoreFile(path, false, true)) return;
    // Set after the read, which itself takes the title from the file name and marks the score
    // saved.
    scoreDocument().gDocumentTitle = u"Backup";
    setScoreSaved(false);
}

std::int64_t& lastAutoSaveTime() {
    static std::int64_t last = 0;
    return last;
}

bool autoSaveScore(bool force, bool skipPageStore) {
    const std::int64_t now = getTimeCs();
    if (!force && now - lastAutoSaveTime() < autoSaveIntervalCs()) return false;
    if (scoreModel().pageCount < 1) return false;
    // Low space only brings up a message; the backup is still attempted.
    if (force && getFreeDiskSpace() < kLowDiscSpace) showInfoMessage(kLowDiscSpaceText);
    if (pageStore().pageModified && !skipPageStore) storeCurrentPageData(false, true);
    // The name goes first: a backup is never found without it.
    const ScoreDocumentState& d = scoreDocument();
    writeBackupName(scoreBackupPath(),
                    d.scoreDocumentPath.empty() ? utf16ToUtf8(d.gDocumentTitle) : d.scoreDocumentPath.string());
    const bool written = writeScoreFile(scoreBackupPath(), true, kSendNone, true, true, 0);
    // Stored after a failed write too, so the next unforced attempt waits a full interval.
    lastAutoSaveTime() = now;
    return written;
}

}  // namespace cx
