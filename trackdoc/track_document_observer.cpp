/*
 * Keeps the program's single list of document observers, created on first use.
 */
#include "trackdoc/track_document_observer.h"

namespace cx {

ObserverList<TrackDocumentObserver>& trackDocumentObservers() {
    static ObserverList<TrackDocumentObserver> observers;
    return observers;
}

}  // namespace cx
