/*
 * Turns text and hairpin records into description objects and writes the texts as NIFF chunks. The
 * factory picks a class by record subtype, Read fills in text, anchor and position, and WriteNiff
 * emits the chunk, usually followed by anchor and placement tags. The shared Read calls virtual
 * functions, so a subclass changes where its text lies or how it is decoded without repeating that
 * sequence. Reading must come before writing, because the chunks use the stored offset and text.
 */
#include "exchange/text_descriptions.h"

#include "exchange/niff_output.h"
#include "exchange/staff_field_decoding.h"

namespace cx {

// The code is the table index plus one, so the order of the words is part of the output: "mf" at
// index 5 gives 6, and "dim" at index 17 gives 18.
int dynamicCode(std::u16string_view text) {
    static constexpr std::u16string_view kWords[19] = {
        u"pppp", u"ppp", u"pp", u"p",  u"mp", u"mf",    u"f",         u"ff",  u"fff",       u"ffff",
        u"sp",   u"sf",  u"sfz", u"fz", u"fp", u"cresc", u"crescendo", u"dim", u"diminuendo"};
    for (int i = 0; i < 19; ++i)
        if (text == kWords[i]) return i + 1;
    return 0;
}

// The type is not read here; it stays as the constructor set it.
void CNiffDescriptionHairpin::Read(const std::uint8_t* record, int version) {
    const HairpinPlacement h = decodeHairpinPlacement(record, version);
    duration = h.duration;
    x = h.x1;
    y = h.y1;
    length = h.x2;
    endY = h.y2;
    spread = h.size;
}

// The anchor is stored after the virtual ReadText, so it holds whichever override ran, even one
// that leaves the text alone.
void CNiffDescriptionText::Read(const std::uint8_t* record, int version, std::int32_t anchor) {
    ReadText(record, version);
    text.stringOffset = anchor;
}

void CNiffDescriptionText::ReadText(const std::uint8_t* record, int version) {
    text.text = textRecordString(record + TextStart(record, version), TextLength(record, version), version);
}

void CNiffDescriptionText::WriteNiffChunk(NiffOutput& out) const { niffWriteText(out, text.stringOffset); }

void CNiffDescriptionTextTempo::ReadText(const std::uint8_t* record, int version) {
    CNiffDescriptionTextRelative::ReadText(record, version);
    // The characters the plain text keeps, and the small notes besides.
    markText.clear();
    // The count is in characters, not bytes: from version 3 a character takes two bytes, low byte
    // first, so 0x41 0x01 becomes 0x0141.
    const std::uint8_t* start = record + TextStart(record, version);
    const int count = TextLength(record, version);
    for (int i = 0; i < count; ++i) {
        const char16_t c = version >= 3 ? static_cast<char16_t>(start[2 * i] | (start[2 * i + 1] << 8)) : start[i];
        if (c == 0) break;
        // Codes 8 to 31, such as tab (9) and carriage return (13), are dropped; a zero has already
        // ended the loop.
        if ((c >= 1 && c <= 7) || c >= 32) markText.push_back(c);
    }
}

void CNiffDescriptionTextLabel::SetText(std::u16string_view value, std::int32_t anchor) {
    text.text = std::u16string(value);
    text.stringOffset = anchor;
}

void CNiffDescriptionTextLabel::SetNumber(int n, std::int32_t anchor) {
    const std::string digits = std::to_string(n);
    // Decimal digits and the minus sign are ASCII, so widening each char gives the right UTF-16
    // text: 12 becomes u"12".
    SetText(std::u16string(digits.begin(), digits.end()), anchor);
}

void CNiffDescriptionTextAbsolute::Read(const std::uint8_t* record, int version, std::int32_t anchor) {
    CNiffDescriptionText::Read(record, version, anchor);
    const PositionPair p = decodePositionPair(record, version);
    x = p.first;
    y = p.second;
}

void CNiffDescriptionTextAbsolute::WriteNiff(NiffOutput& out) const {
    WriteNiffChunk(out);
    niffTagAnchor(out, "pghd");
    niffTagPlacement(out, x, y);
}

int CNiffDescriptionTextAbsolute::TextStart(const std::uint8_t*, int version) const {
    return textStartOffsetLong(version);
}

int CNiffDescriptionTextAbsolute::TextLength(const std::uint8_t* record, int version) const {
    return textCharCountLong(record, version);
}

void CNiffDescriptionTextRelative::Read(const std::uint8_t* record, int version, std::int32_t anchor) {
    CNiffDescriptionText::Read(record, version, anchor);
    const PositionPair p = decodeRelativeOffset(record, version);
    x = p.first;
    y = p.second;
}

void CNiffDescriptionTextRelative::WriteNiff(NiffOutput& out) const {
    WriteNiffChunk(out);
    niffTagAnchor(out, "tmsl");
    // The vertical offset changes sign on output, unlike that of page texts: a stored y of 5 is
    // written as -5.
    niffTagPlacement(out, x, -y);
}

int CNiffDescriptionTextRelative::TextStart(const std::uint8_t*, int version) const { return textStartOffset(version); }

int CNiffDescriptionTextRelative::TextLength(const std::uint8_t* record, int version) const {
    return textCharCount(record, version);
}

void CNiffDescriptionTextDynamic::WriteNiffChunk(NiffOutput& out) const {
    // This tests the same condition as HasString, so the dynamic code written here is 1 to 19 and
    // never 0.
    if (HasString()) niffWriteText(out, text.stringOffset);
    else niffWriteDynamic(out, dynamicCode(text.text));
}

void CNiffDescriptionTextGuitarChord::ReadText(const std::uint8_t* record, int version) {
    // The cx:: qualifier is needed because the member of the same name hides the free function.
    hasChordSymbol = cx::hasChordSymbol(record, version) ? 1 : 0;
    if (hasChordSymbol) text.text = chordSymbolText(record, version);
}

void CNiffDescriptionTextGuitarChord::WriteNiffChunk(NiffOutput& out) const {
    if (hasChordSymbol) niffWriteChordSymbol(out, text.stringOffset);
}

void CNiffDescriptionTextGuitarGrid::ReadText(const std::uint8_t* record, int version) {
    // The record does not supply the grid size; each read sets it back to 6 by 6.
    fretCount = 6;
    stringCount = 6;
    text.text = guitarGridText(record, version);
}

void CNiffDescriptionTextGuitarGrid::WriteNiffChunk(NiffOutput& out) const {
    niffWriteGuitarGrid(out, fretCount, stringCount, text.stringOffset);
}

void CNiffDescriptionTextLyric::WriteNiffChunk(NiffOutput& out) const {
    // The verse is taken at write time, so it must have its final number before this call.
    niffWriteLyric(out, text.stringOffset, verse);
}

// The caller owns the result and must test it for null before calling Read. Lyrics start as verse
// 0 whatever their position.
std::unique_ptr<CNiffDescriptionText> makeTextDescription(int subtype) {
    switch (subtype) {
        case 0: return std::make_unique<CNiffDescriptionTextMisc>();
        case 1: return std::make_unique<CNiffDescriptionTextLyric>(0);
        case 4: return std::make_unique<CNiffDescriptionTextRehearsal>();
        case 5: return std::make_unique<CNiffDescriptionTextTitle>();
        case 6: return std::make_unique<CNiffDescriptionTextComposer>();
        case 7: return std::make_unique<CNiffDescriptionTextLyricist>();
        case 8: return std::make_unique<CNiffDescriptionTextCopyright>();
        case 17: return std::make_unique<CNiffDescriptionTextGeneral>();
        case 20: return std::make_unique<CNiffDescriptionTextPageNumber>();
        case 21: return std::make_unique<CNiffDescriptionTextDynamic>();
        case 22: return std::make_unique<CNiffDescriptionTextTechnique>();
        case 23: return std::make_unique<CNiffDescriptionTextTempo>();
        case 25: return std::make_unique<CNiffDescriptionTextSubtitle>();
        default: return nullptr;
    }
}

}  // namespace cx
