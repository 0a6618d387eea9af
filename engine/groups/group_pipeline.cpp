#include "engine/groups/group_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/app_state.h"
#include "common/debug_stream.h"
#include "platform/thread_priority.h"
#include "engine/groups/chain_pruning.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/groups/group_notes.h"
#include "engine/groups/group_slice_fill.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/group_store.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/groups/short_chains.h"
#include "engine/groups/work_team.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

GroupPipelineState pipeline;

// The threads that compute the fills of chunks beside the wave-feed thread.
// The feed thread plans each chunk's fill (its frames taken) and queues it;
// the fill threads take the queued fills oldest first, a whole chunk each,
// copy its rows and compute it, and the feed thread stores each one before
// the pipeline step that may read its frames. A fill thread with no fill to
// take, and the feed thread when it would wait for a fill, take rows of the
// oldest fill being computed instead of waiting. A thread that sleeps between
// fills is woken at once, where a new one for every chunk may wait long for
// a processor on a busy machine; the threads end with the analysis.
class FillQueue {
public:
    ~FillQueue() { stop(); }

    // A fill to plan, not in the queue.
    std::unique_ptr<ChunkFill> spare() {
        std::lock_guard lock(mutex_);
        if (spares_.empty()) return std::make_unique<ChunkFill>();
        std::unique_ptr<ChunkFill> fill = std::move(spares_.back());
        spares_.pop_back();
        return fill;
    }
    void giveBack(std::unique_ptr<ChunkFill> fill) {
        std::lock_guard lock(mutex_);
        spares_.push_back(std::move(fill));
    }

    // Queues a planned fill for `threads` fill threads, each sharing its
    // fill's rows with `helpers` threads of its own. False (the fill is
    // handed back unqueued) when no fill thread could be started.
    bool queue(std::unique_ptr<ChunkFill>& fill, int threads, int helpers) {
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            helpers_ = helpers;
            try {
                while (static_cast<int>(workers_.size()) < threads) {
                    auto worker = std::make_unique<Worker>();
                    Worker& w = *worker;
                    w.index = static_cast<int>(workers_.size());
                    workers_.push_back(std::move(worker));
                    try {
                        w.thread = std::thread([this, &w] { loop(w); });
                    } catch (...) {
                        workers_.pop_back();
                        throw;
                    }
                }
            } catch (const std::system_error&) {
                if (workers_.empty()) return false;
            }
            jobs_.emplace_back(std::move(fill), helpers_, static_cast<int>(workers_.size()));
            untaken_.fetch_add(1);
            pipeline.workerRunning.store(true);
            idle = idle_ > 0;
        }
        // An idle fill thread takes it; with none, a thread helping with an
        // older fill comes back for it. (Each thread woken may take this
        // thread's processor for a while, so no more are woken than needed.)
        if (idle)
            wake_.notify_one();
        else
            for (const auto& w : workers_) w->team.release();
        return true;
    }

    // Waits for the oldest queued fills and stores them until no more than
    // `keep` are left; the number stored. `waited` grows by the seconds
    // waited for them.
    int storeOldest(std::size_t keep, double* waited = nullptr) {
        int stored = 0;
        std::unique_lock lock(mutex_);
        while (jobs_.size() > keep) {
            Job& oldest = jobs_.front();
            if (!oldest.computed) {
                const auto before = std::chrono::steady_clock::now();
                // Rather than wait, this thread takes rows of the fill too.
                if (Worker* w = oldest.worker) {
                    const std::uint64_t done = w->finished.load();
                    const int member = oldest.helpers + 1;
                    lock.unlock();
                    w->team.assist(member, [&] { return w->finished.load() != done; });
                    lock.lock();
                }
                done_.wait(lock, [&] { return oldest.computed; });
                if (waited)
                    *waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            }
            std::unique_ptr<ChunkFill> fill = std::move(jobs_.front().fill);
            jobs_.pop_front();
            lock.unlock();
            fill->store();
            lock.lock();
            spares_.push_back(std::move(fill));
            ++stored;
        }
        return stored;
    }

    // Has every queued fill copy its rows out of the magnitude buffer; the
    // fills no thread has taken yet are copied here.
    void copyRows() {
        std::unique_lock lock(mutex_);
        for (Job& j : jobs_) {
            if (j.rows == Rows::Copying) done_.wait(lock, [&] { return j.rows == Rows::Copied; });
            if (j.rows == Rows::Copied) continue;
            j.rows = Rows::Copying;
            lock.unlock();
            j.fill->copyRows();
            lock.lock();
            j.rows = Rows::Copied;
            // A fill thread may have taken it meanwhile and wait for its rows.
            done_.notify_all();
        }
    }

    // Stores every queued fill and ends the threads.
    void stop() {
        storeOldest(0);
        std::vector<std::unique_ptr<Worker>> workers;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            workers.swap(workers_);
        }
        wake_.notify_all();
        for (auto& w : workers) w->thread.join();
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

