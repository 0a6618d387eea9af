#include "trackdoc/project_document.h"

#include "trackdoc/crash_backup.h"
#include "trackdoc/input_assistant_state.h"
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
    // The MIDI driver's back end keeps no document of the user's while its
    // input runs; once the user has the main window back, the document is
    // theirs and its changes are asked about as in application use.
    const InputAssistantState& modes = inputAssistantState();
    if (modes.midiInputActive && !modes.vstSession) return;
    file.documentSaved = saved;
    if (!saved) markCrashBackupDue();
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
