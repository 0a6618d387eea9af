// Metre rules: how each metric level of a bar is divided, beats per bar, the
// supported signatures, the finest subdivision at a tempo and the largest
// number of notes a bar can hold.
#pragma once

#include "trackdoc/document_timing.h"
#include "trackdoc/track_record.h"

namespace cx {

struct CTimeSignature {
    int numerator = 4;
    int denominator = 4;

    // 2 for numerators 4 and 12 (the bar is first halved), else 0.
    int preDivision() const;
    // 2 for numerators 2, 4, 6 and 12; 3 for 3 and 9; else 0.
    int beatGroups() const;
    // 2 for numerators 2, 3 and 4; 3 for 6, 9 and 12; else 0.
    int beatSubdivision() const;
    // The standard number of parts of a node at metric level L.
    int divisionAtLevel(int level) const;
    bool isCompound() const;
    int beatsPerBar() const;
    // Numerator 2, 3, 4, 6, 9 or 12 over denominator 2, 4 or 8.
    bool isSupported() const;
};

CTimeSignature timeSignatureOf(const TimeSignatureRecord& metre);

// 32 below 90 beats per minute, 16 below 180, else 8.
int finestSubdivisionForTempo(double tempo);
// (finest subdivision / denominator) x numerator x 8 for the signature.
int maxNotesInBar(const CTimeSignature& timeSignature, double tempo);
// Whether a bar candidate [start, end] at a tempo holds more notes of the
// track than maxNotesInBar allows.
bool barHasTooManyNotes(const TrackRecord& track, const CTimeSignature& timeSignature, double start, double end,
                        double tempo);

}  // namespace cx
