/*
 * Holds the one table of callbacks that its callers share by reference.
 */
#include "trackdoc/document_services.h"

namespace cx {

namespace {
TrackDocumentServices services;
}

TrackDocumentServices& trackDocumentServices() { return services; }
void resetTrackDocumentServices() { services = TrackDocumentServices{}; }

}  // namespace cx
