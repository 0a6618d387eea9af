// What an undo step keeps of the tracks' waves. A step's project snapshot
// holds the document without its audio; the samples that a time edit takes
// out of a wave temporary file, overwrites or puts in go to the journal of
// the step in progress instead, so that Undo and Redo put each wave back as
// it was, sample for sample, without a copy of the whole wave per step.
//
// A journal file holds one record per wave rewrite, in the order of the
// rewrites: the file's temporary-file number, where the rewrite cut, the
// bytes it dropped (the old header, the cut, whatever followed the end of
// the track's audio) and those it put in (or the byte of silence it put in
// so many times), and a hash of the whole file before and after. A record is
// applied only to the file it left behind (Undo) or found (Redo), so a wave
// that has changed in another way since is never spliced wrongly: the step
// is refused and the wave stays as it is.
//
// The tracks' temporary files themselves (trackdoc/track_temp_files.h) are
// in the journal too: while a journal is set, a track's files that are
// deleted are moved into the journal's keeping in the undo folder instead
// ("UndoWxxxx.<n>.<extension>" beside it), and every rename of a track's
// files and every set of files made for a new track is written down. Undo
// moves every file back to the name it had when the step was saved (the
// files a step made go into its keeping, for Redo), Redo moves them on
// again, so that each track finds its own wave and frequency tables under
// its number. What a journal keeps goes with it when its step leaves the
// ring.
//
// The journal of the step in progress is chosen by the undo ring
// (trackview/track_undo_ring.h). User-interface thread; the waves are read
// and replaced under waveFileMutex.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace cx {

class SafeSave;
struct JournalContents;

// The journal that wave rewrites keep their changes in; empty: no step is in
// progress and nothing is kept.
void setWaveUndoJournal(const std::filesystem::path& file);
const std::filesystem::path& waveUndoJournal();

// Bytes a rewrite puts into a wave: `bytes` copies of `fill` (0 to 255), or,
// with fill -1, `bytes` bytes of `file` from `offset`.
struct WaveBytes {
    std::uint64_t bytes = 0;
    int fill = -1;
    std::FILE* file = nullptr;
    std::uint64_t offset = 0;
};

// A rewrite of a wave temporary file whose header is plain. The new file is
// `header` in place of the old header (the same length: the data follows
// it), the old data bytes [0, at), `insert`, and the old data bytes
// [at + removed, end); anything after `end` is dropped.
struct WaveRewrite {
    std::int32_t fileNumber = 0;  // the track's temporary-file number
    std::vector<std::uint8_t> header;
    std::uint64_t at = 0;
    std::uint64_t removed = 0;
    std::uint64_t end = 0;
    WaveBytes insert;
    // False while the wave is being fed by an input (a file being opened
    // into its track, a recording): the step does not take an input apart,
    // and undoing it leaves the wave as it is.
    bool keepForUndo = true;
};

enum class WaveRewriteResult {
    Done,
    Failed,   // the wave could not be read or the new one not written: it is as it was
    NotKept,  // the journal could not keep what the rewrite changes: the wave is as it was
};

// Writes the new file beside the old one and puts it in place only when it
// is complete. With a journal set, the record of the rewrite is written and
// flushed to disc first; when that fails the wave is left as it was.
WaveRewriteResult rewriteWaveFile(const std::filesystem::path& path, const WaveRewrite& rewrite);

// An input is about to feed the wave of a temporary-file number: undoing the
// step in progress leaves that wave as it is.
void markWaveFedByInput(std::int32_t fileNumber);

// A fresh journal for a step at `file` (anything an earlier step of that
// name kept is deleted), or with keepExisting the one already there. False
// when it cannot be made.
bool startWaveUndoJournal(const std::filesystem::path& file, bool keepExisting);
// Deletes journals and whatever they keep.
void deleteWaveUndoJournals(const std::vector<std::filesystem::path>& files);
// The undo folder has been emptied: no journal is left.
void forgetWaveUndoJournals();
// Whether `name` is one the journal named `journalName` gives a file it
// keeps beside it ("<journalName>.<n>.<extension>").
bool isKeptByWaveUndoJournal(std::string_view name, std::string_view journalName);
// Whether `name` is one of the scratch files a restore of the waves writes
// in the journal's folder.
bool isWaveUndoScratchFile(std::string_view name);

