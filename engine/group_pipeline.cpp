/*
 * Drives the group-slice analysis one chunk at a time. After prepareGroupSliceAnalysis has set up
 * an empty window, each startGroupSliceAnalysis call turns an older, settled stretch of frames
 * into notes, waits for the running fill, moves the frame window and the magnitude rows, and hands
 * over the new chunk's fill. With two or more cores that fill runs on a worker thread beside the
 * caller, except for the final chunk. Both sides share the pipeline state and the slice memory, so
 * the window may move only after a join.
 */
#include "engine/group_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/common/app_state.h"
#include "app/common/debug_stream.h"
#include "platform/thread_priority.h"
#include "engine/chain_pruning.h"
#include "engine/ft_analysis_state.h"
#include "engine/group_notes.h"
#include "engine/group_slice_fill.h"
#include "engine/group_slice_memory.h"
#include "engine/group_store.h"
#include "engine/recognition_hooks.h"
#include "engine/short_chains.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

GroupPipelineState pipeline;

// The thread that fills the slices of a chunk while the feed thread goes on
// with the next one. It is started with the first fill of an analysis and
// waits for the next fill between chunks (a thread that sleeps is woken at
// once, where a new one for every chunk may wait long for a processor on a
// busy machine); the driver joins each fill before it moves the window and
// ends the thread with the analysis.
class FillWorker {
public:
    ~FillWorker() { stop(); }
    // Hands the chunk's fill to the thread; false when no thread could be
    // started (the chunk is then not filled).
    bool start() {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) {
            stopping_ = false;
            try {
                thread_ = std::thread([this] { loop(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        // The previous fill must have ended before this point: a request made while one runs would
        // be lost when the loop clears pending_. Both flags are set under the lock, so the worker
        // cannot clear workerRunning before it has been set here.
        pending_ = true;
        pipeline.workerRunning.store(true);
        lock.unlock();
        wake_.notify_one();
        return true;
    }
    // Waits until the handed fill has ended.
    void join() {
        std::unique_lock lock(mutex_);
        // Returns at once when nothing is pending, even before a thread exists, so callers need
        // not ask first.
        done_.wait(lock, [&] { return !pending_; });
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) return;
            stopping_ = true;
        }
        wake_.notify_one();
        // Joined without holding mutex_, which the loop needs to wake up and to clear pending_;
        // holding it here would deadlock.
        thread_.join();
        thread_ = std::thread();
    }

private:
    void loop() {
        setCurrentThreadPriority(ThreadPriority::AboveNormal);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return pending_ || stopping_; });
                // Tests pending_ rather than stopping_, so a fill handed over before stop() is
                // still carried out and the thread ends after it.
                if (!pending_) return;
            }
            {
                // mutex_ is free during the fill, so join() and stop() can wait on it, while the
                // slice memory stays locked until the fill returns.
                std::lock_guard memoryLock(sliceMemoryMutex());
                fillHarmonicGroupSlicesMemory();
            }
            {
                std::lock_guard lock(mutex_);
                pending_ = false;
                pipeline.workerRunning.store(false);
            }
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::thread thread_;
    bool pending_ = false;
    bool stopping_ = false;
};

FillWorker fillWorker;

// Halves go up for the non-negative values used here: 2.5 gives 3, 2.4 gives 2.
std::int32_t roundHalfUp(double x) { return static_cast<std::int32_t>(std::trunc(x + 0.5)); }

bool useWorker() { return appState().processorCoreCount >= 2; }

