/*
 * Holds the engine's single slice state and supplies the frame counts, band limits and level scale
 * that the slice search works with. Times become frames through the current track's blockDuration,
 * except in allocateSliceMemory, which uses the track it is given. The passes over filled frames
 * take their range from filledSliceFrames, so they rely on sliceFramesEnd and the track's
 * windowFirstBlock agreeing. The work buffer has a life of its own: freeSliceMemory leaves it as
 * it is.
 */
#include "engine/groups/group_slice_memory.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/recognition_settings.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

SliceMemoryState memoryState;

// trunc(x + 0.5): the frame counts of the engine round this way.
std::int32_t roundFrames(double x) { return static_cast<std::int32_t>(std::trunc(x + 0.5)); }

double blockDuration() { return currentTrackRecord().blockDuration; }

void zeroBlockWindow(TrackRecord& t) {
    t.windowFirstBlock = 0;
    t.windowEndBlock = 0;
}

}  // namespace

SliceMemoryState& sliceMemoryState() { return memoryState; }

// Recursive because allocateSliceMemory calls freeSliceMemory while it already holds the lock. As
// a local static it is built on first use, whichever thread comes first.
std::recursive_mutex& sliceMemoryMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Also drops the work buffer and the live flag, but unlike freeSliceMemory leaves the track's
// block window alone.
void resetSliceMemoryState() {
    std::lock_guard lock(sliceMemoryMutex());
    memoryState = SliceMemoryState{};
}

bool analysedAsLiveTake(const TrackRecord& track) {
    if ((track.flags & kTrackRecordedLive) != 0) return true;
    const char16_t* name = track.instrumentName;
    // The search stops at the field's length, so a name that fills it without a terminator is read
    // no further.
    return playsOneNoteAtATime(std::u16string_view(name, std::find(name, name + kInstrumentNameLength, u'\0') - name));
}

// Stores a result, not a link: later changes to the track's flags or instrument show only after
// another call.
void refreshLiveRecordedTrack(const TrackRecord& track) { memoryState.liveRecordedTrack = analysedAsLiveTake(track); }

float scaleLevelToBlock(float v) {
    const double perBlock = blockDuration() / static_cast<double>(0.0058139535f) * static_cast<double>(v);
    const auto inner = static_cast<float>(perBlock);
    return static_cast<float>(static_cast<double>(inner) * 262144.0 * 0.0078125);
}

std::int32_t secondsToFrames(double seconds) {
    const double bd = blockDuration();
    return bd > 0.0 ? roundFrames(seconds / bd) : 0;
}

bool allocateSliceMemory(TrackRecord& track) {
    std::lock_guard lock(sliceMemoryMutex());
    // The old frames go first, so their contents are lost even when the allocation below fails.
    freeSliceMemory();
    SliceMemoryState& s = memoryState;
    const double bd = track.blockDuration;
    // At least 1, since the rounding below divides by it.
    const std::int32_t span = std::max(1, ftAnalysisState().levelSpan);
    std::uint32_t frames = bd > 0.0 ? static_cast<std::uint32_t>(std::max(0, roundFrames(3.0 / bd))) : 0;
    // With blocks of 1/172 s, 3 s are 516 frames; a levelSpan of 8 makes that (516 + 7) / 8 * 8 =
    // 520.
    frames = (frames + static_cast<std::uint32_t>(span) - 1) / static_cast<std::uint32_t>(span) *
             static_cast<std::uint32_t>(span);
    try {
        s.sliceFrames.assign(frames, SliceFrame{});
        s.bandSpectrumFrames.assign(frames, BandSpectrumFrame{});
    } catch (const std::bad_alloc&) {
        // Either assign may have thrown, so both lists are emptied and stay equal in length.
        s.sliceFrames = {};
        s.bandSpectrumFrames = {};
        s.sliceMemoryFrames = 0;
        zeroBlockWindow(track);
        return false;
    }
    s.sliceMemoryFrames = frames;
    zeroBlockWindow(track);
    s.sliceAnalysisRestart = true;
    return true;
}

void freeSliceMemory() {
    std::lock_guard lock(sliceMemoryMutex());
    memoryState.sliceFrames = {};
    memoryState.bandSpectrumFrames = {};
    memoryState.sliceMemoryFrames = 0;
    zeroBlockWindow(currentTrackRecord());
}