enum class TrackFilesKept {
    NoJournal,  // no journal is set (or it has been given up): nothing is kept
    Kept,       // the files are in the journal's keeping, gone from the number
    NotKept,    // they could not be moved or written down: they are where they were
};
// Moves the files of a temporary-file number into the keeping of the
// journal, for Undo to put back.
TrackFilesKept keepTrackFilesForUndo(std::int32_t number);
// Writes down that the files of number `from` are about to be renamed to
// number `to` (whatever `to` holds goes into the journal's keeping first).
// When that fails the journal is given up.
void noteTrackFilesRenamed(std::int32_t from, std::int32_t to);
// Writes down that files are about to be made for a number that has none,
// so that Undo takes them away again (into the journal's keeping) and Redo
// brings them back. When that fails the journal is given up.
void noteTrackFilesMade(std::int32_t number);
// Writes down (for the crash backup) that the files of a number are about to
// be deleted without a journal keeping them.
void noteTrackFilesDeleted(std::int32_t number);
// The journal cannot hold everything the step changes: it is deleted (its
// step can no longer be undone or redone, and says so when asked) and the
// user is told; later changes are not kept in it.
void giveUpWaveUndoJournal();

// Puts the waves that a journal names back as they were before its rewrites
// (backwards, for Undo) or as the rewrites left them (forwards, for Redo).
// prepare builds each new wave beside the one it replaces; commit puts them
// in place; a restore that is not committed leaves every wave as it was.
class WaveUndoRestore {
public:
    WaveUndoRestore();
    ~WaveUndoRestore();
    WaveUndoRestore(const WaveUndoRestore&) = delete;
    WaveUndoRestore& operator=(const WaveUndoRestore&) = delete;

    // False when the journal is missing or damaged, a wave is not the one
    // the journal expects (changed since in another way, or gone), or a
    // track's file would have to be moved onto another one.
    bool prepare(const std::filesystem::path& journal, bool backwards);
    // The same with the journal open and read already, for the crash
    // backup's restore: a wave that is already as the restore would leave it
    // (a crash came between the log's entry and the waves put in place) is
    // left as it is.
    bool prepare(const std::filesystem::path& journal, bool backwards, std::FILE* file,
                 const JournalContents& contents);
    // Moves the tracks' temporary files to the names they have in the state
    // restored; false, with every file where it was, when a move fails.
    bool placeFiles();
    // Puts the waves prepared in place; false when one could not be. The
    // files placed stay where they are.
    bool commit();
    // Leaves every wave as it was and every file placed where it was.
    void abandon();

    struct Move {
        std::filesystem::path from, to;
    };

private:
    // With acceptDone, a wave already as the restore makes it counts as
    // restored.
    bool prepareFrom(std::FILE* file, const JournalContents& contents, bool acceptDone);
    std::vector<std::unique_ptr<SafeSave>> saves_;
    std::vector<Move> moves_;   // the renames placeFiles makes, in order
    std::vector<Move> placed_;  // those it made, until commit
    std::filesystem::path journal_;
    bool backwards_ = false;
    // The length of the crash backup's change log before this restore wrote
    // itself into it (-1: it did not).
    std::int64_t logBefore_ = -1;
};

// The tracks' files as the crash backup has them. The backup holds the
// document without its audio: each track finds its wave and frequency
// tables under its number in the shared folder. So that a crash at any
// moment leaves files that the backup's tracks find as they were when it was
// written, every change of those files after the backup is written down
// beside it ("<backup>.changes") before it is made: which journal's records
// from where on, and which journal an Undo or Redo applied. The log belongs
// to one backup (a hash of its bytes); writing a new backup starts a new one.
//
// Starts a new log for the backup just written (the files agree with it).
// False when the log cannot be written: nothing is logged then.
bool startTrackFileLog(const std::filesystem::path& log, const std::filesystem::path& backup);
// No backup any more: nothing is logged, and the log file is deleted.
void endTrackFileLog(const std::filesystem::path& log);
// The files have changed since the backup was written.
bool trackFilesChangedSinceBackup();

enum class TrackFileLogRevert {
    Nothing,     // no log, or nothing in it
    Reverted,    // every change in it is undone: the files are as the backup has them
    Incomplete,  // some could not be (a change that was not written down, a damaged log or journal, a wave changed
                 // otherwise)
};
struct TrackFileLogResult {
    TrackFileLogRevert outcome = TrackFileLogRevert::Nothing;
    // The tracks' file numbers whose files could not be put back; with
    // anyNumber, which ones is not known (a damaged log or journal).
    std::set<std::int32_t> doubtful;
    bool anyNumber = false;
    // Where the waves kept for Undo went when the restore was incomplete
    // (they may be the only copy of a track's audio).
    std::vector<std::filesystem::path> keptAudio;
};
// Undoes the changes that the log of `backup` names, the last first, so that
// the backup's tracks find their files as they were. A wave is only spliced
// when it is exactly the one a record left, and a file is never moved onto
// another, so what cannot be undone stays as it is. Only journals in the undo
// folder beside the log, named as the program names them, are followed;
// only the tracks' files and what the journals keep are moved, never a link,
// and every record is checked against the journal and the wave it describes
// before anything is written. A log that cannot be followed is not.
TrackFileLogResult revertTrackFileLog(const std::filesystem::path& log, const std::filesystem::path& backup);

}  // namespace cx
