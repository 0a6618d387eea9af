// Additive resynthesis of harmonic groups: every harmonic becomes a sine
// partial that follows the group's frequency and amplitude tracks block by
// block, with the amplitude and phase step interpolated across each block
// and a continuous phase into the next group of a legato chain.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/harmonic_group.h"

namespace cx {

// Flags of the synthesis of a group in a chain.
constexpr int kSynthFadeIn = 1;   // the first group of a chain
constexpr int kSynthFadeOut = 2;  // the last group of a chain

// The phase of each harmonic number 1..32, carried along a chain.
using HarmonicPhases = std::array<double, kMaxGroupHarmonics>;

// Adds harmonic i of the group as a partial to out, which holds the samples
// of the current track's blocks [firstBlock, endBlock) at the track's rate.
// The group's frames are absolute blocks. prev and next are the groups
// before and after it in a chain (null at the chain's ends); their matching
// harmonics (by number) give the amplitudes at the joins. phase is where the
// partial starts and is left where it ends.
void synthesizeHarmonic(std::span<double> out, const HarmonicGroup& group, int harmonic, std::uint32_t firstBlock,
                        std::uint32_t endBlock, double& phase, int flags, const HarmonicGroup* prev,
                        const HarmonicGroup* next, double gain = 1.0);

// Every harmonic of the group (only the selected ones with selectedOnly),
// each starting from and storing back the phase of its harmonic number when
// phases are given. Always true.
bool renderGroupHarmonics(std::span<double> out, const HarmonicGroup& group, std::uint32_t firstBlock,
                          std::uint32_t endBlock, bool selectedOnly, int flags, HarmonicPhases* phases,
                          const HarmonicGroup* prev, const HarmonicGroup* next);

// A deep copy of a group (with an id of its own); null when memory is short.
std::unique_ptr<HarmonicGroup> copyHarmonicGroup(const HarmonicGroup& group);

// The copy of a group prepared for resynthesis. With noteStartBlock >= 0
// the group is a chord entry's (frames counted from that block) of a note of
// the track: the harmonics of the track's hidden notes that sound as
// overtones of this group (a fundamental near u times its own, u > 1) add
// their amplitudes to its harmonics u, 2u, 3u .... Then the fundamental is
// smoothed into the neighbouring groups and each harmonic's amplitudes are
// smoothed. Null when the copy cannot be made.
std::unique_ptr<HarmonicGroup> cloneGroupWithSharedHarmonics(const HarmonicGroup& group, const HarmonicGroup* prev,
                                                             const HarmonicGroup* next, std::int32_t noteStartBlock,
                                                             std::uint32_t track);

// Gives the engine's note conversion and timbre measures their copy of a
// note's group: cloneGroupWithSharedHarmonics of a current-track note
// starting at the given block, so that they measure the harmonics the
// note's hidden overtone notes took from it.
void installSharedHarmonicsCopy();

// Join tolerances of the resynthesis: two pitches or amplitudes join when
// they differ by less than the smaller divided by this.
constexpr double kJoinDivisor = 8.658577;
// A hidden note's frequency is harmonic u of a group when it lies within its
// own frequency divided by this of u times the group's fundamental.
constexpr double kOvertoneDivisor = 34.634308;
bool valuesJoin(double a, double b);

}  // namespace cx
