#include "trackdoc/track_document_observer.h"

namespace cx {

ObserverList<TrackDocumentObserver>& trackDocumentObservers() {
    static ObserverList<TrackDocumentObserver> observers;
    return observers;
}

NoteOrderResult notifyNotesNeedOrdering(const NoteOrderRequest& request) {
    NoteOrderResult result;
    trackDocumentObservers().forEach([&](TrackDocumentObserver& o) {
        const NoteOrderResult r = o.notesNeedOrdering(request);
        result.ordered = result.ordered || r.ordered;
        result.stavesChanged = result.stavesChanged || r.stavesChanged;
    });
    return result;
}

}  // namespace cx
