// Builds small scores in the score document for the playback tests: one
// byte stream per staff made record by record, and the staves' names and
// line counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cx::test {

struct NoteOptions {
    int voice = 0;
    int dots = 0;
    bool column = false;      // sounds with the record before it
    bool grace = false;
    int dotArticulation = 0;  // byte 2 >> 5: 1 fermata, 5 staccato, 6 staccatissimo
    int articulationBits = 0; // byte 3
    int crossStaff = 0;
};

class StaffBuilder {
public:
    StaffBuilder& clef(int type, int octave = 0);
    StaffBuilder& key(int signedCount);
    StaffBuilder& time(int numerator, int code);
    // heads: staff position (bits 0-4) and accidental code (bits 5-7).
    StaffBuilder& chord(std::vector<int> heads, int code, NoteOptions o = {});
    StaffBuilder& note(int head, int code, NoteOptions o = {}) { return chord({head}, code, o); }
    StaffBuilder& rest(int code, int voice = 0, int dots = 0, bool column = false);
    StaffBuilder& barRest(int bars, int voice = 0);
    StaffBuilder& bar(int style = 0);
    StaffBuilder& systemBreak();
    StaffBuilder& pageBreak();
    // The page break and the end of the score.
    StaffBuilder& finish();
    StaffBuilder& text(int subtype, const std::u16string& text, int endingBars = 1);
    // A tuplet of count units of unit128 (in 128ths) played in span128.
    StaffBuilder& tuplet(int span128, int count, int unit128, int voice = 0);
    StaffBuilder& slur(int span128, int voice = 0);
    StaffBuilder& tie(int voice = 0);
    StaffBuilder& raw(std::vector<std::uint8_t> record);

    std::vector<std::uint8_t> bytes;
};

struct StaffSpec {
    std::u16string name;
    StaffBuilder staff;
    int lines = 5;
    bool tablature = false;
};

// Replaces the score document: staff 0 holds the page texts (the given
// builder, finished), staves 1.. the specs (finished by the caller).
void loadScore(const std::vector<StaffSpec>& staves, StaffBuilder pageTexts = {});

// Position codes on the treble clef (16 = B4, the middle line).
constexpr int kC4 = 10, kD4 = 11, kE4 = 12, kF4 = 13, kG4 = 14, kA4 = 15, kB4 = 16, kC5 = 17, kD5 = 18;
constexpr int kSharp = 2 << 5, kFlat = 3 << 5, kNatural = 1 << 5;
// Note-value codes.
constexpr int kWhole = 7, kHalf = 6, kQuarter = 5, kEighth = 4, kSixteenth = 3;

}  // namespace cx::test
