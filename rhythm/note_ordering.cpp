/*
 * Runs the document's note tidying with the rhythm code's own rules, then passes the outcome on:
 * moved notes are reported to the live recording and the observers, and changed staves trigger a
 * new rhythm analysis. Renumbering and notification come first, so observers are called before the
 * rhythm is recalculated.
 */
#include "rhythm/note_ordering.h"

#include "rhythm/bar_container.h"
#include "rhythm/barline_list.h"
#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"

namespace cx {

NoteTidyResult orderTrackNotes(std::uint32_t track, const NoteTidyRequest& request, bool keepLiveIndices,
                               const TimeSignatureRecord& metre) {
    // An index out of range returns a default result, with nothing tidied and nobody notified.
    if (track >= kMaxTracks) return {};
    TrackRecord& t = trackRecord(track);
    NoteTidyRules rules;
    rules.finestNoteValue = rhythmState().finestNoteValue;
    rules.timeSignature = metre;
    rules.isNoteValid = rhythmServices().isNoteValid;
    rules.groupChords = [](TrackRecord& record, std::uint32_t first, bool refreshStaves) {
        return groupNotesIntoChords(record, first, refreshStaves);
    };
    const NoteTidyResult result = tidyTrackNotes(t, request, rules);

    if (result.order.moved()) {
        // A MIDI keyboard recording into the track keeps its notes' indices.
        if (keepLiveIndices) renumberLiveNotesAfterReorder(track, result.order.first, result.order.from);
        trackDocumentObservers().notify(&TrackDocumentObserver::notesReordered, track, result.order);
    }

    // Changed staves: the track's rhythm from the start; the bar container
    // then describes the document's current track again.
    if (result.stavesChanged) {
        getBarContainer().rebuild({t, metre});
        // The range covers the whole track: 1000 blocks of 0.01 seconds end at 10.
        const auto end = static_cast<float>(t.blockCount * t.blockDuration);
        recalculateRhythmForEdit({0.0f, end, kRhythmEditWithoutBars}, {t, metre});
        getBarContainer().rebuild({currentTrackRecord(), metre});
    }
    // This describes the tidying alone; the reanalysis does not change it.
    return result;
}

}  // namespace cx