// Step 5: keeps the newest `keep` frames of the window.
void shiftSliceWindow(std::int32_t keep) {
    SliceMemoryState& mem = sliceMemoryState();
    TrackRecord& t = currentTrackRecord();
    const std::int32_t held = pipeline.endBlock - static_cast<std::int32_t>(t.windowFirstBlock);
    if (held <= keep) return;
    // Example: with 120 frames held and 100 to keep, frames 20 to 119 move to 0 to 99 and
    // windowFirstBlock rises by 20, so a frame's index stays its block number minus
    // windowFirstBlock.
    const std::int32_t drop = held - keep;
    const auto from = static_cast<std::size_t>(drop);
    const auto n = static_cast<std::size_t>(keep);
    if (from + n <= mem.sliceFrames.size())
        std::move(mem.sliceFrames.begin() + from, mem.sliceFrames.begin() + from + n, mem.sliceFrames.begin());
    if (from + n <= mem.bandSpectrumFrames.size())
        std::move(mem.bandSpectrumFrames.begin() + from, mem.bandSpectrumFrames.begin() + from + n,
                  mem.bandSpectrumFrames.begin());
    t.windowFirstBlock += static_cast<std::uint32_t>(drop);
}

// Step 6: the rows move up by one chunk, the new chunk's magnitudes follow.
void shiftMagnitudeRows(const SliceWindowSizes& z) {
    SliceMemoryState& mem = sliceMemoryState();
    const FTAnalysisState& a = ftAnalysisState();
    const TrackRecord& t = currentTrackRecord();
    const std::size_t bins = a.fineBinCount;
    double* rows = mem.sliceWorkBuffer.data();
    if (bins == 0 || mem.sliceWorkBuffer.size() < std::size_t(z.rows + z.context) * bins) return;
    const std::int32_t two = 2 * z.context;
    // Rows must be copied in ascending order, because the source and target ranges overlap when
    // div is less than twice the context. With div 10 and context 5, rows 10 to 19 move to 0 to 9
    // and the new chunk goes into 10 to 19.
    for (std::int32_t r = 0; r < two; ++r)
        std::copy_n(rows + std::size_t(r + z.div) * bins, bins, rows + std::size_t(r) * bins);
    const double* power = a.combinedSpectrum.data();
    const std::size_t available = a.combinedSpectrum.size() / bins;
    for (std::int32_t i = 0; i < z.div; ++i) {
        double* out = rows + std::size_t(two + i) * bins;
        // Rows the spectrum does not reach count as silence, so nothing of an earlier chunk stays
        // in them.
        if (static_cast<std::size_t>(i) >= available) {
            std::fill(out, out + bins, 0.0);
            continue;
        }
        const double* in = power + std::size_t(i) * bins;
        for (std::size_t b = 0; b < bins; ++b) {
            const double centre = static_cast<double>(t.binBaseFrequency) +
                                  static_cast<double>(t.binStep) * (static_cast<double>(b) + 0.5);
            // Below 220 Hz a power above 2^32, a magnitude above 65536, is replaced by the
            // magnitude just stored for the bin beneath. A run of such bins therefore repeats the
            // last accepted value, or 0 when the run starts at bin 0.
            if (centre < 220.0 && in[b] > 4294967296.0)
                out[b] = b > 0 ? out[b - 1] : 0.0;
            else
                out[b] = std::sqrt(std::max(0.0, in[b]));
        }
    }
}

}  // namespace

GroupPipelineState& groupPipelineState() { return pipeline; }

void resetGroupPipelineState() {
    // The threads end first, since a running fill works with the state that is cleared below.
    joinGroupSliceWorker();
    endGroupSliceThreads();
    pipeline.analysisStartFrame = 0;
    pipeline.endBlock = 0;
    pipeline.endBlockAtFillStart = 0;
    pipeline.pipelineLimitFrame = 0;
    pipeline.chunkIndex = 0;
    pipeline.chunksFilled = 0;
    pipeline.finalChunk = false;
    pipeline.peakMagnitude = 0.0;
    pipeline.peakGroupLevelSeen = 0.0;
    pipeline.liveStepNote = -1;
    pipeline.liveInputTrack = false;
}

std::mutex& groupPipelineMutex() {
    static std::mutex mutex;
    return mutex;
}

