// What the drawers of the staff records share: the colours of voices and of
// the rhythm of tablature staves, the conversions between page-unit widths and
// the widths text drawing reports, one-pixel lines, and the text of text
// records.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace cx {

struct PageDrawState;
struct RenderState;

inline constexpr int kHintColour = 3;
// Unfinished tuplets and highlighted time signatures.
inline constexpr int kWarningColour = 11;
// Dotted lines that join attached symbols to their staff.
inline constexpr int kAttachmentColour = 10;
// Palette colours 56..59 are the colours of voices 1..4.
inline constexpr int kFirstVoiceColour = 56;

int voiceColour(int voice);
bool isVoiceColour(int colour);
// The colour a note, rest or spanner of the voice (0..3) is drawn in: the
// record's colour, or its voice's colour when it would be black while "Show
// voice numbers" is on outside performance mode.
int notationColour(const PageDrawState& st, int voice);

// Whether stems, flags, beams, dots, rests and time signatures of the row are
// drawn: always, except on a tablature staff that is printed or shown in
// performance mode while "Print guitar tab rhythm" is off.
bool rhythmShown(const PageDrawState& st);
// Selects and returns the colour of a rhythm element: on a tablature staff
// while "Print guitar tab rhythm" is off, grey (palette colour 3, or the
// selection colour while a selected symbol is drawn); otherwise the colour.
int tabRhythmColour(const PageDrawState& st, int colour);

// Text drawing reports widths in logical units of the target; this turns one
// into page units.
double logicalToPageWidth(const RenderState& rs, double width);

// A line one device pixel high from x1 to x2 at y (y down the page).
void pixelLineH(RenderState& rs, double x1, double x2, double y);
// A line one device pixel wide from y1 to y2 at x.
void pixelLineV(RenderState& rs, double x, double y1, double y2);

// The text of a text record from its first text byte to the record's end:
// UTF-16 from version 3 on, 8-bit before. An odd trailing byte and a text
// start beyond the record give no characters.
std::u16string textRecordText(const std::uint8_t* record, int recordLength, int textStart, int version);

// Whether the chord at the offset, or the first chord or rest after it up to
// the end offset, shares its column with the symbol before it: a chord with
// its stacked bit, a rest that is an aligned normal rest.
bool isStackedVoiceAhead(std::span<const std::uint8_t> stream, int endOffset, int offset, int version);

}  // namespace cx
