// The order and the notated times of a track's notes. After any change of
// note times the notes must be in time order, and their notated times (the
// times the rhythm analysis and the notation read) tidy: chords share one
// start and one length, notes that cross a barline by a little are pulled to
// one side of it, short gaps are closed so that a melody reads legato, and
// chords end together.
//
// A note's sounding times (soundStart, soundEnd) are where it sounds and are
// what the editing commands change; its notated times (start, end) are
// rebuilt from them here. A chord id is the index of the chord's first note
// (its head), -1 for a note in no chord.
//
// The tidying works on the track it is given and reads no shared state: the
// finest note value, the time signature, the note filter and the chord
// grouping are handed in by the caller. It returns where the notes went, so
// that whatever holds note indices (a selection, a MIDI keyboard recording)
// can follow them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "trackdoc/document_timing.h"
#include "trackdoc/note_record.h"
#include "trackdoc/track_record.h"

namespace cx {

// Which notes are tidied and how.
struct NoteTidyRequest {
    // The notes from this one on.
    std::uint32_t firstNote = 0;
    // The chord grouping works the staves out again from the instrument.
    bool refreshStaves = false;
    // Notated edges close to a barline go to its side, and closing gaps
    // stops at barlines.
    bool snapToBarlines = false;
};

// What the tidying takes from the parts that own the grid and the chords.
struct NoteTidyRules {
    // The finest note value of the bar grid (16 a sixteenth); the snap to
    // the barlines is skipped when it is not positive.
    int finestNoteValue = 0;
    TimeSignatureRecord timeSignature{};
    // Which notes count (the view's note filter); every note when empty.
    std::function<bool(std::uint32_t index, const NoteRecord& note)> isNoteValid;
    // Groups the notes from `first` on into chords (sets their chord ids);
    // true when it found the track's staff settings changed. Empty: the
    // chord ids stay as they are.
    std::function<bool(TrackRecord& track, std::uint32_t first, bool refreshStaves)> groupChords;
};

// Where the notes went: the note now at place first + k was at from[k].
// Notes before `first` stay. `from` is empty when no note moved.
struct NoteOrder {
    std::uint32_t first = 0;
    std::vector<std::uint32_t> from;

    bool moved() const { return !from.empty(); }
    // The other way round: the note that was at first + k now stands at
    // to()[k].
    std::vector<std::uint32_t> to() const;
};

struct NoteTidyResult {
    NoteOrder order;
    // The chord grouping found the track's staff settings changed: the
    // track's rhythm is to be analysed again.
    bool stavesChanged = false;
};

// Orders the track's notes by their sounding times, rebuilds the notated
// times from them, groups the chords and tidies the notated times, from
// request.firstNote on. Chord ids follow their heads.
NoteTidyResult tidyTrackNotes(TrackRecord& track, const NoteTidyRequest& request, const NoteTidyRules& rules);

}  // namespace cx
