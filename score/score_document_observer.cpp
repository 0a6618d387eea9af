/*
 * Keeps the single list of score document observers, created on first use.
 */
#include "score/score_document_observer.h"

namespace cx {

ObserverList<ScoreDocumentObserver>& scoreDocumentObservers() {
    static ObserverList<ScoreDocumentObserver> observers;
    return observers;
}

}  // namespace cx
