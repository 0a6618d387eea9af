// The process-wide state of the monophonic engine's note segmentation: the
// loudness and spectral-balance functions over the high-resolution frames,
// the syllable onsets found in them, the mains-hum table, the note-frequency
// table and the work buffers of the pitch-track passes. One set serves the
// current track. The segmentation runs on the wave-feed thread while the
// input file is locked, or on the user-interface thread when no input runs,
// so nothing here takes a lock.
//
// Also the block marks the segmentation leaves in PeakFrame::flags, and the
// small helpers its passes share.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/analysis/ft_block_window.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "trackdoc/peak_frame.h"

namespace cx {

// Block marks (PeakFrame::flags) besides kBlockOnset (0x08: a new syllable
// starts at the block).
constexpr std::uint8_t kBlockGlideFlattened = 0x01;
constexpr std::uint8_t kBlockLongGlide = 0x02;
constexpr std::uint8_t kBlockVibratoFlattened = 0x04;
constexpr std::uint8_t kBlockSibilantAppended = 0x10;

// L (loudness, 0..1 after normalisation) and S (spectral balance), one
// element per high-resolution frame; grown to the frame count, never shrunk.
struct OnsetFunctions {
    std::vector<double> loudness;
    std::vector<double> balance;
};

// A syllable onset: a dip in loudness between two peaks. Times in seconds
// of the track.
struct OnsetEvent {
    float leftPeakTime = 0.0f;
    float rightPeakTime = 0.0f;
    float troughTime = 0.0f;
    std::uint8_t kind = 0;  // 1: a dip in loudness
};
constexpr std::uint8_t kLoudnessDipOnset = 1;

// One candidate mains-hum frequency and what the last detection found.
struct HumFrequencyEntry {
    std::uint16_t frequency = 0;  // Hz
    std::uint8_t active = 0;
    std::uint8_t continuous = 0;
    std::uint8_t majority = 0;
};
using HumFrequencyTable = std::array<HumFrequencyEntry, 9>;

// A frequency window [low, high] in Hz.
struct FrequencyWindow {
    float low = 0.0f;
    float high = 0.0f;
};

// One half-cycle of a vibrato: blocks from..to (to is the turning point
// that ends it) and the value they take.
struct VibratoHalfCycle {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    float value = 0.0f;
};
constexpr std::size_t kMaxVibratoHalfCycles = 1024;

struct NoteSegmentationState {
    OnsetFunctions onsetFunctions;

    // The onsets of the last detection in time order; at most onsetCapacity
    // of them (further ones are dropped). The spectral list is kept beside
    // it and stays empty.
    std::vector<OnsetEvent> onsets;
    std::vector<OnsetEvent> spectralOnsets;
    std::uint32_t onsetCapacity = 0;

    // From this block on the onset marks of the source frames are decided
    // afresh by every call; the marks before it stay.
    std::uint32_t tailStart = 0;

    HumFrequencyTable hum{{{50}, {100}, {150}, {200}, {250}, {60}, {120}, {180}, {240}}};

    // ln of the frequency of MIDI notes 0..127.
    std::array<double, 128> noteLogFrequencies{};
    bool noteTableNeedsFill = true;

    // Work buffers of the passes, grown on demand.
    std::vector<FrequencyWindow> windows;
    std::vector<float> keptPitchTrack;
    std::vector<VibratoHalfCycle> halfCycles;  // capacity kMaxVibratoHalfCycles
};

NoteSegmentationState& noteSegmentationState();
// Frees the buffers and returns everything to its initial values (a new
// track document, and tests).
void resetNoteSegmentationState();

// The semitone divisor D: f +- f/D spans about a semitone.
constexpr float kSemitoneDivisor = kSemitoneWidthDivisor;

// The working peak frame of a block the window holds; the source peak frame
// and the detected-pitch record of a block the track's window holds; null
// for a block not held.
inline PeakFrame* workingFrame(std::uint32_t block) { return windowBlock(block); }
inline PeakFrame* sourceFrame(const TrackRecord& t, std::uint32_t block) {
    if (!t.windowOrig || block < t.windowFirstBlock || block >= windowLimitBlock()) return nullptr;
    return &t.windowOrig[block - t.windowFirstBlock];
}
inline DetectedFrame* detectedFrame(const TrackRecord& t, std::uint32_t block) {
    if (!t.windowDetected || block < t.windowFirstBlock || block >= windowLimitBlock()) return nullptr;
    return &t.windowDetected[block - t.windowFirstBlock];
}

// Whether the block has at least one peak (a block the window does not hold
// has none).
inline bool blockHasPeak(std::uint32_t block) {
    const PeakFrame* frame = windowBlock(block);
    return frame && frame->nEntries > 0;
}
// The frequency of peak 0 of a block, 0 when it has none.
inline float blockPitchFrequency(std::uint32_t block) {
    const PeakFrame* frame = windowBlock(block);
    return frame && frame->nEntries > 0 ? frame->entries[0].frequency : 0.0f;
}
inline std::uint8_t blockPitchLevel(std::uint32_t block) {
    const PeakFrame* frame = windowBlock(block);
    return frame && frame->nEntries > 0 ? frame->entries[0].amplitude : 0;
}
inline bool blockHasMark(std::uint32_t block, std::uint8_t mark) {
    const PeakFrame* frame = windowBlock(block);
    return frame && (frame->flags & mark) != 0;
}

// Blocks in x seconds: secondsToBlockIndex.
inline std::uint32_t blocksIn(double seconds) { return secondsToBlockIndex(seconds); }

}  // namespace cx