private:
    enum class Rows { InBuffer, Copying, Copied };
    struct Worker {
        WorkTeam team;
        std::thread thread;
        int index = 0;
        // Fills this thread has computed.
        std::atomic<std::uint64_t> finished{0};
    };
    struct Job {
        Job(std::unique_ptr<ChunkFill> f, int h, int threads) : fill(std::move(f)), helpers(h), workers(threads) {}
        std::unique_ptr<ChunkFill> fill;
        // The members of its team: the thread computing it (0), its helpers
        // (1 .. helpers), the feed thread (helpers + 1) and the other fill
        // threads (helpers + 2 + their index).
        int helpers = 0;
        int workers = 0;
        bool taken = false;
        bool computed = false;
        Worker* worker = nullptr;  // the thread computing it
        Rows rows = Rows::InBuffer;
    };

    void loop(Worker& self) {
        setCurrentThreadPriority(ThreadPriority::AboveNormal);
        std::unique_lock lock(mutex_);
        for (;;) {
            Job* job = nullptr;
            Job* running = nullptr;
            ++idle_;
            wake_.wait(lock, [&] {
                if (stopping_) return true;
                for (Job& j : jobs_) {
                    if (!j.taken) {
                        job = &j;
                        return true;
                    }
                    if (!running && !j.computed && j.worker != &self && self.index < j.workers) running = &j;
                }
                return running != nullptr;
            });
            --idle_;
            if (stopping_) return;
            if (!job) {
                // Rows of the oldest fill being computed, until it is done
                // or a new fill comes.
                Worker& w = *running->worker;
                const std::uint64_t done = w.finished.load();
                const int member = running->helpers + 2 + self.index;
                lock.unlock();
                w.team.assist(member, [&] { return w.finished.load() != done || untaken_.load() > 0; });
                lock.lock();
                continue;
            }
            job->taken = true;
            job->worker = &self;
            untaken_.fetch_sub(1);
            // An idle fill thread may help with it.
            if (idle_ > 0) wake_.notify_one();
            ChunkFill& fill = *job->fill;
            const int helpers = job->helpers;
            if (job->rows == Rows::InBuffer) {
                job->rows = Rows::Copying;
                lock.unlock();
                fill.copyRows();
                lock.lock();
                job->rows = Rows::Copied;
                done_.notify_all();
            }
            done_.wait(lock, [&] { return job->rows == Rows::Copied; });
            lock.unlock();
            fill.compute(self.team, helpers);
            lock.lock();
            // The deque moves no element while this one is queued: only
            // the feed thread pops, and only computed fills.
            job->computed = true;
            self.finished.fetch_add(1);
            bool busy = false;
            for (const Job& j : jobs_) busy = busy || !j.computed;
            pipeline.workerRunning.store(busy);
            lock.unlock();
            self.team.release();
            done_.notify_all();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::deque<Job> jobs_;  // in chunk order
    std::vector<std::unique_ptr<ChunkFill>> spares_;
    std::atomic<int> untaken_{0};
    int idle_ = 0;  // fill threads waiting for something to do
    int helpers_ = 0;
    bool stopping_ = false;
};

FillQueue fillQueue;

// The thread that runs the pipeline step of one chunk while the wave-feed
// thread goes on: it stores the rows and plans the fill of the chunk, reads
// the next one and analyses its windows. The step reads the slice window and
// writes notes, so the feed thread waits for it (finish) before it stores
// fills into the window, moves the window, or reads the notes. The step
// takes its frames, its limit and the track's block count as values; what
// the feed thread changes meanwhile (the block count, the plan's frames) it
// does not read, and the final-chunk flag it reads stays as it is.
class StepThread {
public:
    ~StepThread() { stop(); }

    // Starts the step over [startFrame, endFrame) with slices settled up to
    // limitFrame on a track of blockCount blocks. False when no thread could
    // be started: the caller runs the step itself.
    bool start(TrackRecord& track, std::int32_t startFrame, std::int32_t endFrame, std::int32_t limitFrame,
               std::uint32_t blockCount) {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) {
                try {
                    thread_ = std::thread([this] { loop(); });
                } catch (const std::system_error&) {
                    return false;
                }
            }
            job_ = {&track, startFrame, endFrame, limitFrame, blockCount};
            pending_ = true;
        }
        wake_.notify_one();
        return true;
    }

    // Waits for the step started, if any; an error it threw is thrown here.
    void finish() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return !pending_; });
        if (failure_) {
            std::exception_ptr failure = std::exchange(failure_, nullptr);
            lock.unlock();
            std::rethrow_exception(failure);
        }
    }

    // Waits for the step and ends the thread (the next step starts it again).
    void stop() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return !pending_; });
        if (!thread_.joinable()) return;
        stopping_ = true;
        lock.unlock();
        wake_.notify_one();
        thread_.join();
        lock.lock();
        stopping_ = false;
        failure_ = nullptr;
    }

