// The staff symbol records: one byte stream per staff made of variable-length
// records. The low three bits of a record's first byte are its kind; the
// length of every record follows from its first bytes alone
// (symbolRecordLength). Every reader walks a stream record by record with the
// checked walk below, never byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cx {

// Record encoding versions of the streams (the score file's format version).
constexpr int kLatestScoreFileVersion = 5;

enum class SymbolKind : std::uint8_t {
    Barline = 0,
    Clef = 1,
    KeySignature = 2,
    TimeSignature = 3,
    Chord = 4,
    Rest = 5,
    Group = 6,
    Text = 7,
};

inline SymbolKind recordKind(const std::uint8_t* record) { return static_cast<SymbolKind>(record[0] & 7); }

// ---------------------------------------------------------------------------
// Kind 0: barlines and the structure marks, by the subtype in bits 3-7. A
// byte below 0x80 is a barline (style = byte >> 3) and closes a bar; subtype
// 16 (0x80) ends one staff's part of a system; 17 (0x88) ends a page; 18
// (0x90) ends the score after the last page break. Other kind-0 bytes (0x98
// and above) are read as normal barlines.
constexpr std::uint8_t kBarlineNormal = 0x00;
constexpr std::uint8_t kBarlineCodaGap = 0x48;
constexpr std::uint8_t kSystemBreak = 0x80;
constexpr std::uint8_t kPageBreak = 0x88;
constexpr std::uint8_t kEndOfScore = 0x90;

// These test the first byte of a record: the kind bits must be 0 (0x8E, for
// one, is a slur).
inline bool isBarlineByte(std::uint8_t b) { return (b & 7) == 0 && b < 0x80; }
inline bool isSystemBreakByte(std::uint8_t b) { return (b & 0xF8) == kSystemBreak && (b & 7) == 0; }
inline bool isPageBreakByte(std::uint8_t b) { return (b & 0xF8) == kPageBreak && (b & 7) == 0; }
inline bool isEndOfScoreByte(std::uint8_t b) { return (b & 0xF8) == kEndOfScore && (b & 7) == 0; }
inline int barlineStyle(std::uint8_t b) { return b >> 3; }

// ---------------------------------------------------------------------------
// Kind 1: clef (2 bytes).
enum ClefType : int {
    kClefFrenchViolin = 0,
    kClefTreble = 1,
    kClefSoprano = 2,
    kClefMezzoSoprano = 3,
    kClefAlto = 4,
    kClefTenor = 5,
    kClefBaritone = 6,
    kClefBass = 7,
    kClefBassTab = 8,
    kClefTab = 9,
    kClefPercussion = 10,
};
inline int clefType(const std::uint8_t* r) { return (r[0] >> 3) & 0x0F; }
// 0 none, 1 "8" below, 2 "8" above, 3 "15" below, 4 "15" above.
inline int clefOctave(const std::uint8_t* r) { return r[1] & 7; }
inline bool clefHidden(const std::uint8_t* r) { return (r[1] & 0x08) != 0; }
inline std::uint8_t makeClefByte0(int type) { return static_cast<std::uint8_t>(((type & 0x0F) << 3) | 1); }

// ---------------------------------------------------------------------------
// Kind 2: key signature (1 byte). Bit 3 set: sharps; bits 4-6 the count;
// bit 7 a hidden key signature.
inline bool keyIsSharps(std::uint8_t b) { return (b & 0x08) != 0; }
inline int keyAccidentalCount(std::uint8_t b) { return (b >> 4) & 7; }
inline bool keyHidden(std::uint8_t b) { return (b & 0x80) != 0; }
// Signed count: positive sharps, negative flats.
inline int keySignedCount(std::uint8_t b) { return keyIsSharps(b) ? keyAccidentalCount(b) : -keyAccidentalCount(b); }
inline std::uint8_t makeKeySignatureByte(int signedCount) {
    const int n = signedCount < 0 ? -signedCount : signedCount;
    return static_cast<std::uint8_t>(2 | (signedCount > 0 ? 0x08 : 0) | ((n & 7) << 4));
}

