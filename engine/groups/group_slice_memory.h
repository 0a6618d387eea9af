// The slice memory of the harmonic-group engine: a rolling window of
// SliceFrame records (and a band spectrum per frame) over the blocks of the
// current track, the band in which slices are searched, the spectrum floor
// estimate and the small slice-list operations of the chain passes.
//
// Frame f of the memory stands for block windowFirstBlock + f of the current
// track: in this engine the track's windowFirstBlock and windowEndBlock are
// the absolute frames held. sliceFramesEnd is the absolute block one past the
// last filled frame; operations that take an end frame of 0 use
// sliceFramesEnd - windowFirstBlock.
//
// Threads: the wave-feed thread and the group-slice worker share the memory.
// Whoever changes it holds sliceMemoryMutex(); allocateSliceMemory and
// freeSliceMemory take it themselves (it is recursive), every other operation
// here and in the chain passes expects the caller to hold it.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "engine/groups/group_slice.h"
#include "platform/large_blocks.h"

namespace cx {

struct TrackRecord;

struct SliceMemoryState {
    std::vector<SliceFrame> sliceFrames;  // sliceMemoryFrames frames
    std::vector<BandSpectrumFrame> bandSpectrumFrames;  // one per slice frame
    std::uint32_t sliceMemoryFrames = 0;
    std::uint32_t sliceFramesEnd = 0;  // absolute block one past the last filled frame
    // Set by allocateSliceMemory: the next chunk of the slice analysis starts
    // a fresh frame count.
    bool sliceAnalysisRestart = false;
    // The pipeline's work buffer: rows of fineBinCount doubles.
    LargeBlockVector<double> sliceWorkBuffer;
    // The current track is analysed as a live take, one note at a time; see
    // refreshLiveRecordedTrack.
    bool liveRecordedTrack = false;
};

SliceMemoryState& sliceMemoryState();
// Frees everything and returns to the initial values (tests).
void resetSliceMemoryState();
std::recursive_mutex& sliceMemoryMutex();

// Whether the track's audio is analysed as a live take is, one note at a
// time: it was recorded live (bit 4 of its TrackFlags), or its instrument
// plays one note at a time, so that a file of a solo line gives the notes the
// same audio recorded live gives. Music that may hold chords is analysed as
// a file.
bool analysedAsLiveTake(const TrackRecord& track);
// Sets liveRecordedTrack from analysedAsLiveTake; called whenever the
// current track changes (with the new one), records live or is analysed.
void refreshLiveRecordedTrack(const TrackRecord& track);

// v scaled to the level scale of the current track's blocks (v per 1/172 s).
float scaleLevelToBlock(float v);
// The frames (blocks of the current track) in t seconds: trunc(t / blockDuration + 0.5).
std::int32_t secondsToFrames(double seconds);

// Frees any old memory, then allocates round(3 s / blockDuration) frames of
// the track, rounded up to a multiple of levelSpan, of slices and band
// spectra; zeroes the track's block window and sets sliceAnalysisRestart.
// False (with no memory kept) when an allocation fails.
bool allocateSliceMemory(TrackRecord& track);
// Frees both memories and zeroes the current track's block window.
void freeSliceMemory();

// The band in which slices are searched (fine bins of the track).
struct SliceBandLimits {
    std::int32_t lowBin = 0;   // bin of the low frequency limit
    std::int32_t highBin = 0;  // bin of the high frequency limit
    float base = 0.0f;         // binBaseFrequency
    std::int32_t subdivisions = 8;
    float bandLow = 0.0f;      // max(20.6, low limit / 2) Hz
    float split = 3226.0f;     // Hz
    std::int32_t topBin = 0;   // the band's last bin: at most that of 6452 Hz
    float subStep = 0.0f;      // binStep / 8
    float step = 0.0f;         // binStep
    std::int32_t splitSub = 0; // eighth-steps below the split
};
SliceBandLimits getSliceBandLimits(const TrackRecord& track);

// The frame counts of the pipeline's windows.
struct PipelineFrameConstants {
    std::int32_t unit = 1;
    std::int32_t zero1 = 0;
    std::int32_t zero2 = 0;
    std::int32_t lead = 1;      // max(1, round(0.15 s))
    std::int32_t tail = 1;      // max(1, round(0.04 s))
    std::int32_t context = 2;   // lead + tail
    std::int32_t twoContexts = 4;
    std::int32_t rows = 4;      // 2 context + levelSpan
};
PipelineFrameConstants getPipelineFrameConstants();

// Allocates (once) (rows + context) x fineBinCount doubles and zeroes them.
// False when the memory cannot be had.
bool allocateSliceWorkBuffer();
void freeSliceWorkBuffer();

// Moves the later slices of the frame down by one and lowers the count; an
// index at or beyond the count changes nothing.
void removeSliceFromFrame(SliceFrame& frame, int index);
// Clears `bits` on every slice of the frames from .. to - 1 (to 0: the
// filled frames).
void clearSliceFlags(std::uint16_t bits, std::int32_t from, std::int32_t to);
// The number of filled frames (sliceFramesEnd - windowFirstBlock), at most
// the memory's frames.
std::int32_t filledSliceFrames();
// The longest run of consecutive non-null references.
std::int32_t longestPresentRun(std::span<GroupSlice* const> chain);
// Copies chainId, chainStart, chainLength and sliceFlags of every filled
// frame's slices into their saved copies.
void snapshotGroupSlices();

// The level of the spectrum's noise floor over rows r0 .. r1 - 1 and bins
// b0 .. b1 - 1 of a spectrum of rows of rowLength values.
double estimateSpectrumFloor(std::span<const double> spectrum, std::uint32_t rowLength, std::int32_t r0,
                             std::int32_t r1, std::int32_t b0, std::int32_t b1);

// Resets the peak assignment of bins from .. to - 1: no fundamental (-1),
// weight 0, harmonic 0.
void clearPeakSlots(std::span<float> peakWeight, std::span<std::uint8_t> peakHarmonic,
                    std::span<std::int32_t> peakFundamental, std::int32_t from, std::int32_t to);

}  // namespace cx
