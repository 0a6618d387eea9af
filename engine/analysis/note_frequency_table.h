// The frequencies of the equal-tempered notes (A = 440 Hz) as natural
// logarithms, and the nearest note to a frequency. Notes 1..127 take part;
// note 0 is never returned.
#pragma once

namespace cx {

// Fills the table the first time it is called.
void initNoteFrequencyTable();
// The table entry nearest to lnf (a tie keeps the lower note).
float nearestNoteLogFrequency(float lnf);
// The frequency of the note nearest to f.
float nearestNoteFrequency(float f);

}  // namespace cx
