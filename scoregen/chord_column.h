// Chord column placement: one note event of one voice during system
// building. The notes that sound together become a column; each head gets
// its staff position and accidental and, when emitting, a PlacedNote with its
// attachments; the voice then moves on by the room the event needs.
//
// Horizontal positions are layout units (millimetres at a nominal staff
// height of 8 mm); layoutUnitsToDots turns them into page dots.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scoregen/placement.h"

namespace cx {

struct NoteValueEntry;
struct TrackRecord;

// x in page dots of a layout position u: left + (u x 300 / 25.4 - left) x
// h x 0.75 / 6, left the system's left edge in dots and h the staff height
// in millimetres.
double layoutUnitsToDots(double u, double systemLeftDots, double staffHeightMm);

// Per-system working values of a voice that the column keeps (cleared at the
// start of each system): the voice's ticks placed in this system, the
// slur a line mark of a Rescore started (its PlacedSlur index + 1, 0 none) and
// the tick at which that slur ends.
enum VoiceSystemValue : int {
    kVoiceSystemTicks = 0,
    kVoicePendingSlur = 1,
    kVoiceSlurEndTick = 2,
};

// Where and how a column is placed.
struct ColumnPlacement {
    PlacementContext* context = nullptr;  // null: measure only, nothing is placed
    const StaffGeometry* staff = nullptr; // the staff's system staff (top, spacing, right end)
    int scoreStaff = 0;                   // 0-based staff of the score
    std::uint32_t track = 0;
    double systemLeftDots = 0.0;
    double staffHeightMm = 6.0;
    double factor = 1.0;
    bool rescore = false;  // the events carry their own symbol bytes
    // The staff's clef, key and written transposition in semitones.
    int clef = 2;
    int shift = 0;
    int key = 0;
    int transposition = 0;
    // When the event starts (bar of the score, tick within it); -1: not known.
    std::int32_t onsetBar = -1;
    std::int32_t onsetTick = 0;
};

// The voice's layout values.
struct VoiceColumnState {
    double x = 0.0;          // where the voice's next symbol may start
    double symbolEnd = 0.0;  // right edge of its last symbol
    std::array<std::int32_t, 4> systemValues{};
};

// The notes of the chord that the note heads, the note first: the following
// shown notes with the same chord id that continue the chord (second
// value-list count -1); outside a Rescore the scan stops at the first note
// that starts at or after the note's end. A note with rests or values of its
// own is placed by its own voice and never joins another note's chord, so an
// id shared by notes that were never grouped (the 100 of a fresh record)
// places each of them once.
std::vector<std::uint32_t> chordMembers(const TrackRecord& track, std::uint32_t noteIndex, bool rescore);

// The written pitches (sounding pitch plus transposition) of the chord's
// members and of the shown notes of other voices of the same staff that
// start with the note: the pitches a chord of the staff is spelled among.
std::vector<int> pitchesStartingTogether(const TrackRecord& track, std::uint32_t noteIndex,
                                         const std::vector<std::uint32_t>& members, int transposition);

// The chord records (chord symbols and guitar chord diagrams) among a
// Rescore event's symbol bytes, placed for the note or rest whose left x is
// ownerLeft on the staff, each to be written back with its own data; their
// indices in the context's diagrams.
std::vector<std::int32_t> placeEventChordRecords(PlacementContext& ctx, int ownerLeft, const StaffGeometry& staff,
                                                 const NoteValueEntry& entry);

// Places the event at the first-list entry firstListIndex of the note of the
// track (the document's track where.track), at or after
// columnX + 2. columnEnd receives the column's right edge. accidentals holds
// the accidental in force at each staff position and takes the new ones.
// Returns 1 when placed, 0 when the page cannot hold the heads.
std::uint8_t placeVoiceColumn(const ColumnPlacement& where, const TrackRecord& track, VoiceColumnState& voice,
                              double columnX, double& columnEnd, std::uint32_t noteIndex,
                              std::uint32_t firstListIndex, std::array<int, 32>& accidentals);

}  // namespace cx
