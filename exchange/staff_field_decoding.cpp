/*
 * Turns the packed bytes of score records (barlines, clefs, signatures, notes, rests, tuplets,
 * slurs, texts, chord symbols, fret grids) into plain field values, and writes grids, chord
 * symbols and tablature chords back. Most decoders take a pointer to a record's first byte; what
 * depends on the music that follows, such as ties, beam counts and slur ends, comes from
 * look-ahead calls on a CNVReader. Noteheads take one of two paths, chosen by the staff's
 * tablature flag: a stored position with an accidental, or a string and fret spelled by
 * tabNotePitch. Values out of range generally end in throwWriterError. Callers must know the file
 * version for texts and chord records, since it moves their fields. encodeTabChord is the one
 * function here that can change a record's length, and so it also shifts the rest of the staff's
 * stream and its page starts.
 */
#include "exchange/staff_field_decoding.h"

#include <cstring>

#include "exchange/reader_error_codes.h"
#include "score/chord_symbol.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "score/text_encoding.h"

namespace cx {

namespace {

// Guards the casts to std::size_t below: a negative staff would otherwise become a huge index.
void requireStaff(int staff) {
    if (staff < 0 || staff >= kStaffSlots) throwWriterError();
}

bool isTabStaff(const ScoreModel& model, int staff) {
    requireStaff(staff);
    return model.staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}

// The tablature type serves as the number of lines; callers compare it with 4 to choose the bass
// tuning over the guitar one.
int lineCountOf(const ScoreModel& model, int staff) {
    requireStaff(staff);
    return model.staves.staffTabTypes[static_cast<std::size_t>(staff)];
}

// Diatonic step within the octave and alteration of the twelve pitch
// classes: black keys as C sharp, E flat, F sharp, A flat and B flat.
struct Spelling {
    // 0 to 6 for C to B.
    int step;
    int alteration;
};
constexpr Spelling kSpellings[12] = {{0, 0}, {0, 1}, {1, 0},  {2, -1}, {2, 0},  {3, 0},
                                     {3, 1}, {4, 0}, {5, -1}, {5, 0},  {6, -1}, {6, 0}};
// Semitones above C of the seven steps; getNotePitch uses it to go back from a step to a pitch.
constexpr int kNaturalSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

// Open strings in semitones, indexed by the string number of the record. Adding 24 gives the MIDI
// number: 16 becomes 40, the low E of a guitar.
constexpr int kGuitarTuning[6] = {16, 21, 26, 31, 35, 40};
constexpr int kBassTuning[4] = {4, 9, 14, 19};

// Indexed by root code, with sharps and flats as separate entries; @ marks a flat, so code 2 is D
// flat and code 1 C sharp.
constexpr std::u16string_view kChordRootNames[17] = {u"C",  u"C#", u"D@", u"D",  u"D#", u"E@",
                                                     u"E",  u"F",  u"F#", u"G@", u"G",  u"G#",
                                                     u"A@", u"A",  u"A#", u"B@", u"B"};
// Indexed by chord kind, 0 to 48; kind 0 adds nothing to the root.
constexpr std::u16string_view kChordKindNames[49] = {
    u"",         u"m",      u"m\\(maj7\\)", u"m\\(add9\\)", u"5",       u"sus2",   u"sus4",
    u"6",        u"6/9",    u"m@6",         u"m6",          u"m6/9",    u"7",      u"7@5",
    u"7@9",      u"7#9",    u"7@5#9",       u"7#11",        u"m7",      u"m7@5",   u"maj7",
    u"maj7#11",  u"7sus4",  u"9",           u"9@5",         u"maj9",    u"m9",     u"m9@5",
    u"m9\\(maj7\\)", u"9sus4", u"add9",     u"11",          u"m11",     u"13",     u"m13",
    u"maj13",    u"13sus4", u"aug",         u"aug7",        u"aug7@9",  u"aug7#9", u"aug9",
    u"+",        u"+7",     u"+7@9",        u"+7#9",        u"+9",      u"dim",    u"dim7"};

// Little-endian, read byte by byte because the text can start at an odd offset in the record.
std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Units from 256 up pass without a closer look, so both halves of a surrogate pair are kept.
// Control characters, tab and line breaks among them, and 127 to 159 are dropped.
bool isPrintableWide(char16_t c) { return (c >> 8) != 0 || (c >= 32 && c <= 126) || (c >= 160 && c <= 255); }
bool isPrintableNarrow(std::uint8_t c) { return (c >= 32 && c <= 126) || (c >= 160); }

}  // namespace

// ---------------------------------------------------------------------------

int lineRecordSubtype(const std::uint8_t* r) { return groupSubtype(r); }

int textRecordSubtype(const std::uint8_t* r) { return textSubtype(r); }

// The code sits in the upper five bits of the first byte. Values 1 to 8 pass unchanged and 16 to
// 18 become 9 to 11: a byte of 0x88 gives 17 and so code 10. Anything else gives 0.
int barlineCode(const std::uint8_t* r) {
    const std::uint8_t b = r[0];
    if (b >= 0x98) return 0;
    const int sub = b >> 3;
    if (sub >= 1 && sub <= 8) return sub;
    if (sub == 16) return 9;
    if (sub == 17) return 10;
    if (sub == 18) return 11;
    return 0;
}

bool isBarlineStyle(int code) { return code >= 0 && code <= 8; }

// The strings are MusicXML bar-style values. An empty result means there is no style to write, as
// for code 0 or codes from 9 up.
std::string_view barStyleName(int code) {
    switch (code) {
        case 1:
        case 6:
        case 8: return "light-light";
        case 2: return "heavy-light";
        case 3:
        case 5:
        case 7: return "light-heavy";
        case 4: return "heavy-heavy";
        default: return "";
    }
}

// Not tied to the bar style: codes 5 and 7 look like a closing repeat in barStyleName but have no
// direction here.
std::string_view repeatDirectionName(int code) {
    switch (code) {
        case 2:
        case 12: return "forward";
        case 3:
        case 4: return "backward";
        default: return "";
    }
}

// ---------------------------------------------------------------------------

int clefShape(int type) {
    static constexpr int kShapes[11] = {1, 1, 3, 3, 3, 3, 2, 2, 6, 6, 4};
    if (type < 0 || type > 10) throwWriterError();
    return kShapes[type];
}

// Counts in half line gaps, so even steps are lines. Type 10 is centred on the staff: n lines span
// 2(n - 1) steps, which puts the middle at n - 1, step 4 for five lines. It is handled apart from
// the table, which ends at type 9.
int clefStaffStep(int type, int lineCount) {
    static constexpr int kSteps[10] = {0, 2, 0, 2, 4, 6, 4, 6, 6, 8};
    if (type < 0 || type > 10 || lineCount < 1 || lineCount > 6) throwWriterError();
    return type == 10 ? lineCount - 1 : kSteps[type];
}

ClefFields decodeClef(const std::uint8_t* r, int lineCount) {
    // Octave codes 5..7 have no marking to pass on and read as none.
    static constexpr int kOctaves[8] = {0, 2, 1, 4, 3, 0, 0, 0};
    // The shape is looked up first, so a bad clef type throws before the octave is read.
    ClefFields f;
    f.shape = clefShape(clefType(r));
    f.staffStep = clefStaffStep(clefType(r), lineCount);
    f.octave = kOctaves[clefOctave(r)];
    return f;
}

// Shape 4, which clefShape gives for type 10, is the one left out of 1 to 6.
bool isPitchedClefShape(int shape) { return shape == 1 || shape == 2 || shape == 3 || shape == 5 || shape == 6; }

// Sharps give their count and flats 7 plus their count, so three flats give 10. The two ranges
// stay apart for counts up to 7. The top bit of the byte adds 64 on top: the same three flats then
// give 74.
int decodeKeySignature(const std::uint8_t* r) {
    const int k = keyAccidentalCount(r[0]);
    int code = (k == 0 || keyIsSharps(r[0])) ? k : 7 + k;
    if (r[0] & 0x80) code += 64;
    return code;
}

// Fills the caller's signature and returns the two flags that have no place in it. The denominator
// is stored as a shift: code 5 gives 128 >> 5 = 4, code 7 gives 1.
TimeSignatureFlags decodeTimeSignature(const std::uint8_t* r, FileExporting::CTimeSig& ts) {
    ts.numerator = timeNumerator(r);
    ts.denominator = 128 >> timeDenominatorCode(r);
    ts.Normalise();
    ts.showAsSymbol = timeCommonSymbol(r) ? 1 : 0;
    return {timeIsMarker(r), timeHidden(r)};
}

// ---------------------------------------------------------------------------

int noteheadShape(int code, int style) {
    if (style < 0 || style > 2 || code < 0 || code > 8) throwWriterError();
    if (code <= 5) return style == 0 ? 4 : style == 1 ? 7 : 6;
    if (style == 1) return 8;
    if (style == 2) return 5;
    return code == 6 ? 3 : code == 7 ? 2 : 1;
}

// Reads what the heads of a chord have in common; the heads themselves come from decodeNoteheads,
// called with headCount.
NoteFields decodeNoteRecord(const std::uint8_t* r) {
    NoteFields f;
    f.headCount = chordHeadCount(r);
    f.startsAtBarPosition = chordColumnFlag(r);
    f.valueCode = chordValueCode(r);
    f.dots = chordDots(r);
    f.small = chordSmall(r);
    f.grace = chordAppoggiatura(r);
    f.voice = chordVoice(r);
    f.stemDown = chordStemDown(r);
    const int style = chordHeadShape(r);
    // Checked before the shape and duration are worked out, as both depend on a valid value code.
    if (f.valueCode > 8 || style == 3) throwWriterError();
    f.noteheadShape = noteheadShape(f.valueCode, style);
    f.duration = CBeatCounter::NoteValue(f.valueCode, f.dots);
    return f;
}

// Bit i of the input selects entry i of the table, so an input of 5 (bits 0 and 2) gives 0x2 | 0x4
// = 0x6.
std::uint32_t mapArticulationBits(int bits) {
    static constexpr std::uint32_t kShapeBits[7] = {0x2, 0x1, 0x4, 0x20, 0x10, 0x40, 0x400};
    std::uint32_t out = 0;
    for (int i = 0; i < 7; ++i)
        if (bits & (1 << i)) out |= kShapeBits[i];
    return out;
}

// Joins two sources: a set of flags and a single index from 0 to 7. The bits the index sets (0x80,
// 0x8, 0x800) do not occur in the flag table, so neither source can mask the other.
std::uint32_t decodeArticulations(const std::uint8_t* r) {
    std::uint32_t bits = mapArticulationBits(chordArticulationFlags(r));
    const int index = chordDotArticulation(r);
    // Index 7 has no mark.
    if (index >= 1 && index <= 4) bits |= 0x80;
    if (index == 5) bits |= 0x8;
    if (index == 6) bits |= 0x800;
    return bits;
}

// The count is looked up only on request and for a note that starts a beam; otherwise beamed and
// beamStart are passed on as stored.
BeamFlags decodeBeamFlags(const std::uint8_t* r, int staff, int voice, CNVReader* source, bool wantCount) {
    BeamFlags f;
    f.beamed = chordBeamed(r);
    f.beamStart = f.beamed && chordBeamBreak(r);
    if (wantCount && source) {
        f.count = f.beamStart ? lookAheadBeamCount(*source, voice < 0 ? 0 : voice) : 0;
        // A beam needs at least two notes, so a start that finds fewer is turned into an unbeamed
        // note.
        if (f.beamStart && f.count < 2) f.beamed = f.beamStart = false;
    }
    return f;
}

// Gives one or two signs per code; 0 in the second place means a single sign. Codes 6 and 7 are
// the two with a pair.
std::array<std::uint8_t, 2> accidentalShapes(int code) {
    static constexpr std::array<std::uint8_t, 2> kShapes[8] = {{0, 0}, {3, 0}, {4, 0}, {2, 0},
                                                               {5, 0}, {1, 0}, {7, 4}, {6, 2}};
    if (code < 0 || code > 7) throwWriterError();
    return kShapes[code];
}

// Undoes accidentalShapes for codes 0 to 5. In a pair the second sign decides, so {7, 4} gives 2,
// the code of shape 4 alone. Shapes above 7 give 0.
int accidentalCodeFromShapes(const std::array<std::uint8_t, 2>& shapes) {
    static constexpr int kCodes[8] = {0, 5, 3, 1, 2, 4, 7, 6};
    const int s = shapes[1] != 0 ? shapes[1] : shapes[0];
    return s >= 1 && s <= 7 ? kCodes[s] : 0;
}

// Shapes 1 to 5 run from double flat to double sharp with the natural at 3, so no alteration still
// gives a shape, not 0.
std::array<std::uint8_t, 2> accidentalShapeFromAlteration(int alteration) {
    if (alteration < -2 || alteration > 2) throwWriterError();
    return {static_cast<std::uint8_t>(alteration + 3), 0};
}

NoteheadEntry decodeNotehead(const ScoreModel& model, const std::uint8_t* r, int staff, int head, int voice,
                             CNVReader* source, bool wantTie) {
    if (isTabStaff(model, staff)) throwWriterError();
    // One byte per head follows the five bytes of the chord header. The low five bits hold the
    // position plus 12, the top three the accidental code: 0x4C gives position 0 and code 2.
    // Positions therefore run from -12 to 19.
    const std::uint8_t b = r[5 + head];
    NoteheadEntry e;
    e.position = static_cast<std::int8_t>((b & 0x1F) - 12);
    const auto shapes = accidentalShapes(b >> 5);
    e.accidental = shapes[0];
    e.accidental2 = shapes[1];
    if (wantTie && source) e.tied = tieFollows(*source, e.position, voice);
    return e;
}

NoteheadEntry decodeTabNotehead(const ScoreModel& model, const std::uint8_t* r, int staff, int head, int voice,
                                CNVReader* source, bool wantTie, bool clamp) {
    if (!isTabStaff(model, staff)) throwWriterError();
    // Same place as on a normal staff, but the low five bits are the fret and the top three the
    // string. On a guitar staff 0x43 is string 2, fret 3: semitone 26 + 3 = 29, an F at position
    // 6.
    const std::uint8_t b = r[5 + head];
    NoteheadEntry e;
    e.fret = static_cast<std::uint8_t>(b & 0x1F);
    e.line = static_cast<std::uint8_t>(b >> 5);
    const TabPitch p = tabNotePitch(e.fret, e.line, lineCountOf(model, staff) == 4, clamp);
    e.position = static_cast<std::int8_t>(p.position);
    e.accidental = p.shapes[0];
    e.accidental2 = p.shapes[1];
    // The tie follows the string on a tablature staff.
    if (wantTie && source) e.tied = tieFollows(*source, e.line, voice);
    return e;
}

// The result is sorted, so entry i no longer has to match head byte i of the record. Ties are
// looked up before the sort and move with their entry.
std::vector<NoteheadEntry> decodeNoteheads(const ScoreModel& model, const std::uint8_t* r, int staff, int headCount,
                                           int voice, CNVReader* source, bool wantTies) {
    std::vector<NoteheadEntry> heads;
    heads.reserve(static_cast<std::size_t>(headCount));
    const bool tab = isTabStaff(model, staff);
    for (int i = 0; i < headCount; ++i) {
        heads.push_back(tab ? decodeTabNotehead(model, r, staff, i, voice, source, wantTies, true)
                            : decodeNotehead(model, r, staff, i, voice, source, wantTies));
    }
    sortNoteheadsByPosition(heads);
    return heads;
}

// Highest position first. The comparison is strict, so heads of equal position keep their order
// and are not swapped back and forth forever.
void sortNoteheadsByPosition(std::vector<NoteheadEntry>& heads) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (std::size_t i = 1; i < heads.size(); ++i) {
            if (heads[i - 1].position < heads[i].position) {
                std::swap(heads[i - 1], heads[i]);
                swapped = true;
            }
        }
    }
}