private:
    struct Job {
        TrackRecord* track = nullptr;
        std::int32_t startFrame = 0;
        std::int32_t endFrame = 0;
        std::int32_t limitFrame = 0;
        std::uint32_t blockCount = 0;
    };

    void loop() {
        // The step's chain operations run above normal priority, as the
        // fills beside them do: started as the feed thread stores a chunk's
        // fills, a step must be done by the time the feed thread has
        // analysed the next chunk, and at normal priority it waited for the
        // fill threads' processors (the feed thread then waited for it).
        setCurrentThreadPriority(ThreadPriority::AboveNormal);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || pending_; });
            if (!pending_) return;
            const Job job = job_;
            lock.unlock();
            std::exception_ptr failure;
            try {
                runGroupPipelineStep(*job.track, job.startFrame, job.endFrame, job.limitFrame, job.blockCount);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            pending_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::thread thread_;
    Job job_;
    bool pending_ = false;  // a step started and not yet done
    bool stopping_ = false;
    std::exception_ptr failure_;
};

StepThread stepThread;

// A move of the slice window that waits for the step on the step thread:
// the oldest `drop` frames go and the `keep` frames after them move to the
// front (drop 0: none waits).
struct WindowMove {
    TrackRecord* track = nullptr;
    std::int32_t drop = 0;
    std::int32_t keep = 0;
};
WindowMove pendingWindowMove;

// A pipeline step's frames, limit and the track's block count as the chunk
// that starts it gives them.
struct StepRange {
    TrackRecord* track = nullptr;
    std::int32_t startFrame = 0;
    std::int32_t endFrame = 0;
    std::int32_t limitFrame = 0;
    std::uint32_t blockCount = 0;
};
// The step a chunk gave, run by the next chunk (see startGroupSliceAnalysis).
std::optional<StepRange> deferredStep;

