// Chord symbols and guitar chord diagrams. A chord record is a text record of
// type 14 (first byte 0x77, length 7) whose content is five coded bytes,
// ChordData: the diagram and symbol flags, the base fret and six string
// values, the root, the chord type and the bass.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cx {

constexpr std::uint8_t kChordRecordByte = 0x77;
constexpr int kChordRecordLengthField = 7;
constexpr int kNoteNameCount = 17;   // codes 0..16, "C" .. "B"
constexpr int kChordTypeCount = 49;  // types 0..48

struct FretDiagram {
    int baseFret = 0;  // 0..15; 0 draws no fret number
    // Per string: 0 open, 1..6 a finger on that fret row, 7 muted.
    std::array<int, 6> strings{};
};

// The chord record's size in the layout of a version (the record with its
// two offset bytes and the five data bytes).
int chordRecordSize(int version);
// A new chord record: offsets 0 and +7, symbol shown, the given codes.
std::basic_string<std::uint8_t> makeChordRecord(int version, int root, int type, int bass);

bool isChordRecord(const std::uint8_t* record);
int chordRoot(const std::uint8_t* record, int version);
int chordType(const std::uint8_t* record, int version);
int chordBass(const std::uint8_t* record, int version);
bool chordShowsSymbol(const std::uint8_t* record, int version);
bool chordShowsDiagram(const std::uint8_t* record, int version);
bool decodeFretDiagram(const std::uint8_t* record, int version, FretDiagram& diagram);
void encodeFretDiagram(std::uint8_t* record, int version, bool showDiagram, const FretDiagram& diagram);
void setChordSymbol(std::uint8_t* record, int version, bool showSymbol, int root, int type, int bass);

// Chord text parsers: each reads at the start of text and returns the code
// (-1 when nothing matches) and the number of characters used.
int parseChordRoot(std::u16string_view text, int& used);
int parseChordSuffix(std::u16string_view text, int& used);
// The separator may also be one of the characters often read in place of a
// slash ("1", "I", "l", "t", "|"); on success it is overwritten with "/" in
// the text. position is where the bass begins.
int parseChordBass(std::u16string& text, std::size_t position, int& used);

struct ChordSymbolCodes {
    int root = 0;
    int type = 0;
    int bass = 0;
};
// Reads a whole chord text: no root gives 0, 0, 0; no suffix gives type 0;
// no bass gives the root.
ChordSymbolCodes parseChordText(std::u16string& text);

// The displayed name: root name, suffix, and "/" with the bass name when the
// bass differs from the root.
std::u16string buildChordName(int root, int type, int bass);
// The note name of a code (string 12000 + code).
std::u16string chordNoteName(int code);

}  // namespace cx
