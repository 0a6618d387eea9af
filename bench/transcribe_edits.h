// The edits of the transcribe tool's --edit option: what a user does in the
// wave view after a file has been transcribed, each through the command the
// view runs for it (and so through the same rhythm re-analysis):
//
//   add-note:START,LENGTH,PITCH  a note drawn with Ctrl: a press at START
//                                seconds on the row of the MIDI pitch,
//                                dragged to START + LENGTH and released
//   remove-time:FROM,TO          that time selected and deleted (Delete)
//   copy-time:FROM,TO            that time selected and copied (Edit > Copy)
//   copy-bar:N                   bar N (0 the first) selected by a double
//                                click in the notation row, and copied
//   paste:AT                     a click in the notation row at AT seconds,
//                                then Edit > Paste
//   strip-ends                   Edit > Strip Ends of Track (Ctrl+E)
//   time-signature:N/D           Composition > Time Signature, whole track
//   undo                         Edit > Undo (Ctrl+Z) of the edit before
#pragma once

#include <optional>
#include <string>

namespace cx::bench {

struct TrackEdit {
    enum class Kind { AddNote, RemoveTime, CopyTime, CopyBar, Paste, StripEnds, TimeSignature, Undo };
    Kind kind = Kind::StripEnds;
    double start = 0.0;   // add-note: start; remove-time, copy-time: from; paste: at
    double length = 0.0;  // add-note: length; remove-time, copy-time: to - from
    int bar = 0;          // copy-bar
    int pitch = 0;        // add-note
    int numerator = 0;    // time-signature
    int denominator = 0;
    std::string text;  // as given
};

// The edit an --edit value names; none when it is not one.
std::optional<TrackEdit> parseTrackEdit(const std::string& text);

// Applies the edit to the current track of the document. False, after the
// program's message (or what was refused) went to standard error, when the
// program refused it. Prints the tempo read-out and every track's first
// bar start, barlines and tempo to standard error, before the first edit
// and after each.
bool applyTrackEdit(const TrackEdit& edit);

}  // namespace cx::bench
