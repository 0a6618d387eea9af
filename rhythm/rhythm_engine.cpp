#include "rhythm/rhythm_engine.h"

#include "rhythm/bar_container.h"
#include "rhythm/barline_list.h"
#include "rhythm/tempo_model.h"
#include "trackdoc/document_services.h"

namespace cx {

void shutdownRhythmEngine() {
    CTempoModel::deleteInstance();
    CBarlineList::deleteInstance();
}

void installRhythmDocumentServices() {
    trackDocumentServices().shutdownRhythmEngine = [] {
        getBarContainer();
        shutdownRhythmEngine();
    };
}

}  // namespace cx
