#include "trackdoc/track_file_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include "common/safe_save.h"
#include "platform/regular_file.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/wave_journal_records.h"

namespace cx {

namespace fs = std::filesystem;

namespace track_file_log {

namespace {

using wave_journal::flushToDisc;
using wave_journal::getLe;
using wave_journal::isFree;
using wave_journal::kPiece;
using wave_journal::putLe;
using wave_journal::Stream;
using wave_journal::StreamHash;

constexpr std::uint32_t kLogMagic = 0x4C575843;       // "CXWL"
constexpr std::uint32_t kLogEntryMagic = 0x45575843;  // "CXWE"
constexpr std::uint32_t kLogVersion = 1;
constexpr std::size_t kLogHeadBytes = 16;        // magic, version, hash of the backup
constexpr std::size_t kLogEntryHeadBytes = 20;   // magic, kind, offset, length of the journal's name
constexpr std::uint32_t kLongestLogName = 4096;

struct ChangeLog {
    fs::path file;             // empty: no backup, nothing is logged
    fs::path appendingTo;      // the journal whose later records the last entry covers
    std::set<fs::path> named;  // the journals the entries name
    bool changed = false;      // an entry has been written
    bool unrecorded = false;
};
ChangeLog changeLog;

bool fileHash(const fs::path& path, std::uint64_t& hash) {
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return false;
    StreamHash h;
    std::vector<std::uint8_t> buffer(kPiece);
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) h.add(buffer.data(), n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    hash = h.value();
    return ok;
}

// Appends an entry and flushes it to disc before the change it announces is
// made. A log that cannot take an entry is deleted: one that misses a change
// must never be followed.
void writeLogEntry(LogEntry kind, const fs::path& journalPath, std::uint64_t offset) {
    if (changeLog.file.empty()) return;
    const std::string name =
        journalPath.empty() ? std::string() : journalPath.lexically_relative(changeLog.file.parent_path()).string();
    std::vector<std::uint8_t> bytes(kLogEntryHeadBytes + name.size());
    putLe(&bytes[0], kLogEntryMagic, 4);
    putLe(&bytes[4], static_cast<std::uint32_t>(kind), 4);
    putLe(&bytes[8], offset, 8);
    putLe(&bytes[16], name.size(), 4);
    std::memcpy(bytes.data() + kLogEntryHeadBytes, name.data(), name.size());
    // Only the log the program made is written: a link in its place is not
    // followed, and the log goes.
    std::FILE* f = appendOwnFile(changeLog.file);
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && flushToDisc(f);
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::error_code ec;
        fs::remove(changeLog.file, ec);
        changeLog = ChangeLog{};
        return;
    }
    changeLog.changed = true;
    changeLog.appendingTo = kind == LogEntry::Appended ? journalPath : fs::path();
    if (kind == LogEntry::Unrecorded) changeLog.unrecorded = true;
    else changeLog.named.insert(journalPath);
}

// The tracks' files are about to change: the backup is due at once.
void trackFilesChanging() { markCrashBackupAudioChanged(); }

// A log holds at most this many entries: an entry announces an edit, and the
// log starts again with every backup, which follows the edits at once.
constexpr std::size_t kMostLogEntries = 1u << 16;

// A journal's name in the form the program writes it into a log: the
// journal's path from the log's folder.
bool isJournalName(std::string_view name) {
    const std::size_t folder = kUndoFolderName.size() + 1;
    return name.size() == folder + kJournalPrefix.size() + 4 && name.starts_with(kUndoFolderName) &&
           name[kUndoFolderName.size()] == '/' && name.substr(folder, kJournalPrefix.size()) == kJournalPrefix &&
           isLowerHex(name.substr(folder + kJournalPrefix.size()));
}

}  // namespace

// A journal is about to take a record at `offset`.
void logJournalRecord(const fs::path& journalPath, std::uint64_t offset) {
    trackFilesChanging();
    if (changeLog.appendingTo != journalPath) writeLogEntry(LogEntry::Appended, journalPath, offset);
}

// The tracks' files are about to change in a way that no journal keeps.
void logUnrecordedChange() {
    trackFilesChanging();
    if (!changeLog.unrecorded) writeLogEntry(LogEntry::Unrecorded, {}, 0);
}

// A journal is about to be deleted or started again: what the log says of it
// can no longer be undone.
void logJournalDiscarded(const fs::path& journalPath) {
    if (changeLog.named.count(journalPath) > 0) logUnrecordedChange();
    if (changeLog.appendingTo == journalPath) changeLog.appendingTo.clear();
}

void forgetLoggedJournals() {
    if (!changeLog.named.empty()) logUnrecordedChange();
    changeLog.named.clear();
    changeLog.appendingTo.clear();
}

std::int64_t logJournalApplied(const fs::path& journalPath, bool backwards) {
    trackFilesChanging();
    if (changeLog.file.empty()) return -1;
    std::error_code ec;
    const auto size = fs::file_size(changeLog.file, ec);
    writeLogEntry(backwards ? LogEntry::Undone : LogEntry::Redone, journalPath, 0);
    return !ec && !changeLog.file.empty() ? static_cast<std::int64_t>(size) : -1;
}

void takeBackLogEntry(std::int64_t lengthBefore) {
    if (lengthBefore < 0 || changeLog.file.empty()) return;
    resizeOwnFile(changeLog.file, static_cast<std::uint64_t>(lengthBefore));
    changeLog.appendingTo.clear();
}

void stopLogging() { changeLog = ChangeLog{}; }

bool isLowerHex(std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The entries of the log of `backup`.
LogContents readLog(const fs::path& log, const fs::path& backup) {
    LogContents contents;
    if (isFree(log)) return contents;
    contents.state = LogContents::State::Unreadable;
    const Stream f(openOwnRegularFile(log));
    if (!f) return contents;
    std::array<std::uint8_t, kLogHeadBytes> head{};
    std::uint64_t backupHash = 0;
    if (std::fread(head.data(), 1, head.size(), f.get()) != head.size() || getLe(&head[0], 4) != kLogMagic ||
        getLe(&head[4], 4) != kLogVersion || !fileHash(backup, backupHash) || getLe(&head[8], 8) != backupHash)
        return contents;
    contents.state = LogContents::State::Read;
    for (;;) {
        std::array<std::uint8_t, kLogEntryHeadBytes> b{};
        const std::size_t n = std::fread(b.data(), 1, b.size(), f.get());
        if (n == 0) break;
        const auto kind = static_cast<std::uint32_t>(getLe(&b[4], 4));
        const auto length = static_cast<std::uint32_t>(getLe(&b[16], 4));
        if (n < b.size()) {
            contents.cut = true;
            break;
        }
        if (getLe(&b[0], 4) != kLogEntryMagic || kind < 1 || kind > 4 || length > kLongestLogName ||
            contents.entries.size() >= kMostLogEntries) {
            contents.damaged = true;
            break;
        }
        std::string name(length, '\0');
        if (length > 0 && std::fread(name.data(), 1, length, f.get()) != length) {
            contents.cut = true;
            break;
        }
        LogRecord e;
        e.kind = static_cast<LogEntry>(kind);
        e.offset = getLe(&b[8], 8);
        // A journal is named as the program names it, in the undo folder
        // beside the log; a change that no journal keeps names none.
        const bool named = e.kind != LogEntry::Unrecorded;
        if (named ? !isJournalName(name) : !name.empty() || e.offset != 0) {
            contents.damaged = true;
            break;
        }
        if (named) e.journal = log.parent_path() / name;
        contents.entries.push_back(e);
    }
    return contents;
}

}  // namespace track_file_log

using namespace track_file_log;

bool startTrackFileLog(const fs::path& log, const fs::path& backup) {
    changeLog = ChangeLog{};
    std::uint64_t hash = 0;
    std::array<std::uint8_t, kLogHeadBytes> head{};
    putLe(&head[0], kLogMagic, 4);
    putLe(&head[4], kLogVersion, 4);
    bool ok = fileHash(backup, hash);
    putLe(&head[8], hash, 8);
    if (ok) {
        SafeSave save(log, SafeSave::Links::Replaced);
        ok = save.file() && std::fwrite(head.data(), 1, head.size(), save.file()) == head.size() && save.commit();
    }
    if (!ok) {
        // A log of an earlier backup never names this one's hash, but it
        // goes all the same.
        std::error_code ec;
        fs::remove(log, ec);
        return false;
    }
    changeLog.file = log;
    return true;
}

void endTrackFileLog(const fs::path& log) {
    changeLog = ChangeLog{};
    std::error_code ec;
    fs::remove(log, ec);
}

bool trackFilesChangedSinceBackup() { return changeLog.changed; }

}  // namespace cx
