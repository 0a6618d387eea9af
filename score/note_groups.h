// Small operations on note, rest and tuplet records: the stem direction of a
// beam group from the height of its heads, the voices a staff uses, the
// duration of a note or rest, tuplet brackets, hiding rests and marking notes
// to be drawn on the staff above or below.
#pragma once

#include <cstdint>

#include "score/score_model.h"

namespace cx {

// The duration of a note or an ordinary rest in 128ths of a whole note (value
// code c is worth 2^c; each dot adds half the previous addition); 0 for any
// other record, a multi-bar rest among them.
int symbolDurationUnits(const std::uint8_t* record);
// The voice of a note (fifth byte bits 3-4) or a rest (second byte bits 6-7);
// -1 for other records.
int symbolVoice(const std::uint8_t* record);

// Sets the stems of the beam group that holds the note at the offset from the
// average height of its heads: down when the average lies above the middle
// line (position 15), up otherwise; the ties of the group follow. Nothing on
// a tablature staff, for a record that is not a note, for a note longer than
// a half, or when the notes of the bar around the group use more than one
// voice.
void rebeamNoteGroup(ScoreModel& model, int staff, int offset);
// rebeamNoteGroup for every note of the staff from the offset on.
void rebeamStaffFrom(ScoreModel& model, int staff, int offset);
// Bit v set for every voice v (0..3) a note of the staff uses.
int staffVoiceMask(const ScoreModel& model, int staff);
// Shows or hides the bracket of every tuplet of the score; returns how many
// records changed.
int setAllTupletBrackets(ScoreModel& model, bool show);

// Flips the hidden bit of an ordinary rest; false (nothing changed) for any
// other record.
bool toggleRestHidden(std::uint8_t* record);
// Marks a note to be drawn on the staff above (direction -1) or below (+1),
// or back on its own staff: -1 turns none into above and below into none, +1
// none into below and above into none. False (nothing changed) for a note
// already there, a note that is fixed (value 3) and any other record.
bool moveNoteCrossStaff(std::uint8_t* record, int direction);

}  // namespace cx
