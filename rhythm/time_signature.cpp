/*
 * Derives the structure of a bar from its numerator and limits how many notes it may hold.
 * Numerators 6, 9 and 12 count as compound, with three units to a beat, so 12 has 4 beats. The
 * note check compares a count taken from the track with a cap that shrinks as the tempo rises.
 */
#include "rhythm/time_signature.h"

#include "rhythm/rhythm_state.h"
#include "rhythm/tolerant_time.h"
#include "trackdoc/track_store.h"

namespace cx {

int CTimeSignature::preDivision() const { return (numerator == 4 || numerator == 12) ? 2 : 0; }

int CTimeSignature::beatGroups() const {
    switch (numerator) {
    case 2: case 4: case 6: case 12: return 2;
    case 3: case 9: return 3;
    default: return 0;
    }
}

int CTimeSignature::beatSubdivision() const {
    switch (numerator) {
    case 2: case 3: case 4: return 2;
    case 6: case 9: case 12: return 3;
    default: return 0;
    }
}

// Numerators 4 and 12 spend level 0 on halving, which moves the other divisions one level down:
// for levels 0, 1 and 2, 12 gives 2, 2, 3 and 6 gives 2, 3, 2.
int CTimeSignature::divisionAtLevel(int level) const {
    const int p = preDivision();
    switch (level) {
    case 0: return p != 0 ? p : beatGroups();
    case 1: return p != 0 ? beatGroups() : beatSubdivision();
    case 2: return p != 0 ? beatSubdivision() : 2;
    default: return 2;
    }
}

bool CTimeSignature::isCompound() const { return numerator == 6 || numerator == 9 || numerator == 12; }

int CTimeSignature::beatsPerBar() const { return isCompound() ? numerator / 3 : numerator; }

bool CTimeSignature::isSupported() const {
    const bool num = numerator == 2 || numerator == 3 || numerator == 4 || numerator == 6 || numerator == 9 ||
                     numerator == 12;
    const bool den = denominator == 2 || denominator == 4 || denominator == 8;
    return num && den;
}

CTimeSignature timeSignatureOf(const TimeSignatureRecord& metre) {
    return CTimeSignature{metre.numerator, metre.denominator};
}


int finestSubdivisionForTempo(double tempo) {
    if (tempo < 90.0) return 32;
    if (tempo < 180.0) return 16;
    return 8;
}

int maxNotesInBar(const CTimeSignature& ts, double tempo) {
    if (ts.denominator <= 0) return 0;
    // The integer division comes first: 4/4 at 120 gives 16 / 4 * 4 * 8 = 128 notes.
    return finestSubdivisionForTempo(tempo) / ts.denominator * ts.numerator * 8;
}

bool barHasTooManyNotes(const TrackRecord& track, const CTimeSignature& timeSignature, double start, double end,
                        double tempo) {
    const float s = static_cast<float>(start);
    const float e = static_cast<float>(end);
    int count = 0;
    for (std::uint32_t i = 0; i < track.noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        const CTolerantTime noteStart(n.start);
        // Stopping here relies on the notes being ordered by start time.
        if (noteStart.isGreater(e)) break;
        const bool startsInside = noteStart.isGreaterOrEqual(s) && noteStart.isLessOrEqual(e);
        const CTolerantTime noteEnd(n.end);
        // A note begun before the bar counts when it ends inside, past the start by more than the
        // tolerance.
        const bool holdsInto = noteStart.isLess(s) && noteEnd.isGreater(s) && noteEnd.isLessOrEqual(e);
        if (startsInside || holdsInto) ++count;
    }
    return count > maxNotesInBar(timeSignature, tempo);
}

}  // namespace cx