// Fill threads and the helpers of each: the fills of two chunks can be
// computed at once (see startGroupSliceAnalysis) and a third thread helps
// with the older one; cores beyond the feed thread and those three share
// the rows of the fills.
struct FillThreads {
    int threads = 0;
    int helpers = 0;
};
FillThreads fillThreads() {
    const int cores = std::max(1, appState().processorCoreCount);
    FillThreads f;
    f.threads = std::min(3, cores - 1);
    if (f.threads > 0) f.helpers = std::clamp((cores - 1 - f.threads) / f.threads, 0, 31);
    return f;
}

std::int32_t roundHalfUp(double x) { return static_cast<std::int32_t>(std::trunc(x + 0.5)); }

// The move that keeps the newest `keep` frames of the window (up to
// endBlock); drop 0 when the window holds no more than those.
WindowMove windowMoveKeeping(TrackRecord& track, std::int32_t keep) {
    const std::int32_t held = pipeline.endBlock - static_cast<std::int32_t>(track.windowFirstBlock);
    if (held <= keep) return {};
    return {&track, held - keep, keep};
}

// Drops the oldest `move.drop` frames of the window and moves the
// `move.keep` frames after them to its front.
void moveSliceWindow(WindowMove move) {
    if (move.drop <= 0) return;
    std::lock_guard lock(sliceMemoryMutex());
    SliceMemoryState& mem = sliceMemoryState();
    TrackRecord& t = *move.track;
    const std::int32_t drop = move.drop;
    const std::int32_t keep = move.keep;
    const auto from = static_cast<std::size_t>(drop);
    const auto n = static_cast<std::size_t>(keep);
    if (from + n <= mem.sliceFrames.size())
        std::move(mem.sliceFrames.begin() + from, mem.sliceFrames.begin() + from + n, mem.sliceFrames.begin());
    if (from + n <= mem.bandSpectrumFrames.size())
        std::move(mem.bandSpectrumFrames.begin() + from, mem.bandSpectrumFrames.begin() + from + n,
                  mem.bandSpectrumFrames.begin());
    t.windowFirstBlock += static_cast<std::uint32_t>(drop);
}

// The new chunk's magnitudes follow the rows before it. The buffer
// is used as a ring (see magnitudeRowsWritten), so that no row moves: each
// fill copies its window of rows out of it when it starts.
void writeMagnitudeRows(const TrackRecord& t, const SliceWindowSizes& z) {
    SliceMemoryState& mem = sliceMemoryState();
    const FTAnalysisState& a = ftAnalysisState();
    const std::size_t bins = a.fineBinCount;
    if (bins == 0 || mem.sliceWorkBuffer.size() < std::size_t(z.rows + z.context) * bins) return;
    const std::size_t ring = mem.sliceWorkBuffer.size() / bins;
    const double* power = a.combinedSpectrum.data();
    const std::size_t available = a.combinedSpectrum.size() / bins;
    // Each row is written from its own power row alone: the rows are shared
    // out over the feed thread's team.
    runOnFeedThreadTeam(z.div, [&](int i, int) {
        const auto row = static_cast<std::size_t>(pipeline.magnitudeRowsWritten + i) % ring;
        double* out = mem.sliceWorkBuffer.data() + row * bins;
        if (static_cast<std::size_t>(i) >= available) {
            std::fill(out, out + bins, 0.0);
            return;
        }
        const double* in = power + std::size_t(i) * bins;
        for (std::size_t b = 0; b < bins; ++b) {
            const double centre = static_cast<double>(t.binBaseFrequency) +
                                  static_cast<double>(t.binStep) * (static_cast<double>(b) + 0.5);
            if (centre < 220.0 && in[b] > 4294967296.0)
                out[b] = b > 0 ? out[b - 1] : 0.0;
            else
                out[b] = std::sqrt(std::max(0.0, in[b]));
        }
    });
    pipeline.magnitudeRowsWritten += z.div;
}

}  // namespace

