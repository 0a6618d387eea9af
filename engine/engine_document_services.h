// Installs the engine's operations into the track document's service table
// (trackdoc/document_services.h) and the wave-feed thread's analysis entries
// (trackdoc/wave_feed.h). The program calls this once at start-up.
#pragma once

namespace cx {

void installEngineDocumentServices();

}  // namespace cx
