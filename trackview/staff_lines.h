// The clef knowledge of the pitch pane's Diatonic layout: which pitches are
// the lines of a clef's staff, which pitch range the staff covers, which
// ledger lines a note needs, and where the lines ended up on screen.
//
// Clef codes: 1 French violin, 2 treble, 3 soprano, 4 mezzo-soprano, 5 alto,
// 6 tenor, 7 baritone, 8 bass, 12 treble and bass together (grand staff);
// any other code counts as treble. Every function takes the spelling offset
// k (semitones) and works on MIDI pitch numbers.
#pragma once

#include <array>
#include <cstdint>

namespace cx {

constexpr int kClefTreble = 2;
constexpr int kClefBass = 8;
constexpr int kClefGrandStaff = 12;

// Where the lines of the current staff were drawn: the top line's y, the
// second line's y, the bottom line's y - 1, and for the grand staff the lower
// staff's top line y, its fourth line y and its bottom line y - 1; -1 unset.
struct StaffLineRecord {
    std::array<int, 6> y{-1, -1, -1, -1, -1, -1};
};
enum StaffLineField : int {
    kStaffTopLine = 0,
    kStaffSecondLine = 1,
    kStaffBottomLine = 2,
    kLowerStaffTopLine = 3,
    kLowerStaffFourthLine = 4,
    kLowerStaffBottomLine = 5,
};

// pitch + k is one of the clef's line pitches.
bool isStaffLinePitch(int clef, int k, int pitch);
// The clef's staff range, each bound minus k.
void staffLinePitchRange(int clef, int k, int& low, int& high);
// Records y when pitch + k is one of the clef's recorded lines.
void recordStaffLineY(int clef, int k, int pitch, int y, StaffLineRecord& record);
// The pitches whose rows need ledger lines for a note of the pitch (outputs
// not set keep the caller's values), and the row parity of k.
void ledgerRangeForPitch(int clef, int k, int pitch, int& low, int& high, int& parity);

}  // namespace cx
