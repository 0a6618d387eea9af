// The group-slice fill: turns one chunk of magnitude rows into the slices of
// its frames. Per row it estimates the noise, gates the magnitudes, finds
// the harmonic candidates (a first scan every 0.04 s whose vote totals are
// smoothed over 0.2 s, then a final scan per row), settles which candidate
// owns which bins, and stores up to 16 GroupSlice records per frame. The
// final chunk also runs the last pipeline step and frees the slice memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace cx {

struct TrackRecord;

// Fills the slices of the track's current chunk (see engine/groups/group_pipeline.h for
// the window) on the calling thread: plans, computes and stores a ChunkFill. 1,
// or 0 (after an error message) when the window is too short.
//
// With more than one processor core the rows of each step are shared out
// over processor cores - 1 helper threads besides the calling thread; the
// slices are the same for any number of them.
int fillHarmonicGroupSlicesMemory(TrackRecord& track);
// When the chunk filled last was the final one: the last pipeline step over
// the frames up to the track's end, then the slice memory is freed. (Called
// by fillHarmonicGroupSlicesMemory; a caller that filled the final chunk by
// a ChunkFill of its own calls it once that fill is stored.)
void finishFinalChunkSlices(TrackRecord& track);
// Ends the fill's helper threads (the next fill starts them again).
void endSliceFillHelpers();

// The fill of one chunk in three stages, so that the slices of a chunk can
// be computed on another thread while the window moves on to the next
// chunks:
//   plan     (the thread that owns the window) checks the window, takes
//            the frames the chunk's slices go to and counts them in
//            endBlock;
//   copyRows (any thread, before the next chunk's rows are written) copies
//            the magnitude rows the fill reads;
//   compute  (any thread) makes the slices of those frames from the copy
//            and the chunk's own work arrays alone;
//   store    (the window's owner) writes them into the slice window at their
//            frames, wherever the window has moved since the plan.
// The slices depend only on the plan and the rows copied, so they are the
// same whichever thread computes them and whenever.
class WorkTeam;
class ChunkFill {
public:
    ChunkFill();
    ~ChunkFill();
    ChunkFill(const ChunkFill&) = delete;
    ChunkFill& operator=(const ChunkFill&) = delete;

    // Plans the current chunk of the track. False (nothing taken) when the window cannot
    // be filled: no bins, no slice memory, or a window too short for the
    // fill (after an error message). `windowFirstBlock` is the window's first
    // frame as it stands once every move already decided is made (a move may
    // wait for a pipeline step still reading the window); the frames planned
    // are those that fit in the window from there.
    bool plan(TrackRecord& track, std::int64_t windowFirstBlock);
    // Copies the planned chunk's window of magnitude rows.
    void copyRows();
    // Computes the planned frames' slices; `helpers` threads of `team` share
    // its rows with the calling thread, and so may threads that assist the
    // team. Each thread works in scratch memory of its own.
    void compute(WorkTeam& team, int helpers);
    // Writes the computed frames into the slice window; frames the window
    // no longer holds are left out. The fill is then empty.
    void store();

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

// One noise threshold per bin of [firstBin, endBin) for one frame from the
// magnitude rows firstRow .. endRow - 1 (rows of rowLength values), starting
// from `level`: per 100 Hz stretch, the level below which the local maxima
// of the 400 Hz band around it are too many (bins binStep Hz wide). Bins
// outside the range are not written. `work` holds at least (endRow - firstRow) x rowLength values.
// On a live-input track every threshold is 0.
void bandNoiseThresholds(std::span<const double> rows, std::uint32_t rowLength, std::span<double> work,
                         std::span<double> thresholds, std::int32_t firstRow, std::int32_t endRow,
                         std::int32_t firstBin, std::int32_t endBin, double level, float binStep);

}  // namespace cx
