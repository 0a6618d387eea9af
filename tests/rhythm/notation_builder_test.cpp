// The notation builder: the unit grid of each metre, the value tables, the
// split of a range at metric boundaries with its merges, and the beat test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rhythm/notation_builder.h"
#include "rhythm/rhythm_engine.h"

namespace cx::test {
namespace {

class NotationBuilderTest : public ::testing::Test {
protected:
    void TearDown() override { shutdownRhythmEngine(); }

    static CNotationBuilder& builder(int numerator, int denominator, int depth = 4) {
        CNotationBuilder& b = *getNotationBuilder();
        b.resetForTimeSignature(numerator, denominator);
        if (depth != 4) b.prepare(numerator, denominator, depth);
        return b;
    }

    // "code.dots" of each value, e.g. "5.2 3.0".
    template <class Sequence>
    static std::string text(const Sequence& s) {
        std::string out;
        for (std::uint32_t i = 0; i < s.count; ++i) {
            if (!out.empty()) out += ' ';
            out += std::to_string(s.entries[i].valueCode) + "." + std::to_string(s.entries[i].dots);
        }
        return out;
    }
};

TEST_F(NotationBuilderTest, GridOfEachMetre) {
    struct Case {
        int numerator, denominator, depth, finest;
        std::uint32_t units;
        std::vector<int> cells;  // cell length of each level, coarse to fine
    };
    const Case cases[] = {
        {4, 4, 4, 16, 16, {16, 8, 4, 2, 1}}, {3, 4, 4, 32, 24, {24, 8, 4, 2, 1}},
        {2, 4, 4, 32, 16, {16, 8, 4, 2, 1}}, {6, 8, 4, 32, 24, {24, 12, 4, 2, 1}},
        {9, 8, 4, 32, 36, {36, 12, 4, 2, 1}}, {12, 8, 4, 16, 24, {24, 12, 4, 2, 1}},
        // The finest level of 3/8 would be half a unit: it is left out.
        {3, 8, 4, 32, 12, {12, 4, 2, 1}}, {4, 4, 5, 32, 32, {32, 16, 8, 4, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        const CNotationBuilder& b = builder(c.numerator, c.denominator, c.depth);
        EXPECT_EQ(b.finestValue(), c.finest);
        EXPECT_EQ(b.unitsPerBar(), c.units);
        std::vector<int> cells;
        for (const GridLevel& l : b.levels()) cells.push_back(l.cellLength);
        EXPECT_EQ(cells, c.cells);
    }
}

TEST_F(NotationBuilderTest, ValueTables) {
    struct Case {
        int numerator, denominator;
        bool rest;
        std::uint32_t length;
        const char* values;  // code.dots
    };
    const Case cases[] = {
        {4, 4, false, 4, "5.0"},       // quarter
        {4, 4, false, 6, "5.1"},       // dotted quarter
        {4, 4, false, 7, "5.2"},       // double-dotted quarter
        {4, 4, false, 5, "5.0 3.0"},   // quarter and sixteenth
        {4, 4, false, 16, "7.0"},      // whole
        {3, 4, false, 24, "6.1"},      // dotted half fills 3/4
        {9, 8, false, 36, "7.0 4.0"},  // a bar of 9/8: whole and eighth
        {3, 4, true, 3, "3.0 2.0"},    // simple metre rests are never dotted
        {6, 8, true, 3, "3.1"},        // in compound metres they are
        {3, 4, true, 12, "5.0 4.0"},   // 12 units of 1/32: quarter and eighth
        {4, 4, true, 7, "5.0 4.0 3.0"},
        {4, 4, true, 16, "7.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " length " +
                     std::to_string(c.length));
        CNotationBuilder& b = builder(c.numerator, c.denominator);
        EXPECT_EQ(c.rest ? text(b.restSequence(c.length)) : text(b.noteSequence(c.length)), c.values);
    }
    // Longer than a bar: whole-bar sequences, then the rest.
    CNotationBuilder& b = builder(4, 4);
    EXPECT_EQ(text(b.noteValuesFor(2 * 16 + 5)), "7.0 7.0 5.0 3.0");
    // Only the one-unit value keeps the display flag of a fresh sequence.
    EXPECT_EQ(b.noteSequence(1).entries[0].displayFlag, 2u);
    EXPECT_EQ(b.noteSequence(4).entries[0].displayFlag, 0u);
}

TEST_F(NotationBuilderTest, NotesSplitAtTheMetreAndMergeWhereItAllows) {
    struct Case {
        int numerator, denominator;
        UnitRange range;
        const char* values;
    };
    const Case cases[] = {
        {4, 4, {1, 2}, "4.0"},        // two sixteenths in one beat join into an eighth
        {4, 4, {0, 7}, "5.2"},        // 4 + 2 + 1 from the beat: one double-dotted quarter
        {4, 4, {0, 12}, "6.1"},       // dotted half from the bar start
        {4, 4, {4, 8}, "6.0"},        // a half note from beat 2 stays one value
        {6, 8, {0, 12}, "5.1"},       // one beat of 6/8
        {6, 8, {8, 8}, "4.0 4.0"},    // across the beat of 6/8: two tied eighths
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.start) + "+" + std::to_string(c.range.length));
        builder(c.numerator, c.denominator);
        MetricSpan plain = MetricSpan::makePlain(0);
        NoteEndPoint start;
        start.position = {c.range.start, 0};
        start.isStart = 1;
        start.span = plain;
        NoteEndPoint end = start;
        end.position = {c.range.end(), 0};
        end.isStart = 0;
        const INote note(start, end);
        std::string values;
        for (std::uint32_t i = 0; i < note.valueCount; ++i) {
            if (!values.empty()) values += ' ';
            values += std::to_string(note.values[i].valueCode) + "." + std::to_string(note.values[i].dots);
        }
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(NotationBuilderTest, BeatsAndRebuilds) {
    CNotationBuilder& b = builder(4, 4);
    EXPECT_TRUE(b.isWithinBeat({4, 2}, {6, 2}));
    EXPECT_FALSE(b.isWithinBeat({6, 2}, {8, 2}));
    // A smaller depth keeps the tables; a larger one rebuilds them.
    b.prepare(4, 4, 3);
    EXPECT_EQ(b.finestValue(), 16);
    b.prepare(4, 4, 5);
    EXPECT_EQ(b.finestValue(), 32);
    // A fresh builder rebuilds on its first preparation whatever the depth.
    CNotationBuilder::deleteInstance();
    getNotationBuilder()->prepare(3, 4, 0);
    EXPECT_EQ(getNotationBuilder()->unitsPerBar(), 24u);
    // A signature the metre rules cannot divide has no grid and no values.
    getNotationBuilder()->resetForTimeSignature(5, 4);
    EXPECT_EQ(getNotationBuilder()->unitsPerBar(), 0u);
    EXPECT_EQ(getNotationBuilder()->noteValuesFor(40).count, 0u);
}

}  // namespace
}  // namespace cx::test
