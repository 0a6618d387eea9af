/*
 * Works out the time between automatic backups and keeps a small name file beside a backup. An
 * override held in a file-wide variable takes precedence over the application setting. Writing,
 * reading and deleting the name share backupNamePath, so they agree on where it lies.
 */
#include "common/automatic_backup.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/app_settings.h"
#include "common/safe_save.h"

namespace cx {

namespace {
// A name longer than this is not one the program wrote.
constexpr std::size_t kLongestName = 4096;
constexpr std::int64_t kCentisecondsPerMinute = 6000;

std::int64_t intervalOverride = 0;
}  // namespace

std::int64_t autoSaveIntervalCs() {
    if (intervalOverride > 0) return intervalOverride;
    // A setting below 1 counts as one minute; a setting of 5 gives 5 * 6000 = 30000.
    return std::max(appSettings().autoSavePeriod, 1) * kCentisecondsPerMinute;
}

void setAutoSaveIntervalCs(std::int64_t centiseconds) { intervalOverride = std::max<std::int64_t>(centiseconds, 0); }

std::filesystem::path backupNamePath(const std::filesystem::path& backup) {
    std::filesystem::path path = backup;
    path += ".name";
    return path;
}

void writeBackupName(const std::filesystem::path& backup, const std::string& name) {
    SafeSave save(backupNamePath(backup), SafeSave::Links::Replaced);
    if (!save.file()) return;
    std::fwrite(name.data(), 1, name.size(), save.file());
    save.commit();
}

std::string readBackupName(const std::filesystem::path& backup) {
    std::ifstream in(backupNamePath(backup), std::ios::binary);
    if (!in) return {};
    std::string name;
    char c;
    // Reading may reach 4097 characters, one past the limit, so that an over-long name can be told
    // from one of exactly 4096.
    while (name.size() <= kLongestName && in.get(c)) {
        if (c == '\n' || c == '\r' || c == '\0') break;
        name.push_back(c);
    }
    return name.size() > kLongestName ? std::string() : name;
}

void deleteBackupWithName(const std::filesystem::path& backup) {
    std::error_code ec;
    std::filesystem::remove(backup, ec);
    std::filesystem::remove(backupNamePath(backup), ec);
}

}  // namespace cx