// Spells a string and fret as a staff position and accidental. Guitar string 0, fret 1: semitone
// 17 is step 3 (F) of octave 1, so k = 10, p = 11 and the position is -1. Black keys follow the
// fixed choice of kSpellings, whatever the key signature.
TabPitch tabNotePitch(int fret, int string, bool bass, bool clamp) {
    const int strings = bass ? 4 : 6;
    if (string < 0 || string >= strings || fret < 0) throwWriterError();
    const int s = (bass ? kBassTuning : kGuitarTuning)[string] + fret;
    const Spelling sp = kSpellings[s % 12];
    const int k = (s / 12) * 7 + sp.step;
    int p = k + 1;
    if (p < 3 || p > 43) throwWriterError();
    // 31 is the most five bits can hold, as in the position field of a normal notehead, so a
    // clamped position stops at 19. The alteration is left as spelled.
    if (clamp && p > 31) p = 31;
    return {p - 12, accidentalShapeFromAlteration(sp.alteration)};
}

// For tablature staves only. It goes through the clamped spelling and back to a semitone number,
// so the open low string of a guitar gives position -2 and pitch 40.
int getNotePitch(const ScoreModel& model, const std::uint8_t* r, int staff, int head) {
    if (!isTabStaff(model, staff)) throwWriterError();
    const std::uint8_t b = r[5 + head];
    const TabPitch p = tabNotePitch(b & 0x1F, b >> 5, lineCountOf(model, staff) == 4, true);
    int alteration = 0;
    switch (accidentalCodeFromShapes(p.shapes)) {
        case 2: alteration = 1; break;
        case 3: alteration = -1; break;
        case 4: alteration = 2; break;
        case 5: alteration = -2; break;
        default: break;
    }
    // Adding 18 brings the position to a step count from a C and keeps it positive, as / and %
    // need: -2 becomes 16, octave 2 and step 2 (E), and 24 + 4 + 12 = 40.
    const int step = p.position + 18;
    return alteration + 12 * (step / 7) + kNaturalSemitones[step % 7] + 12;
}

