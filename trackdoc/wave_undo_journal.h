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
#include <optional>
#include <string_view>
#include <vector>

namespace cx {

class SafeSave;
namespace wave_journal {
struct JournalContents;
}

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
    // left as it is. Before anything is written, each wave must be exactly
    // the one the journal expects to start from (its size and hash), and no
    // wave the restore would write may be larger than that one and than a
    // wave of `largestData` bytes of data (the most any track restored
    // holds); otherwise nothing is.
    bool prepare(const std::filesystem::path& journal, bool backwards, std::FILE* file,
                 const wave_journal::JournalContents& contents, std::uint64_t largestData);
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
    // With a limit (the crash restore), a wave already as the restore makes
    // it counts as restored, and every wave is checked against the journal
    // and the limit before anything is written.
    bool prepareFrom(std::FILE* file, const wave_journal::JournalContents& contents,
                     std::optional<std::uint64_t> largestData);
    std::vector<std::unique_ptr<SafeSave>> saves_;
    std::vector<Move> moves_;   // the renames placeFiles makes, in order
    std::vector<Move> placed_;  // those it made, until commit
    std::filesystem::path journal_;
    bool backwards_ = false;
    // The length of the crash backup's change log before this restore wrote
    // itself into it (-1: it did not).
    std::int64_t logBefore_ = -1;
};

}  // namespace cx
