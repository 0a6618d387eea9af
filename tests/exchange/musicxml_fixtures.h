// Hand-built scores for the MusicXML export tests: record builders for the
// staff streams and a loader that puts a score into the document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "exchange/musicxml_writer.h"

namespace cx::test::mxl {

using Rec = std::vector<std::uint8_t>;

Rec join(std::initializer_list<Rec> parts);

// Clef type 0..15 (1 treble, 7 bass, 4 alto, 9 tablature, 10 percussion).
Rec clef(int type);
// Positive sharps, negative flats.
Rec key(int fifths);
// beats over the note-value code (5 a quarter, 4 an eighth, 6 a half).
Rec timeSig(int beats, int code, bool symbol = false);

// A head byte: bits 0-4 the stored staff position 0..31 and bits 5-7 the
// accidental code (1 natural, 2 sharp, 3 flat, 4 double sharp, 5 double
// flat); on a tablature staff the fret and the string.
struct Head {
    int position = 14;
    int accidental = 0;
};
struct ChordSpec {
    int code = 5;  // note value: 7 whole, 6 half, 5 quarter, 4 eighth, 3 16th
    int dots = 0;
    int voice = 0;
    std::vector<Head> heads{Head{}};
    bool withColumn = false;  // starts at the bar position with the previous event
    bool stemDown = false;
    bool beamed = false;
    bool beamStart = false;
    bool small = false;
    bool grace = false;
    int headShape = 0;        // 0 normal, 1 cross
    int dotArticulation = 0;  // 1 fermata, 5 staccato, 6 staccatissimo
    int articulationBits = 0; // byte 3 bits 0-6
};
Rec chord(const ChordSpec& spec);
// A one-head chord.
Rec note(int position, int code = 5, int voice = 0, int accidental = 0);
Rec tabNote(int string, int fret, int code = 5);
Rec rest(int code, int voice = 0, int dots = 0, bool withColumn = false);
Rec barRest(int bars, int voice = 0);
// span in 128ths of a whole note; count notes of the value (base + 1)/128.
Rec tuplet(int voice, int span128, int count, int base, bool bracket = true);
Rec slur(int voice, int span128);
Rec tie(int voice = 0);
Rec pedal(bool stop);
Rec ornament(int byte3);
// Relative texts: offsets in steps of 5 units (sign-magnitude bytes).
Rec relativeText(int subtype, const std::u16string& text, int xSteps = 0, int ySteps = 0);
Rec lyric(const std::u16string& text, int ySteps);
// Subtype 18 crescendo, 19 diminuendo; y in steps of 5; spread byte x 10;
// xMillimetres is the start's offset from its note.
Rec hairpin(int subtype, int ySteps, int length, int spreadByte, int xMillimetres = 0);
Rec chordSymbol(int root, int type, int bass);
// A page text of staff 0 (title 5, composer 6, lyricist 7, copyright 8,
// subtitle 25).
Rec pageText(int subtype, const std::u16string& text);

constexpr std::uint8_t kBar = 0x00;
constexpr std::uint8_t kSystem = 0x80;
constexpr std::uint8_t kPage = 0x88;
constexpr std::uint8_t kEnd = 0x90;
Rec barline(int style = 0);
Rec end();  // system break, page break, end of the score

struct StaffSpec {
    std::u16string name = u"Piano";
    int lines = 5;
    bool tab = false;
    bool small = false;
    Rec stream;
};
// Puts the score into the document: staff 0 holds the page texts (plus the
// page structure), then the staves in order.
void loadScore(const Rec& pageTexts, const std::vector<StaffSpec>& staves, int staffHeight = 30);

// A MusicXML writer whose output goes to memory.
class WriterInMemory {
public:
    explicit WriterInMemory(ScoreModel& model);
    WriterInMemory();
    ~WriterInMemory();
    WriterInMemory(const WriterInMemory&) = delete;
    WriterInMemory& operator=(const WriterInMemory&) = delete;
    // Everything written since the last call.
    std::string take();

    MusicXmlWriter writer;

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t taken_ = 0;
    std::FILE* stream_ = nullptr;
};

}  // namespace cx::test::mxl