int getNotePitch(const std::uint8_t* r, int staff, int head) { return getNotePitch(scoreModel(), r, staff, head); }

// ---------------------------------------------------------------------------

RestFields decodeRestRecord(const std::uint8_t* r, const FileExporting::CTimeSig& ts) {
    RestFields f;
    f.voice = restVoice(r);
    f.dots = restDots(r);
    f.startsAtBarPosition = restColumnFlag(r);
    f.barCount = 0;
    const int c = restValueCode(r);
    // Both branches give shape 2 for an undotted code 7, since 9 - 7 = 2; what differs is the
    // duration, which here is the length of the bar and not the note value.
    if (c == 7 && f.dots == 0 && ts.CompareExact(FileExporting::CTimeSig(3, 4)) == 0) {
        f.restShape = 2;
        f.duration = static_cast<const CBeatCounter&>(ts);
    } else {
        f.restShape = 9 - c;
        f.duration = CBeatCounter::NoteValue(c, f.dots);
    }
    return f;
}

// A multi-bar rest gets shape 12, which 9 - c cannot reach. Its duration is that of one bar;
// barCount is passed on beside it and not multiplied in.
RestFields decodeRestOrBarRest(const std::uint8_t* r, const FileExporting::CTimeSig& ts) {
    if (!restIsMultiBar(r)) return decodeRestRecord(r, ts);
    RestFields f;
    f.barCount = restBarCount(r);
    f.voice = restVoice(r);
    f.restShape = 12;
    f.duration = static_cast<const CBeatCounter&>(ts);
    return f;
}

