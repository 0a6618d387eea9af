// The bars the tracks of a song share, and the track-side effects of the
// time-signature, instrument and transpose dialogs.
//
// A track whose flag "follows the reference bars" is set takes its barlines
// from the track whose barlines changed: propagateBarlines copies them into
// every following track and analyses their rhythm again. A new time
// signature analyses every track afresh; a new instrument renames tracks,
// writes their key for the instrument's transposition and analyses them
// again; transposing moves every entry's pitch and pitch curve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cx {

// Extra bar ends of a following track within this long after the source's
// last bar end are dropped.
constexpr float kPropagationTailSeconds = 0.3f;

// Copies the source track's barlines from barline fromBar on (-1: all of
// them with the first bar's start) into every other track with notes that
// follows the reference bars.
void propagateBarlines(std::uint32_t source, int fromBar);
// propagateBarlines from the bar that holds the time.
void propagateBarlinesFromTime(std::uint32_t track, double seconds);
// What a barline drag does on each of its steps to the other tracks that
// follow the reference bars: each takes the current track's bar ends from
// barline fromBar on (-1: all of them with the first bar's start) and its
// barline count, has its bars rebuilt and, with reanalyse, its rhythm
// analysed again from that barline to its end; each is marked as having
// its bars moved by hand. The current track's bars are rebuilt last.
void followDraggedBarlines(int fromBar, bool reanalyse);

// The time-signature dialog's change: one undo step, the signature (and
// whether 4/4 and 2/2 are drawn as common and cut time), and when it
// changed a fresh rhythm analysis of every track. False when that analysis
// did not run or failed.
bool changeTimeSignature(int numerator, int denominator, bool symbolFlag);

// The current track's instrument: with a name, its key is written for the
// new instrument's transposition (when a key was chosen) and the name
// stored; with reanalyse its rhythm is analysed again. The widest name of
// the tracks is measured again. False when the name is the track's own.
bool setTrackInstrument(const std::optional<std::u16string>& name, bool reanalyse);
// The instrument dialog's change for the selected tracks.
void applyInstrumentChange(const std::u16string& name);

// Moves every chord entry of a track by semitones (entries that would leave
// 33 .. 2217 Hz stay).
void transposeTrackPitches(std::uint32_t track, int semitones);
// The transpose dialog's step for one track: the semitones of a diatonic
// step of the mode.
void applyTrackKey(int mode, std::uint32_t track, int step, bool negate);

}  // namespace cx
