// The Transpose command on the score's staves: the interval the dialog
// chose, the list of targets it offers and the transposition of each target
// staff with one undo step for the whole command.
#pragma once

#include <string>
#include <vector>

#include "exchange/pitch_definitions.h"

namespace cx {

struct RenderState;

// What the Transpose dialog remembers between openings, and what it was
// last told: size 0..14 (diatonic steps, 7 an octave), quality 0 augmented,
// 1 major or perfect, 2 minor or diminished.
struct TransposeChoice {
    int size = 7;
    int quality = 1;
    bool down = false;
    bool transposeKeys = true;
    bool operator==(const TransposeChoice&) const = default;
};
TransposeChoice& transposeMemory();
void resetTransposeMemory();

// The spelled interval of a choice: steps = size (negated downwards), the
// alteration one semitone up for augmented and down for minor or
// diminished, mirrored for a downward interval.
CInterval transposeInterval(const TransposeChoice& choice);

// The "Transpose:" list of the score: "Whole Score", then one item per
// staff 1 .. staffCount - 1 (its name, or "Staff" and its number), and the
// item first selected (the caret's staff, else the whole score).
struct TransposeTargetList {
    std::vector<std::u16string> items;
    int selected = 0;
};
TransposeTargetList scoreTransposeTargets(RenderState& rs);

// Transposes one staff (its number) through the transposer, which moves
// chord symbols, guitar grids and tablature chords; false when the
// transposer found bad data (the problem message has been shown; what it
// rewrote stays).
bool transposeStaffSymbols(int staff, const TransposeChoice& choice);

// The dialog's OK on the score: item 0 every staff, item k staff k. One
// undo step; each ordinary staff has its written notes (and key signatures
// when chosen) moved first. A staff that fails does not stop the others.
void transposeScoreTargets(RenderState& rs, int item, const TransposeChoice& choice);

}  // namespace cx
