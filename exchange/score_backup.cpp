#include "exchange/score_backup.h"

#include <algorithm>
#include <system_error>

#include "app/common/app_settings.h"
#include "app/common/data_folders.h"
#include "app/common/file_helpers.h"
#include "app/common/message_boxes.h"
#include "app/common/ui_clock.h"
#include "exchange/free_disk_space.h"
#include "exchange/score_file.h"
#include "score/score_document.h"
#include "score/score_model.h"

namespace cx {

namespace {
constexpr int kLowDiscSpaceText = 10017;
constexpr std::uint32_t kLowDiscSpace = 4194304;
// Hundredths of a second in a minute.
constexpr std::int64_t kMinute = 6000;
}  // namespace

std::filesystem::path scoreBackupPath() { return makeSharedPath("_BackupFile_"); }

void deleteBackupFile() {
    std::error_code ec;
    std::filesystem::remove(scoreBackupPath(), ec);
}

void recoverBackupFile() {
    const std::filesystem::path path = scoreBackupPath();
    if (!fileExists(path)) return;
    if (!readScoreFile(path, false, true)) return;
    scoreDocument().gDocumentTitle = u"Backup";
    setScoreSaved(false);
}

std::int64_t& lastAutoSaveTime() {
    static std::int64_t last = 0;
    return last;
}

bool autoSaveScore(bool force, bool skipPageStore) {
    const std::int64_t now = getTimeCs();
    if (!force) {
        const std::int64_t period = std::max(appSettings().autoSavePeriod, 1);
        if (now - lastAutoSaveTime() < period * kMinute) return false;
    }
    if (scoreModel().pageCount < 1) return false;
    if (force && getFreeDiskSpace() < kLowDiscSpace) showInfoMessage(kLowDiscSpaceText);
    if (pageStore().pageModified && !skipPageStore) storeCurrentPageData(false, true);
    const bool written = writeScoreFile(scoreBackupPath(), true, kSendNone, true, true, 0);
    lastAutoSaveTime() = now;
    return written;
}

}  // namespace cx
