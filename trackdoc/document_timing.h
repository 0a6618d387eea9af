// The track document's timing: the shared time-signature record (tempo,
// numerator, denominator) that the tempo dialog, the MIDI file reader and the
// project file set, its type flag, and the metronome's tempo. The metronome
// state itself is TrackDocumentState::metronomeState.
#pragma once

#include <cstdint>

namespace cx {

struct TimeSignatureRecord {
    std::int32_t tempo = 120;  // beats per minute of the document
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
};

struct DocumentTiming {
    TimeSignatureRecord timeSignature;
    std::int32_t timeSignatureType = 0;  // 0 or 1
    std::int32_t metronomeTempo = 120;   // beats per minute of the click
};

DocumentTiming& documentTiming();
// Back to the start-up values (tests).
void resetDocumentTiming();

}  // namespace cx
