// The part of a file chosen for import: the start and end times in seconds
// (below 0 when not chosen) and the length of the file being opened, which
// the new-track flow offers when it lets the user pick the start.
#pragma once

namespace cx {

struct ImportRangeState {
    float importRangeStart = -1.0f;
    float importRangeEnd = -1.0f;
    float songDuration = 0.0f;
};

ImportRangeState& importRangeState();
// Start and end back to -1.0 (nothing chosen); the song duration stays.
void resetImportRange();
// Everything back to the start-up values (tests).
void resetImportRangeState();

}  // namespace cx