TupletFields decodeTupletRecord(const std::uint8_t* r, int staff, CNVReader& source, bool countNotes) {
    TupletFields f;
    f.found = true;
    // The base value is stored one less than the number it stands for: 31 gives 128 / 32 = 4, a
    // quarter. 127 gives 1, the last value before the division yields 0.
    const int unit = 128 / (tupletBaseValue(r) + 1);
    // A base value of 128 or more has no note value: no tuplet.
    if (unit == 0) throwWriterError(kWriterErrorDropRecord);
    f.ratio = FileExporting::CTimeSig(tupletNumber(r), unit, 0);
    f.ratio.Normalise();
    f.span = CBeatCounter(groupSpan(r), 128);
    // A zero ratio or span is refused with the same code as a bad unit, before the look-ahead
    // runs.
    if (!f.ratio.IsNonZero() || !f.span.IsNonZero()) throwWriterError(kWriterErrorDropRecord);
    f.bracket = tupletBracket(r) ? 7 : 1;
    f.voice = groupVoice(r);
    if (countNotes) {
        f.noteCount = lookAheadTupletNoteCount(source);
        // With no notes under it the record is reported as not found, not as an error, though the
        // other fields are filled.
        if (f.noteCount == 0) f.found = false;
    }
    return f;
}

// The stored span counts in 128ths. addNextNote lengthens it by the note that follows; readToEnd
// is applied last and replaces the length outright, that sum included.
SlurFields decodeSlurRecord(const std::uint8_t* r, int staff, CNVReader& source, bool addNextNote, bool readToEnd) {
    SlurFields f;
    f.length = CBeatCounter(groupSpan(r), 128);
    f.voice = groupVoice(r);
    if (addNextNote) f.length = lookAheadNextNoteDuration(source).Plus(f.length);
    if (readToEnd) f.length = lookAheadSlurLength(source);
    return f;
}

