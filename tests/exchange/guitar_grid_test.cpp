// Fingerings moved by semitones: the search over string shifts, the hand's
// window, pending notes put back into gaps, and the chord-symbol grids and
// tablature chords read from and written back into their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "exchange/guitar_grid.h"
#include "exchange/niff_writer_error.h"
#include "exchange/pitch_definitions.h"
#include "exchange/staff_field_decoding.h"
#include "tests/exchange/fingering_fixtures.h"

namespace cx {
namespace {

using test::describe;
using test::gridOf;
using test::StreamBytes;
using test::X;

TEST(GuitarGrid, CostsAndBaseFret) {
    // An F barre: mean fret 11/6, squared spread 29/6.
    const CGuitarGrid f = gridOf({1, 3, 3, 2, 1, 1});
    EXPECT_NEAR(f.ShapeCost(), 2 * 29.0 / 6 + 5 * 11.0 / 6 + 20 * 6, 1e-9);
    EXPECT_NEAR(f.Cost(), f.ShapeCost() + 60.0 / 7, 1e-9);
    EXPECT_EQ(f.BaseFret(), 0);

    // Open strings sound but are not fretted; two silent strings inside.
    CGuitarGrid open = gridOf({0, -1, 2, -1, 0, -1});
    EXPECT_EQ(open.GapCount(), 2);
    EXPECT_NEAR(open.ShapeCost(), 5 * 2 + 20, 1e-9);
    EXPECT_NEAR(open.Cost(), 30 + 60.0 / 4 + 200, 1e-9);
    open.ReleaseString(2);
    EXPECT_EQ(describe(open), "0 x x x 0 x | 12");
    EXPECT_NEAR(open.Cost(), 0 + 20 + 60.0 * 2 / 3 + 300, 1e-9);

    struct Case {
        std::vector<int> frets;
        int base;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 0},       {{-1, 3, 5, 5, 4, 3}, 0},   {{-1, -1, -1, -1, 15, 15}, 10},
        {{-1, -1, 7, 9, 10, 9}, 5},    {{18, 22, -1, -1, -1, -1}, 15}, {{0, 2, 9, -1, -1, -1}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(gridOf(c.frets).BaseFret(), c.base) << describe(gridOf(c.frets));
}

TEST(GuitarGrid, ShiftingAcrossStringsKeepsPitchesAndPendsWhatFallsOff) {
    // E major on all six strings.
    CGuitarGrid up = gridOf({0, 2, 2, 1, 0, 0});
    up.ShiftStrings(1);
    EXPECT_EQ(describe(up), "x -5 -3 -3 -3 -5 | 24");
    EXPECT_EQ(up.GapCount(), 0);

    CGuitarGrid down = gridOf({0, 2, 2, 1, 0, 0});
    down.ShiftStrings(-2);
    EXPECT_EQ(describe(down), "12 11 9 9 x x | 0 7");

    CGuitarGrid frets = gridOf({0, 2, 2, 1, 0, -1});
    frets.ShiftFrets(3);
    EXPECT_EQ(describe(frets), "0 5 5 4 0 x");
    frets.SetStringPitch(5, 27);
    EXPECT_EQ(frets.StringPitch(5), 27);
    EXPECT_EQ(describe(frets), "0 5 5 4 0 3");
}

TEST(GuitarGrid, TransposeFindsAPlayableShape) {
    struct Case {
        std::vector<int> frets;
        int semitones;
        std::string expected;
        int base;
    };
    const Case cases[] = {
        // Open strings become fret 2 everywhere; no shift is cheaper.
        {{0, 0, 0, 0, 0, 0}, 2, "2 2 2 2 2 2", 0},
        // F barre to G barre and back.
        {{1, 3, 3, 2, 1, 1}, 2, "3 5 5 4 3 3", 0},
        {{3, 5, 5, 4, 3, 3}, -2, "1 3 3 2 1 1", 0},
        // An A barre at the fifth fret up a tone moves one string up (the
        // B chord of the open A shape); the top note falls off and no gap
        // can take it.
        {{5, 7, 7, 6, 5, 5}, 2, "x 2 4 4 4 2 | 31", 0},
        // Two high notes stay where they are: the hand sits at fret 10.
        {{-1, -1, -1, -1, 13, 13}, 2, "x x x x 15 15", 10},
        // The top string leaves the range (pitch 49); the low note is then
        // cheaper one string up.
        {{3, -1, -1, -1, -1, 22}, 3, "x 1 x x x x", 0},
        // Below two open strings: the shape moves down a string.
        {{-1, -1, -1, 0, 1, 0}, -1, "x x 4 4 4 x", 0},
        // A note beyond the hand's span is released and placed again on a
        // silent string inside the shape where it is within reach.
        {{1, 8, -1, 2, -1, -1}, 0, "1 x 3 2 x x", 0},
        // Released, it can reach no gap and stays pending (not written).
        {{-1, 3, -1, 2, 9, 3}, 0, "x 3 x 2 x 3 | 28", 0},
        // The gaps make moving down a string cheaper; the shape then lies
        // above fret 20, where the hand's base stops at 15, so every note is
        // released and the second look at the hand finds it empty.
        {{0, -1, -1, -1, 17, 21}, 0, "x x x x x x | 0 36 45", 0},
    };
    for (const Case& c : cases) {
        CGuitarGrid g = gridOf(c.frets);
        SCOPED_TRACE(describe(g) + " by " + std::to_string(c.semitones));
        const int base = g.Transpose(c.semitones);
        EXPECT_EQ(describe(g), c.expected);
        EXPECT_EQ(base, c.base);
    }
}

TEST(GuitarGrid, PendingNotesGoIntoGapsWithinTheHand) {
    // Strings 0-2 and 4-5 sound; string 3 (open pitch 15) is a gap; the hand
    // sits at base fret 2 (frets 3..7 reachable).
    struct Case {
        std::vector<int> pending;
        std::string expected;
    };
    const Case cases[] = {
        {{19}, "3 5 5 4 4 3"},          // fret 4: within the hand
        {{22}, "3 5 5 7 4 3"},          // fret 7: the top of the hand
        {{15}, "3 5 5 0 4 3"},          // the open string
        {{30}, "3 5 5 x 4 3 | 30"},     // fret 15: out of reach
        {{30, 19}, "3 5 5 4 4 3 | 30"}, // the reachable one is placed
        {{14}, "3 5 5 x 4 3 | 14"},     // below the open string
    };
    for (const Case& c : cases) {
        CGuitarGrid g = gridOf({3, 5, 5, -1, 4, 3});
        for (int p : c.pending) g.pendingPitches[static_cast<std::size_t>(g.pendingCount++)] = p;
        const CGuitarGrid placed = g.PlacePendingNotes(g, 2);
        EXPECT_EQ(describe(placed), c.expected);
    }
    // With two gaps and two pitches every order is tried: here only one
    // assignment fits both (pitch 13 on string 2 at fret 3, pitch 21 on
    // string 3 at fret 6).
    CGuitarGrid two = gridOf({3, 5, -1, -1, 4, 3});
    two.pendingPitches[0] = 21;
    two.pendingPitches[1] = 13;
    two.pendingCount = 2;
    EXPECT_EQ(describe(two.PlacePendingNotes(two, 2)), "3 5 3 6 4 3");
}

TEST(GuitarGrid, EveryTranspositionKeepsPitchesAndFitsTheHand) {
    // Common shapes moved by -7..+7 semitones: each note left sounds its
    // pitch moved by the semitones, on its own string, and every fretted
    // string lies within the hand's window above the base fret.
    const std::vector<std::vector<int>> shapes = {
        {0, 2, 2, 1, 0, 0},  {-1, 0, 2, 2, 2, 0}, {-1, -1, 0, 2, 3, 2}, {-1, 3, 2, 0, 1, 0},
        {3, 2, 0, 0, 0, 3},  {1, 3, 3, 2, 1, 1},  {-1, 5, 7, 7, 7, 5},  {8, 10, 10, 9, 8, 8},
        {-1, -1, 5, 4, 3, 1}, {0, -1, 2, -1, 0, -1}, {-1, -1, -1, -1, 20, 20}, {0, -1, -1, -1, -1, 0},
    };
    for (const auto& shape : shapes) {
        for (int t = -7; t <= 7; ++t) {
            CGuitarGrid g = gridOf(shape);
            std::multiset<int> expected;
            for (int s = 0; s < 6; ++s) {
                if (shape[static_cast<std::size_t>(s)] >= 0) expected.insert(g.StringPitch(s) + t);
            }
            SCOPED_TRACE(describe(g) + " by " + std::to_string(t));
            int base = -1;
            ASSERT_NO_THROW(base = g.Transpose(t));
            EXPECT_GE(base, 0);
            EXPECT_LE(base, 15);
            for (int s = 0; s < 6; ++s) {
                if (!g.sounding[static_cast<std::size_t>(s)]) continue;
                const int fret = g.frets[static_cast<std::size_t>(s)];
                const auto it = expected.find(g.StringPitch(s));
                ASSERT_NE(it, expected.end()) << "string " << s;
                expected.erase(it);
                if (fret != 0) {
                    EXPECT_GE(fret, base + 1);
                    EXPECT_LE(fret, base + 5);
                }
            }
        }
    }
}

TEST(GuitarGrid, ChordSymbolGridsAreReadMovedAndStored) {
    // Staff 1: an A barre at the fifth fret (base 4), an open E minor, a grid
    // without a symbol, then the breaks.
    const StreamBytes aBarre = test::gridRecord(13, 0, 13, 4, {1, 3, 3, 2, 1, 1});
    const StreamBytes eMinor = test::gridRecord(6, 1, 6, 0, {0, 2, 2, 0, 0, 0});
    const StreamBytes bare = test::gridRecord(0, 0, 0, 0, {X, 3, 2, 0, 1, 0}, false);
    auto score = test::makeScore({{0x88, 0x90}, test::concat({aBarre, eMinor, bare, {0x88, 0x90}})});

    CGuitarGrid loaded(6);
    loaded.Load(*score, 1, 0);
    EXPECT_EQ(describe(loaded), "5 7 7 6 5 5");
    // Stored with its own base it gives the same bytes.
    loaded.Store(*score, 1, 0, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(score->stream(1).begin(), score->stream(1).begin() + 10), aBarre);

    const CInterval tone(1, 0, 0);
    transposeChordGrid(*score, 1, 0, tone);
    transposeChordGrid(*score, 1, 10, tone);
    transposeChordGrid(*score, 1, 20, tone);
    const auto* s = score->stream(1).data();
    EXPECT_EQ(guitarGridText(s, 5), u"x24442");
    // E minor open up a tone: F# minor as 2 4 4 2 2 2 (base 0).
    EXPECT_EQ(guitarGridText(s + 10, 5), u"244222");
    // C major open up a tone: every note up two frets on its string; symbol
    // flags and codes are untouched.
    EXPECT_EQ(guitarGridText(s + 20, 5), u"x54232");
    EXPECT_EQ(chordRoot(s, 5), 13);  // the grid alone does not move the symbol
    EXPECT_FALSE(chordShowsSymbol(s + 20, 5));
    EXPECT_TRUE(hasGuitarGrid(s + 20, 5));
    EXPECT_EQ(score->staffStreams.length(1), 32);
}

TEST(GuitarGrid, TablatureChordsAreRefrettedAndShrunk) {
    // Staff 2 (guitar): the A barre at the fifth fret, a chord losing its
    // top note, a chord whose only note leaves the range, then a barline.
    const StreamBytes barre = test::tabChordRecord({{0, 5}, {1, 7}, {2, 7}, {3, 6}, {4, 5}, {5, 5}});
    const StreamBytes twoNotes = test::tabChordRecord({{0, 3}, {5, 22}});
    const StreamBytes topNote = test::tabChordRecord({{5, 24}});
    auto score = test::makeScoreWithTab(test::kMinimalMusicStaff,
                                        test::concat({barre, twoNotes, topNote, {0x00, 0x88, 0x90}}));
    score->pageCount = 2;
    score->pageStarts.at(2, 2) = 26;  // the page after the barline

    transposeTabChord(*score, 2, 0, CInterval(1, 0, 0), 6);
    EXPECT_EQ(score->staffStreams.length(2), 26);
    EXPECT_EQ(score->pageStarts.at(2, 2), 25);
    transposeTabChord(*score, 2, 10, CInterval(2, -1, 0), 6);  // up a minor third
    transposeTabChord(*score, 2, 16, CInterval(0, 1, 0), 6);  // up a semitone
    const StreamBytes expected = test::concat({
        {0x2C, 0x14, 0x00, 0x00, 0x00, 0x22, 0x44, 0x64, 0x84, 0xA2},  // x 2 4 4 4 2
        {0x0C, 0x14, 0x00, 0x00, 0x00, 0x21},                          // string 1, fret 1
        {0x0C, 0x14, 0x00, 0x00, 0x01, 0xB8},                          // no note left: cross heads
        {0x00, 0x88, 0x90},
    });
    EXPECT_EQ(StreamBytes(score->stream(2).begin(), score->stream(2).end()), expected);
    EXPECT_EQ(score->pageStarts.at(2, 2), 24);

    // A chord marked as having no fingering is left alone.
    transposeTabChord(*score, 2, 16, CInterval(-1, 0, 0), 6);
    EXPECT_EQ(StreamBytes(score->stream(2).begin(), score->stream(2).end()), expected);
}

TEST(GuitarGrid, BassTablatureUsesFourStrings) {
    // G and D on the two low strings of a bass, up a tone: A open and E on
    // the D string.
    auto score = test::makeScoreWithTab(test::kMinimalMusicStaff,
                                        test::concat({test::tabChordRecord({{0, 3}, {1, 5}}), {0x88, 0x90}}), 4);
    transposeTabChord(*score, 2, 0, CInterval(1, 0, 0), 4);
    EXPECT_EQ(StreamBytes(score->stream(2).begin(), score->stream(2).end()),
              (StreamBytes{0x14, 0x14, 0x00, 0x00, 0x00, 0x20, 0x42, 0x88, 0x90}));
}

TEST(GuitarGrid, DamagedRecordsAndMisuseRaiseTheError) {
    auto score = test::makeScoreWithTab(test::concat({test::chordSymbolRecord(0, 0, 0), {0x88, 0x90}}),
                                        test::concat({test::tabChordRecord({{6, 1}}), {0x88, 0x90}}));
    const StreamBytes ordinaryBefore(score->stream(1).begin(), score->stream(1).end());
    // A chord symbol without a grid, a grid object that is not six strings,
    // a string beyond the tuning, a tablature staff of five strings.
    EXPECT_THROW(transposeChordGrid(*score, 1, 0, CInterval(1, 0, 0)), CNiffWriterError);
    EXPECT_THROW(CGuitarGrid(4).Load(*score, 1, 0), CNiffWriterError);
    EXPECT_THROW(transposeTabChord(*score, 2, 0, CInterval(1, 0, 0), 6), CNiffWriterError);
    EXPECT_THROW(transposeTabChord(*score, 2, 0, CInterval(1, 0, 0), 5), CNiffWriterError);
    EXPECT_THROW(transposeChordGrid(*score, 1, 999, CInterval(1, 0, 0)), CNiffWriterError);
    EXPECT_EQ(StreamBytes(score->stream(1).begin(), score->stream(1).end()), ordinaryBefore);

    EXPECT_THROW(openStringPitch(6), CNiffWriterError);
    EXPECT_THROW(openStringPitch(-1), CNiffWriterError);
    CGuitarGrid six(6);
    EXPECT_THROW(six.Assign(CGuitarGrid(4)), CNiffWriterError);
    CGuitarGrid bad(6);
    bad.pendingCount = 7;
    EXPECT_THROW(six.Assign(bad), CNiffWriterError);
    // The pending list holds at most one entry per string.
    CGuitarGrid full = gridOf({1, 1});
    full.ReleaseString(0);
    full.ReleaseString(1);
    full.sounding[0] = 1;
    EXPECT_THROW(full.ReleaseString(0), CNiffWriterError);
    // A silent string is released without effect.
    CGuitarGrid quiet = gridOf({-1, 2});
    quiet.ReleaseString(0);
    EXPECT_EQ(quiet.pendingCount, 0);
    // A negative fret inside the hand's window is an error.
    CGuitarGrid negative = gridOf({-1, -1, -2});
    negative.sounding[2] = 1;
    negative.frets[2] = -2;
    EXPECT_THROW(negative.ReleaseAboveWindow(0), CNiffWriterError);
}

}  // namespace
}  // namespace cx
