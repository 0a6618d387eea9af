// The field decoders of the staff symbol records: the one place where the
// bytes of a record become values for the staff readers and the exports.
// Shapes and articulation bits follow the NIFF numbering, which both exports
// take from here. Out-of-range fields raise CNiffWriterError (code 0 unless
// noted). Record layouts and record lengths are those of score/staff_record.h;
// these decoders use its field readers.
//
// Records are read in place; a decoder reads only the bytes of its record
// (text decoders treat missing header bytes as 0 and cut a text at the
// record's end).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/beat_counter.h"
#include "exchange/staff_record_values.h"

namespace cx {

class CNVReader;
struct ScoreModel;

// ---------------------------------------------------------------------------
// Kinds, subtypes and barlines.

// Kind 6: byte 0 bits 3-6.
int lineRecordSubtype(const std::uint8_t* record);
// Kind 7: byte 0 bits 3-7.
int textRecordSubtype(const std::uint8_t* record);
// Barline code of a kind-0 byte: styles 1..8, 9 system break, 10 page break,
// 11 end of the score, 0 for every other byte.
int barlineCode(const std::uint8_t* record);
bool isBarlineStyle(int code);
// Bar-style and repeat words of a barline code; empty for none.
std::string_view barStyleName(int code);
std::string_view repeatDirectionName(int code);

// ---------------------------------------------------------------------------
// Clefs, keys, time signatures.

struct ClefFields {
    int shape = 0;      // 1 G, 2 F, 3 C, 4 percussion, 6 tablature
    int staffStep = 0;  // from the bottom line, in half spaces
    int octave = 0;     // 0 none, 1 octave above, 2 below, 3 two above, 4 two below
};
ClefFields decodeClef(const std::uint8_t* record, int lineCount);
int clefShape(int type);
int clefStaffStep(int type, int lineCount);
bool isPitchedClefShape(int shape);

// 0..7 sharps, 8..14 for 1..7 flats, plus 64 for byte 0 bit 7.
int decodeKeySignature(const std::uint8_t* record);

struct TimeSignatureFlags {
    bool skip = false;    // byte 1 bit 7: not a time signature to report
    bool second = false;  // byte 1 bit 3, passed on
};
// Fills numerator, denominator and the symbol flag.
TimeSignatureFlags decodeTimeSignature(const std::uint8_t* record, FileExporting::CTimeSig& timeSignature);

// ---------------------------------------------------------------------------
// Notes and chords.

struct NoteFields {
    int voice = 0;
    CBeatCounter duration;
    int noteheadShape = 0;
    int valueCode = 0;
    int dots = 0;
    int headCount = 0;
    bool startsAtBarPosition = false;
    bool stemDown = false;
    bool small = false;
    bool grace = false;
};
NoteFields decodeNoteRecord(const std::uint8_t* record);
int noteheadShape(int valueCode, int style);
// NIFF articulation-shape bits of the record.
std::uint32_t decodeArticulations(const std::uint8_t* record);
// The shape bits of the stored bits 0-6 of byte 3.
std::uint32_t mapArticulationBits(int bits);

struct BeamFlags {
    bool beamed = false;
    bool beamStart = false;
    int count = 0;
};
// With wantCount, a beam start counts its group from the source reader's
// current record; a group of fewer than 2 chords clears both flags.
BeamFlags decodeBeamFlags(const std::uint8_t* record, int staff, int voice, CNVReader* source, bool wantCount);

// Shapes of a stored accidental code 0..7.
std::array<std::uint8_t, 2> accidentalShapes(int code);
int accidentalCodeFromShapes(const std::array<std::uint8_t, 2>& shapes);
std::array<std::uint8_t, 2> accidentalShapeFromAlteration(int alteration);

// One head on a staff that is not tablature (error on a tablature staff).
// With a source reader and wantTie, the tie answer is filled by look-ahead.
NoteheadEntry decodeNotehead(const ScoreModel& model, const std::uint8_t* record, int staff, int head, int voice,
                             CNVReader* source, bool wantTie);
// One head on a tablature staff (error on any other staff).
NoteheadEntry decodeTabNotehead(const ScoreModel& model, const std::uint8_t* record, int staff, int head, int voice,
                                CNVReader* source, bool wantTie, bool clamp);
// Every head, sorted by position, highest first.
std::vector<NoteheadEntry> decodeNoteheads(const ScoreModel& model, const std::uint8_t* record, int staff,
                                           int headCount, int voice, CNVReader* source, bool wantTies);
// Neighbour swaps until sorted, highest position first; equal positions keep
// their order.
void sortNoteheadsByPosition(std::vector<NoteheadEntry>& heads);

struct TabPitch {
    int position = 0;
    std::array<std::uint8_t, 2> shapes{};
};
// The spelled position and accidental of a fret on a string of a guitar
// (bass false) or bass tuning.
TabPitch tabNotePitch(int fret, int string, bool bass, bool clamp);
// MIDI note number of a head of a tablature chord.
int getNotePitch(const ScoreModel& model, const std::uint8_t* record, int staff, int head);
int getNotePitch(const std::uint8_t* record, int staff, int head);

// ---------------------------------------------------------------------------
// Rests, tuplets, slurs, lines.

struct RestFields {
    int voice = 0;
    CBeatCounter duration;
    int restShape = 0;
    int dots = 0;
    bool startsAtBarPosition = false;
    int barCount = 0;
};
// Ordinary rests (bar count 0).
RestFields decodeRestRecord(const std::uint8_t* record, const FileExporting::CTimeSig& timeSignature);
// Multi-bar rests too.
RestFields decodeRestOrBarRest(const std::uint8_t* record, const FileExporting::CTimeSig& timeSignature);

struct TupletFields {
    FileExporting::CTimeSig ratio{0, 1, 0};
    CBeatCounter span;
    int bracket = 1;
    int voice = 0;
    bool found = true;
    std::uint8_t noteCount = 255;
};
// A ratio whose denominator would be 0, a zero ratio or a zero span raise the
// error with code 4. With countNotes the notes are counted by look-ahead from
// the source reader's current record; none found clears found.
TupletFields decodeTupletRecord(const std::uint8_t* record, int staff, CNVReader& source, bool countNotes);

struct SlurFields {
    CBeatCounter length;
    int voice = 0;
};
SlurFields decodeSlurRecord(const std::uint8_t* record, int staff, CNVReader& source, bool addNextNote,
                            bool readToEnd);

// Kind 6 subtypes 12 and 10.
int decodeOrnamentCode(const std::uint8_t* record);
int decodeLineOnOff(const std::uint8_t* record);

// ---------------------------------------------------------------------------
// Text records. The version is the record encoding version of the streams.

// Byte of the record where the payload begins: 2 below version 3, else 3.
int textPayloadOffset(int version);
// Payload byte k of a text record; 0 when the record is too short for it.
std::uint8_t textPayloadByte(const std::uint8_t* record, int version, int k);
// Characters of a text behind two (Long: four) payload bytes; never negative.
int textCharCount(const std::uint8_t* record, int version);
int textCharCountLong(const std::uint8_t* record, int version);
// Byte of the record where such a text starts: 4 or 5 (Long: 6 or 7).
int textStartOffset(int version);
int textStartOffsetLong(int version);

// The visible text of count characters at text (UTF-16LE units from version
// 3, bytes of the ANSI code page before): hidden regions and control
// characters dropped.
std::u16string textRecordString(const std::uint8_t* text, int count, int version);
// Keeps the printable characters outside hidden regions (characters 19 or 21
// open one, 20 or 22 close it); stops at a zero or after maxCount. Returns
// the number kept plus 1.
int filterWideText(const char16_t* text, std::u16string* out, int maxCount);
int filterNarrowText(const std::uint8_t* text, std::string* out, int maxCount);
std::u16string filteredWideCopy(const char16_t* text, int maxCount);
std::string filteredNarrowCopy(const std::uint8_t* text, int maxCount);
// ANSI code page conversions.
std::string narrowCopy(std::u16string_view text);
std::u16string wideCopy(std::string_view text);

// Repeat-ending texts (subtypes 9 and 10): kind 1 for subtype 10, else 2.
struct EndingText {
    int kind = 2;
    std::u16string text;
};
EndingText decodeEndingText(const std::uint8_t* record, int version);

// Subtype 16: two unsigned 16-bit values.
struct PositionPair {
    int first = 0;
    int second = 0;
};
PositionPair decodePositionPair(const std::uint8_t* record, int version);
// Relative texts: x and y, 5 units per step, negative when bit 7 is set.
PositionPair decodeRelativeOffset(const std::uint8_t* record, int version);

// Hairpins (subtypes 18 and 19). Their fields follow the length field in
// every encoding version (score/staff_record.h).
struct HairpinPlacement {
    CBeatCounter duration{1, 1};
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    int size = 0;
};
HairpinPlacement decodeHairpinPlacement(const std::uint8_t* record, int version);

// Chord symbols and guitar grids (subtype 14).
bool hasGuitarGrid(const std::uint8_t* record, int version);
bool hasChordSymbol(const std::uint8_t* record, int version);
struct GuitarGrid {
    std::array<int, 6> frets{};
    std::array<bool, 6> present{};
    int baseFret = 0;
};
GuitarGrid decodeGuitarGrid(const std::uint8_t* record, int version);
void encodeGuitarGrid(std::uint8_t* record, int version, const GuitarGrid& grid);
struct ChordSymbolFields {
    int root = 0;
    int bass = 0;
    int kind = 0;
};
ChordSymbolFields decodeChordSymbol(const std::uint8_t* record, int version);
void encodeChordSymbol(std::uint8_t* record, int version, int root, int bass, int kind);
// The displayed chord name (root, suffix, "/" bass) of the record.
std::u16string chordSymbolText(const std::uint8_t* record, int version);
// The chord name in the music-font notation ("@" flat, "#" sharp).
std::u16string chordSymbolName(int root, int kind, int bass);
std::u16string chordSymbolNameCopy(const std::uint8_t* record, int version);
// Six characters, one per string: 'x' not played, '0' open, else '0' + value
// + base fret.
std::u16string guitarGridText(const std::uint8_t* record, int version);

// ---------------------------------------------------------------------------
// Tablature chords.

struct TabChord {
    std::array<int, 6> frets{};
    std::array<bool, 6> present{};
    // Cleared for a chord drawn with cross heads.
    bool played = true;
};
TabChord decodeTabChord(const std::uint8_t* record, int lineCount);
// Rewrites the chord record at offset in the staff's stream with one head
// per present string (count heads); a count of 0 only marks the chord with
// cross heads. The rest of the stream and the staff's later page starts move
// with the record. Returns the record's new length.
int encodeTabChord(ScoreModel& model, int staff, std::size_t offset, const TabChord& chord, int lineCount, int count);

// ---------------------------------------------------------------------------
// Look-ahead: each runs a look-ahead reader from the source reader's current
// record, in a copy of its state, to the end of the system at most.

std::uint8_t tieFollows(CNVReader& source, int position, int voice);
CBeatCounter lookAheadNextNoteDuration(CNVReader& source);
std::uint8_t lookAheadTupletNoteCount(CNVReader& source);
CBeatCounter lookAheadSlurLength(CNVReader& source);
std::uint8_t lookAheadBeamCount(CNVReader& source, int voice);

}  // namespace cx
