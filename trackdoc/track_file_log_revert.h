// The restart after a crash follows the crash backup's change log
// (trackdoc/track_file_log.h) back before it loads the backup, so that the
// backup's tracks find their files as they were when it was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

namespace cx {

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
    // Where the waves kept for Undo went when the restore was incomplete or
    // a track of the backup did not find its wave (they may be the only
    // copy of a track's audio).
    std::vector<std::filesystem::path> keptAudio;
};
// Undoes the changes that the log of `backup` names, the last first, so that
// the backup's tracks find their files as they were. A wave is only spliced
// when it is exactly the one a record left, and a file is never moved onto
// another, so what cannot be undone stays as it is. Only journals in the undo
// folder beside the log (or in the folder a link of its name leads to),
// named as the program names them, are followed; only the tracks' files and
// what the journals keep are moved, never a link,
// and every record is checked against the journal and the wave it describes
// before anything is written: a wave is written only when it is exactly the
// one the journal expects to start from, and never larger than the wave it
// starts from and than the largest wave the backup's tracks hold. A log that
// cannot be followed is not. Whenever the backup's tracks may not find their
// audio afterwards (the log damaged, cut or missing, a change not undone, a
// track's wave not holding its blocks), the waves the undo buffer kept are
// moved out of the undo folder before its emptying, and named.
TrackFileLogResult revertTrackFileLog(const std::filesystem::path& log, const std::filesystem::path& backup);

// Whether the wave of a track's files (the program's own file, not a link)
// holds the track's blocks: as many whole blocks of samples as it has
// analysed (what is left of a block at the end is not analysed).
bool trackWaveHoldsBlocks(std::int32_t fileNumber, std::uint32_t blockSize, std::uint32_t blockCount);

}  // namespace cx
