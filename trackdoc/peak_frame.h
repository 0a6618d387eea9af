// The frequency-table data of one analysis block as the engine keeps it in the
// track's block window: the peak list after cleaning, the same list before
// cleaning (both PeakFrame) and the detected frequencies (DetectedFrame).
// The layouts are byte-exact: other code addresses the level byte at 3076
// and the flag byte at 3077 of a PeakFrame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

constexpr std::uint32_t kPeakFrameEntries = 256;     // room; at most 255 are used
constexpr std::uint32_t kMaxPeakEntries = 255;
constexpr std::uint32_t kDetectedFrameEntries = 16;  // room; at most 15 are used
constexpr std::uint32_t kMaxDetectedEntries = 15;

// Bits of PeakEntry::peakFlags.
constexpr std::uint8_t kPeakClaimedByNote = 0x10;
constexpr std::uint8_t kPeakSharedTail = 0x20;

struct PeakEntry {
    float frequency;     // Hz
    float logFrequency;  // the frequency times the logarithmic bin step
    std::uint8_t amplitude;
    std::uint8_t savedAmplitude;
    std::uint8_t thresholdClass;
    std::uint8_t peakFlags;
};

struct PeakFrame {
    PeakEntry entries[kPeakFrameEntries];
    std::int32_t nEntries;
    std::uint8_t level;  // block level byte, not stored in the block files
    std::uint8_t flags;  // block flag byte, not stored in the block files
};

struct DetectedEntry {
    float frequency;
    float value;
    std::uint8_t mark;
};

struct DetectedFrame {
    DetectedEntry entries[kDetectedFrameEntries];
    std::int32_t nEntries;
};

static_assert(sizeof(PeakEntry) == 12);
static_assert(sizeof(PeakFrame) == 3080);
static_assert(offsetof(PeakFrame, nEntries) == 3072);
static_assert(offsetof(PeakFrame, level) == 3076);
static_assert(offsetof(PeakFrame, flags) == 3077);
static_assert(sizeof(DetectedEntry) == 12);
static_assert(sizeof(DetectedFrame) == 196);

}  // namespace cx
