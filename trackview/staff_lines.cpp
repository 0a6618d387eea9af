/*
 * Answers staff questions from one table of line pitches per clef. A pitch is shifted by k before
 * it is compared with the table, and ranges handed back have k taken off again, so callers stay in
 * unshifted pitches. The grand staff has no table of its own: its answers are put together from
 * treble and bass values.
 */
#include "trackview/staff_lines.h"

#include <algorithm>

#include "trackview/wave_view_geometry.h"

namespace cx {

namespace {

struct ClefLines {
    std::array<int, 5> lines;  // bottom to top
    int low, high;             // staff range
};

const ClefLines& clefLines(int clef) {
    static const ClefLines kFrench{{67, 70, 74, 77, 81}, 67, 81};
    static const ClefLines kTreble{{64, 67, 71, 74, 77}, 64, 77};
    static const ClefLines kSoprano{{61, 64, 68, 71, 74}, 61, 74};
    static const ClefLines kMezzo{{57, 61, 64, 68, 71}, 57, 71};
    static const ClefLines kAlto{{54, 57, 61, 64, 68}, 53, 67};
    static const ClefLines kTenor{{50, 54, 57, 61, 64}, 50, 64};
    static const ClefLines kBaritone{{47, 50, 54, 57, 61}, 47, 61};
    static const ClefLines kBassLines{{43, 47, 50, 53, 57}, 43, 57};
    // The grand staff's code 12 also ends at treble here, so callers must handle it before they
    // rely on the result.
    switch (clef) {
        case 1: return kFrench;
        case 3: return kSoprano;
        case 4: return kMezzo;
        case 5: return kAlto;
        case 6: return kTenor;
        case 7: return kBaritone;
        case 8: return kBassLines;
        default: return kTreble;
    }
}

bool inLines(const ClefLines& c, int m) { return std::find(c.lines.begin(), c.lines.end(), m) != c.lines.end(); }

// The C++ remainder takes the sign of v: -1 stays -1 until the second step makes it 11, a valid
// table index.
int wrap12(int v) { return ((v % 12) + 12) % 12; }

}  // namespace

bool isStaffLinePitch(int clef, int k, int pitch) {
    const int m = pitch + k;
    if (clef == kClefGrandStaff) return inLines(clefLines(kClefTreble), m) || inLines(clefLines(kClefBass), m);
    return inLines(clefLines(clef), m);
}

void staffLinePitchRange(int clef, int k, int& low, int& high) {
    if (clef == kClefGrandStaff) {
        low = 43 - k;
        high = 77 - k;
        return;
    }
    const ClefLines& c = clefLines(clef);
    low = c.low - k;
    high = c.high - k;
}

void recordStaffLineY(int clef, int k, int pitch, int y, StaffLineRecord& record) {
    const int m = pitch + k;
    const ClefLines& c = clefLines(clef == kClefGrandStaff ? kClefTreble : clef);
    if (m == c.lines[4]) record.y[kStaffTopLine] = y;
    else if (m == c.lines[1]) record.y[kStaffSecondLine] = y;
    else if (m == c.lines[0]) record.y[kStaffBottomLine] = y - 1;
    if (clef == kClefGrandStaff) {
        if (m == 57) record.y[kLowerStaffTopLine] = y;
        else if (m == 53) record.y[kLowerStaffFourthLine] = y;
        else if (m == 43) record.y[kLowerStaffBottomLine] = y - 1;
    }
}

void ledgerRangeForPitch(int clef, int k, int pitch, int& low, int& high, int& parity) {
    int lo = 0, hi = 0;
    staffLinePitchRange(clef, k, lo, hi);
    // An accidental of 1 below the staff, or of -1 above it, takes the range one semitone further
    // out.
    const int accidental = kSpellingTable[wrap12(k + pitch)].accidental;
    if (pitch < lo) {
        low = accidental == 1 ? pitch - 1 : pitch;
        high = lo - 1;
    }
    if (pitch > hi) {
        low = hi + 1;
        high = accidental == -1 ? pitch + 1 : pitch;
    }
    // The gap between the staves lies inside the overall range, so it needs its own cases. With k
    // 0, pitch 60 gives 58 to 60, up from the lower staff, and 61 gives 60 to 63, down from the
    // upper.
    if (clef == kClefGrandStaff) {
        if (57 - k < pitch && pitch < 61 - k) {
            low = 58 - k;
            high = pitch;
        } else if (60 - k < pitch && pitch < 64 - k) {
            low = pitch - 1;
            high = 63 - k;
        }
    }
    // Adding 24 keeps quotient and remainder consistent for k down to -24. An octave counts as one
    // step: k 0 gives 2 and parity 1, k 12 gives 3 and parity 0.
    int steps = (k + 24) / 12;
    for (int i = 0; i < wrap12(k + 24); ++i) steps += kSpellingTable[i].step;
    parity = steps % 2 == 0 ? 1 : 0;
}

}  // namespace cx