// Example: a block duration of 0.01 s and a levelSpan of 20 give lead 15, tail 4, context 19, 58
// rows and a delay of 5 chunks, which is one second. Without a positive block duration, lead, tail
// and delay are not computed.
SliceWindowSizes sliceWindowSizes() {
    const double d = currentTrackRecord().blockDuration;
    SliceWindowSizes z;
    z.div = std::max(1, ftAnalysisState().levelSpan);
    if (d > 0.0) {
        z.lead = std::max(1, roundHalfUp(static_cast<double>(0.15f) / d));
        z.tail = std::max(1, roundHalfUp(static_cast<double>(0.04f) / d));
        z.pipelineDelayChunks = static_cast<std::int32_t>(std::trunc(1.0 / (d * z.div) + 0.5));
    }
    z.context = z.lead + z.tail;
    z.rows = 2 * z.context + z.div;
    return z;
}

bool prepareGroupSliceAnalysis(std::int32_t startFrame) {
    // A fill still running would use the buffers that are about to be replaced.
    joinGroupSliceWorker();
    if (!allocateSongGroups(false)) return false;
    const TrackDocumentServices& doc = trackDocumentServices();
    if (doc.allocatePercussionEvents && !doc.allocatePercussionEvents(false, trackDocument().currentTrack))
        return false;
    if (!allocateSliceMemory()) return false;
    freeSliceWorkBuffer();
    if (!allocateSliceWorkBuffer()) {
        // Undoes the slice memory too, so that a failure does not leave one buffer without the
        // other; startGroupSliceAnalysis needs both.
        freeSliceMemory();
        return false;
    }
    TrackRecord& t = currentTrackRecord();
    refreshLiveRecordedTrack();
    pipeline.analysisStartFrame = startFrame;
    pipeline.endBlock = startFrame;
    pipeline.endBlockAtFillStart = startFrame;
    pipeline.pipelineLimitFrame = startFrame;
    pipeline.chunkIndex = 0;
    pipeline.chunksFilled = 0;
    pipeline.finalChunk = false;
    pipeline.peakMagnitude = 0.0;
    pipeline.liveStepNote = -1;
    pipeline.liveInputTrack = inputFeedState().captureActive || (t.flags & kTrackRecordedLive) != 0;
    // The window starts empty. Its first block must equal endBlock, because the number of frames
    // held is taken as their difference.
    t.windowFirstBlock = static_cast<std::uint32_t>(startFrame);
    t.windowEndBlock = static_cast<std::uint32_t>(startFrame);
    sliceMemoryState().sliceFramesEnd = static_cast<std::uint32_t>(startFrame);
    return true;
}

void freeGroupSliceAnalysis() {
    // Join before taking sliceMemoryMutex: the fill needs that mutex to finish, so waiting for it
    // with the lock held would never end.
    joinGroupSliceWorker();
    endGroupSliceThreads();
    std::lock_guard lock(sliceMemoryMutex());
    freeSliceMemory();
    freeSliceWorkBuffer();
    pipeline.endBlock = 0;
    pipeline.endBlockAtFillStart = 0;
}

bool groupSliceWorkerBusy() { return pipeline.workerRunning.load(); }

void joinGroupSliceWorker() { fillWorker.join(); }

void endGroupSliceThreads() {
    // The worker stops first, because a fill it is still running would use the helper threads or
    // start them again.
    fillWorker.stop();
    endSliceFillHelpers();
}