int decodeOrnamentCode(const std::uint8_t* r) {
    static constexpr int kCodes[5] = {7, 2, 1, 5, 6};
    // Other bytes name no ornament.
    return r[3] <= 4 ? kCodes[r[3]] : 0;
}

int decodeLineOnOff(const std::uint8_t* r) { return r[3] == 1 ? 2 : 1; }

// ---------------------------------------------------------------------------

int textPayloadOffset(int version) { return version < 3 ? 2 : 3; }

// Bytes past the end of the record read as 0, so fields of a short record can be decoded without a
// length check of their own. k counts from 0.
std::uint8_t textPayloadByte(const std::uint8_t* r, int version, int k) {
    const int at = textPayloadOffset(version) + k;
    return at < symbolRecordLength(r, version) ? r[at] : 0;
}

// Two bytes of the length field's count come before the text, and from version 3 a character takes
// two bytes: a length of 12 means 10 characters before version 3 and 5 from then on. Too small a
// length gives 0.
int textCharCount(const std::uint8_t* r, int version) {
    const int l = textLengthField(r, version);
    const int n = version < 3 ? l - 2 : (l - 2) / 2;
    return n > 0 ? n : 0;
}

// For records with four bytes ahead of the text instead of two; pair it with textStartOffsetLong,
// as textCharCount goes with textStartOffset.
int textCharCountLong(const std::uint8_t* r, int version) {
    const int l = textLengthField(r, version);
    const int n = version < 3 ? l - 4 : (l - 4) / 2;
    return n > 0 ? n : 0;
}

