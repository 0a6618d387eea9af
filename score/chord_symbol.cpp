/*
 * Packs chord symbols and fret diagrams into small byte records and converts between chord text
 * and numeric codes. Of the five data bytes, the first three form a 24-bit word of flags and
 * frets, and the last two hold root, type and bass. Their position depends on the version, so a
 * record must be read with the version it was made with. Parsing goes from root to suffix to bass,
 * and each step reports how many characters it used.
 */
#include "score/chord_symbol.h"

#include "common/string_table.h"
#include "score/text_encoding.h"

namespace cx {

namespace {
constexpr int kNoteNameStrings = 12000;
constexpr int kChordSuffixStrings = 12200;

// From version 3 on the data starts one byte later, so records take 10 bytes instead of 9.
int dataOffset(int version) { return version >= 3 ? 5 : 4; }
// Data byte k (1..5) of a chord record.
std::uint8_t& data(std::uint8_t* r, int version, int k) { return r[dataOffset(version) + k - 1]; }
std::uint8_t data(const std::uint8_t* r, int version, int k) { return r[dataOffset(version) + k - 1]; }

std::uint32_t fretWord(const std::uint8_t* r, int version) {
    return data(r, version, 1) | (data(r, version, 2) << 8) | (static_cast<std::uint32_t>(data(r, version, 3)) << 16);
}

char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool startsWith(std::u16string_view text, std::u16string_view key, bool ignoreCase) {
    if (text.size() < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (ignoreCase ? lower(text[i]) != lower(key[i]) : text[i] != key[i]) return false;
    }
    return true;
}

struct NameCode {
    std::u16string_view name;
    int code;
    bool ignoreCase;
};
// The first match wins, so the two-character names must stay ahead of the single letters, or C#
// would be read as C. Sharps and flats keep separate codes, C# 1 and Db 2, and the highest code,
// 16, fits the record's five root bits.
constexpr NameCode kRootNames[] = {
    {u"C#", 1, true},  {u"Db", 2, false}, {u"D#", 4, false}, {u"Eb", 5, false}, {u"F#", 8, true},
    {u"Gb", 9, false}, {u"G#", 11, false}, {u"Ab", 12, false}, {u"A#", 14, false}, {u"Bb", 15, false},
    {u"C", 0, true},   {u"D", 3, false},  {u"E", 6, false},  {u"F", 7, true},   {u"G", 10, false},
    {u"A", 13, false}, {u"B", 16, false},
};

struct SuffixType {
    std::u16string_view text;
    int type;
};
// Longest forms first; the first match wins.
constexpr SuffixType kSuffixes[] = {
    {u"5(no3rd)", 4}, {u"5(omit3)", 4}, {u"m9(maj7)", 28},
    {u"m(maj7)", 2},  {u"m(add9)", 3},  {u"maj7#11", 21},
    {u"13sus4", 36},  {u"aug7b9", 39},  {u"aug7#9", 40},
    {u"7b5#9", 16},   {u"7sus4", 22},   {u"9sus4", 29},   {u"maj13", 35},
    {u"sus2", 5},     {u"sus4", 6},     {u"m6/9", 11},    {u"7#11", 17},  {u"m7b5", 19}, {u"maj7", 20},
    {u"maj9", 25},    {u"m9b5", 27},    {u"add9", 30},    {u"aug7", 38},  {u"aug9", 41}, {u"+7b9", 44},
    {u"+7#9", 45},    {u"dim7", 48},
    {u"sus", 6},      {u"6/9", 8},      {u"mb6", 9},      {u"7b5", 13},   {u"7b9", 14},  {u"7#9", 15},
    {u"9b5", 24},     {u"m11", 32},     {u"m13", 34},     {u"aug", 37},   {u"dim", 47},
    {u"m6", 10},      {u"m7", 18},      {u"m9", 26},      {u"11", 31},    {u"13", 33},   {u"+7", 43},
    {u"+9", 46},
    {u"5", 4},        {u"m", 1},        {u"6", 7},        {u"7", 12},     {u"9", 23},    {u"+", 42},
};

std::u16string stringText(int id) {
    std::u16string s = utf8ToWide(loadResString(id));
    if (s.size() > 31) s.resize(31);  // each piece is loaded into 32 characters
    return s;
}
}  // namespace

int chordRecordSize(int version) { return dataOffset(version) + 5; }

std::basic_string<std::uint8_t> makeChordRecord(int version, int root, int type, int bass) {
    std::basic_string<std::uint8_t> r(static_cast<std::size_t>(chordRecordSize(version)), 0);
    r[0] = kChordRecordByte;
    r[1] = kChordRecordLengthField;
    const int header = version >= 3 ? 3 : 2;
    r[static_cast<std::size_t>(header)] = 0x00;
    r[static_cast<std::size_t>(header + 1)] = 0x07;
    // Needs the marker bytes already in place, as setChordSymbol leaves other records alone. The
    // diagram flag and frets stay 0.
    setChordSymbol(r.data(), version, true, root, type, bass);
    return r;
}

bool isChordRecord(const std::uint8_t* r) { return r[0] == kChordRecordByte && r[1] == kChordRecordLengthField; }

int chordRoot(const std::uint8_t* r, int version) { return isChordRecord(r) ? data(r, version, 4) & 0x1F : 0; }

// The six-bit type is split: its low three bits are the top of byte 4 and its high three the
// bottom of byte 5. Type 28 is stored as 4 and 3, and 4 + 3 * 8 gives 28 again.
int chordType(const std::uint8_t* r, int version) {
    if (!isChordRecord(r)) return 0;
    return (data(r, version, 4) >> 5) | ((data(r, version, 5) & 7) << 3);
}

int chordBass(const std::uint8_t* r, int version) { return isChordRecord(r) ? data(r, version, 5) >> 3 : 0; }

bool chordShowsSymbol(const std::uint8_t* r, int version) {
    return isChordRecord(r) && (data(r, version, 1) & 2) != 0;
}

bool chordShowsDiagram(const std::uint8_t* r, int version) {
    return isChordRecord(r) && (data(r, version, 1) & 1) != 0;
}

// Bits 2 to 5 hold the base fret and three bits follow for each string, from bit 6 for string 0 up
// to bits 21 to 23 for string 5. When the marker test fails, diagram is left unchanged.
bool decodeFretDiagram(const std::uint8_t* r, int version, FretDiagram& diagram) {
    if (!isChordRecord(r)) return false;
    const std::uint32_t w = fretWord(r, version);
    diagram.baseFret = static_cast<int>((w >> 2) & 0x0F);
    for (int s = 0; s < 6; ++s) diagram.strings[static_cast<std::size_t>(s)] = static_cast<int>((w >> (6 + 3 * s)) & 7);
    return true;
}

void encodeFretDiagram(std::uint8_t* r, int version, bool showDiagram, const FretDiagram& diagram) {
    if (!isChordRecord(r)) return;
    std::uint32_t w = fretWord(r, version) & 2u;  // keep the symbol flag
    if (showDiagram) w |= 1u;
    // Values are masked to their field, so a base fret of 17 is stored as 1 rather than spilling
    // into the strings.
    w |= static_cast<std::uint32_t>(diagram.baseFret & 0x0F) << 2;
    for (int s = 0; s < 6; ++s)
        w |= static_cast<std::uint32_t>(diagram.strings[static_cast<std::size_t>(s)] & 7) << (6 + 3 * s);
    data(r, version, 1) = static_cast<std::uint8_t>(w & 0xFF);
    data(r, version, 2) = static_cast<std::uint8_t>((w >> 8) & 0xFF);
    data(r, version, 3) = static_cast<std::uint8_t>((w >> 16) & 0xFF);
}

void setChordSymbol(std::uint8_t* r, int version, bool showSymbol, int root, int type, int bass) {
    if (!isChordRecord(r)) return;
    std::uint8_t& flags = data(r, version, 1);
    flags = static_cast<std::uint8_t>(showSymbol ? flags | 2 : flags & ~2);
    // Root 16, type 28 and bass 13 become 16 + 32 * 4 = 144 and 8 * 13 + 3 = 107. The frets and
    // the diagram flag are kept.
    data(r, version, 4) = static_cast<std::uint8_t>((root & 0x1F) + 32 * (type % 8));
    data(r, version, 5) = static_cast<std::uint8_t>(8 * (bass & 0x1F) + (type / 8 & 7));
}

int parseChordRoot(std::u16string_view text, int& used) {
    for (const NameCode& n : kRootNames) {
        if (startsWith(text, n.name, n.ignoreCase)) {
            used = static_cast<int>(n.name.size());
            return n.code;
        }
    }
    used = 0;
    return -1;
}

int parseChordSuffix(std::u16string_view text, int& used) {
    for (const SuffixType& s : kSuffixes) {
        if (startsWith(text, s.text, true)) {
            used = static_cast<int>(s.text.size());
            return s.type;
        }
    }
    used = 0;
    return -1;
}

// Several characters are accepted in place of a slash, but only when a root name follows. The text
// is rewritten after that check, so a failed parse leaves it as it was. The separator counts in
// used: /Bb gives 3.
int parseChordBass(std::u16string& text, std::size_t position, int& used) {
    used = 0;
    if (position >= text.size()) return -1;
    const char16_t sep = text[position];
    if (sep != u'/' && sep != u'1' && sep != u'I' && sep != u'l' && sep != u't' && sep != u'|') return -1;
    int nameLength = 0;
    const int code = parseChordRoot(std::u16string_view(text).substr(position + 1), nameLength);
    if (code < 0) return -1;
    text[position] = u'/';
    used = nameLength + 1;
    return code;
}

// Cm7/G gives root 0, type 18 and bass 10. Without a root the default codes are returned and the
// text is unchanged.
ChordSymbolCodes parseChordText(std::u16string& text) {
    ChordSymbolCodes codes;
    int used = 0;
    const int root = parseChordRoot(text, used);
    if (root < 0) return codes;
    codes.root = root;
    std::size_t pos = static_cast<std::size_t>(used);
    const int type = parseChordSuffix(std::u16string_view(text).substr(pos), used);
    // An unknown suffix uses no characters, so the bass is looked for straight after the root.
    codes.type = type < 0 ? 0 : type;
    pos += static_cast<std::size_t>(used);
    // Read after the suffix, so the 1 of C13 is already taken as part of the type and cannot pass
    // for a slash.
    const int bass = parseChordBass(text, pos, used);
    codes.bass = bass < 0 ? root : bass;
    return codes;
}

std::u16string chordNoteName(int code) { return stringText(kNoteNameStrings + code); }

// A type of 0 adds no suffix and a bass equal to the root adds no slash part, matching the codes
// parseChordText gives when the text has neither.
std::u16string buildChordName(int root, int type, int bass) {
    std::u16string name = chordNoteName(root);
    if (type != 0) name += stringText(kChordSuffixStrings + type);
    if (bass != root) name += u"/" + chordNoteName(bass);
    return name;
}

}  // namespace cx
