// What one rhythm analysis works on: the track whose notes it notates and
// whose barlines it lays, and the time signature and tempo it analyses in.
// The caller takes both from the document at the command or event that
// starts the work; the rhythm engine reads no "current" track of its own.
#pragma once

#include "trackdoc/document_timing.h"
#include "trackdoc/track_record.h"

namespace cx {

struct RhythmAnalysisInput {
    TrackRecord& track;
    TimeSignatureRecord metre;
};

}  // namespace cx
