// Scores of slices and the chain walks over the slice memory: the loudness
// score of a slice (with mains-hum damping), chains that follow one chainId
// or one frequency trend from frame to frame, the split of a chain at a
// frame, the filling of a slice from a group, and the test that rejects a
// chain masked by stronger neighbours.
//
// A chain is an array of slice references, one per frame from its first
// frame on; a missing frame is a null reference. The chain arrays' sizes are
// the walks' capacities. Frames are slice-memory frames. Everything here runs
// with sliceMemoryMutex() held.
#pragma once

#include <cstdint>
#include <span>

#include "engine/groups/group_slice.h"

namespace cx {

struct TrackRecord;

struct HarmonicGroup;

// The amplitudes of peaks s .. peakCount - 1 (with harmonicsOnly only every
// (s + 1)-th of them), each counted at most as much as the peak before it;
// from the fourth peak on at most as much as the weakest before it. The
// first peak counts whole.
float sliceEnvelopeSum(const GroupSlice& slice, int s, bool harmonicsOnly);
// The loudness-weighted envelope sum of a slice that lies `age` frames after
// its chain's start, with mains-hum bands and low fundamentals damped.
double sliceScore(const GroupSlice& slice, std::int32_t age);

// The next chain of one chainId from `frame` on: marks its slices (bit 0, or
// bit 3 in the second pass) so each is handed out once. Gaps of up to
// 0.025 s are bridged with allowGaps. endFrame 0: the filled frames.
// pitchGroup >= 0 starts chains only at slices whose nearest pitch / 6
// equals it. Returns the chain's first frame (also stored in `frame`), or -1.
std::int32_t collectNextChain(std::span<GroupSlice*> chain, std::int32_t& length, std::int32_t& frame,
                              bool allowGaps, std::int32_t endFrame, bool secondPass, std::int32_t pitchGroup);

// The next chain of at least minLength frames whose fundamental follows the
// trend f0 x trendFactor x blockDuration per frame, starting at an unmarked
// slice from `frame` on and ending before endOfScan. Frames before
// endOfValidIds only continue a chain with its own chainId. Its slices get
// bit 0. Returns its first frame (also stored in `frame`), or -1.
std::int32_t findSliceChain(const TrackRecord& track, std::span<GroupSlice*> chain, std::int32_t& length,
                            std::int32_t& frame, std::int32_t minLength, double trendFactor, std::int32_t endOfScan,
                            std::int32_t endOfValidIds);

// Cuts the chain of slice i of frame `start` after frame `last`: the part up
// to the last slice of the chain at or before `last` ends there (bits 6 and
// 10), the part from its next slice after `last` starts there (bit 5). False
// when there is no slice of the chain on one of the two sides.
bool splitSliceChain(const TrackRecord& track, std::int32_t start, int i, std::int32_t last);

// Fills a slice from a group at an absolute frame: one peak from harmonic i,
// or with i = -1 one peak per harmonic number up to the largest.
GroupSlice& fillSliceFromGroup(GroupSlice& slice, const HarmonicGroup& group, std::int32_t frame, int i);

// Whether the chain of n frames starting at `first` is masked: on a
// live-recorded track a weak low or hum-band chain; otherwise (and on every
// track) when ten times its windowed strength stays below that of its
// competitors around it (grouped by octave neighbourhood with
// pitchGrouping). scratch receives the competing chains.
bool isSpuriousChain(std::span<GroupSlice* const> chain, std::int32_t first, std::int32_t n,
                     std::span<GroupSlice*> scratch, bool pitchGrouping);

}  // namespace cx
