// The track document's timing: its time-signature record (tempo, numerator,
// denominator) that the tempo dialog, the opening of a MIDI file and the
// project file set, its type flag, and the metronome's tempo. Each document
// carries its own (TrackDocumentState::timing); the metronome state itself is
// TrackDocumentState::metronomeState.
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

// The timing of trackDocument(): the program's document, or the one bound.
DocumentTiming& documentTiming();
// That timing back to the start-up values (tests); the tracks stay.
void resetDocumentTiming();

}  // namespace cx
