#include "rhythm/rhythm_engine.h"

#include "rhythm/bar_container.h"
#include "rhythm/cached_solutions.h"
#include "rhythm/barline_list.h"
#include "rhythm/notation_builder.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/tempo_model.h"
#include "trackdoc/document_services.h"
#include "trackdoc/track_audio_module.h"

namespace cx {

void shutdownRhythmEngine() {
    CTempoModel::deleteInstance();
    CBarlineList::deleteInstance();
    CNotationBuilder::deleteInstance();
    CBarContainer::deleteInstance();
}

void installRhythmDocumentServices() {
    TrackDocumentServices& services = trackDocumentServices();
    services.shutdownRhythmEngine = [] {
        getBarContainer();
        shutdownRhythmEngine();
    };
    services.recalculateRhythmFrom = [](float time, std::uint32_t flags) { return recalculateRhythmFrom(time, flags); };
    services.recalculateRhythmFromNote = [](std::uint32_t note, std::uint32_t flags) {
        return recalculateRhythmFromNote(note, flags);
    };
    services.rebuildBarContainer = [] { return getBarContainer().rebuild(); };
    trackAudioModuleServices().destroyCachedSolutions = [] { CCachedSolutions::deleteInstance(); };
}

}  // namespace cx
