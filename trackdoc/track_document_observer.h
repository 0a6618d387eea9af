// What happens to the track document that parts above it want to hear: the
// wave view, the track editor's note selection, the recent-files list and
// playback. Each part that hears an event derives from the observer and is
// registered by the program's start-up composition; every event does nothing
// by default, so the document also works with no observer, as in tests.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/observer_list.h"
#include "trackdoc/note_tidying.h"

namespace cx {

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
    // A track's notes were put in a new order: whatever holds note indices
    // of the track follows them.
    virtual void notesReordered(std::uint32_t /*track*/, const NoteOrder& /*order*/) {}
    // A project file was opened or saved at this path.
    virtual void fileUsed(const std::filesystem::path& /*path*/) {}
    // The document is about to close: whatever plays it stops.
    virtual void closing() {}
};

ObserverList<TrackDocumentObserver>& trackDocumentObservers();

}  // namespace cx
