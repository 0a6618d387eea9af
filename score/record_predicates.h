// Small questions about single records that the editor, the renderer and the
// exporters ask: may it be dragged, is it visible, is it a marker, may a
// template replace it; and the sign-magnitude numbers of text offsets.
#pragma once

#include <cstdint>

namespace cx {

bool allowsHorizontalDrag(const std::uint8_t* record);
bool allowsVerticalDrag(const std::uint8_t* record);

// Bit 7 (bit 15) marks a negative value of the remaining magnitude.
int signMagnitude8(std::uint8_t value);
int signMagnitude16(std::uint16_t value);
// The sign-magnitude byte of a value, its magnitude clamped to 127.
std::uint8_t toSignMagnitude8(int value);

bool isVisibleSymbol(const std::uint8_t* record);
bool isMarkerSymbol(const std::uint8_t* record);

// Text subtype classes.
bool isRelativeTextSubtype(int subtype);
bool isPageTextSubtype(int subtype);

// Played length of a tuplet of n notes that spans d: d x 3 / 2 when n is a
// power of two from 2 to 256, otherwise d x 2^k / n with 2^k the largest power
// of two below n (k at most 7). Integer arithmetic.
int tupletDuration(int n, int d);

// Whether the template record may take the place of the existing record.
bool canReplaceWith(const std::uint8_t* templateRecord, const std::uint8_t* record);

// The Clef dialog's list index of a clef record; returns the octave kind that
// remains after the index, or -1 (index untouched) when it is not a clef.
int clefListIndex(const std::uint8_t* record, int& listIndex);

}  // namespace cx
