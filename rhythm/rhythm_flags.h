// The flag word that every rhythm re-analysis takes. Bits not named here are
// accepted and have no effect.
#pragma once

#include <cstdint>

namespace cx {

// Kinds of edit for recalculateRhythmForEdit.
constexpr std::uint32_t kRhythmEditKindMask = 0x1 | 0x2 | 0x4 | 0x8 | 0x40 | 0x80;
// The edit may have moved the end of the track.
constexpr std::uint32_t kRhythmEditMovesEnd = 0x2;
// An edit of the time around one bar (what click mode turns a bar into).
constexpr std::uint32_t kRhythmEditBarRange = 0x4;
// An edit kind that skips the rule sending edits of the last note on.
constexpr std::uint32_t kRhythmEditKeepsLastNote = 0x100;
// No step back, no staff and voice assignment, no note sorting and no commit
// inside the fitting passes; from a bar: continue from the last barline.
constexpr std::uint32_t kRhythmSilent = 0x200;
// Click mode: click-guided tracking of plug-in tracks; from a bar: notate the
// bars around it without moving barlines.
constexpr std::uint32_t kRhythmClickMode = 0x400;
// As kRhythmEditKeepsLastNote, and work on the range even with no bars yet.
constexpr std::uint32_t kRhythmEditWithoutBars = 0x100000;
// Stop laying barlines a few bars after the start.
constexpr std::uint32_t kRhythmLimited = 0x200000;
// From a bar: notate from the bar after it.
constexpr std::uint32_t kRhythmFromNextBar = 0x400000;
// A fresh analysis: first bar at the first note, every barline laid again,
// the finest note value detected.
constexpr std::uint32_t kRhythmFresh = 0x800000;
// Reset the tempo model and the notation builder first.
constexpr std::uint32_t kRhythmReset = 0x1000000;

}  // namespace cx
