// What happens to the score document that the score window wants to hear:
// its view repainted, the bad-timing navigator repainted, the pointer
// tracked again, a backup due, a file used, the document emptied. The window's side derives from the observer and is
// registered by the program's start-up composition; every event does nothing
// by default, so the score also works with no window, as in tests.
#pragma once

#include <filesystem>

#include "common/observer_list.h"

namespace cx {

class ScoreDocumentObserver {
public:
    virtual ~ScoreDocumentObserver() = default;

    // The score view's picture changed: it is to be repainted.
    virtual void viewChanged() {}
    // The notes' rhythm errors may have changed: the bad-timing navigator is
    // to be repainted.
    virtual void rhythmErrorsChanged() {}
    // The page's layout changed under the pointer: what the pointer is over
    // in the score view is to be found again.
    virtual void pointerTrackingDue() {}
    // The score changed enough that the automatic backup is due now.
    virtual void backupDue() {}
    // A score file was opened or saved at this path.
    virtual void fileUsed(const std::filesystem::path& /*path*/) {}
    // The document is about to be emptied: its playback stops.
    virtual void closing() {}
};

ObserverList<ScoreDocumentObserver>& scoreDocumentObservers();

}  // namespace cx