int textStartOffset(int version) { return version < 3 ? 4 : 5; }

int textStartOffsetLong(int version) { return version < 3 ? 6 : 7; }

// Drops hidden stretches and unprintable characters. 19 or 21 starts a stretch and 20 or 22 ends
// it; they do not nest, and either end closes either start. The result counts a terminator: a, 19,
// b, 20, c keeps "ac" and returns 3. out may be null to count only, and is appended to, not
// cleared.
int filterWideText(const char16_t* text, std::u16string* out, int maxCount) {
    int kept = 0;
    bool hidden = false;
    // The bound is tested before the character is read, so the text needs no terminator when
    // maxCount is its exact length.
    for (int i = 0; i < maxCount && text[i] != 0; ++i) {
        const char16_t c = text[i];
        if (c == 19 || c == 21) {
            hidden = true;
            continue;
        }
        if (c == 20 || c == 22) {
            hidden = false;
            continue;
        }
        if (hidden || !isPrintableWide(c)) continue;
        ++kept;
        if (out) out->push_back(c);
    }
    return kept + 1;
}

// The same rules for single-byte text, with the same count including a terminator.
int filterNarrowText(const std::uint8_t* text, std::string* out, int maxCount) {
    int kept = 0;
    bool hidden = false;
    for (int i = 0; i < maxCount && text[i] != 0; ++i) {
        const std::uint8_t c = text[i];
        if (c == 19 || c == 21) {
            hidden = true;
            continue;
        }
        if (c == 20 || c == 22) {
            hidden = false;
            continue;
        }
        if (hidden || !isPrintableNarrow(c)) continue;
        ++kept;
        if (out) out->push_back(static_cast<char>(c));
    }
    return kept + 1;
}

std::u16string filteredWideCopy(const char16_t* text, int maxCount) {
    std::u16string out;
    filterWideText(text, &out, maxCount);
    return out;
}

std::string filteredNarrowCopy(const std::uint8_t* text, int maxCount) {
    std::string out;
    filterNarrowText(text, &out, maxCount);
    return out;
}

std::string narrowCopy(std::u16string_view text) { return wideToAnsi(text); }

std::u16string wideCopy(std::string_view text) { return ansiToWide(text); }

std::u16string textRecordString(const std::uint8_t* text, int count, int version) {
    // Also keeps a negative count from becoming a huge string size.
    if (count <= 0) return {};
    if (version >= 3) {
        std::u16string units(static_cast<std::size_t>(count), u'\0');
        for (int i = 0; i < count; ++i) units[static_cast<std::size_t>(i)] = static_cast<char16_t>(readU16(text + 2 * i));
        return filteredWideCopy(units.data(), count);
    }
    // Filtered as bytes first, so the marks and control codes are gone before the conversion to
    // wide text.
    return wideCopy(filteredNarrowCopy(text, count));
}

// Takes the text as stored, with no filtering and no stop at a zero. Before version 3 bytes are
// widened one to one, without ansiToWide. A record too short for text gives a negative n and an
// empty text.
EndingText decodeEndingText(const std::uint8_t* r, int version) {
    EndingText e;
    e.kind = textRecordSubtype(r) == 10 ? 1 : 2;
    if (version < 3) {
        const int n = textLengthField(r, version) - 2;
        for (int i = 0; i < n; ++i) e.text.push_back(static_cast<char16_t>(r[4 + i]));
    } else {
        const int n = (symbolRecordLength(r, version) - 5) / 2;
        for (int i = 0; i < n; ++i) e.text.push_back(static_cast<char16_t>(readU16(r + 5 + 2 * i)));
    }
    return e;
}

// Two unsigned 16-bit values, low byte first.
PositionPair decodePositionPair(const std::uint8_t* r, int version) {
    return {textPayloadByte(r, version, 0) | (textPayloadByte(r, version, 1) << 8),
            textPayloadByte(r, version, 2) | (textPayloadByte(r, version, 3) << 8)};
}

