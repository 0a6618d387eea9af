#include "trackdoc/project_document.h"

#include "trackdoc/input_feed_state.h"

namespace cx {

namespace {
TrackDocumentFile file;
ProjectViewState view;
ProjectFileServices services;
}  // namespace

TrackDocumentFile& trackDocumentFile() { return file; }
ProjectViewState& projectViewState() { return view; }

void resetProjectDocument() {
    file = TrackDocumentFile{};
    view = ProjectViewState{};
}

void setDocumentSavedState(bool saved) {
    file.documentSaved = saved;
    if (services.documentSavedChanged) services.documentSavedChanged(saved);
}

bool isTrackDocumentSaved() { return file.documentSaved; }

std::array<std::int32_t, 9> currentWaveWordsOfDocument() {
    const InputFeedState& feed = inputFeedState();
    std::array<std::int32_t, 9> words{};
    words[kCurrentWaveSamplesWord] = static_cast<std::int32_t>(feed.totalWaveSamples);
    words[kCurrentWaveBytesWord] = static_cast<std::int32_t>(feed.totalWaveBytes);
    return words;
}

ProjectFileServices& projectFileServices() { return services; }
void resetProjectFileServices() { services = ProjectFileServices{}; }

}  // namespace cx