GroupPipelineState& groupPipelineState() { return pipeline; }

void resetGroupPipelineState() {
    joinGroupSliceWorker();
    endGroupSliceThreads();
    pipeline.analysisStartFrame = 0;
    pipeline.endBlock = 0;
    pipeline.endBlockAtFillStart = 0;
    pipeline.pipelineLimitFrame = 0;
    pipeline.magnitudeRowsWritten = 0;
    pipeline.chunkIndex = 0;
    pipeline.chunksFilled = 0;
    deferredStep.reset();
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

SliceWindowSizes sliceWindowSizes(const TrackRecord& track) {
    const double d = track.blockDuration;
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

bool prepareGroupSliceAnalysis(TrackRecord& t, std::int32_t startFrame) {
    joinGroupSliceWorker();
    if (!allocateSongGroups(false)) return false;
    const TrackDocumentServices& doc = trackDocumentServices();
    if (doc.allocatePercussionEvents && !doc.allocatePercussionEvents(false, trackDocument().currentTrack))
        return false;
    if (!allocateSliceMemory(t)) return false;
    freeSliceWorkBuffer();
    if (!allocateSliceWorkBuffer()) {
        freeSliceMemory();
        return false;
    }
    refreshLiveRecordedTrack(t);
    pipeline.analysisStartFrame = startFrame;
    pipeline.endBlock = startFrame;
    pipeline.endBlockAtFillStart = startFrame;
    pipeline.pipelineLimitFrame = startFrame;
    pipeline.magnitudeRowsWritten = 0;
    pipeline.chunkIndex = 0;
    pipeline.chunksFilled = 0;
    deferredStep.reset();
    pipeline.finalChunk = false;
    pipeline.peakMagnitude = 0.0;
    pipeline.liveStepNote = -1;
    pipeline.liveInputTrack = inputFeedState().captureActive || sliceMemoryState().liveRecordedTrack;
    t.windowFirstBlock = static_cast<std::uint32_t>(startFrame);
    t.windowEndBlock = static_cast<std::uint32_t>(startFrame);
    sliceMemoryState().sliceFramesEnd = static_cast<std::uint32_t>(startFrame);
    return true;
}

void freeGroupSliceAnalysis() {
    joinGroupSliceWorker();
    endGroupSliceThreads();
    std::lock_guard lock(sliceMemoryMutex());
    freeSliceMemory();
    freeSliceWorkBuffer();
    pipeline.endBlock = 0;
    pipeline.endBlockAtFillStart = 0;
}

bool groupSliceWorkerBusy() { return pipeline.workerRunning.load(); }

void finishGroupPipelineStep() {
    // The window moves once the step no longer reads it, even when the step
    // failed.
    struct Move {
        ~Move() { moveSliceWindow(std::exchange(pendingWindowMove, WindowMove{})); }
    } move;
    stepThread.finish();
}

namespace {

// Runs the step a chunk left for the next, once the fills its limit covers
// are stored: all but the newest `newer` queued fills. The number stored.
int runDeferredStep(std::size_t newer, double* waited = nullptr) {
    if (!deferredStep) return 0;
    const int stored = fillQueue.storeOldest(newer, waited);
    const StepRange step = *std::exchange(deferredStep, std::nullopt);
    runGroupPipelineStep(*step.track, step.startFrame, step.endFrame, step.limitFrame, step.blockCount);
    return stored;
}

}  // namespace

void finishGroupPipelineSteps() {
    finishGroupPipelineStep();
    // Its limit covers the fills up to two chunks before the newest.
    runDeferredStep(2);
}

void joinGroupSliceWorker() {
    finishGroupPipelineStep();
    fillQueue.storeOldest(0);
}

void endGroupSliceThreads() {
    finishGroupPipelineStep();
    stepThread.stop();
    fillQueue.stop();
    endSliceFillHelpers();
    stopFeedThreadTeam();
}

void startGroupSliceAnalysis(TrackRecord& track, bool finalChunk) {
    const SliceWindowSizes z = sliceWindowSizes(track);
    SliceMemoryState& mem = sliceMemoryState();
    // Nothing to fill without slice memory.
    if (mem.sliceFrames.empty() || mem.sliceWorkBuffer.empty()) {
        finishGroupPipelineStep();
        return;
    }
    // The chunk's magnitude rows go into the ring while the previous
    // chunk's step may still run: the step reads the slice window, not the
    // rows. Every queued fill has its rows before the ring takes new ones.
    fillQueue.copyRows();
    writeMagnitudeRows(track, z);
    // The previous chunk's step is done and the window has moved on before
    // anything is stored into it.
    finishGroupPipelineStep();
    // A restarted analysis fills from the first chunk.
    if (mem.sliceAnalysisRestart) {
        mem.sliceAnalysisRestart = false;
        pipeline.chunkIndex = 0;
        pipeline.chunksFilled = 0;
        deferredStep.reset();
    } else {
        pipeline.chunkIndex += 1;
    }
    // The step of the chunk about one second behind; its limit comes from
    // the frames filled before the previous chunk's fill was planned. The
    // fills up to the chunk before that are stored first; the previous
    // chunk's may still be computed while the step runs. With fill threads
    // the step runs on the step thread beside what follows here and the
    // next chunk's analysis; the final chunk's step runs here, before the
    // fills that follow it are stored.
    //
    // When a file is analysed with fill threads, each step runs one chunk
    // later than that, with the frames, limit and block count it was given
    // then: the fills of two chunks may then still be computed while the
    // step runs (it reads none of their frames), so that the feed thread
    // seldom waits for a fill. The steps and so the notes are the same; the
    // notes only reach the track view a chunk later, which a live input
    // does not take.
    const FillThreads threads = fillThreads();
    // (The window then keeps a chunk more, which it must have room for.)
    const bool deferSteps = threads.threads > 0 && !pipeline.liveInputTrack &&
                            static_cast<std::int64_t>(mem.sliceFrames.size()) >=
                                std::int64_t{2 * z.pipelineDelayChunks + 3} * z.div;
    double waited = 0.0;
    int stored = fillQueue.storeOldest(deferSteps ? 2 : 1, &waited);
    std::optional<StepRange> step;
    if (pipeline.chunkIndex >= z.pipelineDelayChunks + 2) {
        const std::int32_t start =
            (pipeline.chunkIndex - z.pipelineDelayChunks - 2) * z.div + pipeline.analysisStartFrame;
        step = StepRange{&track, start, start + z.div, pipeline.endBlockAtFillStart - z.lead, track.blockCount};
    }
    if (deferSteps) std::swap(step, deferredStep);
    bool stepRunning = false;
    if (step) {
        stepRunning = threads.threads > 0 && !finalChunk &&
                      stepThread.start(*step->track, step->startFrame, step->endFrame, step->limitFrame,
                                       step->blockCount);
        if (!stepRunning)
            runGroupPipelineStep(*step->track, step->startFrame, step->endFrame, step->limitFrame, step->blockCount);
    }
    // The final chunk's own step follows (its fill is not queued yet).
    if (finalChunk) stored += runDeferredStep(1, &waited);
    // The wait for the stored fills; the final chunk's fill follows
    // every earlier one.
    if (stored > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Time Gap %f secs\n", waited);
        outputDebugString(std::string_view(text));
    }
    if (finalChunk) fillQueue.storeOldest(0);
    // Frames whose fills are still computed move with the window: they
    // are stored where their frame is then. While the step reads the
    // window, the move waits for it; the fill is planned from where the
    // window will then start.
    const std::int32_t keep = (2 * z.pipelineDelayChunks + (deferSteps ? 2 : 1)) * z.div;
    const WindowMove move = windowMoveKeeping(track, keep);
    if (stepRunning)
        pendingWindowMove = move;
    else
        moveSliceWindow(move);
    const std::int64_t windowFirst = std::int64_t{track.windowFirstBlock} + (stepRunning ? move.drop : 0);
    // The chunk is counted as filled.
    pipeline.chunksFilled += 1;
    // (Written only when it changes: a running step reads it, and runs only
    // while it is false.)
    if (pipeline.finalChunk != finalChunk) pipeline.finalChunk = finalChunk;
    // The final chunk is filled here: what follows it on the feed thread
    // (the block count trimmed to the audio, the last live step) must not
    // run beside its pipeline flush.
    pipeline.endBlockAtFillStart = pipeline.endBlock;
    if (threads.threads > 0) {
        std::unique_ptr<ChunkFill> fill = fillQueue.spare();
        const bool planned = fill->plan(track, windowFirst);
        if (planned && !fillQueue.queue(fill, threads.threads, threads.helpers)) {
            // No thread could be started: the chunk is filled here, once
            // the step no longer reads the window.
            finishGroupPipelineStep();
            WorkTeam alone;
            fill->copyRows();
            fill->compute(alone, 0);
            fill->store();
        }
        if (fill) fillQueue.giveBack(std::move(fill));
        if (!finalChunk || !planned) return;
        // The final chunk's fill is computed by the fill threads, whose
        // memory is warm, with this thread's help; its slices are stored
        // before the last step runs.
        fillQueue.storeOldest(0);
        std::lock_guard lock(sliceMemoryMutex());
        finishFinalChunkSlices(track);
        return;
    }
    std::lock_guard lock(sliceMemoryMutex());
    fillHarmonicGroupSlicesMemory(track);
}

int runGroupPipelineStep(TrackRecord& track, std::int32_t startFrame, std::int32_t endFrame, std::int32_t limitFrame,
                         std::uint32_t blockCount) {
    SliceMemoryState& mem = sliceMemoryState();
    if (mem.sliceFrames.empty()) return 1;
    pipeline.stepBlockCount = blockCount;
    struct Done {
        ~Done() { pipeline.stepBlockCount.reset(); }
    } done;
    // The frames up to the limit are the ones to work on.
    pipeline.pipelineLimitFrame = limitFrame;
    mem.sliceFramesEnd = static_cast<std::uint32_t>(std::max(0, limitFrame));
    // The slices are copied for the steps that follow.
    snapshotGroupSlices();
    // The slice chains are pruned over the range and instruments assigned.
    pruneSliceChains(track, static_cast<std::uint32_t>(std::max(0, startFrame)),
                     static_cast<std::uint32_t>(std::max(0, endFrame)));
    const GroupPipelineHooks& hooks = groupPipelineHooks();
    if (hooks.assignInstrumentsInRange) {
        hooks.assignInstrumentsInRange(track, startFrame, endFrame);
    } else {
        const auto first = static_cast<std::int32_t>(track.windowFirstBlock);
        removeShortChains(track, std::max(0, startFrame - first), std::max(0, endFrame - first));
    }
    if (hooks.extractPercussionEvents) hooks.extractPercussionEvents(track, startFrame, endFrame);
    // The groups of the range become notes.
    {
        std::lock_guard lock(groupPipelineMutex());
        convertGroupsToNotes(track, startFrame, endFrame);
        if (pipeline.liveInputTrack && hooks.matchPercussionToNotes)
            hooks.matchPercussionToNotes(track, startFrame, endFrame);
    }
    // The chains of the range are marked as processed.
    markProcessedChains(track, static_cast<std::uint32_t>(std::max(0, startFrame)),
                        static_cast<std::uint32_t>(std::max(0, endFrame)));
    return 1;
}

}  // namespace cx
