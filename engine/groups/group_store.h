// The operations on whole harmonic groups: their arrays made and freed, the
// song's group list (at most 8192 groups), merging two parts of one traced
// source, deep copies with a fresh serial, deleting groups and harmonics, and
// the hit test of the wave view's group display.
//
// The serial counter is the track document's groupIdCounter: every group
// that becomes a chord entry's group or is copied takes the next number.
#pragma once

#include <cstdint>

#include "engine/groups/harmonic_group.h"

namespace cx {

struct TrackRecord;

constexpr std::size_t kMaxSongGroups = 8192;

// The next serial (the counter grows by one).
std::int32_t nextGroupSerial();

// fundamental and marks for `frames` values (0: 4096). A database group gets
// a fresh sample descriptor and no harmonic storage; any other group the
// zeroed storage of 32 harmonics (harmonicCount is left alone). False, with
// what was made released, when memory is short.
bool allocateHarmonicGroupArrays(HarmonicGroup& group, std::uint32_t frames, bool database);
// harmonicCount 0, then every array of the group; the record stays.
void freeHarmonicGroup(HarmonicGroup& group, bool database);

// Deletes group `index` of the song list (or the database list) when it
// exists; later groups move down by one.
void deleteHarmonicGroupAt(std::size_t index, bool database);
// Removes every harmonic (with selectedOnly every selected one) of every
// group of the chosen list; a group left without harmonics is deleted.
void deleteHarmonicGroups(bool selectedOnly, bool database);

// Merges two parts of one source (groups of the track) into the one that
// starts first (the first argument on a tie), which is returned through
// `kept` (a or b); the other is freed. Over at most the last 0.7 s of the
// first, the second's frames replace the first's; a gap between them is
// bridged with the last fundamental and silent harmonics. False when the
// first cannot grow (the second is freed all the same).
bool mergeHarmonicGroups(const TrackRecord& track, HarmonicGroup& a, HarmonicGroup& b, HarmonicGroup** kept = nullptr);
// A deep copy in song form with a new serial; false (out untouched) when
// memory is short.
bool duplicateHarmonicGroup(const HarmonicGroup& source, HarmonicGroup& out);

// Multiplies every non-zero per-frame fundamental of the group by ratio
// (a pitch shift of the whole group).
void shiftGroupFundamental(HarmonicGroup& group, double ratio);

// With an existing list: clear deletes every song group; true. Otherwise
// makes room for 8192 groups; false when memory is short.
bool allocateSongGroups(bool clear);
void freeSongGroups();

// The largest summed harmonic level over the group's frames (0 when empty).
float peakGroupLevel(const HarmonicGroup& group);

// Display of harmonic groups in the wave view: 0 fundamental contour, 1 the
// fundamental's band, 2 every harmonic's band of a group with a selection.
std::uint8_t& groupDisplayMode();

// The first group (database groups in training mode) hit at the pixel and
// its harmonic; -1 and -1 when none.
void hitTestHarmonics(std::int32_t x, std::int32_t y, int& outGroup, int& outHarmonic, bool matchFundamentalHeight);

}  // namespace cx
