// Rewriting notes so that they keep their sounding pitch: when a clef or a
// key signature is inserted, changed or removed, or a staff is transposed,
// the notes after it are spelled again under the new clef, key and
// transposition (the "Rewrite notes" behaviour), and key signatures follow a
// transposition on request.
#pragma once

#include <array>

#include "score/score_model.h"

namespace cx {

// Requests of respellStaffFrom: keep what is in force, and (for the key)
// keep it while key signatures follow the transposition.
constexpr int kKeepCurrent = 100;
constexpr int kKeepKeyFollowTransposition = 101;

// The key, clef type and clef octave kind in force at a byte position of a
// staff: the last key signature and clef before it or, when the staff has
// none before it, the first at or after it. Key 0, clef 1 (treble) and
// octave kind 0 when there is none.
struct StaffKeyState {
    int key = 0;
    int clefType = 1;
    int octaveKind = 0;
    bool operator==(const StaffKeyState&) const = default;
};
StaffKeyState keyAtPosition(const ScoreModel& model, int staff, int position);

// The semitones a staff's instrument is written away from its sound (the
// catalogue's transposition for the staff's name).
int staffInstrumentTransposition(const ScoreModel& model, int staff);

// One side of a rewrite: the transposition, clef, octave kind and key, with
// the alteration in force at each staff position in the bar so far.
struct SpellingState {
    int transposition = 0;
    int clefType = 1;
    int octaveKind = 0;
    int key = 0;
    std::array<int, 32> accidentals{};
    // Fills the accidentals from the key under the clef (a new bar).
    void refill();
};

// Spells the note record at the offset of the staff again: every head keeps
// its sounding pitch from the old side on the new side; an accidental is
// written only where the new bar's state needs one. With rebeam the stems of
// the note's beam group are set again after each head. Nothing for a clef
// above 7 on either side or a tablature staff.
void respellChord(ScoreModel& model, int staff, int offset, bool rebeam, SpellingState& before, SpellingState& after);

// The "Rewrite notes" walk from a byte position to the end of the staff: the
// notes keep their sounding pitch under a new clef (type 0..7 or
// kKeepCurrent), clef octave kind (or kKeepCurrent), key (or kKeepCurrent,
// or kKeepKeyFollowTransposition) and transposition (kKeepCurrent: the
// staff's own). Later clefs and key signatures take over as they come.
void respellStaffFrom(ScoreModel& model, int staff, int position, bool rebeam, int transposition, int newClef,
                      int newOctave, int newKey);

// The Transpose dialog's command: the written notes of a staff move by a
// scale step of a mode (up, or down with negate), key signatures following
// when keysFollow is set. staffIndex is the staff number less one.
void transposeStaffByStep(ScoreModel& model, bool negate, bool keysFollow, int staffIndex, int step, int mode);

}  // namespace cx
