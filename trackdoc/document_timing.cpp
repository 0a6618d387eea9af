#include "trackdoc/document_timing.h"

namespace cx {

namespace {
DocumentTiming timing;
}

DocumentTiming& documentTiming() { return timing; }
void resetDocumentTiming() { timing = DocumentTiming{}; }

}  // namespace cx