// ---------------------------------------------------------------------------
// Kind 3: time signature (2 bytes).
inline int timeNumerator(const std::uint8_t* r) { return r[0] >> 3; }
// Note-value code of the denominator (5 = quarter); the denominator is 2^(7 - code).
inline int timeDenominatorCode(const std::uint8_t* r) { return r[1] & 7; }
inline bool timeHidden(const std::uint8_t* r) { return (r[1] & 0x08) != 0; }
inline bool timeCommonSymbol(const std::uint8_t* r) { return (r[1] & 0x20) != 0; }
// A marker, not a real time signature.
inline bool timeIsMarker(const std::uint8_t* r) { return (r[1] & 0x80) != 0; }

// ---------------------------------------------------------------------------
// Kind 4: chord, 5 + n bytes (a single note is a chord of one head).
inline int chordHeadCount(const std::uint8_t* r) { return r[0] >> 3; }
inline bool chordColumnFlag(const std::uint8_t* r) { return (r[1] & 1) != 0; }
inline int chordValueCode(const std::uint8_t* r) { return (r[1] >> 2) & 0x0F; }
inline int chordDots(const std::uint8_t* r) { return r[1] >> 6; }
inline int chordCrossStaff(const std::uint8_t* r) { return (r[2] >> 3) & 3; }
// 0 none, 1 fermata, 2-4 further fermata forms, 5 staccato, 6 staccatissimo.
inline int chordDotArticulation(const std::uint8_t* r) { return r[2] >> 5; }
// Bit 0 accent, 1 marcato, 2 tenuto, 3 up-bow, 4 down-bow, 5 harmonic, 6 plus.
inline int chordArticulationFlags(const std::uint8_t* r) { return r[3] & 0x7F; }
inline bool chordSmall(const std::uint8_t* r) { return (r[3] & 0x80) != 0; }
inline int chordHeadShape(const std::uint8_t* r) { return r[4] & 3; }
inline bool chordAppoggiatura(const std::uint8_t* r) { return (r[4] & 0x04) != 0; }
inline int chordVoice(const std::uint8_t* r) { return (r[4] >> 3) & 3; }
inline bool chordStemDown(const std::uint8_t* r) { return (r[4] & 0x20) != 0; }
inline bool chordBeamed(const std::uint8_t* r) { return (r[4] & 0x40) != 0; }
inline bool chordBeamBreak(const std::uint8_t* r) { return (r[4] & 0x80) != 0; }
// Head i (0-based): on an ordinary staff the staff position and accidental,
// on a tablature staff the fret and string.
inline int chordHeadPosition(const std::uint8_t* r, int i) { return r[5 + i] & 0x1F; }
inline int chordHeadAccidental(const std::uint8_t* r, int i) { return r[5 + i] >> 5; }
inline int chordHeadFret(const std::uint8_t* r, int i) { return r[5 + i] & 0x1F; }
inline int chordHeadString(const std::uint8_t* r, int i) { return r[5 + i] >> 5; }

// ---------------------------------------------------------------------------
// Kind 5: rest (2 bytes). Byte 0 bit 3 set: a multi-bar rest.
inline bool restIsMultiBar(const std::uint8_t* r) { return (r[0] & 0x08) != 0; }
inline int restValueCode(const std::uint8_t* r) { return (r[0] >> 4) & 7; }
inline bool restColumnFlag(const std::uint8_t* r) { return (r[0] & 0x80) != 0; }
inline int restDots(const std::uint8_t* r) { return r[1] & 3; }
inline bool restHidden(const std::uint8_t* r) { return !restIsMultiBar(r) && (r[1] & 0x20) != 0; }
inline int restVoice(const std::uint8_t* r) { return r[1] >> 6; }
inline int restBarCount(const std::uint8_t* r) { return (r[0] >> 4) + 16 * (r[1] & 0x3F); }

