// The timing commands: how fast the selected notes play back. They rewrite,
// block by block, the frame values of the groups that carry the notes'
// chord entries (the time each frame stands for; smaller is faster), from
// the block durations and a curve over the time selection: a fixed speed
// change, back to the original speed, an accelerando or decelerando (a
// ramp over the selection) and a ritenuto (slowest in the middle of the
// selection). Notes without groups are left alone, and no note moves.
#pragma once

#include <cstdint>

#include "trackview/note_edit.h"

namespace cx {

// Frame values are kept within these bounds (seconds).
constexpr double kMinFrameValue = 0.00001;
constexpr double kMaxFrameValue = 10.0;

// The commands: speed up by 10 % (-9.0907), slow down by 10 % (10), double
// speed (-50), halve speed (100); original speed (100); accelerando (-50)
// and decelerando (100); ritenuto (100).
void changeSelectedSpeed(double x);
void restoreOriginalSpeed(double x);
void applyAccelerando(double x);
void applyRitenuto(double x);

// The per-note worker on a note of the track given: the frame values of the
// note's entries with groups over the time selection (the selected notes'
// span when there is none).
void applyTimingToNote(TrackRecord& track, std::uint32_t note, TimingCurve curve, double x);

}  // namespace cx
