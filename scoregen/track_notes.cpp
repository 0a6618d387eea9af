/*
 * Answers, for score generation, whether a single note is shown, what pitch stands for it and
 * whether it is layout filler; no state is kept here.
 */
#include "scoregen/track_notes.h"

#include "rhythm/rhythm_state.h"
#include "trackdoc/track_record.h"

namespace cx {

bool isNoteShown(const TrackRecord& track, std::uint32_t noteIndex) {
    if (noteIndex >= track.noteCount || track.notes == nullptr) return false;
    const auto& valid = rhythmServices().isNoteValid;
    return valid ? valid(noteIndex, track.notes[noteIndex]) : true;
}

int averageChordPitch(const NoteRecord& note) {
    const int count = note.chordEntryCount < kMaxChordEntries ? note.chordEntryCount : kMaxChordEntries;
    if (count == 0) return 0;
    int sum = 0;
    for (int i = 0; i < count; ++i) sum += note.chordEntries[i].pitch;
    // Integer division drops the fraction: 60, 64 and 67 sum to 191 and give 63.
    return (sum / count) & 0xFF;
}

bool isFillerNote(const NoteRecord& note) { return note.noteValueCount == -1; }

}  // namespace cx
