#include "rhythm/rhythm_engine.h"

#include "rhythm/bar_container.h"
#include "trackdoc/document_services.h"

namespace cx {

// No rhythm model is kept yet, so there is nothing to destroy.
void shutdownRhythmEngine() {}

void installRhythmDocumentServices() {
    trackDocumentServices().shutdownRhythmEngine = [] {
        getBarContainer();
        shutdownRhythmEngine();
    };
}

}  // namespace cx
