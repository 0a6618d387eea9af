/*
 * Checks chord symbols in three forms: written text, a set of root, type and bass codes, and the
 * bytes of a score record. Text is parsed to codes and codes are built back into text, so the two
 * directions have to agree on one numbering. The same codes are then stored in records of two
 * format versions, beside a fret diagram that shares the record and must not disturb them. Records
 * of another kind have to read as zero and stay as they are.
 */
#include "score/chord_symbol.h"

#include <gtest/gtest.h>

#include <vector>

namespace cx {
namespace {

// Root and bass share one numbering in which enharmonic spellings differ: C# is 1 and Db is 2.
// Without a slash the bass equals the root, as in Bbmaj7 with 15 and 15. CM7 gets 18, the code of
// m7, while maj7 is 20.
TEST(ChordSymbols, TextsParseToTheirCodes) {
    struct Case {
        std::u16string text;
        int root, type, bass;
        std::u16string afterParse;
    };
    const std::vector<Case> cases = {
        {u"C#m7/G#", 1, 18, 11, u"C#m7/G#"},
        {u"Bbmaj7", 15, 20, 15, u"Bbmaj7"},
        {u"c", 0, 0, 0, u"c"},
        {u"f#", 8, 0, 8, u"f#"},
        {u"d", 0, 0, 0, u"d"},      // only C and F ignore case: no root
        {u"dbm", 0, 0, 0, u"dbm"},
        {u"CM7", 0, 18, 0, u"CM7"},  // suffixes ignore case
        {u"C/E", 0, 0, 6, u"C/E"},
        {u"C|E", 0, 0, 6, u"C/E"},   // a misread slash is put right
        {u"Ct Bb", 0, 0, 0, u"Ct Bb"},
        {u"Csus", 0, 6, 0, u"Csus"},
        {u"Csus4", 0, 6, 0, u"Csus4"},
        {u"G5(omit3)", 10, 4, 10, u"G5(omit3)"},
        {u"G5", 10, 4, 10, u"G5"},
        {u"Am9(MAJ7)lDb", 13, 28, 2, u"Am9(MAJ7)/Db"},
        {u"E7b5#9", 6, 16, 6, u"E7b5#9"},
        {u"Ebm7b5", 5, 19, 5, u"Ebm7b5"},
    };
    for (const Case& c : cases) {
        // The parser may correct the text in place, so it works on a copy and the table's own text
        // stays usable in the failure messages.
        std::u16string text = c.text;
        const ChordSymbolCodes codes = parseChordText(text);
        EXPECT_EQ(codes.root, c.root) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(codes.type, c.type) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(codes.bass, c.bass) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(text, c.afterParse);
    }
}

TEST(ChordSymbols, EveryBuiltNameParsesBackToItsCodes) {
    EXPECT_EQ(buildChordName(1, 18, 11), u"C#m7/G#");
    EXPECT_EQ(buildChordName(15, 20, 15), u"Bbmaj7");
    EXPECT_EQ(buildChordName(0, 0, 0), u"C");
    for (int root = 0; root < kNoteNameCount; ++root) {
        for (int type = 0; type < kChordTypeCount; ++type) {
            // A bass equal to the root is built without a slash and must come back as the root;
            // the other bass forces the slash form, such as bass 5 for root 0. The round trip also
            // fails if two types share a name.
            for (int bass : {root, (root + 5) % kNoteNameCount}) {
                std::u16string name = buildChordName(root, type, bass);
                const ChordSymbolCodes codes = parseChordText(name);
                EXPECT_EQ(codes.root, root) << root << "," << type;
                EXPECT_EQ(codes.type, type) << root << "," << type;
                EXPECT_EQ(codes.bass, bass) << root << "," << type;
            }
        }
    }
}

TEST(ChordSymbols, RecordFieldsAndFretDiagrams) {
    for (int version : {2, 5}) {
        auto record = makeChordRecord(version, 1, 18, 11);
        ASSERT_EQ(static_cast<int>(record.size()), version >= 3 ? 10 : 9);
        EXPECT_EQ(chordRoot(record.data(), version), 1);
        EXPECT_EQ(chordType(record.data(), version), 18);
        EXPECT_EQ(chordBass(record.data(), version), 11);
        EXPECT_TRUE(chordShowsSymbol(record.data(), version));
        EXPECT_FALSE(chordShowsDiagram(record.data(), version));

        FretDiagram in;
        in.baseFret = 0;
        in.strings = {0, 3, 2, 0, 1, 7};
        encodeFretDiagram(record.data(), version, true, in);
        FretDiagram out;
        ASSERT_TRUE(decodeFretDiagram(record.data(), version, out));
        EXPECT_EQ(out.strings, in.strings);
        EXPECT_EQ(out.baseFret, 0);
        EXPECT_TRUE(chordShowsDiagram(record.data(), version));
        EXPECT_TRUE(chordShowsSymbol(record.data(), version));  // kept by the diagram
        EXPECT_EQ(chordType(record.data(), version), 18);        // untouched by the diagram

        // Hiding the symbol still stores its codes, and the diagram's own flag survives the
        // rewrite.
        setChordSymbol(record.data(), version, false, 16, 48, 2);
        EXPECT_TRUE(chordShowsDiagram(record.data(), version));
        EXPECT_FALSE(chordShowsSymbol(record.data(), version));
        EXPECT_EQ(chordType(record.data(), version), 48);
        EXPECT_EQ(chordRoot(record.data(), version), 16);
        EXPECT_EQ(chordBass(record.data(), version), 2);
    }
}

TEST(ChordSymbols, OtherRecordsReadAsNothingAndAreNotChanged) {
    std::basic_string<std::uint8_t> lyric = {0x0F, 7, 0, 0, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::basic_string<std::uint8_t> wrongLength = {0x77, 8, 0, 0, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (auto* r : {&lyric, &wrongLength}) {
        const auto before = *r;
        EXPECT_EQ(chordRoot(r->data(), 5), 0);
        EXPECT_EQ(chordType(r->data(), 5), 0);
        EXPECT_EQ(chordBass(r->data(), 5), 0);
        EXPECT_FALSE(chordShowsSymbol(r->data(), 5));
        FretDiagram d;
        EXPECT_FALSE(decodeFretDiagram(r->data(), 5, d));
        // Writers must check the record just as the readers do: these values would alter a chord
        // record, so comparing with the earlier copy shows that nothing was written.
        setChordSymbol(r->data(), 5, true, 1, 2, 3);
        encodeFretDiagram(r->data(), 5, true, d);
        EXPECT_EQ(*r, before);
    }
}

}  // namespace
}  // namespace cx
