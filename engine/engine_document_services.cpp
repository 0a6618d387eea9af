#include "engine/engine_document_services.h"

#include "engine/ft_analysis_setup.h"
#include "engine/ft_analysis_state.h"
#include "engine/ft_data_lifecycle.h"
#include "engine/harmonic_group.h"
#include "trackdoc/document_services.h"

namespace cx {

void installEngineDocumentServices() {
    TrackDocumentServices& s = trackDocumentServices();
    s.deleteHarmonicGroup = &deleteHarmonicGroup;
    s.deleteTrackFTData = &deleteTrackFTData;
    s.initialiseFTAnalysis = &initialiseFTAnalysis;
    s.freeFTAnalysisBuffers = &freeFTAnalysisBuffers;
    s.analysisGrid = [] {
        const FTAnalysisState& a = ftAnalysisState();
        AnalysisGrid grid;
        grid.fineBinCount = a.fineBinCount;
        grid.upperAnalysisFrequency = a.upperAnalysisFrequency;
        if (a.fineBinCount > 0) {
            grid.combinedSpectrum = a.combinedSpectrum.data();
            grid.combinedSpectrumRows = static_cast<std::uint32_t>(a.combinedSpectrum.size() / a.fineBinCount);
        }
        return grid;
    };
}

}  // namespace cx
