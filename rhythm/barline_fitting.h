// The barline fitting passes: each lays the barlines of the current track
// from a given barline to the end of its notes (or to the barline list's
// analysis limit), writing them only through the barline list.
//
// - fitBarlinesByTempoSearch, for ordinary tracks: bar by bar it tries every
//   whole tempo in a window around the last one, scores how well the
//   candidate barlines of that tempo meet the note onsets ahead, and lays the
//   next barline one bar of the best tempo further on;
// - analyseBarsWithTempoTracker, for tracks recorded in a plug-in session;
// - fitBarlinesWithClickTracker, for such tracks in click mode.
//
// A pass that would need more barlines than the table holds stops when it is
// full.
#pragma once

#include <cstdint>

#include "rhythm/rhythm_flags.h"
#include "rhythm/time_signature.h"

namespace cx {

class TempoTracker;

// The passes read only kRhythmSilent: no note sorting and no commit around
// the pass.

int fitBarlinesByTempoSearch(std::uint32_t firstBarline, bool detectSubdivision, std::uint32_t flags);
int analyseBarsWithTempoTracker(std::uint32_t firstBarline, TempoTracker& tracker, std::uint32_t flags);
int fitBarlinesWithClickTracker(std::uint32_t firstBarline, std::uint32_t flags);

// The finest note value in use (2, 4, 8, 16 or 32) of the valid notes of
// every track at a tempo; 32 when there are none.
int detectFinestSubdivision(const CTimeSignature& timeSignature, std::uint32_t tempo);

}  // namespace cx