// ---------------------------------------------------------------------------
// Kind 6: group (5 bytes): tuplets, slurs, ties, pedal marks, ornaments.
enum GroupSubtype : int {
    kGroupTuplet = 0,
    kGroupSlur = 1,
    kGroupTie = 2,
    kGroupPedal = 10,
    kGroupOrnament = 12,
    kGroupVoid = 15,
};
constexpr std::uint8_t kGroupTupletByte = 0x86;
constexpr std::uint8_t kGroupSlurByte = 0x8E;
constexpr std::uint8_t kGroupTieByte = 0x96;
constexpr std::uint8_t kGroupPedalByte = 0xD6;
constexpr std::uint8_t kGroupOrnamentByte = 0xE6;
constexpr std::uint8_t kGroupVoidByte = 0xFE;
inline int groupSubtype(const std::uint8_t* r) { return (r[0] >> 3) & 0x0F; }
// The span in 128ths of a whole note (14 bits) and the voice: one decoder for
// every reader.
inline int groupSpan(const std::uint8_t* r) { return r[1] + 256 * (r[2] & 0x3F); }
inline int groupVoice(const std::uint8_t* r) { return r[2] >> 6; }
inline int tupletNumber(const std::uint8_t* r) { return r[3] & 0x7F; }
inline bool tupletBracket(const std::uint8_t* r) { return (r[3] & 0x80) != 0; }
inline int tupletBaseValue(const std::uint8_t* r) { return r[4]; }

// ---------------------------------------------------------------------------
// Kind 7: text. From version 3 a 16-bit length L at bytes 1-2 (record L + 3
// bytes, UTF-16LE text); below 3 an 8-bit length at byte 1 (record L + 2
// bytes, 8-bit text).
inline int textSubtype(const std::uint8_t* r) { return r[0] >> 3; }
inline int textLengthField(const std::uint8_t* r, int version) {
    return version < 3 ? r[1] : r[1] + 256 * r[2];
}
// Offset of the first header byte after the length field.
inline int textHeaderOffset(int version) { return version < 3 ? 2 : 3; }
// Hairpins (subtypes 18 and 19) keep their seven fields right after the
// length field in every version, like every other text: horizontal offset
// (15 bits and a sign, low byte first), start height, 16-bit length, end
// height and opening, from textHeaderOffset(version) on. Score generation,
// the editor, the page drawing and the exchange writers all read and write
// them there, and the stored score files hold them there.

// ---------------------------------------------------------------------------
// Record length.

// Length of the record that starts at the given byte, for records held in the
// given encoding version. A kind-7 record needs its length bytes present.
int symbolRecordLength(const std::uint8_t* record, int version);
// The same for the score in memory (its scoreFileVersion).
int symbolRecordLength(const std::uint8_t* record);

// Length of the record at offset inside the used part of a stream; 0 when the
// record (or the length field it needs) runs past the end.
int recordLengthAt(std::span<const std::uint8_t> stream, std::size_t offset, int version);

// Walks a stream record by record. Stops at the end or at a record that does
// not fit (truncated() then tells).
class RecordWalker {
public:
    RecordWalker(std::span<const std::uint8_t> stream, int version) : stream_(stream), version_(version) { step(); }
    bool atEnd() const { return length_ == 0; }
    bool truncated() const { return length_ == 0 && offset_ < stream_.size(); }
    std::size_t offset() const { return offset_; }
    int length() const { return length_; }
    const std::uint8_t* record() const { return stream_.data() + offset_; }
    void next() {
        offset_ += static_cast<std::size_t>(length_);
        step();
    }

private:
    void step() { length_ = recordLengthAt(stream_, offset_, version_); }
    std::span<const std::uint8_t> stream_;
    int version_;
    std::size_t offset_ = 0;
    int length_ = 0;
};

// True when the stream is a whole number of records that ends with a page
// break followed by the end of the score.
bool isWellFormedStaffStream(std::span<const std::uint8_t> stream, int version);

}  // namespace cx
