// The records of the harmonic-group engine's slice memory: one GroupSlice is
// one harmonic series found in one frame (a block of the current track); up
// to 16 of them make a frame's SliceFrame. Slices of consecutive frames are
// linked into chains, one chain per sound source, and the chains become the
// harmonic groups.
#pragma once

#include <cstdint>

namespace cx {

struct HarmonicGroup;

constexpr int kMaxFrameSlices = 16;
constexpr int kMaxSlicePeaks = 32;
constexpr int kBandSpectrumBands = 256;

// Bits of GroupSlice::sliceFlags.
constexpr std::uint16_t kSliceWalkMark = 0x0001;      // taken by a chain walk (first pass)
constexpr std::uint16_t kSliceDeleteMark = 0x0002;    // to be deleted from its frame
constexpr std::uint16_t kSliceScanMark = 0x0008;      // taken by a chain walk (second pass, finder)
constexpr std::uint16_t kSliceChainFirst = 0x0020;    // first slice of its chain
constexpr std::uint16_t kSliceChainLast = 0x0040;     // last slice of its chain
constexpr std::uint16_t kSliceProcessed = 0x0200;     // its chain was turned into notes
constexpr std::uint16_t kSliceCutEnd = 0x0400;        // last slice of a cut chain; ends every walk
constexpr std::uint16_t kSliceTrendExempt = 0x0800;   // not held to the trend check of joining
constexpr std::uint16_t kSliceShadowed = 0x4000;      // its candidate lies inside a stronger one
constexpr std::uint16_t kSliceClassBit = 0x8000;      // links only to slices with the same bit

// One harmonic of a slice. Its frequency is the offset when the number is 0,
// else n f0 ((n^2 - 1) B + 1) + offset.
struct SlicePeak {
    float offset;
    float amplitude;
    std::int16_t lowBin;  // the band of fine bins the harmonic covers
    std::int16_t highBin;
    std::int16_t linkLowBin;  // a second copy of the band, read by the chain passes
    std::int16_t linkHighBin;
    std::uint8_t number;  // harmonic number, 0 = unnumbered
};

// One instrument match of a slice: a training-database sample id and its
// score, 0 best; an empty slot is {0, 255}.
struct SliceInstrumentCandidate {
    std::int32_t trainingGroupId;
    std::uint8_t score;
};

struct GroupSlice {
    float f0;  // Hz
    std::uint16_t sliceFlags;
    std::int32_t sampleId;  // training-database sample assigned to the slice
    // The four best instrument matches of the slice's chain, best first,
    // and the chain's voice number (1 .. 127; 0 none).
    SliceInstrumentCandidate instrumentCandidates[4];
    std::uint8_t voice;
    std::uint8_t peakCount;
    SlicePeak peaks[kMaxSlicePeaks];
    float inharmonicity;  // B
    std::int32_t chainId;  // -1: no chain
    std::int8_t chainSlope;  // degrees
    std::int32_t chainStart;  // absolute block of the chain's first frame
    std::uint16_t chainLength;
    // The link and flags as the last snapshot left them.
    std::int32_t savedChainId;
    std::int32_t savedChainStart;
    std::uint16_t savedChainLength;
    std::uint16_t savedFlags;
    float amplitudeSum;
    const HarmonicGroup* group;  // the group a slice was filled from, if any
    // The fundamental the series fit gives from the harmonics' centres, 0
    // when it gives none. f0 stays the candidate's bin, which the chain
    // linking compares from frame to frame; the group made of the slices
    // takes this one, so that a note's pitch and its harmonics' frequencies
    // lie where the tone's harmonics do (below about 100 Hz a bin is wider
    // than a third of a semitone).
    float fittedF0;
};

// One frame of the slice memory.
struct SliceFrame {
    GroupSlice slices[kMaxFrameSlices];
    std::uint8_t count;
    // The frame's power from 600 Hz to 8 kHz that lies away from every
    // slice's harmonics: the noise of an attack (a tongued, bowed or struck
    // start) that the tones themselves do not explain.
    float unexplainedPower;
};

// The band spectrum kept beside each frame: 256 half-semitone bands.
struct BandSpectrumFrame {
    float bands[kBandSpectrumBands];
};

}  // namespace cx
