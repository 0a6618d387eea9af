// The barline fitting passes: each lays the barlines of a track (the one the
// barline list is bound to) from a given barline to the end of its notes (or
// to the barline list's analysis limit), writing them only through the
// barline list.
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

#include "rhythm/rhythm_analysis_input.h"
#include "rhythm/rhythm_flags.h"
#include "rhythm/time_signature.h"

namespace cx {

class TempoTracker;

// The passes read only kRhythmSilent: no note sorting and no commit around
// the pass.

// input: the track and the time signature and tempo of the analysis.
int fitBarlinesByTempoSearch(std::uint32_t firstBarline, bool detectSubdivision, std::uint32_t flags,
                             const RhythmAnalysisInput& input);
int analyseBarsWithTempoTracker(const TrackRecord& track, std::uint32_t firstBarline, TempoTracker& tracker,
                                std::uint32_t flags);
int fitBarlinesWithClickTracker(std::uint32_t firstBarline, std::uint32_t flags, const RhythmAnalysisInput& input);

// A fresh tempo search over the whole track: the search lays the bars from
// the first note, and, in a melody (one note at a time), from each of the
// next two onsets when they come within 1.2 s of it (a piece that starts with a pick-up: laid from the pick-up the
// first bar's candidate barlines miss the downbeats, and a tempo of three or
// five quarters to the bar can win). The bars laid from a later onset are
// taken when their downbeats meet the notes much better per bar (the score
// of placePickUpBar); bar 0 is then the full bar that ends at that onset.
int fitBarlinesFromFirstDownbeat(bool detectSubdivision, std::uint32_t flags, const RhythmAnalysisInput& input);

// The bars of a track laid again in a new metre, when bar 0 ends at the
// first downbeat after a pick-up (it begins before the first note): the
// downbeat stays, bar 0 becomes the full bar of the metre at the tempo of
// the analysis that ends at it, and the tempo search lays on from the
// downbeat around that tempo. Laid from bar 0's start instead, the barlines
// of the new metre would fall off the downbeats; laid on at the tempo of the
// bars there were, they would keep the old bars' length. False, with nothing
// changed, when bar 0 begins at the first note or the tempo is not known.
bool fitBarlinesFromKeptDownbeat(std::uint32_t flags, const RhythmAnalysisInput& input);

// After a fresh tempo search, which lays bar 0 from the first note: a melody
// that starts with a pick-up (the last beat of a bar, or its last eighths)
// has its downbeats that part of a bar after the barlines laid. When the
// notes meet the barlines clearly better moved on by whole eighths of the
// bar, up to a beat (onsets on them, long notes above all, and few notes
// held over them),
// every barline moves on by that part and bar 0 becomes a full bar that
// ends at the first downbeat (it may start before the track does); the
// score writes its notes as a pick-up. Returns whether the barlines moved.
bool placePickUpBar(std::uint32_t flags, const RhythmAnalysisInput& input);

// The finest note value in use (2, 4, 8, 16 or 32) of the valid notes of
// every track at a tempo; 32 when there are none.
int detectFinestSubdivision(const CTimeSignature& timeSignature, std::uint32_t tempo);

}  // namespace cx
