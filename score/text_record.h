// Text records (kind 7): building them from a wide text and a position, and
// reading their text back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cx {

// The view values that turn a relative text's offset (window pixels) into
// millimetres: pixels / zoom are page units; the page store keeps its layout
// scale in drawing units, pageUnitFactor (24 / the page scale divisor) of
// them to a page unit, so a page unit is pageUnitFactor x 100 /
// pageScalePercent layout units; lineUnitScale turns layout units (dots)
// into millimetres. The defaults make a layout unit a page unit and a
// millimetre.
struct TextOffsetScale {
    double pageScalePercent = 2400.0;
    double pageUnitFactor = 24.0;
    double zoom = 1.0;
    double lineUnitScale = 1.0;  // 25.4 / the page resolution
};

// Builds a text record in the wide layout (version 3 and above). Page texts
// store x and y divided by 24 x scoreScale; relative texts store their offsets
// as sign-magnitude millimetres clamped to +-127; subtype 12 keeps
// bracketLength as its third header byte. The terminator is not part of the
// record.
std::vector<std::uint8_t> makeTextRecord(int subtype, const std::u16string& text, int x, int y,
                                         double scoreScale, const TextOffsetScale& scale,
                                         std::uint8_t bracketLength = 1);

// The text of a text record in the wide layout, or nothing for a subtype that
// holds no plain text or a record whose text runs past its length.
std::optional<std::u16string> textOfRecord(const std::uint8_t* record, std::size_t available);

// The page-text record that Create > Text makes for which = 5..9 (title,
// subtitle, composer, lyricist, copyright) with its default text from the
// string table, in the layout of the given version; x and y are the stored
// position bytes of the template. Nothing for other values.
std::optional<std::vector<std::uint8_t>> makeTitleTextRecord(int which, int version, std::uint16_t x = 0,
                                                             std::uint16_t y = 0);

}  // namespace cx