PositionPair decodeRelativeOffset(const std::uint8_t* r, int version) {
    return {signMagnitude8(textPayloadByte(r, version, 0)) * 5, signMagnitude8(textPayloadByte(r, version, 1)) * 5};
}

HairpinPlacement decodeHairpinPlacement(const std::uint8_t* r, int version) {
    // The fields follow the length field, as the score generation, the
    // editor and the page drawing lay them out.
    auto p = [&](int k) -> int { return textPayloadByte(r, version, k); };
    HairpinPlacement h;
    // Bit 7 of the high byte is the sign and the other 15 bits the size, in units of 5: bytes 10
    // and 0x80 give -50.
    h.x1 = ((p(1) & 0x7F) * 256 + p(0)) * 5;
    if (p(1) & 0x80) h.x1 = -h.x1;
    h.y1 = (p(2) & 0x7F) * 5;
    // The sign bit works the other way round for heights: set means positive. 0x83 gives 15 and
    // 0x03 gives -15.
    if (!(p(2) & 0x80)) h.y1 = -h.y1;
    // The length is an unsigned 16-bit value.
    h.x2 = (p(4) * 256 + p(3)) * 5;
    h.y2 = (p(5) & 0x7F) * 5;
    if (!(p(5) & 0x80)) h.y2 = -h.y2;
    h.size = p(6) * 10;
    // A fixed value, not read from the record.
    h.duration = CBeatCounter(1, 1);
    return h;
}

bool hasGuitarGrid(const std::uint8_t* r, int version) { return chordShowsDiagram(r, version); }

bool hasChordSymbol(const std::uint8_t* r, int version) { return chordShowsSymbol(r, version); }

GuitarGrid decodeGuitarGrid(const std::uint8_t* r, int version) {
    FretDiagram d;
    if (!decodeFretDiagram(r, version, d)) throwWriterError();
    GuitarGrid g;
    g.baseFret = d.baseFret;
    for (std::size_t s = 0; s < 6; ++s) {
        const int v = d.strings[s];
        // 7 marks a string that is not present and is passed on as fret 0 with present false, so
        // check present before using a fret.
        if (v > 7) throwWriterError();
        g.present[s] = v != 7;
        g.frets[s] = v == 7 ? 0 : v;
    }
    return g;
}

// The reverse of decodeGuitarGrid. Every value is checked before encodeFretDiagram is called, so a
// refused grid leaves the record as it was.
void encodeGuitarGrid(std::uint8_t* r, int version, const GuitarGrid& grid) {
    FretDiagram d;
    // The record must carry a grid; the base fret has four bits.
    if (!chordShowsDiagram(r, version) || grid.baseFret < 0 || grid.baseFret > 15) throwWriterError();
    d.baseFret = grid.baseFret;
    for (std::size_t s = 0; s < 6; ++s) {
        const int v = grid.present[s] ? grid.frets[s] : 7;
        if (v < 0 || v > 7) throwWriterError();
        d.strings[s] = v;
    }
    encodeFretDiagram(r, version, true, d);
}

ChordSymbolFields decodeChordSymbol(const std::uint8_t* r, int version) {
    return {chordRoot(r, version), chordBass(r, version), chordType(r, version)};
}

void encodeChordSymbol(std::uint8_t* r, int version, int root, int bass, int kind) {
    if (root < 0 || root > 16 || bass < 0 || bass > 16) throwWriterError();
    // Whether the symbol shows is read from the record and passed back, so this changes the chord
    // and not its visibility. The kind is cut to six bits, not checked.
    setChordSymbol(r, version, chordShowsSymbol(r, version), root, kind & 0x3F, bass);
}

std::u16string chordSymbolText(const std::uint8_t* r, int version) {
    const ChordSymbolFields c = decodeChordSymbol(r, version);
    return buildChordName(c.root, c.kind, c.bass);
}

// Builds the name from the tables above; root 13, kind 18 and bass 10 give "Am7/G". A bass equal
// to the root means no slash part. Kinds above 48 have no name and throw.
std::u16string chordSymbolName(int root, int kind, int bass) {
    if (root < 0 || root > 16 || kind < 0 || kind > 48) throwWriterError();
    std::u16string name(kChordRootNames[root]);
    if (kind >= 1) name += kChordKindNames[kind];
    if (bass != root) {
        if (bass < 0 || bass > 16) throwWriterError();
        name += u'/';
        name += kChordRootNames[bass];
    }
    return name;
}

std::u16string chordSymbolNameCopy(const std::uint8_t* r, int version) {
    const ChordSymbolFields c = decodeChordSymbol(r, version);
    return chordSymbolName(c.root, c.kind, c.bass);
}

