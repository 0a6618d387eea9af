/*
 * Turns the placed objects of one system into byte records, one stream per staff, with page texts
 * going to stream 0. emitStaffStreams sends a single StaffEmitter over streams 1 to n-1, then has
 * the page texts written and ends the streams with a system break. On each staff the emitter
 * repeatedly picks the leftmost unwritten symbol or note head, appends its record and marks it
 * written, which is what moves the walk forward. Writers also add page boxes, in dots, to the
 * shared generation state. A refused append sets failed_, which drops later writes until the walk
 * notices. The writers rely on setStaffUnit having chosen the staff first.
 */
#include "scoregen/stream_emission.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/app_settings.h"
#include "score/chord_symbol.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/text_encoding.h"
#include "scoregen/clef_choice.h"
#include "scoregen/score_generation_state.h"
#include "scoregen/staff_emitter.h"

namespace cx {

namespace {

// Bytes requested per stream before a system is walked, and again by walkStaff as the stream
// fills.
constexpr int kSystemGrowth = 16384;
// Bytes a stream may gain since the last check before walkStaff asks for more room.
constexpr int kLargestObject = 1783;
// Starting minimum of the left-to-right searches. The comparisons are strict, so an object whose
// key is 8192 or more is not picked.
constexpr int kNoObject = 8192;

// The result borrows the characters, so it must not outlive the array. Without a terminator it
// ends at capacity; callers pass the array size less one.
std::u16string_view zeroTerminated(const char16_t* text, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && text[n] != 0) ++n;
    return {text, n};
}

// Cuts towards zero, so -2.7 becomes -2 and not -3.
int toInt16Box(double v) { return static_cast<int>(std::trunc(v)); }

bool isPageTextKind(int kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 17 || kind == 18; }

// writeOne filters with isPageTextKind first, so the default branch stands for kind 18.
std::uint8_t pageTextByte(int kind) {
    switch (kind) {
        case 1: return 0x2F;
        case 2: return 0x37;
        case 3: return 0x3F;
        case 4: return 0x47;
        case 17: return 0xCF;
        default: return 0x8F;
    }
}

}  // namespace

// 300 dots are one inch and give 127 units, so a unit is 0.2 mm. The integer division cuts the
// fraction: 100 dots give 12700 / 300 = 42.
int dotsToStreamUnits(int dots) { return dots * 127 / 300; }

// Whole millimetres, cut towards zero: 300 dots give 25, and an offset of up to 11 dots either way
// becomes 0.
int dotsToMillimetres(int dots) { return static_cast<int>(std::trunc(dots * 25.4 / 300.0)); }

// The top bit is the sign and the other 15 the size, so -5 becomes 0x8005. Sizes above 32767 are
// held at 32767.
std::uint16_t toSignMagnitude16(int value) {
    const int m = std::min(value < 0 ? -value : value, 0x7FFF);
    return static_cast<std::uint16_t>(value < 0 ? 0x8000 | m : m);
}

// ---------------------------------------------------------------------------
// The writer.

StaffEmitter::StaffEmitter(PlacementContext& context, const ScoreModel& model, int system)
    : ctx(context), systemNumber(system), version(model.scoreFileVersion) {}

int StaffEmitter::length() const { return workStaffStreams().length(stream_); }

std::uint8_t* StaffEmitter::streamData() { return workStaffStreams().stream(stream_); }

// Failure is remembered instead of returned, so record writers can issue several writes in a row
// and leave the check to walkStaff. A record may therefore be incomplete once failed_ is set.
void StaffEmitter::write(std::span<const std::uint8_t> bytes) {
    if (failed_) return;
    if (!growWorkStaffStream(stream_, static_cast<int>(bytes.size())) || !workStaffStreams().append(stream_, bytes))
        failed_ = true;
}