SliceBandLimits getSliceBandLimits(const TrackRecord& t) {
    const RecognitionSettings& r = recognitionSettings();
    SliceBandLimits l;
    l.lowBin = frequencyToFineBin(r.lowFrequencyLimit, true);
    l.highBin = frequencyToFineBin(r.highFrequencyLimit, true);
    l.base = t.binBaseFrequency;
    l.subdivisions = 8;
    l.bandLow = std::max(20.6f, r.lowFrequencyLimit / 2.0f);
    l.split = 3226.0f;
    if (t.binStep > 0.0f) {
        const float top = std::min(r.highFrequencyLimit, 6452.0f);
        // Counted in whole bins from the base: with base 20 Hz, step 2 Hz and a high limit of 5000
        // Hz this is 2490, unless highBin is lower. Without a bin step topBin stays 0.
        l.topBin = std::min(l.highBin, static_cast<std::int32_t>(std::trunc((top - t.binBaseFrequency) / t.binStep)));
    }
    l.subStep = t.binStep / 8.0f;
    l.step = t.binStep;
    // Counted from 0 Hz, not from the base frequency: a bin step of 2 Hz gives eighth-steps of
    // 0.25 Hz and 12904 of them.
    l.splitSub = l.subStep > 0.0f ? static_cast<std::int32_t>(std::trunc(3226.0f / l.subStep)) : 0;
    return l;
}

// Blocks of 1/172 s give lead 26, tail 7, context 33 and rows 66 + levelSpan. Without a block
// duration lead and tail keep their default of 1.
PipelineFrameConstants getPipelineFrameConstants() {
    const double bd = blockDuration();
    PipelineFrameConstants c;
    if (bd > 0.0) {
        c.lead = std::max(1, roundFrames(0.15 / bd));
        c.tail = std::max(1, roundFrames(0.04 / bd));
    }
    c.context = c.lead + c.tail;
    c.twoContexts = 2 * c.context;
    c.rows = 2 * c.context + ftAnalysisState().levelSpan;
    return c;
}

bool allocateSliceWorkBuffer() {
    LargeBlockVector<double>& buffer = memoryState.sliceWorkBuffer;
    // An existing buffer is neither resized nor zeroed again. When the block duration, levelSpan
    // or fineBinCount changes, freeSliceWorkBuffer must come first.
    if (!buffer.empty()) return true;
    const PipelineFrameConstants c = getPipelineFrameConstants();
    const std::size_t rows = static_cast<std::size_t>(std::max(0, c.rows + c.context));
    try {
        buffer.assign(rows * ftAnalysisState().fineBinCount, 0.0);
    } catch (const std::bad_alloc&) {
        buffer = {};
        return false;
    }
    return true;
}

void freeSliceWorkBuffer() { memoryState.sliceWorkBuffer = {}; }

// With 4 slices and index 1, slices 2 and 3 move to 1 and 2 and the count becomes 3. A pointer
// held to a later slice of the frame then sees a different slice.
void removeSliceFromFrame(SliceFrame& frame, int index) {
    const int count = std::min<int>(frame.count, kMaxFrameSlices);
    if (index < 0 || index >= count) return;
    std::copy(frame.slices + index + 1, frame.slices + count, frame.slices + index);
    frame.count = static_cast<std::uint8_t>(count - 1);
}

std::int32_t filledSliceFrames() {
    // Subtracted in 64 bits, so a window that starts past the filled end gives a negative number,
    // which the clamp turns into 0.
    const std::int64_t filled =
        std::int64_t{memoryState.sliceFramesEnd} - std::int64_t{currentTrackRecord().windowFirstBlock};
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(filled, 0, memoryState.sliceFrames.size()));
}

void clearSliceFlags(std::uint16_t bits, std::int32_t from, std::int32_t to) {
    // Because 0 stands for the filled frames, it can't be used to ask for an empty range.
    if (to == 0) to = filledSliceFrames();
    to = std::min<std::int32_t>(to, static_cast<std::int32_t>(memoryState.sliceFrames.size()));
    const auto keep = static_cast<std::uint16_t>(~bits);
    for (std::int32_t f = std::max(0, from); f < to; ++f) {
        SliceFrame& frame = memoryState.sliceFrames[f];
        for (int i = 0; i < frame.count && i < kMaxFrameSlices; ++i) frame.slices[i].sliceFlags &= keep;
    }
}

