// The notation that score generation decides for the tracks' notes before
// it lays them out: the key of each track (found from the notes unless the
// user set it), the clef of each staff and the notes where it changes, and
// the stem direction of every written value. Create Score decides them
// itself, so that a score does not depend on whether a window drew the
// notes first; the wave view draws what these functions decide.
//
// Called on the thread that owns the track document (the user-interface
// thread in the program, the only thread of a bench tool).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scoregen/clef_choice.h"

namespace cx {

struct TrackRecord;
struct TrackDocumentState;
struct CatalogueInstrument;

// The catalogue's answer for a track's instrument name (clefCount 0 when
// the catalogue does not know it).
CatalogueInstrument trackInstrument(const TrackRecord& track);
// The semitones added to a track's sounding pitches to place them on its
// staves (its instrument's written transposition).
int trackWrittenTransposition(const TrackRecord& track);

// The keys of the document's tracks: unless the user set them, the key the
// notes of all tracks give, moved by each track's transposition (looked up
// from the instrument names unless the caller has them; index = track).
void detectDocumentKeys(TrackDocumentState& document,
                        const std::array<std::int8_t, 32>* transpositions = nullptr);

// A clef the staff changes to: the note it is drawn at (a note of another
// voice still sounding there may take it over) and the note that asked for
// it. The first entry is the staff's clef at its first notated note.
struct StaffClefChange {
    std::uint32_t drawnAt = 0;
    std::uint32_t foundAt = 0;
    ClefAndShift clef;
};
// At most this many changes are listed; the last one listed stays in force.
constexpr std::size_t kMaxStaffClefChanges = 256;

// The clef changes of a staff (0 or 1) of the track from its first notated
// note on, starting from the chosen clef of the staff's choice.
std::vector<StaffClefChange> findStaffClefChanges(const TrackRecord& track, int staff, int key, int transposition,
                                                  ClefChoice choice);

// Whether a written value of the track still waits for its stem direction.
bool hasUndecidedStems(const TrackRecord& track);

// Decides the stem direction of the written values of one staff of the
// track (the stem flag of each value: 0 up, 1 down): a value in a span of
// one voice points away from the middle line of its chord's heads (down
// when their mean lies above the middle), in a span of several voices
// voices 1 and 3 (counted from 0) point down and the others up. The values
// of one beam group point one way: away from the middle line of the mean of
// all the group's heads, or by voice where several voices sound. The heads
// are placed under the clef in force (changes from findStaffClefChanges).
// redecide: every value again; otherwise only values still undecided.
void decideStaffStems(TrackRecord& track, int staff, int key, int transposition,
                      const std::vector<StaffClefChange>& changes, bool redecide);

// Every track's staves: clef choice, clef changes and stem directions of
// the values, each value decided again.
void decideTrackStems(TrackRecord& track);

// What Create Score decides before the layout: the keys, then the stems of
// every track.
void prepareTracksForScore(TrackDocumentState& document);

}  // namespace cx
