// A note put into a bar takes the time of the rests of its voice that
// stand where it goes, so that the bar keeps its length: inserted into an
// empty bar (a bar rest or a whole rest), the note replaces the rest and
// rests after it fill the rest of the bar.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

struct RenderState;

// Length of a note or rest value in ticks (1024 to a whole note): value
// code c (5 a quarter) with its dots.
int valueTicks(int valueCode, int dots);
// Plain rest values (codes, longest first) that add up to the ticks; the
// remainder below a 128th is dropped.
std::vector<int> restCodesFilling(int ticks);

// Places the active note template by taking the place of rests of its
// voice, padding with rests up to the time they held: an insertion takes
// the rests that follow the insertion point in the bar (or the caret itself
// when it is a bar rest or a whole rest), a replacement of a rest takes that
// rest and, when the note is longer, the rests after it. False, with
// nothing changed, when the template is not a note of its own time, a
// replacement's caret is not a rest of the voice, or the rests there are too
// short; the caller then places as usual.
bool placeNoteIntoRests(RenderState& rs, bool replace, bool stampVoice, bool takeUndoStep, bool reanchor);

}  // namespace cx
