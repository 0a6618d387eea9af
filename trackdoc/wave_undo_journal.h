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
// The journal of the step in progress is chosen by the undo ring
// (trackview/track_undo_ring.h). User-interface thread; the waves are read
// and replaced under waveFileMutex.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace cx {

class SafeSave;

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

    // False when the journal is missing or damaged, or a wave is not the
    // one the journal expects (changed since in another way, or gone).
    bool prepare(const std::filesystem::path& journal, bool backwards);
    // False when a prepared wave could not be put in place.
    bool commit();
    // Leaves every wave as it was.
    void abandon();

private:
    std::vector<std::unique_ptr<SafeSave>> saves_;
};

}  // namespace cx