// A null ends the run: two slices, a null and three slices give 3.
std::int32_t longestPresentRun(std::span<GroupSlice* const> chain) {
    std::int32_t longest = 0;
    std::int32_t run = 0;
    for (const GroupSlice* s : chain) {
        run = s ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Each call overwrites the previous snapshot, so only one earlier state can be kept.
void snapshotGroupSlices() {
    const std::int32_t end = filledSliceFrames();
    for (std::int32_t f = 0; f < end; ++f) {
        SliceFrame& frame = memoryState.sliceFrames[f];
        for (int i = 0; i < frame.count && i < kMaxFrameSlices; ++i) {
            GroupSlice& s = frame.slices[i];
            s.savedChainId = s.chainId;
            s.savedChainStart = s.chainStart;
            s.savedChainLength = s.chainLength;
            s.savedFlags = s.sliceFlags;
        }
    }
}

// Raises a trial level step by step until few enough sampled bins reach it, then returns the last
// level that too many still reached. If the starting level already passes, that level is the
// result.
double estimateSpectrumFloor(std::span<const double> spectrum, std::uint32_t rowLength, std::int32_t r0,
                             std::int32_t r1, std::int32_t b0, std::int32_t b1) {
    double level = scaleLevelToBlock(0.001f);
    // Keep to the rows and bins the spectrum holds.
    b0 = std::max(0, b0);
    b1 = std::min<std::int32_t>(b1, static_cast<std::int32_t>(rowLength));
    r0 = std::max(0, r0);
    if (rowLength > 0)
        r1 = std::min<std::int32_t>(r1, static_cast<std::int32_t>(spectrum.size() / rowLength));
    // Also catches a row length of 0, for which b1 has become 0 or less.
    if (b1 <= b0 || r1 <= r0) return level;

    const bool capturing = inputFeedState().captureActive;
    // The smaller shares during capture let fewer samples reach the level, so the floor comes out
    // the same or higher.
    const double rowShare = capturing ? 0.2 : 0.5;
    const double totalShare = capturing ? 0.15 : 0.4;
    // Only every fourth bin is sampled. For 400 bins and 10 rows that is 100 per row and 1000 in
    // all, with limits of 50 and 400, or 20 and 150 while capturing.
    const std::int64_t perRow = (b1 - b0) / 4;
    const auto rowLimit = static_cast<std::int64_t>(std::trunc(static_cast<double>(perRow) * rowShare));
    const std::int64_t samples = std::int64_t{r1 - r0} * (b1 - b0) / 4;
    const auto totalLimit = static_cast<std::int64_t>(std::trunc(static_cast<double>(samples) * totalShare));

    // One crowded row is enough to fail the level, even when the total would pass.
    const auto tooMany = [&](double t) {
        std::int64_t total = 0;
        for (std::int32_t r = r0; r < r1; ++r) {
            const double* row = spectrum.data() + std::size_t(r) * rowLength;
            std::int64_t inRow = 0;
            for (std::int32_t b = b0; b < b1; b += 4)
                if (row[b] >= t) ++inRow;
            if (inRow > rowLimit) return true;
            total += inRow;
        }
        return total > totalLimit;
    };

    double lastFailing = level;
    for (;;) {
        if (!tooMany(level)) return lastFailing;
        if (level > 10000.0) return level;
        lastFailing = level;
        // Steps are 2 up to a level of 100 and 2 percent above it; the growth guarantees that the
        // limit of 10000 ends the loop.
        level += std::max(2.0, level / 50.0);
    }
}

void clearPeakSlots(std::span<float> peakWeight, std::span<std::uint8_t> peakHarmonic,
                    std::span<std::int32_t> peakFundamental, std::int32_t from, std::int32_t to) {
    // The three arrays run in parallel by bin, so the shortest one bounds the range.
    to = std::min({to, static_cast<std::int32_t>(peakWeight.size()), static_cast<std::int32_t>(peakHarmonic.size()),
                   static_cast<std::int32_t>(peakFundamental.size())});
    for (std::int32_t b = std::max(0, from); b < to; ++b) {
        peakHarmonic[b] = 0;
        peakWeight[b] = 0.0f;
        peakFundamental[b] = -1;
    }
}

}  // namespace cx