// Expects the new chunk's power rows in combinedSpectrum; pipeline.endBlock is read here but not
// advanced.
void startGroupSliceAnalysis(bool finalChunk) {
    // 1.
    const SliceWindowSizes z = sliceWindowSizes();
    SliceMemoryState& mem = sliceMemoryState();
    if (mem.sliceFrames.empty() || mem.sliceWorkBuffer.empty()) return;
    // 2.
    if (mem.sliceAnalysisRestart) {
        // The first chunk after a restart is number 0; counting it as 1 would bring the delayed
        // step one chunk too early.
        mem.sliceAnalysisRestart = false;
        pipeline.chunkIndex = 0;
        pipeline.chunksFilled = 0;
    } else {
        pipeline.chunkIndex += 1;
    }
    // 3. The step of the chunk about one second behind; its limit comes from
    // the frames settled before the running fill began.
    if (pipeline.chunkIndex >= z.pipelineDelayChunks + 2) {
        // Example: with a delay of 5 chunks, div 20 and analysis start 0, chunk 7 processes frames
        // 0 to 19 and chunk 8 frames 20 to 39.
        const std::int32_t start =
            (pipeline.chunkIndex - z.pipelineDelayChunks - 2) * z.div + pipeline.analysisStartFrame;
        runGroupPipelineStep(start, start + z.div, pipeline.endBlockAtFillStart - z.lead);
    }
    // 4. The previous fill has ended before the window moves.
    if (pipeline.workerRunning.load()) {
        const auto before = std::chrono::steady_clock::now();
        joinGroupSliceWorker();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        char text[64];
        std::snprintf(text, sizeof text, "Time Gap %f secs\n", waited);
        outputDebugString(std::string_view(text));
    }
    // 5.
    const std::int32_t keep = (2 * z.pipelineDelayChunks + 1) * z.div;
    // With a delay of 5 and div 20 the newest 220 frames are kept.
    if (pipeline.endBlock - static_cast<std::int32_t>(currentTrackRecord().windowFirstBlock) > keep)
        shiftSliceWindow(keep);
    // 6.
    shiftMagnitudeRows(z);
    // 7.
    pipeline.chunksFilled += 1;
    // Written while no fill runs, since step 4 has joined the last one; once the worker is started
    // it shares this state.
    pipeline.finalChunk = finalChunk;
    // 8. The final chunk is filled here: what follows it on the feed thread
    // (the block count trimmed to the audio, the last live step) must not
    // run beside its pipeline flush.
    pipeline.endBlockAtFillStart = pipeline.endBlock;
    if (useWorker() && !finalChunk) {
        fillWorker.start();
        return;
    }
    std::lock_guard lock(sliceMemoryMutex());
    fillHarmonicGroupSlicesMemory();
}

// Takes frames startFrame up to, but not including, endFrame through chain pruning, instrument and
// percussion hooks and note conversion, in that order, so the notes are made from chains already
// cleaned up. Returns 1 even when there is no slice memory.
int runGroupPipelineStep(std::int32_t startFrame, std::int32_t endFrame, std::int32_t limitFrame) {
    SliceMemoryState& mem = sliceMemoryState();
    if (mem.sliceFrames.empty()) return 1;
    // 1.
    pipeline.pipelineLimitFrame = limitFrame;
    // Near the track's start the limit can be negative; cast to unsigned without the clamp, -3
    // would become a huge frame number.
    mem.sliceFramesEnd = static_cast<std::uint32_t>(std::max(0, limitFrame));
    // 2.
    snapshotGroupSlices();
    // 3.
    pruneSliceChains(static_cast<std::uint32_t>(std::max(0, startFrame)), static_cast<std::uint32_t>(std::max(0, endFrame)));
    const GroupPipelineHooks& hooks = groupPipelineHooks();
    if (hooks.assignInstrumentsInRange) {
        hooks.assignInstrumentsInRange(startFrame, endFrame);
    } else {
        // The fallback takes indices into the window, not track frames: with windowFirstBlock 100,
        // frames 120 to 140 become 20 to 40.
        const auto first = static_cast<std::int32_t>(currentTrackRecord().windowFirstBlock);
        removeShortChains(std::max(0, startFrame - first), std::max(0, endFrame - first));
    }
    if (hooks.extractPercussionEvents) hooks.extractPercussionEvents(startFrame, endFrame);
    // 4.
    {
        // The lock covers just the note conversion and the percussion matching; the slice passes
        // before and after run without it.
        std::lock_guard lock(groupPipelineMutex());
        convertGroupsToNotes(startFrame, endFrame);
        if (pipeline.liveInputTrack && hooks.matchPercussionToNotes) hooks.matchPercussionToNotes(startFrame, endFrame);
    }
    // 5.
    markProcessedChains(static_cast<std::uint32_t>(std::max(0, startFrame)), static_cast<std::uint32_t>(std::max(0, endFrame)));
    return 1;
}

}  // namespace cx