// One character per string: x when not present, 0 when open. The base fret is added to fretted
// strings only, so fret 1 on base fret 2 gives 3.
std::u16string guitarGridText(const std::uint8_t* r, int version) {
    const GuitarGrid g = decodeGuitarGrid(r, version);
    std::u16string text;
    for (std::size_t s = 0; s < 6; ++s) {
        if (!g.present[s]) text.push_back(u'x');
        else if (g.frets[s] == 0) text.push_back(u'0');
        else text.push_back(static_cast<char16_t>(u'0' + g.frets[s] + g.baseFret));
    }
    return text;
}

// ---------------------------------------------------------------------------

TabChord decodeTabChord(const std::uint8_t* r, int lineCount) {
    const int n = chordHeadCount(r);
    if ((lineCount != 4 && lineCount != 6) || n > lineCount) throwWriterError();
    TabChord c;
    if (chordHeadShape(r) == 1) c.played = false;
    for (int i = 0; i < n; ++i) {
        const int string = chordHeadString(r, i);
        if (string >= lineCount) throwWriterError();
        c.present[static_cast<std::size_t>(string)] = true;
        c.frets[static_cast<std::size_t>(string)] = chordHeadFret(r, i);
    }
    return c;
}

// Rewrites the heads of the chord at offset and returns the record's new length, so a caller
// walking the stream can step on by it. Offsets kept elsewhere for later records of this staff are
// stale when the length changes.
int encodeTabChord(ScoreModel& model, int staff, std::size_t offset, const TabChord& chord, int lineCount, int count) {
    requireStaff(staff);
    const auto stream = model.stream(staff);
    const int oldLength = recordLengthAt(stream, offset, model.scoreFileVersion);
    if (oldLength == 0 || (stream[offset] & 7) != 4) throwWriterError();
    std::uint8_t* r = stream.data() + offset;
    // An empty chord keeps its heads and length; just the low two bits of byte 4 are set to 1.
    // This comes before the line and head checks, which therefore do not apply to it.
    if (count == 0) {
        r[4] = static_cast<std::uint8_t>((r[4] & ~3) | 1);
        return oldLength;
    }
    const int heads = chordHeadCount(r);
    if ((lineCount != 4 && lineCount != 6) || count < 1 || count > lineCount || heads < 1 || heads > lineCount)
        throwWriterError();
    // Built in a separate buffer, so a throw below leaves the stream's bytes untouched and nothing
    // depends on r once space is reserved.
    std::vector<std::uint8_t> built(r, r + 5);
    for (int s = 0; s < lineCount; ++s) {
        if (!chord.present[static_cast<std::size_t>(s)]) continue;
        const int fret = chord.frets[static_cast<std::size_t>(s)];
        if (fret < 0 || fret > 31) throwWriterError();
        // The layout decodeTabNotehead reads: string 2, fret 3 gives 67, or 0x43. Strings are
        // written in rising order.
        built.push_back(static_cast<std::uint8_t>(s * 32 + fret));
    }
    if (static_cast<int>(built.size()) - 5 != count) throwWriterError();
    // The head count sits above the three type bits, which must stay as they are.
    built[0] = static_cast<std::uint8_t>((built[0] & 7) | (count << 3));

    const int delta = static_cast<int>(built.size()) - oldLength;
    const int usedLength = model.staffStreams.length(staff);
    if (delta > 0 && !model.staffStreams.reserveExtra(staff, static_cast<std::size_t>(delta))) throwWriterError();
    // Fetched again because reserving space may have moved the stream; r must not be used from
    // here on.
    std::uint8_t* block = model.staffStreams.stream(staff);
    const std::size_t tail = static_cast<std::size_t>(usedLength) - offset - static_cast<std::size_t>(oldLength);
    // The tail goes first, as a longer record would overwrite its start; the ranges can overlap,
    // hence memmove.
    std::memmove(block + offset + built.size(), block + offset + static_cast<std::size_t>(oldLength), tail);
    std::memcpy(block + offset, built.data(), built.size());
    model.staffStreams.setLength(staff, usedLength + delta);
    for (int page = 2; page <= model.pageCount && page <= kMaxPages; ++page) {
        int& start = model.pageStarts.at(page, staff);
        // A page that starts at this very record stays put; later starts move with the tail. Going
        // from two heads to three adds 1 to each. Page 1 is not touched.
        if (start > static_cast<int>(offset)) start += delta;
    }
    return static_cast<int>(built.size());
}

}  // namespace cx
