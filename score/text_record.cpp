/*
 * Packs a text and its position into the bytes of a text record, and unpacks the text again. Byte
 * 0 holds 7 in its low three bits and the subtype above them; a length, a header sized by the
 * subtype and the text follow. Both builders write the length last, because it counts what stands
 * after the length field. textOfRecord chooses its start offsets to match the wide header sizes,
 * so a change to one side needs the same change in the other.
 */
#include "score/text_record.h"

#include <cmath>

#include "app/common/string_table.h"
#include "score/record_predicates.h"
#include "score/staff_record.h"
#include "score/text_encoding.h"

namespace cx {

namespace {
// Low byte first. Both bytes must exist already, so callers resize the record before they call
// this.
void put16(std::vector<std::uint8_t>& r, std::size_t at, int value) {
    r[at] = static_cast<std::uint8_t>(value & 0xFF);
    r[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void appendWide(std::vector<std::uint8_t>& r, const std::u16string& text) {
    for (char16_t c : text) {
        r.push_back(static_cast<std::uint8_t>(c & 0xFF));
        r.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

// With the default scale, s and the factor are both 24, so 100 pixels give 100, while 200 are
// clamped to 127, the largest magnitude seven bits hold beside a sign. A zero scale or zoom falls
// back to a divisor that leaves the number unchanged.
int offsetMillimetres(int value, const TextOffsetScale& scale) {
    const double s = scale.pageScalePercent / 100.0;
    const double factor = scale.pageUnitFactor > 0.0 ? scale.pageUnitFactor : 24.0;
    const double inLayout = std::trunc(value * factor / (s != 0.0 ? s : factor));
    const double z = scale.zoom != 0.0 ? scale.zoom : 1.0;
    const double mm = std::trunc(inLayout / z * scale.lineUnitScale);
    if (mm > 127) return 127;
    if (mm < -127) return -127;
    return static_cast<int>(mm);
}
}  // namespace

std::vector<std::uint8_t> makeTextRecord(int subtype, const std::u16string& text, int x, int y,
                                         double scoreScale, const TextOffsetScale& scale,
                                         std::uint8_t bracketLength) {
    std::vector<std::uint8_t> r(3, 0);
    r[0] = static_cast<std::uint8_t>(((subtype & 0x1F) << 3) | 7);
    if (!isRelativeTextSubtype(subtype)) {
        const double e = 24.0 * (scoreScale != 0.0 ? scoreScale : 1.0);
        r.resize(7);
        put16(r, 3, static_cast<int>(x / e));
        put16(r, 5, static_cast<int>(y / e));
    } else {
        r.push_back(toSignMagnitude8(offsetMillimetres(x, scale)));
        r.push_back(toSignMagnitude8(offsetMillimetres(y, scale)));
        if (subtype == 12) r.push_back(bracketLength);
    }
    appendWide(r, text);
    // A relative text of two characters takes 3 + 2 + 4 = 9 bytes and stores 6 here.
    put16(r, 1, static_cast<int>(r.size() - 3));
    return r;
}

std::optional<std::u16string> textOfRecord(const std::uint8_t* record, std::size_t available) {
    if (available < 3 || (record[0] & 7) != 7) return std::nullopt;
    const int subtype = textSubtype(record);
    std::size_t start = 0;
    if ((subtype >= 0 && subtype <= 4) || subtype == 9 || subtype == 10 || (subtype >= 21 && subtype <= 23))
        start = 5;
    else if (subtype == 12)
        start = 6;
    else if (isPageTextSubtype(subtype))
        start = 7;
    else
        return std::nullopt;
    const std::size_t end = static_cast<std::size_t>(record[1] + 256 * record[2]) + 3;
    // Refusing a length that ends inside the header also keeps end - start from wrapping below.
    if (end > available || end < start) return std::nullopt;
    std::u16string text;
    text.reserve((end - start) / 2 + 1024);  // room for an editor to extend it in place
    // Characters are read in pairs of bytes, so an odd last byte is dropped.
    for (std::size_t i = start; i + 1 < end; i += 2)
        text.push_back(static_cast<char16_t>(record[i] | (record[i + 1] << 8)));
    return text;
}

std::optional<std::vector<std::uint8_t>> makeTitleTextRecord(int which, int version, std::uint16_t x,
                                                             std::uint16_t y) {
    static constexpr int kSubtypes[] = {5, 25, 6, 7, 8};
    static constexpr int kTexts[] = {550, 551, 552, 553, 554};
    if (which < 5 || which > 9) return std::nullopt;
    const int subtype = kSubtypes[which - 5];
    const std::u16string text = utf8ToWide(loadResString(kTexts[which - 5]));
    std::vector<std::uint8_t> r;
    r.push_back(static_cast<std::uint8_t>((subtype << 3) | 7));
    if (version >= 3) {
        r.resize(7, 0);
        put16(r, 3, x);
        put16(r, 5, y);
        appendWide(r, text);
        put16(r, 1, static_cast<int>(r.size() - 3));
    } else {
        // The older layout has a one-byte length, so the position starts at byte 2, the text takes
        // ANSI bytes, and the length counts from byte 2.
        r.resize(6, 0);
        put16(r, 2, x);
        put16(r, 4, y);
        for (char c : wideToAnsi(text)) r.push_back(static_cast<std::uint8_t>(c));
        r[1] = static_cast<std::uint8_t>(r.size() - 2);
    }
    return r;
}

}  // namespace cx
