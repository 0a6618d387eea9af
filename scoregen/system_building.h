// System building: one line of all staves laid out from the layout state.
// Clefs, key signatures and (at the start of the piece) the time signature
// come first; then the music is walked column by column in time order, rests
// and chords placed at positions that grow with the spacing factor, a
// barline drawn whenever every voice has completed the bar, until the line is
// full or the music ends. Without a placement context it only measures.
//
// Positions are layout units (see chord_column.h: millimetres at a
// nominal staff height of 8 mm).
#pragma once

#include <cstdint>
#include <vector>

#include "scoregen/layout_state.h"
#include "scoregen/placement.h"
#include "trackdoc/note_record.h"

namespace cx {

// Where one staff's symbols go while a system is built with output.
struct SymbolTarget {
    PlacementContext* context = nullptr;  // null: measure only
    const StaffGeometry* staff = nullptr;
    int scoreStaff = 0;
    double systemLeftDots = 0.0;
    double staffHeightMm = 6.0;
};

// The placing operations move x (where the staff's next symbol may start)
// and symbolEnd; each returns 0, placing nothing, when the page's symbol
// table is full (1023 for a time signature, which may need two symbols).
std::uint8_t placeClefSymbol(const SymbolTarget& where, double& x, double& symbolEnd, int clef, int shift,
                             bool atSystemStart);
std::uint8_t placeKeySignature(const SymbolTarget& where, double& x, double& symbolEnd, int key);
// A cue time signature (the hidden ones of a pickup, shown on screen only)
// takes its room like a real one.
std::uint8_t placeTimeSignature(const SymbolTarget& where, double& x, double& symbolEnd, int numerator,
                                int denominator, bool commonTimeSymbols, bool cue);
std::uint8_t placeBarline(const SymbolTarget& where, double& x, double& symbolEnd, int barCode);
// A rest of the entry (barRest: a whole-bar rest of one bar, centred by the
// caller). columnEnd grows to the rest's end.
std::uint8_t placeNoteSymbol(const SymbolTarget& where, int voice, double& x, double& symbolEnd, double columnStart,
                             double& columnEnd, const NoteValueEntry& entry, bool barRest, bool afterTie,
                             double factor, bool rescore);

// The voices whose tick position is the smallest (in track, staff, voice
// order); largestX and largestEnd receive the largest x and symbol end among
// them.
int findEarliestVoices(const LayoutInputs& inputs, const LayoutState& state,
                       const std::array<double, kLayoutVoiceSlots>& symbolEnds, std::vector<int>& list,
                       double* largestX, double* largestEnd);

// Lays out one system. staves: the system's staff geometry, one per score
// staff in order (needed when context is given). Returns 1 when every voice
// has run out of notes (the piece is complete); bars receives the bars
// completed, slack the room left at the end of the line.
std::uint8_t buildSystem(LayoutState& state, const LayoutInputs& inputs, std::uint8_t& pendingByte,
                         PlacementContext* context, const StaffGeometry* staves, double width, double factor,
                         double& slack, int& bars);

}  // namespace cx
