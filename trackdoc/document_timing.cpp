/*
 * Forwards to the timing inside trackDocument(), so it keeps no state itself.
 */
#include "trackdoc/document_timing.h"

#include "trackdoc/track_store.h"

namespace cx {

DocumentTiming& documentTiming() { return trackDocument().timing; }
void resetDocumentTiming() { trackDocument().timing = DocumentTiming{}; }

}  // namespace cx
