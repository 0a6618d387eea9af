/*
 * Keeps one import range for the whole program in a function-local static, which is built on first
 * use.
 */
#include "trackdoc/import_range.h"

namespace cx {

ImportRangeState& importRangeState() {
    static ImportRangeState state;
    return state;
}

void resetImportRange() {
    importRangeState().importRangeStart = -1.0f;
    importRangeState().importRangeEnd = -1.0f;
}

void resetImportRangeState() { importRangeState() = ImportRangeState{}; }

}  // namespace cx
