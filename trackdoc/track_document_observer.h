// What happens to the track document that parts above it want to hear: the
// wave view, the track editor's note order, the recent-files list and
// playback. Each part that hears an event derives from the observer and is
// registered by the program's start-up composition; every event does nothing
// by default, so the document also works with no observer, as in tests.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/observer_list.h"

namespace cx {

// How the current track's notes are to be put in order after their times
// changed: from which note on, whether the staves are worked out again from
// the instrument, whether notated edges snap to the barlines, and whether the
// notes of a MIDI keyboard recording are kept in step with their new places.
struct NoteOrderRequest {
    bool refreshStaves = false;
    bool snapToBarlines = false;
    std::uint32_t firstNote = 0;
    bool keepLiveIndices = false;
};

// What an observer did with a note-order request.
struct NoteOrderResult {
    // The notes were put in order.
    bool ordered = false;
    // The chord grouping found the track's staves changed and so analysed
    // its rhythm already.
    bool stavesChanged = false;
};

class TrackDocumentObserver {
public:
    virtual ~TrackDocumentObserver() = default;

    // The document has tracks to show: the wave view window opens for them.
    virtual void waveViewsNeeded() {}
    // Recognition of the current track ran again: the view shows the track
    // from `block` on, the first block whose peak list before cleaning is
    // not empty.
    virtual void recognitionRerunFrom(std::uint32_t /*block*/) {}
    // The document asks for a view mode (a project's stored mode, a button).
    virtual void viewModeChosen(int /*mode*/) {}
    // The document asks for a note display style (1 the notes as MIDI, 2 as
    // resynthesised audio).
    virtual void noteStyleChosen(int /*style*/) {}
    // The current track's note times changed: its notes are to be ordered.
    virtual NoteOrderResult notesNeedOrdering(const NoteOrderRequest& /*request*/) { return {}; }
    // A project file was opened or saved at this path.
    virtual void fileUsed(const std::filesystem::path& /*path*/) {}
    // The document is about to close: whatever plays it stops.
    virtual void closing() {}
};

ObserverList<TrackDocumentObserver>& trackDocumentObservers();

// Tells every observer; the result is ordered when one of them ordered the
// notes, stavesChanged when one of them found the staves changed.
NoteOrderResult notifyNotesNeedOrdering(const NoteOrderRequest& request);

}  // namespace cx
