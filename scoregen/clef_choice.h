// Clef choice and key detection of score generation: the clef pair of a
// staff chosen from the notes of its track, the clef a staff should change
// to at a note, and the key of the music from the pitch classes of its notes.
//
// Clef codes: 1 French treble, 2 treble, 3 soprano, 4 mezzo-soprano, 5 alto,
// 6 tenor, 7 baritone, 8 bass, 12 treble and bass (a two-staff instrument);
// 0 no clef. Octave shift codes: 0 none, 1 octave below, 2 octave above, 3
// two octaves below, 4 two octaves above. A note's pitch is the mean pitch
// of its chord entries; its position on a staff is staffPositionForPitch of
// pitch + transposition in the key (score/pitch_spelling.h). A staff's
// usable positions are 1..31, 16 its middle.
#pragma once

#include <array>
#include <cstdint>

namespace cx {

struct TrackRecord;
struct TrackDocumentState;
struct CatalogueInstrument;

constexpr int kClefTrebleCode = 2;
constexpr int kClefBassCode = 8;
constexpr int kClefTrebleAndBassCode = 12;

struct ClefChoice {
    std::int32_t clef = 0;  // the chosen clef and its shift
    std::int32_t shift = 0;
    std::int32_t firstClef = 0;  // the first candidate
    std::int32_t firstShift = 0;
    std::int32_t secondClef = 0;  // the second candidate
    std::int32_t secondShift = 0;
    bool operator==(const ClefChoice&) const = default;
};

struct ClefAndShift {
    int clef = 0;
    int shift = 0;
    bool operator==(const ClefAndShift&) const = default;
};

struct StaffRange {
    int high = 31;
    int low = 1;
    bool operator==(const StaffRange&) const = default;
};

// The part of the staff a clef keeps for its notes when the other clef takes
// the rest: the whole staff for the same clef, otherwise the lower or upper
// part (1..25 for the lower clef, 7..31 for the higher).
StaffRange clefStaffRange(int clef, int shift, int otherClef, int otherShift);

// The note's position under the clef lies in the clef's range (the whole
// staff, or clefStaffRange beside the other clef with useRange). False for
// clef 0.
bool noteFitsClef(const TrackRecord& track, int clef, int shift, int otherClef, int otherShift, int key,
                  int transposition, std::uint32_t noteIndex, bool useRange);

// Clef A (beside the first candidate) puts the note at least as near the
// middle of its range as clef B does.
bool clefIsMoreCentral(int clefA, int shiftA, int clefB, int shiftB, int firstClef, int firstShift, int key,
                       int transposition, const TrackRecord& track, std::uint32_t noteIndex);

// Whether the first candidate keeps the staff's notes (shown, not filler,
// with a voice) at least as near the middle as the second would.
bool firstCandidateFitsStaff(const ClefChoice& choice, int key, const TrackRecord& track, int staff,
                             int transposition);

// Chooses the clef pair of a staff (0 or 1 of the track) from the
// instrument's clefs (none: treble and bass) and the staff's notes.
ClefChoice& chooseClefsForStaff(ClefChoice& choice, const TrackRecord& track, int staff, int key, int transposition,
                                const CatalogueInstrument* instrument);

// The clef that shows the note best. On a grand staff (candidates treble
// and bass) a note the clef would write more than three ledger lines off the
// staff takes the octave clef of its register that writes it nearer.
ClefAndShift clefForNote(const TrackRecord& track, const ClefChoice& choice, int key, int transposition,
                         std::uint32_t noteIndex);

// The clef for the staff from note noteIndex on, the current clef being the
// choice's chosen clef: it changes only for a note that the current clef
// shows badly and when the notes that follow agree, and at once for a note
// the current clef of a grand staff writes more than three ledger lines off
// the staff. A filler note keeps the current clef.
ClefAndShift findClefChangePoint(const ClefChoice& choice, int key, const TrackRecord& track, int staff,
                                 int transposition, std::uint32_t noteIndex);

// The key of the music from every note of every track of the document, in
// sounding pitch, moved by each track's transposition (index = track). Keys:
// positive sharps, negative flats.
void detectKeySignature(const TrackDocumentState& document, const std::array<std::int8_t, 32>& transpositions,
                        std::array<std::int8_t, 32>& keys);
// The same for the program's track document.
void detectKeySignature(const std::array<std::int8_t, 32>& transpositions, std::array<std::int8_t, 32>& keys);
// The key signature a musician would write for music of these pitch-class
// weights (C .. B; each note by its length): the signature whose scale holds
// the most of the notes, and of those that hold them alike the one whose
// major or minor key's pitch-class profile fits them best; the one of fewer
// accidentals when two fit equally.
int keyFromPitchClassWeights(const std::array<double, 12>& weights);
// Six flats and six sharps hold the same pitches; of the two, the one whose
// spelling of the weighted notes needs fewer double accidentals and fewer
// naturals written as flats or sharps outside the scale (E as F flat, D as C
// double sharp). Any other key is returned as it is.
int plainlySpelledKey(int key, const std::array<double, 12>& weights);

}  // namespace cx
