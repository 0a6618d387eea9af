#include "trackdoc/project_document.h"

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

ProjectFileServices& projectFileServices() { return services; }
void resetProjectFileServices() { services = ProjectFileServices{}; }

}  // namespace cx