void StaffEmitter::write(std::initializer_list<std::uint8_t> bytes) {
    write(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

// The box list holds 16-bit coordinates, so the edges passed in must fit that range.
void StaffEmitter::addBox(int left, int right, int top, int bottom, float weight) {
    scoreGenerationState().symbolBoxes.add(
        {static_cast<std::int16_t>(left), static_cast<std::int16_t>(right), static_cast<std::int16_t>(top),
         static_cast<std::int16_t>(bottom)},
        weight);
}

// staffNumber is the score staff plus one, hence the offset in the comparison. A staff that is not
// part of this system gives -1.
int StaffEmitter::systemStaffIndex(int scoreStaff) const {
    for (int i = 0; i < ctx.systemStaffCount && i < kSystemStaffSlots; ++i) {
        const StaffGeometry& g = ctx.systemStaves[static_cast<std::size_t>(i)];
        if (g.systemNumber == systemNumber && g.staffNumber == scoreStaff + 1) return i;
    }
    return -1;
}

// With no staff selected the default record stands in, so callers can still read a height of 0 and
// five lines instead of indexing with -1.
const StaffGeometry& StaffEmitter::objectStaff() const {
    static const StaffGeometry kNone{};
    return staffIndex >= 0 ? ctx.systemStaves[static_cast<std::size_t>(staffIndex)] : kNone;
}

// Selects the staff that the position, centre and text writers work on, so it has to run before
// them.
void StaffEmitter::setStaffUnit(int scoreStaff) {
    staffIndex = systemStaffIndex(scoreStaff);
    const StaffGeometry& g = objectStaff();
    const int h = g.yBottomLeft - g.yTopLeft;
    int u;
    // Rounds 4 % of the staff height, or 3 % for a six-line tablature, so both kinds agree at
    // equal line spacing. At 25 dots a five-line staff is 100 high: (400 / 50 + 1) / 2 = 4. A
    // six-line tablature is 125 high: (375 / 50 + 1) / 2 = 4.
    if (g.staffKind == 2) u = 2;
    else if (g.staffKind == 1 && g.lineCount == 6) u = ((3 * h / 50) + 1) / 2;
    else u = ((4 * h / 50) + 1) / 2;
    // A very low or missing staff would round to 0, so the unit is kept at 1 or more.
    unit = std::max(u, 1);
    halfSpacing = staffIndex >= 0 ? staffLineSpacing(ctx.systemStaves.data(), ctx.systemStaffCount, staffIndex,
                                                     scoreGenerationState().pageRecord) /
                                        2.0
                                  : 0.0;
    // Keeps float precision only. Box edges computed from this value are truncated later, so extra
    // digits could move an edge by a dot.
    halfSpacing = static_cast<float>(halfSpacing);
}

// Taken at the left end of the staff, so a slope is ignored. The vertical offsets of texts and
// chord symbols are measured from here.
int StaffEmitter::staffCentre() const {
    const StaffGeometry& g = objectStaff();
    return (g.yTopLeft + g.yBottomLeft) / 2;
}

int StaffEmitter::positionY(int x, int position) const {
    if (staffIndex < 0) return 0;
    return staffPositionY(ctx.systemStaves.data(), ctx.systemStaffCount, staffIndex, x, position,
                          scoreGenerationState().pageRecord);
}

// staffTopLineY answers with an offset from yTopLeft, which is added here. staffPositionY in
// positionY is absolute already and needs no such step.
int StaffEmitter::topLineY(int x) const {
    if (staffIndex < 0) return 0;
    return objectStaff().yTopLeft +
           staffTopLineY(ctx.systemStaves.data(), staffIndex, x, scoreGenerationState().pageRecord);
}

// ---- texts ----

bool StaffEmitter::textExists(std::int32_t ref) const {
    // A reference is an index into ctx.texts or, with kTextBlockFlag set, into ctx.blocks; a
    // negative one means no text. The accessors below index without checking, so a doubtful
    // reference has to pass here first.
    if (ref < 0) return false;
    if (ref & kTextBlockFlag) return (ref & ~kTextBlockFlag) < static_cast<std::int32_t>(ctx.blocks.size());
    return ref < static_cast<std::int32_t>(ctx.texts.size());
}

// The view points into the context's own arrays and stays valid only while those are left in
// place.
std::u16string_view StaffEmitter::textOf(std::int32_t ref) const {
    if (ref & kTextBlockFlag) {
        const auto& t = ctx.blocks[static_cast<std::size_t>(ref & ~kTextBlockFlag)].text;
        return zeroTerminated(t.data(), t.size() - 1);
    }
    const auto& t = ctx.texts[static_cast<std::size_t>(ref)].text;
    return zeroTerminated(t.data(), t.size() - 1);
}

// Returned by reference so that the writers can set kTextWritten in place, which keeps the text
// from being written a second time.
std::int16_t& StaffEmitter::textKind(std::int32_t ref) {
    if (ref & kTextBlockFlag) return ctx.blocks[static_cast<std::size_t>(ref & ~kTextBlockFlag)].kind;
    return ctx.texts[static_cast<std::size_t>(ref)].kind;
}

SymbolBox StaffEmitter::textBox(std::int32_t ref) const {
    if (ref & kTextBlockFlag) {
        const auto& t = ctx.blocks[static_cast<std::size_t>(ref & ~kTextBlockFlag)];
        return {t.left, t.right, t.top, t.bottom};
    }
    const auto& t = ctx.texts[static_cast<std::size_t>(ref)];
    return {t.left, t.right, t.top, t.bottom};
}

int StaffEmitter::textReferenceY(std::int32_t ref) const {
    if (ref & kTextBlockFlag) return ctx.blocks[static_cast<std::size_t>(ref & ~kTextBlockFlag)].referenceY;
    return ctx.texts[static_cast<std::size_t>(ref)].referenceY;
}

std::uint8_t StaffEmitter::textStyle(std::int32_t ref) const {
    if (ref & kTextBlockFlag) return ctx.blocks[static_cast<std::size_t>(ref & ~kTextBlockFlag)].style;
    return ctx.texts[static_cast<std::size_t>(ref)].style;
}

// An empty text is writable, while one starting with 0xFFFF or 0xFFFE is not. The const_cast
// serves a plain read, since textKind hands out a mutable reference.
bool StaffEmitter::textWritable(std::int32_t ref) const {
    if (!textExists(ref)) return false;
    if (const_cast<StaffEmitter*>(this)->textKind(ref) == kTextWritten) return false;
    const std::u16string_view t = textOf(ref);
    return t.empty() || (t[0] != 0xFFFF && t[0] != 0xFFFE);
}

namespace {

// The text's bytes in the record encoding of the version and their count in
// the unit of the length field (characters before version 3).
struct EncodedText {
    std::vector<std::uint8_t> bytes;
    // Equals the byte count before version 3; from version 3 on bytes holds two per character.
    int characters = 0;
};

EncodedText encodeText(std::u16string_view text, int version, std::size_t maxCharacters) {
    EncodedText e;
    if (text.size() > maxCharacters) text = text.substr(0, maxCharacters);
    if (version < 3) {
        // The converted text may differ in length from the wide one, so the limit is applied again
        // to the narrow bytes.
        const std::string narrow = wideToAnsi(text);
        const std::size_t n = std::min(narrow.size(), maxCharacters);
        e.bytes.assign(narrow.begin(), narrow.begin() + static_cast<std::ptrdiff_t>(n));
        e.characters = static_cast<int>(n);
    } else {
        // From version 3 on each 16-bit character is stored low byte first.
        for (char16_t c : text) {
            e.bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            e.bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        e.characters = static_cast<int>(text.size());
    }
    return e;
}

}  // namespace

void StaffEmitter::writeTextRecord(std::uint8_t b0, std::int32_t ref, int ownerLeft) {
    // An 8-bit length field holds characters + 2, so at most 253 characters.
    const EncodedText e = encodeText(textOf(ref), version, version < 3 ? 253 : 32000);
    // dx runs from the owner's left edge. dy is positive for a text above the staff centre,
    // because page y grows downwards.
    const std::uint8_t dx = toSignMagnitude8(dotsToMillimetres(textBox(ref).left - ownerLeft));
    const std::uint8_t dy = toSignMagnitude8(dotsToMillimetres(staffCentre() - textReferenceY(ref)));
    if (version < 3) {
        write({b0, static_cast<std::uint8_t>(e.characters + 2), dx, dy});
    } else {
        // The length counts dx and dy besides the text, so three characters give 2 * 3 + 2 = 8.
        // The limit of 32000 characters gives 64002, which still fits the two length bytes.
        const int len = 2 * e.characters + 2;
        write({b0, static_cast<std::uint8_t>(len & 0xFF), static_cast<std::uint8_t>(len >> 8), dx, dy});
    }
    write(e.bytes);
    const SymbolBox b = textBox(ref);
    addBox(b.left, b.right, b.top, b.bottom);
    // Marked after writing, so textWritable refuses the text from now on.
    textKind(ref) = kTextWritten;
}

void StaffEmitter::writeStyledTextRecord(std::int32_t ref, int ownerLeft) {
    // The style byte adds one to the counted length, so the 8-bit limit is a character lower than
    // in writeTextRecord: 252 + 3 = 255.
    const EncodedText e = encodeText(textOf(ref), version, version < 3 ? 252 : 32000);
    const std::uint8_t dx = toSignMagnitude8(dotsToMillimetres(textBox(ref).left - ownerLeft));
    const std::uint8_t dy = toSignMagnitude8(dotsToMillimetres(staffCentre() - textReferenceY(ref)));
    const std::uint8_t style = textStyle(ref);
    if (version < 3) {
        write({0x67, static_cast<std::uint8_t>(e.characters + 3), dx, dy, style});
    } else {
        const int len = 2 * e.characters + 3;
        write({0x67, static_cast<std::uint8_t>(len & 0xFF), static_cast<std::uint8_t>(len >> 8), dx, dy, style});
    }
    write(e.bytes);
    const SymbolBox b = textBox(ref);
    addBox(b.left, b.right, b.top, b.bottom);
    textKind(ref) = kTextWritten;
}

namespace {

// The two name bytes of a chord symbol: root, suffix type and bass.
std::array<std::uint8_t, 2> chordNameBytes(std::u16string_view name) {
    std::u16string text(name);
    int used = 0;
    const int root = parseChordRoot(text, used);
    // Without a recognised root the whole name is given up and both bytes are 0.
    if (root < 0) return {0, 0};
    std::size_t at = static_cast<std::size_t>(used);
    int suffix = parseChordSuffix(std::u16string_view(text).substr(at), used);
    // An unknown suffix counts as type 0 and is not skipped, so the bass is looked for straight
    // after the root.
    if (suffix < 0) suffix = 0;
    else at += static_cast<std::size_t>(used);
    int bass = parseChordBass(text, at, used);
    // A chord without its own bass note takes the root as bass.
    if (bass < 0) bass = root;
    // The root fills the low five bits of the first byte. The suffix is split: its low three bits
    // go on top of the root, the rest to the bottom of the second byte under the bass. Root 3,
    // suffix 10 and no bass give (10 << 5) + 3, cut to 0x43, and (3 << 3) + 1 = 0x19.
    return {static_cast<std::uint8_t>((suffix << 5) + root), static_cast<std::uint8_t>((bass << 3) + (suffix >> 3))};
}

}  // namespace

void StaffEmitter::writeChordSymbolFromText(std::int32_t ref, int ownerLeft) {
    const std::uint8_t dx = toSignMagnitude8(dotsToMillimetres(textBox(ref).left - ownerLeft));
    const std::uint8_t dy = toSignMagnitude8(dotsToMillimetres(staffCentre() - textReferenceY(ref)));
    const auto m = chordNameBytes(textOf(ref));
    // The length 7 covers dx, dy and the five data bytes written next.
    if (version < 3) write({kChordRecordByte, 7});
    else write({kChordRecordByte, 7, 0});
    // The 2 is the name bit of the data word that writeChordSymbolFromDiagram builds; with bit 0
    // clear the record carries a name and no diagram.
    write({dx, dy, 2, 0, 0, m[0], m[1]});
    const SymbolBox b = textBox(ref);
    addBox(b.left, b.right, b.top, b.bottom);
    textKind(ref) = kTextWritten;
}

// An index outside the diagram list writes nothing. The vertical offset is measured to the
// diagram's bottom edge.
void StaffEmitter::writeChordSymbolFromDiagram(std::int32_t index, int ownerLeft) {
    if (index < 0 || index >= static_cast<std::int32_t>(ctx.diagrams.size())) return;
    const PlacedChordDiagram& d = ctx.diagrams[static_cast<std::size_t>(index)];
    const std::u16string_view name = zeroTerminated(d.name.data(), d.name.size() - 1);
    const std::uint8_t dx = toSignMagnitude8(dotsToMillimetres(d.left - ownerLeft));
    const std::uint8_t dy = toSignMagnitude8(dotsToMillimetres(staffCentre() - d.bottom));
    if (d.keepData) {
        if (version < 3) write({kChordRecordByte, 7});
        else write({kChordRecordByte, 7, 0});
        write({dx, dy});
        // The kept bytes replace the data word and name bytes as they are. The length 7 written
        // above leaves room for exactly five of them.
        write(d.keptData);
        addBox(d.left, d.right, d.top, d.bottom);
        return;
    }
    std::uint32_t data = 0;
    // A base fret of 255 leaves the diagram bit and the string fields clear, so at most the name
    // bit remains.
    if (d.baseFret == 255) {
        data = name.empty() ? 0 : 2;
    } else {
        // Bit 0 says a diagram follows, bit 1 a name, and bits 2 to 5 hold the base fret. Six
        // strings of three bits start at bit 6 and end at bit 23, just filling the three bytes
        // written below. Base fret 1 with a name and all strings 0 gives 1 + 2 + 4 = 7.
        data = 1 | (name.empty() ? 0 : 2) | (static_cast<std::uint32_t>(d.baseFret & 0x0F) << 2);
        for (int s = 0; s < 6; ++s)
            data |= static_cast<std::uint32_t>(d.strings[static_cast<std::size_t>(s)] & 7) << (6 + 3 * s);
    }
    const auto m = name.empty() ? std::array<std::uint8_t, 2>{0, 0} : chordNameBytes(name);
    if (version < 3) write({kChordRecordByte, 7});
    else write({kChordRecordByte, 7, 0});
    write({dx, dy, static_cast<std::uint8_t>(data & 0xFF), static_cast<std::uint8_t>((data >> 8) & 0xFF),
           static_cast<std::uint8_t>((data >> 16) & 0xFF), m[0], m[1]});
    addBox(d.left, d.right, d.top, d.bottom);
}

void StaffEmitter::writeLineRecord(const Attachment& a) {
    // Codes 208 to 210 become values 0 to 2 of one record, 211 and up values from 0 of the other.
    // The caller must pass 208 or more.
    if (a.code <= 210) write({0xD6, 0, 0, static_cast<std::uint8_t>(a.code - 208), 0});
    else write({0xE6, 0, 0, static_cast<std::uint8_t>(a.code - 211), 0});
    addBox(a.left, a.right, a.top, a.bottom);
    // The line record stands in for the attached text, which is marked so that it is not written
    // as a text too.
    if (textExists(a.index)) textKind(a.index) = kTextWritten;
}

void StaffEmitter::writeRatioRecord(const Attachment& a, int voice, const SymbolBox& box) {
    // The index packs three numbers: the normal count in bits 0 to 7, the actual count in bits 8
    // to 15 and a shift in bits 16 to 20. For 0x060302 they are 2, 3 and 6, so the length is 2 <<
    // 6 = 128 and the unit byte 63.
    const std::uint32_t normal = static_cast<std::uint32_t>(a.index) & 0xFF;
    const std::uint32_t actual = (static_cast<std::uint32_t>(a.index) >> 8) & 0xFF;
    const std::uint32_t k = (static_cast<std::uint32_t>(a.index) >> 16) & 0x1F;
    const std::uint64_t length = static_cast<std::uint64_t>(normal) << k;
    const std::uint32_t unit = k < 8 ? (1u << k) - 1 : 255u;
    const bool bracket = appSettings().bracketTuplets;
    // The length keeps 14 bits, since the voice takes the top two bits of its second byte. In the
    // example, voice 1 gives 0x80, 0x40, then 3 or 0x83 with a bracket, then 63.
    write({kGroupTupletByte, static_cast<std::uint8_t>(length & 0xFF),
           static_cast<std::uint8_t>(((length >> 8) & 0x3F) | ((voice & 3) << 6)),
           static_cast<std::uint8_t>((actual & 0x7F) | (bracket ? 0x80 : 0)), static_cast<std::uint8_t>(unit)});
    addBox(box.left, box.right, box.top, box.bottom);
}

// ---- the staff walk ----

void StaffEmitter::resetStaffState() {
    // Slurs, beam groups and the stacked relation belong to one staff, and the same emitter walks
    // all of them, so nothing may carry over.
    slots_.fill(SlurSlot{});
    groups_.fill(BeamGroup{});
    stackedRelation_ = 0;
    // Covers the notes of every staff. Marks other than kExcludedFromChord are kept.
    for (PlacedNote& n : ctx.notes)
        if (n.workMark == kExcludedFromChord) n.workMark = 0;
}

int StaffEmitter::nextHead(int scoreStaff) const {
    int best = -1, bestKey = kNoObject;
    for (std::size_t i = 0; i < ctx.notes.size(); ++i) {
        const PlacedNote& n = ctx.notes[i];
        if (n.staff != scoreStaff || !isUnwritten(n.state)) continue;
        // The key lies a quarter of the way into the head: edges 100 and 120 have the centre 110
        // and the key 105. With equal keys the earlier note wins.
        const int key = (n.leftX + (n.leftX + n.rightX) / 2) / 2;
        if (key < bestKey) {
            bestKey = key;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Finds the leftmost unwritten symbol that belongs before the given head, or the leftmost of all
// when head is -1. With equal left edges the earlier one wins.
int StaffEmitter::nextSymbol(int scoreStaff, int head) const {
    int best = -1, bestX = kNoObject;
    for (std::size_t i = 0; i < ctx.symbols.size(); ++i) {
        const PlacedSymbol& s = ctx.symbols[i];
        if (s.staff != scoreStaff || !isUnwritten(s.state) || s.leftX >= bestX) continue;
        // A symbol goes first only if its centre is not right of the head's left edge. One from 90
        // to 110 precedes a head at 100 but has to wait for a head at 99.
        if (head >= 0 && (s.leftX + s.rightX) / 2 > ctx.notes[static_cast<std::size_t>(head)].leftX) continue;
        bestX = s.leftX;
        best = static_cast<int>(i);
    }
    return best;
}

// Writes nothing if the staff is not in this system. The left edge arrives in stream units
// already, while y is converted here; both are stored low byte first.
void StaffEmitter::writeSystemStart(int systemLeftEdge, int stream) {
    const int index = systemStaffIndex(stream - 1);
    if (index < 0) return;
    const StaffGeometry& g = ctx.systemStaves[static_cast<std::size_t>(index)];
    const int y = dotsToStreamUnits(g.yTopLeft);
    if (version < 3) write({0x87, 4});
    else write({0x87, 4, 0});
    write({static_cast<std::uint8_t>(systemLeftEdge & 0xFF), static_cast<std::uint8_t>((systemLeftEdge >> 8) & 0xFF),
           static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>((y >> 8) & 0xFF)});
    // The start has no printed shape, so its box is put at negative x, left of the page.
    addBox(-100, -99, g.yTopLeft, g.yBottomLeft);
}

// One object is written per round and the search then starts afresh, because a single write can
// mark several objects, as the digits of a time signature show. The result is false when the
// stream cannot grow or a write failed.
bool StaffEmitter::walkStaff(int stream, int systemLeftEdge) {
    stream_ = stream;
    resetStaffState();
    const int scoreStaff = stream - 1;
    bool startPending = true;
    int checkedLength = length();
    for (;;) {
        if (length() - checkedLength > kLargestObject) {
            if (!growWorkStaffStream(stream_, kSystemGrowth)) return false;
            checkedLength = length();
        }
        int head = nextHead(scoreStaff);
        const int symbol = nextSymbol(scoreStaff, head);
        // nextSymbol has already compared the symbol with the head, so a symbol found here goes
        // first.
        if (symbol >= 0) head = -1;
        // Written before the test for remaining objects, so a staff without any still gets its
        // system start.
        if (startPending) {
            writeSystemStart(systemLeftEdge, stream);
            startPending = false;
        }
        if (head < 0 && symbol < 0) break;
        if (symbol >= 0) {
            PlacedSymbol& s = ctx.symbols[static_cast<std::size_t>(symbol)];
            setStaffUnit(s.staff);
            writeSymbol(symbol);
            // Also marks symbols whose type writeSymbol has no record for; left unwritten, the
            // same one would be found again without end.
            s.state = kStateWritten;
        } else {
            writeChord(head);
        }
        if (failed_) return false;
    }
    return !failed_;
}

void StaffEmitter::writeSymbol(int index) {
    PlacedSymbol& s = ctx.symbols[static_cast<std::size_t>(index)];
    ScoreGenerationState& gen = scoreGenerationState();
    const int stream = s.staff + 1;
    // A reference height four half spacings above the top line, plus one dot. The boxes below are
    // measured from it.
    const double a = topLineY(s.leftX) + 1 - 4 * halfSpacing;
    const int lines = objectStaff().lineCount;
    auto positionBox = [&] {
        addBox(s.leftX, s.rightX, positionY(s.leftX, s.topPosition), positionY(s.leftX, s.bottomPosition));
    };
    auto signatureBox = [&](int left, int right) {
        // Runs from the top line to the last line, each plus one dot. With five lines the lower
        // edge is 12 half spacings below a, which is 8 below the top line.
        addBox(left, right, toInt16Box(a + 4 * halfSpacing), toInt16Box(a + (2 * lines + 2) * halfSpacing));
    };
    const int type = s.type;
    if (type >= 1 && type <= 11) {
        write({static_cast<std::uint8_t>(((type - 1) << 3) | 1), static_cast<std::uint8_t>(s.value & 0xFF)});
        // Remembers the clef for type 15, which repeats it. Streams outside the table are written
        // without being remembered.
        if (stream >= 0 && stream < kSystemStaffSlots) {
            gen.currentClefType[static_cast<std::size_t>(stream)] = type;
            gen.currentClefByte[static_cast<std::size_t>(stream)] = static_cast<int>(s.value & 0xFF);
        }
        positionBox();
    } else if (type == 15) {
        // Repeats the clef last recorded for this stream, possibly in an earlier system, and does
        // not use the symbol's own value.
        const std::size_t st = static_cast<std::size_t>(std::clamp(stream, 0, kSystemStaffSlots - 1));
        write({static_cast<std::uint8_t>(((gen.currentClefType[st] - 1) << 3) | 1),
               static_cast<std::uint8_t>(gen.currentClefByte[st])});
        positionBox();
    } else if (type == 16 || type == 17) {
        write({static_cast<std::uint8_t>((s.value << 4) | (type == 16 ? 2 : 10))});
        // Reaches from two line spacings above the top line to six below it, so a five-line staff
        // has the same margin on both sides.
        addBox(s.leftX, s.rightX, toInt16Box(a), toInt16Box(a + 16 * halfSpacing));
    } else if (type >= 32 && type <= 41) {
        writeTimeSignature(index);
    } else if (type == 42) {
        // Has the numerator 4 and the denominator code 5 that writeTimeSignature produces for 4/4,
        // with bit 5 set in addition. Type 43 is 2/2 in the same way.
        write({0x23, static_cast<std::uint8_t>(0x25 + ((s.value & 0x1000) ? 8 : 0))});
        signatureBox(s.leftX, s.rightX);
    } else if (type == 43) {
        write({0x13, 0x26});
        signatureBox(s.leftX, s.rightX);
    } else if (type >= 48 && type <= 57) {
        // Tuplets still open in any of the four voices are closed before the byte for this symbol
        // goes out.
        for (int v = 0; v < 4; ++v) closeBeamGroupTuplet(v);
        write({static_cast<std::uint8_t>((type - 48) << 3)});
        positionBox();
        write({0x03, 0x80});
        // The second record has no shape of its own, so it gets an empty box one dot right of the
        // last box in the list, normally the one just added.
        const int right = gen.symbolBoxes.count() > 0 ? gen.symbolBoxes.box(gen.symbolBoxes.count() - 1).right + 1 : 0;
        addBox(right, right, objectStaff().yTopLeft, objectStaff().yTopLeft);
    } else if ((type >= 64 && type <= 71) || type == 74) {
        writeRest(index);
    }
}

void StaffEmitter::writeTimeSignature(int index) {
    const PlacedSymbol& first = ctx.symbols[static_cast<std::size_t>(index)];
    std::string numerator, denominator;
    int left = first.leftX, right = first.rightX;
    int lastLeft = first.leftX;
    int lastNumeratorLeft = -32768, lastDenominatorLeft = -32768;
    for (std::size_t i = static_cast<std::size_t>(index); i < ctx.symbols.size(); ++i) {
        PlacedSymbol& d = ctx.symbols[i];
        if (d.staff != first.staff) continue;
        const bool digit = d.type >= 32 && d.type <= 41;
        // The row of digits ends at another kind of symbol on this staff, or at a digit further
        // from the previous one than one and a half times its own width. A digit 20 wide may start
        // up to 30 dots away. Symbols of other staves are passed over.
        if (!digit || (d.rightX - d.leftX) * 3 / 2 < std::abs(d.leftX - lastLeft)) break;
        lastLeft = d.leftX;
        const char c = static_cast<char>('0' + (d.type - 32));
        // Position 4 is the top line and 8 the third line, which separates the upper number from
        // the lower. Digits of each number must come in left-to-right order to be taken.
        if (d.topPosition == 4 && d.leftX >= lastNumeratorLeft) {
            numerator.push_back(c);
            lastNumeratorLeft = d.leftX;
        } else if (d.topPosition == 8 && d.leftX >= lastDenominatorLeft) {
            denominator.push_back(c);
            lastDenominatorLeft = d.leftX;
        }
        // Marked even if the digit joins neither number or no record results, so the walk does not
        // come back to it.
        d.state = kStateWritten;
        left = std::min<int>(left, d.leftX);
        right = std::max<int>(right, d.rightX);
        // Six digits at most also keep std::stoi within the range of an int.
        if (numerator.size() >= 6 || denominator.size() >= 6) break;
    }
    if (numerator.empty() || denominator.empty()) return;
    // Tries the longest run of digits first and, among equal lengths, the leftmost. A numerator
    // read as 128 exceeds 31, so the result is 12; a denominator read as 34 is no power of two, so
    // it ends at 4.
    auto pick = [](const std::string& digits, auto accept) {
        for (std::size_t len = digits.size(); len >= 1; --len)
            for (std::size_t at = 0; at + len <= digits.size(); ++at) {
                const int v = std::stoi(digits.substr(at, len));
                if (accept(v)) return v;
            }
        return -1;
    };
    // 31 is the largest value that fits the five bits above the record's low three.
    const int num = pick(numerator, [](int v) { return v >= 1 && v <= 31; });
    const int den = pick(denominator, [](int v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; });
    if (num < 0 || den < 0) return;
    int code = 7;
    // Counts down once per halving: 1 gives 7, 4 gives 5, 8 gives 4 and 128 gives 0.
    for (int d = den; d > 1; d >>= 1) --code;
    write({static_cast<std::uint8_t>((num << 3) | 3), static_cast<std::uint8_t>(code + ((first.value & 0x1000) ? 8 : 0))});
    const double a = topLineY(first.leftX) + 1 - 4 * halfSpacing;
    addBox(left, right, toInt16Box(a + 4 * halfSpacing), toInt16Box(a + (2 * objectStaff().lineCount + 2) * halfSpacing));
}

// Ratio and line records go ahead of the rest; chord symbols and texts follow it.
void StaffEmitter::writeRest(int index) {
    PlacedSymbol& s = ctx.symbols[static_cast<std::size_t>(index)];
    const int count = std::clamp<int>(s.attachmentCount, 0, kMaxAttachments);
    // The ratio record has no height of its own, so its box is a flat line at this y across the
    // width of the rest.
    const auto ratioY = static_cast<std::int16_t>(s.lineY - s.lineSpacing);
    const SymbolBox restBox{s.leftX, s.rightX, ratioY, ratioY};
    for (int i = 0; i < count; ++i) {
        const Attachment& a = s.attachments[static_cast<std::size_t>(i)];
        if (a.code == 192) writeRatioRecord(a, s.voice, restBox);
        else if (a.code >= 208 && a.code <= 215) writeLineRecord(a);
    }
    // Taken after the leading records, so it points at the rest's first byte for the change made
    // further down.
    const int restAt = length();
    const bool barRest = s.type == 74;
    const int top = positionY(s.leftX, s.topPosition);
    const int bottom = positionY(s.leftX, s.bottomPosition);
    if (barRest) {
        // The value is split over both bytes: 20 gives 0x4D, then 1 with the voice in the top two
        // bits.
        write({static_cast<std::uint8_t>(((s.value & 15) << 4) | 0x0D),
               static_cast<std::uint8_t>(((s.value >> 4) & 0x3F) | ((s.voice & 3) << 6))});
        addBox((s.leftX + s.rightX) / 2, s.rightX, top, bottom);
    } else {
        const int small = s.size > 99 ? 1 : 0;
        // Bit 7 carries the aligned mark set by displaceOverlappingRests, so type 66 displaced
        // gives 0x20 + 0x80 + 5 = 0xA5. Bits 2 and 3 of the second byte stay clear here for the
        // style filled in below.
        write({static_cast<std::uint8_t>(((s.type - 64) << 4) | ((s.aligned & 1) << 7) | 5),
               static_cast<std::uint8_t>((((s.voice & 3) << 6) | ((s.hidden & 1) << 5) | (small << 4)) + (s.value & 3))});
        addBox(s.leftX, s.rightX, top, bottom, s.weight);
    }
    // After a failed write the byte at restAt + 1 may not exist, so the change below must not be
    // reached.
    if (failed_) return;
    for (int i = 0; i < count; ++i) {
        const Attachment& a = s.attachments[static_cast<std::size_t>(i)];
        if (a.code >= 144 && a.code <= 148) {
            // In a bar rest bits 2 and 3 of the second byte belong to the value, and a style would
            // overwrite them.
            if (barRest) continue;
            const int style = a.code == 146 ? 2 : a.code == 147 ? 3 : 1;
            std::uint8_t& b1 = streamData()[restAt + 1];
            // The old style is cleared first, so with several such attachments the last one
            // counts.
            b1 = static_cast<std::uint8_t>((b1 & ~0x0C) | (style << 2));
        } else if (a.code == 176) {
            writeChordSymbolFromDiagram(a.index, s.leftX);
        }
    }
    // A pass of its own, so that texts follow all chord diagrams whatever their order among the
    // attachments. Codes without a case leave their text unwritten.
    for (int i = 0; i < count; ++i) {
        const Attachment& a = s.attachments[static_cast<std::size_t>(i)];
        if (a.code < 16 || a.code > 31 || !textWritable(a.index)) continue;
        switch (a.code) {
            case 16: writeChordSymbolFromText(a.index, s.leftX); break;
            case 17:
                // Held for the voice's group instead of being written here, and marked at once so
                // that no other writer takes it.
                groups_[static_cast<std::size_t>(s.voice & 3)].text = a.index;
                textKind(a.index) = kTextWritten;
                break;
            case 22: writeTextRecord(0xBF, a.index, s.leftX); break;
            case 25: writeTextRecord(0x4F, a.index, s.leftX); break;
            case 26: writeTextRecord(0x57, a.index, s.leftX); break;
            case 27: writeStyledTextRecord(a.index, s.leftX); break;
            default: break;
        }
    }
}

// ---------------------------------------------------------------------------

bool beginPageInStreams(ScoreModel& model) {
    // The page count serves as the index into pageStarts below, so it must be in range before any
    // stream is touched.
    if (model.pageCount < 1 || model.pageCount > kMaxPages) return false;
    for (int s = 0; s < kStaffSlots; ++s) {
        if (!growStaffStream(model, s, 128)) return false;
        int len = model.staffStreams.length(s);
        // The end mark of the score so far is taken off so that the new page continues in its
        // place. A stream of 500 bytes ending in it is cut to 499, and the page starts at 499.
        if (len > 0 && model.staffStreams.stream(s)[len - 1] == kEndOfScore) {
            --len;
            model.staffStreams.setLength(s, len);
        }
        model.pageStarts.at(model.pageCount, s) = len;
    }
    return true;
}

// Moves a rest that overlaps a head or another rest just past the left edge of the rightmost one
// it meets. It has to run before the streams are written, because both the writing order and the
// aligned bit of writeRest depend on it.
void displaceOverlappingRests(PlacementContext& ctx) {
    auto isRest = [](const PlacedSymbol& s) { return s.type >= 64 && s.type <= 71; };
    for (std::size_t i = 0; i < ctx.symbols.size(); ++i) {
        PlacedSymbol& rest = ctx.symbols[i];
        if (!isRest(rest)) continue;
        int m = -1;
        // Tells whether anything overlapped. The value of m alone could not, since a left edge may
        // be negative.
        bool found = false;
        for (const PlacedNote& h : ctx.notes) {
            if (h.staff != rest.staff || h.state > 5) continue;
            if (h.leftX < rest.rightX && rest.leftX < h.rightX && (!found || h.leftX > m)) {
                m = h.leftX;
                found = true;
            }
        }
        for (std::size_t j = 0; j < ctx.symbols.size(); ++j) {
            const PlacedSymbol& o = ctx.symbols[j];
            if (j == i || !isRest(o) || o.staff != rest.staff || o.state > 5) continue;
            // Of two overlapping rests only the one further right gives way, or the later one in
            // the list if they start together; otherwise both would be moved.
            if (o.leftX > rest.leftX || (o.leftX == rest.leftX && j > i)) continue;
            if (o.leftX < rest.rightX && rest.leftX < o.rightX && (!found || o.leftX > m)) {
                m = o.leftX;
                found = true;
            }
        }
        if (found) {
            // A rest from 100 to 120 over a head from 110 to 125 moves by 11 to 111 to 131. Its
            // centre is then right of the head's left edge, so nextSymbol lets the head go first.
            const int shift = m + 1 - rest.leftX;
            rest.leftX = static_cast<std::int16_t>(rest.leftX + shift);
            rest.rightX = static_cast<std::int16_t>(rest.rightX + shift);
            rest.aligned = 1;
        } else {
            rest.aligned = 0;
        }
    }
}

bool emitStaffStreams(PlacementContext& ctx, const ScoreModel& model, int first, int end) {
    ScoreGenerationState& gen = scoreGenerationState();
    // Stream 0 holds the page texts, so the staves use streams 1 to n-1.
    const int n = std::clamp(model.staffCount, 1, kStaffSlots);
    for (int s = 1; s < n; ++s)
        if (!growWorkStaffStream(s, kSystemGrowth)) return false;

    // Both bounds are clamped so that the entry at first can be read even for an empty range, and
    // end is not below first.
    first = std::clamp(first, 0, kSystemStaffSlots - 1);
    end = std::clamp(end, first, std::max(first, std::min(ctx.systemStaffCount, kSystemStaffSlots)));
    const int system = ctx.systemStaves[static_cast<std::size_t>(first)].systemNumber;
    // The remembered clefs start afresh only at the first system of page 1 and otherwise carry on
    // from system to system. With two or more staves the last one begins in the bass clef.
    if (system == 0 && model.currentPage == 1) {
        gen.currentClefType.fill(kClefTrebleCode);
        gen.currentClefByte.fill(0);
        if (n - 1 >= 2) gen.currentClefType[static_cast<std::size_t>(n - 1)] = kClefBassCode;
    }
    // All streams of the system share the leftmost edge. The starting value lies above any edge a
    // 16-bit coordinate can give.
    int leftEdge = 65536;
    for (int i = first; i < end; ++i) {
        const StaffGeometry& g = ctx.systemStaves[static_cast<std::size_t>(i)];
        if (g.systemNumber == system) leftEdge = std::min(leftEdge, dotsToStreamUnits(g.xLeft));
    }

    StaffEmitter emitter(ctx, model, system);
    for (int s = 1; s < n; ++s)
        if (!emitter.walkStaff(s, leftEdge)) return false;

    // Comes after the staves, so texts already written with a note or rest are marked by now and
    // are left out.
    writePageTexts(ctx, model);
    const std::uint8_t systemBreak = kSystemBreak;
    // Slots beyond the score's staves get the break as well, which keeps the number of systems
    // equal across streams. For those a failed reservation is skipped, not reported.
    for (int s = 1; s < kStaffSlots; ++s) {
        if (s >= n && !growWorkStaffStream(s, 32)) continue;
        if (!growWorkStaffStream(s, 1) || !workStaffStreams().append(s, {&systemBreak, 1})) return false;
    }
    return true;
}

bool writePageTexts(PlacementContext& ctx, const ScoreModel& model) {
    const int version = model.scoreFileVersion;
    // A rough reservation for all texts together, limited to 2^30 so that it fits an int. writeOne
    // still asks for the exact size of each record.
    const long need = 600L * static_cast<long>(ctx.blocks.size()) + 80L * static_cast<long>(ctx.texts.size());
    if (!growWorkStaffStream(0, static_cast<int>(std::min<long>(need, 1L << 30)))) return false;
    auto writeOne = [&](std::u16string_view text, std::int16_t& kind, int left, int right, int top, int bottom,
                        int referenceY) {
        if (!isPageTextKind(kind)) return;
        // The length also counts the four coordinate bytes, so before version 3 the limit is 251 +
        // 4 = 255.
        const EncodedText e = encodeText(text, version, version < 3 ? 251 : 32000);
        const int textLength = version < 3 ? e.characters : 2 * e.characters;
        const int length = textLength + 4;
        const int x = dotsToStreamUnits(left);
        const int y = dotsToStreamUnits(referenceY);
        // The record is built completely and appended in one call, so its header and text are not
        // split over several writes.
        std::vector<std::uint8_t> r{pageTextByte(kind)};
        if (version < 3) {
            r.push_back(static_cast<std::uint8_t>(length));
        } else {
            r.push_back(static_cast<std::uint8_t>(length & 0xFF));
            r.push_back(static_cast<std::uint8_t>(length >> 8));
        }
        // Positions on the page in stream units, low byte first, unlike the millimetre offsets of
        // texts tied to a note or rest.
        for (int v : {x, y}) {
            r.push_back(static_cast<std::uint8_t>(v & 0xFF));
            r.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
        r.insert(r.end(), e.bytes.begin(), e.bytes.end());
        // On failure the kind stays as it was, so the text still counts as unwritten.
        if (!growWorkStaffStream(0, static_cast<int>(r.size())) || !workStaffStreams().append(0, r)) return;
        // The box keeps page dots, although the record holds stream units.
        scoreGenerationState().symbolBoxes.add({static_cast<std::int16_t>(left), static_cast<std::int16_t>(right),
                                                static_cast<std::int16_t>(top), static_cast<std::int16_t>(bottom)});
        kind = kTextWritten;
    };
    for (PlacedText& t : ctx.texts)
        writeOne(zeroTerminated(t.text.data(), t.text.size() - 1), t.kind, t.left, t.right, t.top, t.bottom,
                 t.referenceY);
    for (PlacedTextBlock& t : ctx.blocks)
        writeOne(zeroTerminated(t.text.data(), t.text.size() - 1), t.kind, t.left, t.right, t.top, t.bottom,
                 t.referenceY);
    return true;
}

}  // namespace cx
