// The driver of the harmonic-group engine. The wave-feed thread calls
// startGroupSliceAnalysis once per chunk of new frames (one analysis window
// of the frequency-table set-up, `div` blocks). The driver keeps the last
// rows of bin magnitudes, has the slices of each chunk filled (on a worker
// thread when the machine has two or more cores) and runs the pipeline step
// on the chunk about one second behind: chains traced, instruments
// assigned, percussion extracted, groups turned into notes.
//
// Threads. With two or more cores the pipeline step of each chunk runs on
// a step thread, beside the rest of the chunk's work and the next chunk's
// analysis on the feed thread, which waits for it before it stores fills
// into the window, moves the window or reads the notes; the step takes its
// frames and limit as values. The fill of each chunk is planned on the
// feed thread (its frames taken) and computed on a fill thread, a whole
// chunk at a time, while the feed thread goes on with the next chunks. The
// fill thread first copies the fill's window of magnitude rows (the rows
// are a ring; the feed thread writes the next chunk's rows only when every
// queued fill has its copy). Up to three fill threads: two compute the
// fills of two chunks, and one with nothing to take helps with the older
// fill, as does the feed thread when it would wait for it; cores beyond
// those share the rows of each fill (engine/groups/group_slice_fill.h).
// The feed thread stores each computed fill into the window itself: when
// chunk n starts, the fills up to chunk n - 2 are stored, so the fills of
// chunks n - 1 and n may be computed at once. The pipeline's limit frame is
// the end of the filled frames as it stood when the previous fill was
// planned, on every machine, so the step never sees frames not yet stored
// and its results do not depend on timing or on the number of cores. The
// fill threads are owned by the driver, wait for the next fill between
// chunks and end with the analysis. The final chunk is filled on the feed
// thread after every earlier fill is stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace cx {

struct TrackRecord;

struct GroupPipelineState {
    // Frames (absolute blocks).
    std::int32_t analysisStartFrame = 0;
    std::int32_t endBlock = 0;  // one past the last frame whose slices are filled
    // endBlock as it stood when the last fill started; the pipeline's limit
    // is computed from it.
    std::int32_t endBlockAtFillStart = 0;
    std::int32_t pipelineLimitFrame = 0;
    // Magnitude rows written since the analysis began; row a is held in
    // row a mod (the rows the magnitude buffer holds) of that buffer.
    std::int64_t magnitudeRowsWritten = 0;
    std::int32_t chunkIndex = 0;
    std::int32_t chunksFilled = 0;
    bool finalChunk = false;
    double peakMagnitude = 0.0;
    // The largest group level of any frame of any group turned into a note.
    double peakGroupLevelSeen = 0.0;
    // The track's block count as it stood when the running pipeline step
    // started (the feed thread adds blocks while it runs); empty outside a
    // step.
    std::optional<std::uint32_t> stepBlockCount;
    // The last note a chain was appended to (-1 none).
    std::int32_t liveStepNote = -1;
    // The input is captured, or the track is analysed as a live take
    // (analysedAsLiveTake): its groups become notes one at a time.
    bool liveInputTrack = false;
    // A queued fill is not computed yet.
    std::atomic<bool> workerRunning{false};
};

GroupPipelineState& groupPipelineState();
// Stores the queued fills and returns to the initial values (tests).
void resetGroupPipelineState();

// Held while groups become notes, while the live step trims and measures
// notes, and by the wave view's paint.
std::mutex& groupPipelineMutex();

// The window sizes in frames of a track's blocks.
struct SliceWindowSizes {
    std::int32_t lead = 1;     // max(1, round(0.15 s))
    std::int32_t tail = 1;     // max(1, round(0.04 s))
    std::int32_t context = 2;  // lead + tail
    std::int32_t div = 1;      // blocks per chunk
    std::int32_t rows = 5;     // 2 context + div
    std::int32_t pipelineDelayChunks = 1;  // chunks per second: trunc(1 / (d div) + 0.5)
};
SliceWindowSizes sliceWindowSizes(const TrackRecord& track);

// Prepares a new analysis of the track from frame `startFrame`: the slice
// memory, the magnitude rows and the window, all fresh. False when memory is
// short.
bool prepareGroupSliceAnalysis(TrackRecord& track, std::int32_t startFrame);
// Stores the queued fills and frees the slice memory and the magnitude rows.
void freeGroupSliceAnalysis();

// One chunk of the track prepared: the new frames' power values are the
// frequency-table engine's combined spectrum (div rows of fine bins).
void startGroupSliceAnalysis(TrackRecord& track, bool finalChunk);
// Whether a queued fill is not computed yet.
bool groupSliceWorkerBusy();
// Waits for the pipeline step running beside the feed thread, if any, and
// makes the window move that waited for it. Called before the notes or the
// slice window are read or changed on the feed thread.
void finishGroupPipelineStep();
// As finishGroupPipelineStep, and runs the step that the last chunk gave and
// left for the next (see startGroupSliceAnalysis): afterwards the notes are
// those of every chunk analysed so far, as when each step runs with its
// chunk. Called before the notes are read for the live recognition step.
void finishGroupPipelineSteps();
// Waits for the pipeline step and the queued fills, if any, and stores the
// fills.
void joinGroupSliceWorker();
// Stores the queued fills and ends the fill threads and their helpers
// (they start again with the next fill).
void endGroupSliceThreads();

// The pipeline stages over frames [startFrame, endFrame) with slices settled
// up to limitFrame, on the track of (as the step began) `blockCount` blocks.
// Always 1.
int runGroupPipelineStep(TrackRecord& track, std::int32_t startFrame, std::int32_t endFrame, std::int32_t limitFrame,
                         std::uint32_t blockCount);

}  // namespace cx
