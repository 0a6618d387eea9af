// Chord assembly: the stream emission's path for note heads. The next head of
// a staff leads a chord; the heads that sound with it join it; the records
// that belong before the chord (slur starts, ratios, lines, wedges,
// fingering), the chord record and the records after it (chord symbols,
// texts) are written, and the beam groups of each voice yield tuplet records
// when their bound tuplet number matches their note count.
//
// Chord record as written: byte 0 (heads << 3) | 4; byte 1 bit 0 stacked on
// the chord before, bit 1 small, bits 2-5 value code, bits 6-7 dots; byte 2
// bit 2 touching (not overlapping) the chord before, bit 3 cross-staff above,
// bit 4 below, bits 5-7 articulation; byte 3 bits 0-6 marks, bit 7 cue; byte
// 4 bits 0-1 head shape, bit 2 grace, bits 3-4 voice, bit 5 stem down, bit 6
// beamed, bit 7 beam break; then one byte per head, (accidental << 5) |
// position, or on a tablature staff (string << 5) | fret. At most 31 heads.
#pragma once

#include <cstdint>
#include <span>

#include "scoregen/placement.h"

namespace cx {

constexpr int kMaxChordHeads = 31;

// Duration in 128ths of a whole: 2^code with its dots (code 15: 1).
int dottedUnits(int code, int dots);

// How a candidate head stands to the lead head of a chord: 0 apart (the
// chord is complete), 1 touching, 2 overlapping. Mode 1 is the test for a
// rejected candidate.
int chordRelation(std::span<const PlacedNote> heads, std::span<const PlacedSymbol> symbols, int lead,
                  int candidate, int unit, int mode);
// Both heads take the same column (tolerance in dots).
bool headsAligned(std::span<const PlacedNote> heads, int lead, int candidate, double tolerance);
// The stems of the two heads would meet.
bool stemsMeet(std::span<const PlacedNote> heads, int lead, int candidate, double tolerance);
// The head's accidental code 0..7 from its first accidental attachment.
int headAccidental(std::span<const PlacedNote> heads, int head);
// Sorts the head bytes record[first..last] by position (modes 0 and 2) or
// string (mode 1); headDetails[k], when given, moves with the head byte 5 + k.
// Mode 3 or above sorts nothing and returns 0.
int sortChordNoteBytes(std::uint8_t* record, int first, int last, int mode, std::uint8_t* headDetails = nullptr);

}  // namespace cx
