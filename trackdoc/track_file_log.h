// The tracks' files as the crash backup has them. The backup holds the
// document without its audio: each track finds its wave and frequency
// tables under its number in the shared folder. So that a crash at any
// moment leaves files that the backup's tracks find as they were when it was
// written, every change of those files after the backup is written down
// beside it ("<backup>.changes") before it is made: which journal's records
// (trackdoc/wave_undo_journal.h) from where on, and which journal an Undo or
// Redo applied. The log belongs to one backup (a hash of its bytes); writing
// a new backup starts a new one. The restart that restores the backup
// follows the log back (trackdoc/track_file_log_revert.h).
//
// The log is a head (magic, version, the backup's hash) and its entries,
// each a head (magic, kind, offset, the length of the journal's name) and
// the journal's name, its path from the log's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace cx {

// Starts a new log for the backup just written (the files agree with it).
// False when the log cannot be written: nothing is logged then.
bool startTrackFileLog(const std::filesystem::path& log, const std::filesystem::path& backup);
// No backup any more: nothing is logged, and the log file is deleted.
void endTrackFileLog(const std::filesystem::path& log);
// The files have changed since the backup was written.
bool trackFilesChangedSinceBackup();

namespace track_file_log {

// What the wave undo journal tells the log. Each entry is written and
// flushed to disc before the change it announces is made; a log that cannot
// take an entry is deleted, since one that misses a change must never be
// followed.

// A journal is about to take a record at `offset`.
void logJournalRecord(const std::filesystem::path& journalPath, std::uint64_t offset);
// The tracks' files are about to change in a way that no journal keeps.
void logUnrecordedChange();
// A journal is about to be deleted or started again: what the log says of
// it can no longer be undone.
void logJournalDiscarded(const std::filesystem::path& journalPath);
// The undo folder has been emptied with every journal the log names.
void forgetLoggedJournals();
// An Undo (backwards) or Redo is about to apply a journal: the log's length
// before its entry, -1 when none was written.
std::int64_t logJournalApplied(const std::filesystem::path& journalPath, bool backwards);
// The Undo or Redo changed nothing after all: its entry is taken back.
void takeBackLogEntry(std::int64_t lengthBefore);

// Reading the log back.

// Nothing is logged any more until a new log is started: the restart follows
// the log back before the backup is loaded again.
void stopLogging();

// The undo folder beside the log, which holds the journals ("UndoW" and the
// ring slot in four lower-case hexadecimal digits).
constexpr std::string_view kUndoFolderName = "CXUndo";
constexpr std::string_view kJournalPrefix = "UndoW";
bool isLowerHex(std::string_view digits);

// What an entry of the log says happened after the backup was written.
enum class LogEntry : std::uint32_t {
    Appended = 1,    // a journal's records from an offset on
    Undone = 2,      // a journal applied backwards (Undo)
    Redone = 3,      // a journal applied forwards (Redo)
    Unrecorded = 4,  // a change that no journal keeps: nothing before it can be undone
};

struct LogRecord {
    LogEntry kind;
    std::filesystem::path journal;
    std::uint64_t offset = 0;
};

struct LogContents {
    enum class State {
        Missing,     // there is no log
        Unreadable,  // there is one, but not of this backup or too damaged to follow
        Read,
    } state = State::Missing;
    std::vector<LogRecord> entries;
    // Bytes after the entries that are no entry: a crash cut the last one
    // short (it announced a change that was never made), or the log is
    // damaged.
    bool cut = false;
    // An entry that is whole but makes no sense: what follows is not known.
    bool damaged = false;
};

// The entries of the log of `backup`.
LogContents readLog(const std::filesystem::path& log, const std::filesystem::path& backup);

}  // namespace track_file_log

}  // namespace cx
