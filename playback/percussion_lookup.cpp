/*
 * Finds percussion events in the track document and works out when they sound. Events attached to
 * a note are timed relative to it, so percussionEventSeconds searches the tracks for the note that
 * refers to the event's id. selectedPercussionSeconds uses it to span the current track's selected
 * free events.
 */
#include "playback/percussion_lookup.h"

#include <algorithm>

#include "trackdoc/track_store.h"

namespace cx {

namespace {

// The note of a track whose chord entries name the id; null when none.
const NoteRecord* noteHoldingEvent(const TrackRecord& track, std::int32_t id) {
    for (std::uint32_t n = 0; n < track.noteCount; ++n) {
        const NoteRecord& note = track.notes[n];
        // Both limits apply, so a count above kMaxChordEntries does not read past the entries.
        for (int e = 0; e < note.chordEntryCount && e < kMaxChordEntries; ++e) {
            for (std::int32_t ref : note.chordEntries[e].harmonicRefs)
                if (ref == id) return &note;
        }
    }
    return nullptr;
}

}  // namespace

PercussionEvent* findTrackPercussionEvent(std::int32_t id) {
    // -1 stands for no event and must not match a stored id.
    if (id == -1) return nullptr;
    TrackDocumentState& doc = trackDocument();
    for (std::uint32_t t = 0; t < doc.trackCount && t < kMaxTracks; ++t) {
        TrackRecord& track = doc.trackTable[t];
        for (std::uint32_t i = 0; track.percussionEvents && i < track.percussionEventCount; ++i)
            if (track.percussionEvents[i].id == id) return &track.percussionEvents[i];
    }
    return nullptr;
}

bool percussionEventSeconds(const PercussionEvent& event, double& start, double& end) {
    const double bd = currentTrackRecord().blockDuration;
    // Both times are set before the note is looked for, so on a false return they hold the times
    // without the note's offset.
    start = event.startFrame * bd;
    end = (static_cast<double>(event.startFrame) + event.frameCount) * bd;
    if (!(event.flags & kPercussionAttached)) return true;
    TrackDocumentState& doc = trackDocument();
    for (std::uint32_t t = 0; t < doc.trackCount && t < kMaxTracks; ++t) {
        if (const NoteRecord* note = noteHoldingEvent(doc.trackTable[t], event.id)) {
            // Frames 100 to 120 at 0.01 s give 1.0 to 1.2; a note sounding from 3.0 moves them to
            // 4.0 and 4.2.
            start += note->soundStart;
            end += note->soundStart;
            return true;
        }
    }
    return false;
}

bool selectedPercussionSeconds(double& start, double& end) {
    start = end = -1.0;
    const TrackRecord& track = currentTrackRecord();
    bool any = false;
    for (std::uint32_t i = 0; track.percussionEvents && i < track.percussionEventCount; ++i) {
        const PercussionEvent& e = track.percussionEvents[i];
        if (!e.selected || (e.flags & kPercussionAttached)) continue;
        double s = 0.0, f = 0.0;
        // Attached events were skipped above, so this call returns true and its result needs no
        // test.
        percussionEventSeconds(e, s, f);
        // The first event replaces the -1, which would otherwise win every min.
        start = any ? std::min(start, s) : s;
        end = any ? std::max(end, f) : f;
        any = true;
    }
    return any;
}

}  // namespace cx
