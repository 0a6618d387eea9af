// The marks of "Show bad timing": the bars of the current page whose voices
// do not add up to the bar length of the time signature get a line per
// voice above their closing barline, saying by how much it is over or short
// in note values, and a frame; a staff row that ends without a barline is
// marked at its end. Durations are ticks, 1024 to the whole note.
#pragma once

#include <array>

namespace cx {

struct RenderState;
struct ScoreModel;

// Walks every staff from the start of the page before the current one to the
// end of the current page and marks the current page's bars. Does nothing
// when disabled or when "Show bad timing" is off. Returns true.
bool markBadTimingBars(RenderState& rs, const ScoreModel& model, int page, bool enabled);

// The annotation of one bar whose closing barline's right edge is x and top
// y (y up); numerator -1 reads as 4/4. Clears the sums and tuplet flags.
void drawBarTimingError(RenderState& rs, std::array<int, 4>& voiceSums, int numerator, int valueCode, double x,
                        double y, std::array<bool, 4>& tupletFlags, int barStartX, double height, bool currentEntry);
// Two dotted vertical lines at x over a row of the height whose top is y (y up).
void drawBadTimingMark(RenderState& rs, double x, double y, double height);

// The time signature in force in system k of the page's staves: with k = 0
// the one that opens the first stream before its first kind-0 record, else
// the last one met before the k-th system break in any stream (later streams
// win ties). Bar length in ticks. False when there is none.
bool findTimeSignatureInStaves(const ScoreModel& model, int systemIndex, int& numerator, int& valueCode, int& barTicks);

}  // namespace cx
