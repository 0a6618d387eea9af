// The staff records on a drawn page: clefs, key and time signatures, chords,
// rests, beams, tuplets, slurs and ties, texts, chord symbols and wedges.
// Each test draws a one-staff page on screen (page units are pixels at zoom
// 1) or on paper and looks at where ink landed and at the drawn-symbol
// boxes the editor hit-tests.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <string>

#include "tests/support/render_under_test.h"
#include "render/display_switches.h"
#include "render/note_drawing.h"
#include "render/record_drawing_support.h"
#include "render/page_background.h"
#include "render/render_state.h"
#include "score/chord_symbol.h"
#include "score/score_model.h"
#include "tests/render/drawing_recorder.h"
#include "tests/render/page_score_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/render/staff_record_builders.h"

namespace cx {
namespace {

using namespace test;

// The staff row of these pages: left x 60, top line at y 100 (lines 100 to
// 124, middle 112), staff space 6.
constexpr int kTop = 100;

Stream openStaff() {
    Stream s;
    rowStart(s, 60, kTop);
    return s;
}

void closeStaff(Stream& s) { add(s, {0x80, 0x88, 0x90}); }

class RecordDrawing : public PageDrawingTest {
protected:
    void SetUp() override {
        PageDrawingTest::SetUp();
        appSettings().showVoiceNumbers = false;
    }

    void setStaff(Stream s) {
        closeStaff(s);
        setScore({kPageBreaks, s}, 700, 500);
    }

    // The drawn-symbol entry of the staff-1 record at a stream offset.
    static DrawnSymbol at(int offset) {
        for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
            if (entry(i).staff == 1 && entry(i).offset == offset) return entry(i);
        ADD_FAILURE() << "no entry at offset " << offset;
        return {};
    }

    static int indexAt(int offset) {
        for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
            if (entry(i).staff == 1 && entry(i).offset == offset) return i;
        return -1;
    }

    // The page drawn on paper of width w: one page unit to a unit of the
    // device (an image's pixel, a recording's unit).
    static void printOnto(QPaintDevice& out, int w) {
        QPainter painter(&out);
        DrawContext dc(painter);
        renderUnderTest().drawing.printing = true;
        setScoreZoom(renderUnderTest(), 1.0, false);
        PrintPageMapping mapping;
        mapping.windowWidth = 16 * w;
        mapping.viewportWidth = w;
        drawScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage, 0, 0, &dc, IntRect{1, 1, 1, 1}, &mapping);
        painter.end();
        renderUnderTest().drawing.printing = false;
    }

    // The page drawn on paper: one page unit to a pixel of the image.
    static QImage drawPrinted(int w, int h) {
        QImage paper(w, h, QImage::Format_RGB32);
        paper.fill(Qt::white);
        printOnto(paper, w);
        return paper;
    }
};

// Ink (or a given colour) inside a box of the image, staff lines included.
int inkIn(const QImage& image, QRect box, int threshold = 160) {
    box &= image.rect();
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (isInk(image, x, y, threshold)) ++n;
    return n;
}

int colourIn(const QImage& image, QRect box, QRgb colour) {
    box &= image.rect();
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (pixel(image, x, y) == colour) ++n;
    return n;
}

// Ink off the staff lines (rows of the five lines left out).
int inkOffLines(const QImage& image, QRect box) {
    box &= image.rect();
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        if (y >= kTop && y <= kTop + 24 && (y - kTop) % 6 == 0) continue;
        for (int x = box.left(); x <= box.right(); ++x)
            if (isInk(image, x, y)) ++n;
    }
    return n;
}

// The ink box of a region of the image, off the staff lines.
QRect inkBoxOffLines(const QImage& image, QRect region) {
    region &= image.rect();
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        if (y >= kTop && y <= kTop + 24 && (y - kTop) % 6 == 0) continue;
        for (int x = region.left(); x <= region.right(); ++x)
            if (isInk(image, x, y)) box |= QRect(x, y, 1, 1);
    }
    return box;
}

QRect boxOf(const DrawnSymbol& e) { return QRect(QPoint(e.left, e.top), QPoint(e.right, e.bottom)); }

TEST_F(RecordDrawing, AClefStartingTheRowIsFullSizeAndAClefChangeTwoThirds) {
    Stream s = openStaff();
    clef(s, 1);  // offset 7
    chord(s, kQuarter, {{16}});
    chord(s, kQuarter, {{16}});
    const int change = int(s.size());
    clef(s, 1);
    chord(s, kQuarter, {{16}});
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol first = at(7);
    const DrawnSymbol second = at(change);
    EXPECT_EQ(first.right - first.left, 21);
    EXPECT_EQ(second.right - second.left, 14);
    const QRect big = inkBoxOffLines(image, QRect(first.left, 60, 20, 100));
    const QRect small = inkBoxOffLines(image, QRect(second.left, 60, 14, 100));
    ASSERT_FALSE(big.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    EXPECT_NEAR(double(small.height()) / big.height(), 2.0 / 3.0, 0.1);
    // The clef's box is the glyph's own height: the treble clef reaches
    // above and below the staff.
    EXPECT_LT(first.top, kTop);
    EXPECT_GT(first.bottom, kTop + 24);
}

// A C clef centres its glyph on the line that carries middle C, at full
// size at the row's start and as a smaller clef change within the row.
TEST_F(RecordDrawing, CClefsCentreOnTheirLineAtFullSizeAndAsAClefChange) {
    const struct {
        int type;
        int line;  // counted from the top line (0) down
    } cases[] = {{2, 4}, {3, 3}, {4, 2}, {5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Stream s = openStaff();
        clef(s, c.type);  // offset 7
        chord(s, kQuarter, {{16}});
        chord(s, kQuarter, {{16}});
        const int change = int(s.size());
        clef(s, c.type);
        chord(s, kQuarter, {{16}});
        setStaff(s);
        const QImage image = drawScreen(740, 540);
        const int line = kTop + 6 * c.line;
        for (const int offset : {7, change}) {
            const DrawnSymbol e = at(offset);
            const QRect ink = inkBoxOffLines(image, QRect(e.left, 60, e.right - e.left, 100));
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_NEAR(ink.center().y(), line, 1.5) << (offset == 7 ? "full size" : "clef change");
        }
    }
}

TEST_F(RecordDrawing, AKeyChangeToCWithoutAnEarlierKeyShowsGreyNaturalsOnScreenOnly) {
    Stream s = openStaff();
    clef(s, 1);
    const int keyAt = int(s.size());
    key(s, 0, false);
    chord(s, kQuarter, {{16}});
    setStaff(s);
    const QImage screen = drawScreen(740, 540);
    const DrawnSymbol k = at(keyAt);
    // Seven naturals' room, 7 units each.
    EXPECT_EQ(k.right - k.left, 49);
    const QRect box(k.left, kTop - 16, k.right - k.left, 50);
    EXPECT_GT(colourIn(screen, box, paletteRgb(3)), 30);

    const QImage paper = drawPrinted(700, 500);
    EXPECT_EQ(inkOffLines(paper, box.adjusted(1, 0, -1, 0)), 0);
    EXPECT_EQ(renderUnderTest().drawnSymbols.entries[std::size_t(indexAt(keyAt))].right - k.left, 49);
}

TEST_F(RecordDrawing, AKeyChangeToCCancelsTheLastKeyOfTheStaffWithNaturals) {
    Stream s = openStaff();
    clef(s, 1);
    key(s, 3, true);
    chord(s, kQuarter, {{16}});
    const int changeAt = int(s.size());
    key(s, 0, false);
    chord(s, kQuarter, {{16}});
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol k = at(changeAt);
    EXPECT_EQ(k.right - k.left, 21);
    // Three naturals, in black.
    const QRect box(k.left, kTop - 16, 22, 50);
    EXPECT_GT(inkOffLines(image, box), 30);
    EXPECT_EQ(colourIn(image, box, paletteRgb(3)), 0);
}

// A key change within a row first cancels with naturals the accidentals of
// the key before it that it does not keep, then writes its own, each glyph
// beside the one before it and the box over all of them; one that keeps
// every accidental of the key before it has no naturals, and neither has
// the key that opens a row.
TEST_F(RecordDrawing, AKeyChangeWithinARowCancelsTheAccidentalsItDropsBesideItsOwn) {
    struct Case {
        const char* name;
        int fromCount;
        bool fromSharps;
        int toCount;
        bool toSharps;
        int naturals;
    };
    const Case cases[] = {
        {"one flat to two sharps", 1, false, 2, true, 1},
        {"two sharps to three flats", 2, true, 3, false, 2},
        {"three sharps to one sharp", 3, true, 1, true, 2},
        {"one flat to two flats", 1, false, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s = openStaff();
        clef(s, 1);
        const int opening = int(s.size());
        key(s, c.fromCount, c.fromSharps);
        chord(s, kQuarter, {{16}});
        barline(s);
        const int changeAt = int(s.size());
        key(s, c.toCount, c.toSharps);
        chord(s, kQuarter, {{16}});
        setStaff(s);
        test::DrawingRecorder recorder(700, 500);
        printOnto(recorder, 700);
        const DrawnSymbol k = at(changeAt);
        // Seven units to a glyph, three between the naturals and the key.
        const int glyphs = c.naturals + c.toCount;
        EXPECT_EQ(k.right - k.left, 7 * glyphs + (c.naturals > 0 ? 3 : 0));
        std::vector<QRectF> inKey;
        for (const test::DrawnShape& g : recorder.of(test::DrawnShape::Kind::Glyph)) {
            const QRectF box = g.box();
            if (box.center().x() >= k.left && box.center().x() <= k.right) inKey.push_back(box);
        }
        ASSERT_EQ(int(inKey.size()), glyphs);
        std::sort(inKey.begin(), inKey.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
        for (std::size_t i = 1; i < inKey.size(); ++i) EXPECT_LE(inKey[i - 1].right(), inKey[i].left() + 0.5) << i;
        // The opening key of the row: its own accidentals only.
        const DrawnSymbol first = at(opening);
        EXPECT_EQ(first.right - first.left, 7 * c.fromCount);
    }
}

TEST_F(RecordDrawing, KeySignaturesAfterTablatureAndPercussionClefsDrawNothing) {
    // Clef types without a row in the key tables: tablature (8, 9) and
    // percussion (10). The key keeps a narrow box, draws no accidental and
    // takes no room: the page looks as without it.
    for (int type : {8, 9, 10}) {
        SCOPED_TRACE(type);
        auto draw = [&](bool withKey) {
            Stream s = openStaff();
            clef(s, type);
            if (withKey) key(s, 4, true);
            chord(s, kQuarter, {{16}});
            setStaff(s);
            return drawScreen(740, 540);
        };
        const QImage without = draw(false);
        const QImage with = draw(true);
        const DrawnSymbol k = at(9);
        EXPECT_EQ(k.right - k.left, 4);
        EXPECT_EQ(with, without);
    }
}

TEST_F(RecordDrawing, ClefsDrawnAsTrebleClefsPlaceKeysAsTheTrebleClef) {
    auto keyInk = [this](int clefType) {
        Stream s = openStaff();
        clef(s, clefType);
        key(s, 2, true);
        chord(s, kQuarter, {{16}});
        setStaff(s);
        const QImage image = drawScreen(740, 540);
        const DrawnSymbol k = at(9);
        return image.copy(QRect(k.left, kTop - 20, k.right - k.left, 64));
    };
    const QImage treble = keyInk(1);
    const QImage octaveTreble = keyInk(13);
    EXPECT_GT(inkIn(treble, treble.rect()), 30);
    EXPECT_EQ(treble, octaveTreble);
}

TEST_F(RecordDrawing, AHiddenTimeSignatureIsGreyOnScreenAbsentOnPaperAndKeepsItsIndex) {
    Stream s = openStaff();
    clef(s, 1);
    const int timeAt = int(s.size());
    timeSig(s, 3, 5, 0x08);
    chord(s, kQuarter, {{16}});
    setStaff(s);
    const QImage screen = drawScreen(740, 540);
    const DrawnSymbol t = at(timeAt);
    const QRect box(t.left, kTop, 10, 25);
    EXPECT_GT(colourIn(screen, box, paletteRgb(3)), 10);
    const int count = renderUnderTest().drawnSymbols.count;
    const QImage paper = drawPrinted(700, 500);
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, count);
    EXPECT_EQ(indexAt(timeAt), 2);
    // On paper it takes no room either: the page is the page without it.
    Stream without = openStaff();
    clef(without, 1);
    chord(without, kQuarter, {{16}});
    setStaff(without);
    EXPECT_EQ(paper, drawPrinted(700, 500));
}

TEST_F(RecordDrawing, AnAdditiveTimeSignatureDrawsItsPlusSign) {
    auto draw = [this](int extra) {
        Stream s = openStaff();
        clef(s, 1);
        timeSig(s, 7, 4, extra);
        chord(s, kQuarter, {{16}});
        setStaff(s);
        return drawScreen(740, 540);
    };
    const QImage plain = draw(0);
    const DrawnSymbol t = at(9);
    const QImage plus = draw(0x10);
    EXPECT_EQ(at(9).right - at(9).left, 13 + 9);
    // The plus sign stands 13 right of the digits, two spaces below the top line.
    const QRect sign(t.left + 12, kTop + 4, 10, 16);
    EXPECT_EQ(inkOffLines(plain, sign), 0);
    EXPECT_GT(inkOffLines(plus, sign), 8);
}

TEST_F(RecordDrawing, StemsLedgerLinesAndHeadsFollowTheNoteValue) {
    Stream s = openStaff();
    clef(s, 1);
    const int quarterAt = int(s.size());
    chord(s, kQuarter, {{14}});
    const int wholeAt = int(s.size());
    chord(s, kWhole, {{14}});
    const int breveAt = int(s.size());
    chord(s, kBreve, {{14}});
    const int ledgerAt = int(s.size());
    chord(s, kQuarter, {{7}}, ChordOptions{.stemDown = true});
    const int secondAt = int(s.size());
    chord(s, kQuarter, {{14}, {15}});
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const int headY = kTop + 3 * (5 - 14 + 15);  // position 14: the space below the staff

    // A quarter's stem rises 3.5 spaces and more from its head; whole notes
    // and breves have none.
    const QRect quarter = inkBoxOffLines(image, QRect(at(quarterAt).left - 2, 40, 14, 120));
    EXPECT_LE(quarter.top(), headY - 21);
    for (int offset : {wholeAt, breveAt}) {
        const QRect head = inkBoxOffLines(image, QRect(at(offset).left + 3, 40, 14, 120));
        EXPECT_GE(head.top(), headY - 5) << offset;
        EXPECT_LE(head.bottom(), headY + 5) << offset;
    }
    // Position 7 lies below two ledger lines (positions 10 and 8), which run
    // past the head on both sides; the stem goes down from the head.
    const DrawnSymbol low = at(ledgerAt);
    for (int line : {10, 8}) {
        const int y = kTop + 3 * (5 - line + 15);
        int run = 0;
        for (int x = low.left - 4; x < low.right + 4; ++x) run += isInk(image, x, y) ? 1 : 0;
        EXPECT_GE(run, 10) << "ledger line " << line;
    }
    EXPECT_GT(low.bottom, kTop + 3 * (5 - 7 + 15) + 18);
    // A second puts one head on each side of the stem: twice as wide.
    const QRect single = inkBoxOffLines(image, QRect(at(quarterAt).left - 2, headY - 4, 16, 8));
    const QRect pair = inkBoxOffLines(image, QRect(at(secondAt).left - 2, headY - 6, 24, 10));
    EXPECT_GE(pair.width(), single.width() + 6);
    EXPECT_GT(at(secondAt).right - at(secondAt).left, at(quarterAt).right - at(quarterAt).left + 6);
}

TEST_F(RecordDrawing, AccidentalsDotsAndCueSizeWidenOrShrinkTheChord) {
    Stream s = openStaff();
    clef(s, 1);
    const int plainAt = int(s.size());
    chord(s, kQuarter, {{16}});
    const int sharpAt = int(s.size());
    chord(s, kQuarter, {{16, 2}});
    const int dottedAt = int(s.size());
    chord(s, kQuarter, {{17}}, ChordOptions{.dots = 2});
    const int cueAt = int(s.size());
    chord(s, kQuarter, {{16}}, ChordOptions{.cue = true});
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol plain = at(plainAt);
    const DrawnSymbol sharp = at(sharpAt);
    // The sharp takes 8 units before the head and is drawn there.
    const double plainGap = plain.left - (60 + 8 + 28);
    EXPECT_EQ(plainGap, 1);
    EXPECT_GT(inkOffLines(image, QRect(sharp.left - 12, kTop + 2, 9, 22)), 10);
    // Two dots widen the box by whole((h + 2) x 2) = 10 and stand right of the head.
    const DrawnSymbol dotted = at(dottedAt);
    EXPECT_EQ(dotted.right - dotted.left, plain.right - plain.left + 10);
    EXPECT_GT(inkOffLines(image, QRect(dotted.right - 11, kTop + 6, 11, 6)), 2);
    // A cue note is two thirds the size.
    const QRect full = inkBoxOffLines(image, QRect(plain.left - 1, 60, 14, 80));
    const QRect cue = inkBoxOffLines(image, QRect(at(cueAt).left - 1, 60, 14, 80));
    EXPECT_LT(cue.height(), full.height() * 5 / 6);
}

TEST_F(RecordDrawing, EveryRestValueInksInsideItsBox) {
    for (int v = 0; v <= 7; ++v) {
        SCOPED_TRACE(v);
        Stream s = openStaff();
        clef(s, 1);
        rest(s, v, v == 4 ? 1 : 0);
        setStaff(s);
        const QImage image = drawScreen(740, 540);
        const QRect box = boxOf(at(9));
        EXPECT_GT(inkOffLines(image, box), 3);
        // Everything right of the clef lies in the rest's box; the flags of
        // the shortest rests reach a little above it.
        const QRect row(at(7).right + 1, 40, 600, 140);
        EXPECT_EQ(inkOffLines(image, row), inkOffLines(image, box.adjusted(-2, -6, 2, 2)));
    }
}

TEST_F(RecordDrawing, RestsBesideChordsOfOtherVoicesStayOnTheStaff) {
    // A rest that shares a chord's column moves clear of the chord, but
    // never off the staff: a chord with ledger lines far below or above the
    // staff would otherwise push it out of the lines. Where the staff side
    // it moves to holds the chord's heads, it takes the other side.
    struct Case {
        const char* what;
        std::initializer_list<Head> heads;
        bool stemDown;
        int restValue;
        int restVoice;
        bool aligned;
        bool headsFillTheStaff = false;
    };
    const Case cases[] = {
        {"lower voice under a chord far below", {{2}, {4}, {6}}, true, kQuarter, 1, true},
        {"lower voice half rest under a chord in the staff", {{12}, {14}}, true, kHalf, 1, true},
        {"upper voice over a chord far above", {{28}, {30}}, false, kEighth, 0, true},
        {"upper voice sixteenth over a chord on the top line", {{18}, {20}}, false, kSixteenth, 2, true},
        {"upper voice whole rest over a chord above", {{24}, {26}}, false, kWhole, 0, true},
        {"lower voice whole rest on its own", {{16}}, false, kWhole, 1, false},
        {"lower voice under a chord filling the staff", {{12}, {14}, {16}, {18}, {20}}, true, kQuarter, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s = openStaff();
        clef(s, 1);
        chord(s, kQuarter, c.heads, ChordOptions{.stemDown = c.stemDown});
        setStaff(s);
        const QImage chordOnly = drawScreen(740, 540);
        const int restAt = int(s.size());
        rest(s, c.restValue, 0, c.restVoice, c.aligned);
        setStaff(s);
        const QImage image = drawScreen(740, 540);
        const QRect box = boxOf(at(restAt));
        // The rest's middle lies between the top and the bottom line (the
        // boxes of the flagged rests reach half a space further down), or
        // with no room on the staff, just below the heads.
        if (c.headsFillTheStaff) {
            EXPECT_GE(box.top(), kTop + 24 + 3);
            EXPECT_LE(box.top(), kTop + 24 + 3 + 6);
        } else {
            EXPECT_GE(box.center().y(), kTop);
            EXPECT_LE(box.center().y(), kTop + 24 + 3);
        }
        // It covers none of the chord's heads (position p lies at
        // kTop + 3 (20 - p), a head 3 either side).
        if (c.aligned) {
            int lowest = 31, highest = 0;
            for (const Head& head : c.heads) {
                lowest = std::min(lowest, head.position);
                highest = std::max(highest, head.position);
            }
            const int headsTop = kTop + 3 * (20 - highest) - 3, headsBottom = kTop + 3 * (20 - lowest) + 3;
            EXPECT_TRUE(box.bottom() <= headsTop || box.top() >= headsBottom)
                << "rest " << box.top() << ".." << box.bottom() << ", heads " << headsTop << ".." << headsBottom;
        }
        // A whole rest hangs from a line of the staff above the bottom one,
        // a half rest sits on one below the top one: the rest's own ink is
        // inside.
        if (c.restValue >= kHalf) {
            QRect ink;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (isInk(image, x, y) && !isInk(chordOnly, x, y)) ink |= QRect(x, y, 1, 1);
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_GE(ink.top(), kTop);
            EXPECT_LE(ink.bottom(), kTop + 24);
        }
    }
}

TEST_F(RecordDrawing, AHiddenRestIsGreyOnScreenAbsentOnPaperAndKeepsItsIndex) {
    Stream s = openStaff();
    clef(s, 1);
    const int restAt = int(s.size());
    rest(s, kQuarter, 0, 0, false, true);
    chord(s, kQuarter, {{16}});
    setStaff(s);
    const QImage screen = drawScreen(740, 540);
    const QRect box = boxOf(at(restAt));
    EXPECT_GT(colourIn(screen, box, paletteRgb(3)), 10);
    const QImage paper = drawPrinted(700, 500);
    EXPECT_EQ(indexAt(restAt), 2);
    Stream without = openStaff();
    clef(without, 1);
    chord(without, kQuarter, {{16}});
    setStaff(without);
    EXPECT_EQ(paper, drawPrinted(700, 500));
}

TEST_F(RecordDrawing, AMultiBarRestShowsItsCountOverABar) {
    Stream s = openStaff();
    clef(s, 1);
    barline(s);
    const int restAt = int(s.size());
    barRest(s, 4);
    barline(s);
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol e = at(restAt);
    EXPECT_GE(e.right - e.left, 17);
    // The thick bar on the middle line's space and the count above the staff.
    const int middle = (e.left + e.right) / 2;
    EXPECT_TRUE(isInk(image, middle, kTop + 11));
    EXPECT_TRUE(isInk(image, middle, kTop + 13));
    EXPECT_FALSE(isInk(image, middle, kTop + 9));
    EXPECT_GT(inkIn(image, QRect(middle - 8, kTop - 22, 16, 20)), 5);
}

TEST_F(RecordDrawing, BeamedEighthsAreJoinedByABeamAndUnbeamedOnesAreNot) {
    auto draw = [this](bool beamed) {
        Stream s = openStaff();
        clef(s, 1);
        for (int i = 0; i < 4; ++i) chord(s, kEighth, {{14}}, ChordOptions{.beamed = beamed});
        setStaff(s);
        return drawScreen(740, 540);
    };
    const QImage flags = draw(false);
    const QImage beams = draw(true);
    // Between the second and third stems, at the height of the stem ends.
    const DrawnSymbol second = at(7 + 2 + 6);
    const DrawnSymbol third = at(7 + 2 + 12);
    const int between = (second.right + third.left) / 2;
    const QRect gap(between - 1, 60, 3, 40);
    EXPECT_GT(inkIn(beams, gap), 3);
    EXPECT_EQ(inkIn(flags, gap), 0);
}

TEST_F(RecordDrawing, ATripletShowsItsNumberAndAnUnfinishedTupletTurnsRedAtTheBarline) {
    Stream s = openStaff();
    clef(s, 1);
    const int tupletAt = int(s.size());
    group(s, 0, 32, 0, 0x83, 15);  // three eighths in the time of a quarter, bracketed
    for (int i = 0; i < 3; ++i) chord(s, kEighth, {{14}}, ChordOptions{.beamed = true});
    barline(s);
    const int openAt = int(s.size());
    group(s, 0, 32, 0, 0x03, 15);
    chord(s, kEighth, {{14}});
    barline(s);
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol triplet = at(tupletAt);
    const DrawnSymbol open = at(openAt);
    EXPECT_EQ(triplet.row, 0);
    EXPECT_LT(triplet.bottom, kTop);  // above the staff
    EXPECT_GT(triplet.right - triplet.left, 20);
    const QRect zone = boxOf(triplet);
    EXPECT_GT(colourIn(image, zone, paletteRgb(7)), 10);
    // The tuplet that the barline closed is drawn in colour 11.
    int red = 0;
    const QRect around = boxOf(open).adjusted(-8, -4, 8, 4);
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor c(image.pixel(x, y));
            red += c.red() > 180 && c.green() < 120 && c.blue() < 120 ? 1 : 0;
        }
    EXPECT_GT(red, 10);
}

TEST_F(RecordDrawing, ATupletWhoseNotesDoNotMakeItsLengthShowsARatio) {
    auto numberInk = [this](int span) {
        Stream s = openStaff();
        clef(s, 1);
        group(s, 0, span, 0, 5, 15);  // five eighths
        for (int i = 0; i < 5; ++i) chord(s, kEighth, {{14}});
        barline(s);
        setStaff(s);
        const QImage image = drawScreen(740, 540);
        // The number zone lies above the stem ends.
        return inkBoxOffLines(image, boxOf(at(9)).adjusted(-4, -4, 4, -6)).width();
    };
    // Five eighths in the time of four make 64; in the time of three, 48.
    const int number = numberInk(64);
    const int ratio = numberInk(48);
    EXPECT_GT(number, 0);
    EXPECT_GT(ratio, number + 5);
}

TEST_F(RecordDrawing, ATupletOfNoNotesIsNoTuplet) {
    Stream s = openStaff();
    clef(s, 1);
    const int tupletAt = int(s.size());
    group(s, 0, 32, 0, 0x80, 15);  // count 0
    group(s, 0, 0, 1, 3, 15);      // span 0 in voice 2
    for (int i = 0; i < 3; ++i) chord(s, kEighth, {{14}});
    barline(s);
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    EXPECT_EQ(at(tupletAt).row, -1);
    EXPECT_EQ(at(tupletAt + 5).row, -1);
    // Nothing above the staff but the notes' stems.
    EXPECT_EQ(inkOffLines(image, QRect(100, 60, 500, 25)), 0);
}

TEST_F(RecordDrawing, ASlurSpansItsLengthAcrossWholeNotes) {
    // A span of 256 128ths (two whole notes) is read from both length bytes:
    // the slur ends at the third whole note.
    Stream s = openStaff();
    clef(s, 1);
    const int slurAt = int(s.size());
    group(s, 1, 256, 0, 64, 0x80 | 20);
    std::vector<int> notes;
    for (int i = 0; i < 4; ++i) {
        notes.push_back(int(s.size()));
        chord(s, kWhole, {{16}});
    }
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol slur = at(slurAt);
    const DrawnSymbol first = at(notes[0]);
    const DrawnSymbol third = at(notes[2]);
    EXPECT_EQ(slur.row, 0);
    // From 3 right of the first note's x to 3 right of the third's.
    EXPECT_EQ(slur.right - slur.left, third.left - first.left);
    EXPECT_LT(slur.right, at(notes[3]).left);
    EXPECT_LT(slur.top, 112 - 5);
    // The curve arches above the staff between the notes.
    EXPECT_GT(inkIn(image, QRect((slur.left + slur.right) / 2 - 2, slur.top - 2, 4, kTop - slur.top + 2)), 0);
}

TEST_F(RecordDrawing, ASlurLongerThanItsRowIsNotDrawn) {
    Stream s = openStaff();
    clef(s, 1);
    const int slurAt = int(s.size());
    group(s, 1, 200, 0, 64, 0x80 | 20);
    chord(s, kQuarter, {{16}});
    chord(s, kQuarter, {{16}});
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol slur = at(slurAt);
    EXPECT_EQ(slur.left, slur.right);
    EXPECT_EQ(inkOffLines(image, QRect(100, 60, 200, 25)), 0);
}

TEST_F(RecordDrawing, ATieBetweenThreeHeadChordsDrawsThreeCurves) {
    Stream s = openStaff();
    clef(s, 1);
    const int tieAt = int(s.size());
    group(s, 2, 1, 0, 64, 0);
    chord(s, kHalf, {{12}, {16}, {19}});
    chord(s, kHalf, {{12}, {16}, {19}});
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol tie = at(tieAt);
    const int x = (tie.left + tie.right) / 2;
    // One curve by each head: three separate runs of ink in the column
    // between the chords (staff lines left out).
    int runs = 0;
    bool inRun = false;
    for (int y = kTop - 20; y < kTop + 45; ++y) {
        const bool line = y >= kTop && y <= kTop + 24 && (y - kTop) % 6 == 0;
        const bool ink = !line && isInk(image, x, y);
        if (ink && !inRun) ++runs;
        if (!line) inRun = ink;
    }
    EXPECT_EQ(runs, 3);
    EXPECT_LT(tie.top, kTop + 3 * (5 - 19 + 15));
    EXPECT_GT(tie.bottom, kTop + 3 * (5 - 12 + 15));
}

TEST_F(RecordDrawing, PedalMarksAndOrnamentsDrawTheirGlyphs) {
    for (int subtype : {10, 12}) {
        SCOPED_TRACE(subtype);
        Stream s = openStaff();
        clef(s, 1);
        const int markAt = int(s.size());
        group(s, subtype, 32, 0, 0, 0);
        chord(s, kQuarter, {{20}});
        chord(s, kQuarter, {{20}});
        setStaff(s);
        const QImage image = drawScreen(740, 540);
        const DrawnSymbol e = at(markAt);
        EXPECT_EQ(e.row, 0);
        EXPECT_GT(inkOffLines(image, boxOf(e).adjusted(-2, -20, 10, 20)), 10);
    }
}

TEST_F(RecordDrawing, StaffTextsLyricsAndRehearsalMarksStandByTheirNote) {
    Stream s = openStaff();
    clef(s, 1);
    chord(s, kQuarter, {{16}});
    const int lyricAt = int(s.size());
    staffText(s, 1, 0, -6, u"la");  // offsets in millimetres, 5 page units each
    const int rehearsalAt = int(s.size());
    staffText(s, 4, 0, 8, u"B");
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol lyric = at(lyricAt);
    const DrawnSymbol mark = at(rehearsalAt);
    // y = middle - dy, one unit lower for a lyric below; box 13 above to 3 below.
    EXPECT_EQ(lyric.top, 112 + 30 + 1 - 13);
    EXPECT_EQ(lyric.bottom, 112 + 30 + 1 + 3);
    EXPECT_GT(lyric.right - lyric.left, 5);
    EXPECT_GT(inkIn(image, boxOf(lyric)), 5);
    // The rehearsal mark is framed from 20 above its baseline to 6 below.
    const int baseline = 112 - 40;
    int frame = 0;
    for (int y = baseline + 4; y <= baseline + 7; ++y) {
        int run = 0;
        for (int x = mark.left; x < mark.right; ++x) run += isInk(image, x, y) ? 1 : 0;
        frame = std::max(frame, run);
    }
    EXPECT_GE(frame, mark.right - mark.left - 2);
}

TEST_F(RecordDrawing, ToCodaEndsBeforeItsSignAndAnEmptySegnoTextIsTheSign) {
    Stream s = openStaff();
    clef(s, 1);
    chord(s, kQuarter, {{16}});
    const int codaAt = int(s.size());
    text(s, 9, {0, signMagnitude(6)}, u"To Coda");  // 6 mm = 30 page units above
    chord(s, kQuarter, {{16}});
    const int segnoAt = int(s.size());
    text(s, 10, {0, signMagnitude(6)});
    setStaff(s);
    const QImage image = drawScreen(740, 540);
    const DrawnSymbol coda = at(codaAt);
    // The anchor is the note's x, one left of a stem-up quarter's box. The
    // text ends 2 left of it; the sign stands at it.
    const int anchor = at(9).left - 1;
    const QRect textInk = inkBoxOffLines(image, QRect(coda.left - 2, 60, anchor - coda.left + 1, 50));
    ASSERT_FALSE(textInk.isEmpty());
    EXPECT_LE(textInk.right(), anchor - 1);
    EXPECT_GE(textInk.right(), anchor - 4);
    EXPECT_GT(inkOffLines(image, QRect(anchor, 112 - 30, 20, 19)), 20);
    const DrawnSymbol segno = at(segnoAt);
    EXPECT_EQ(segno.right - segno.left, 20);
    EXPECT_GT(inkOffLines(image, boxOf(segno)), 20);
}

TEST_F(RecordDrawing, FretDiagramsShowCrossesOpenStringsAndTheirBaseFret) {
    auto draw = [this](int baseFret) {
        Stream s = openStaff();
        clef(s, 1);
        chord(s, kQuarter, {{16}});
        std::basic_string<std::uint8_t> r = makeChordRecord(kLatestScoreFileVersion, 0, 0, 0);
        r[3] = 0;
        r[4] = signMagnitude(12);  // 12 mm = 60 page units above
        encodeFretDiagram(r.data(), kLatestScoreFileVersion, true, FretDiagram{baseFret, {7, 3, 2, 0, 1, 0}});
        s.insert(s.end(), r.begin(), r.end());
        setStaff(s);
        return drawScreen(740, 540);
    };
    const QImage open = draw(0);
    const DrawnSymbol e = at(15);
    const QImage barred = draw(3);
    const DrawnSymbol f = at(15);
    // s = 6 / 1.4 between frets, 5 x 6 / 1.2 = 25 wide; "3fr" widens the box.
    EXPECT_NEAR(e.right - e.left, 25, 1);
    EXPECT_GT(f.right - f.left, e.right - e.left + 6);
    // The cross over the first string and the grid's first line.
    const int gridTop = 112 - 60 - 21;
    EXPECT_GT(inkIn(open, QRect(e.left - 3, gridTop - 6, 6, 5)), 2);
    EXPECT_GT(inkIn(open, QRect(e.left, gridTop - 1, 25, 2)), 20);
    EXPECT_EQ(inkIn(open, QRect(e.left + 27, gridTop + 2, 12, 10)), 0);
    EXPECT_GT(inkIn(barred, QRect(e.left + 27, gridTop, 20, 12)), 5);
}

// A chord diagram or chord symbol on the middle note of a beamed triplet
// stands clear of the triplet's bracket and number and of the group's beam,
// stems and heads, on screen and on paper: stored at the editor's height of
// 7 mm it is lifted above the highest of them under it; stored well above
// them it stays where it was put.
TEST_F(RecordDrawing, AChordDiagramOrSymbolStandsClearOfATripletsBracketAndBeam) {
    enum class Shown { Diagram, Symbol, Both };
    struct Case {
        const char* name;
        int position;   // of the triplet's heads
        bool stemDown;  // beam below the heads, else above them
        Shown shown;
        int heightMm;   // stored height above the staff middle
    };
    const Case cases[] = {
        {"diagram over heads above the staff", 25, true, Shown::Diagram, 7},
        {"diagram over a beam", 19, false, Shown::Diagram, 7},
        {"symbol over heads above the staff", 25, true, Shown::Symbol, 7},
        {"symbol over a beam", 19, false, Shown::Symbol, 7},
        {"diagram and symbol over a beam", 19, false, Shown::Both, 7},
        {"diagram stored high", 19, false, Shown::Diagram, 16},
    };
    for (const bool printed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (printed ? ", printed" : ", screen"));
            auto draw = [&](bool withChord, int& chordAt) {
                Stream s = openStaff();
                clef(s, 1);
                chord(s, kQuarter, {{16}});
                group(s, 0, 32, 0, 0x83, 15);  // three eighths in the time of a quarter, bracketed
                for (int i = 0; i < 3; ++i) {
                    chord(s, kEighth, {{c.position - i % 2}}, ChordOptions{.stemDown = c.stemDown, .beamed = true});
                    if (i != 1 || !withChord) continue;
                    chordAt = int(s.size());
                    std::basic_string<std::uint8_t> r = makeChordRecord(kLatestScoreFileVersion, 0, 0, 0);
                    r[3] = 0;
                    r[4] = signMagnitude(c.heightMm);
                    if (c.shown != Shown::Symbol)
                        encodeFretDiagram(r.data(), kLatestScoreFileVersion, true, FretDiagram{0, {7, 3, 2, 0, 1, 0}});
                    setChordSymbol(r.data(), kLatestScoreFileVersion, c.shown != Shown::Diagram, 0, 0, 0);
                    s.insert(s.end(), r.begin(), r.end());
                }
                chord(s, kQuarter, {{16}});
                setStaff(s);
                const QImage screen = drawScreen(740, 540);
                return printed ? drawPrinted(740, 540) : screen;
            };
            int chordAt = -1;
            const QImage without = draw(false, chordAt);
            const QImage with = draw(true, chordAt);
            const DrawnSymbol box = at(chordAt);
            // The chord's ink: what the chord record added to the page.
            QRect ink;
            for (int y = 0; y < with.height(); ++y)
                for (int x = 0; x < with.width(); ++x)
                    if (isInk(with, x, y) && !isInk(without, x, y)) ink |= QRect(x, y, 1, 1);
            ASSERT_FALSE(ink.isEmpty());
            // (A cross over the first string reaches a little left of the box,
            // a printed name a little above it.)
            EXPECT_TRUE(boxOf(box).adjusted(-3, -4, 2, 2).contains(ink))
                << ink.left() << "," << ink.top() << " " << ink.width() << "x" << ink.height() << " box "
                << box.left << "," << box.top << " to " << box.right << "," << box.bottom;
            // The highest ink of the triplet (bracket, number, beam, stems,
            // heads) under the chord; above y 40 the screen shows its hint.
            int under = 1000;
            for (int y = 40; y < without.height() && under == 1000; ++y)
                for (int x = ink.left(); x <= ink.right(); ++x)
                    if (isInk(without, x, y)) under = y;
            EXPECT_LT(ink.bottom(), under - 1);
            if (c.heightMm == 16) {
                // Stored well above: the grid's bottom line at the stored height.
                EXPECT_NEAR(ink.bottom(), 112 - 5 * 16, 1);
            }
        }
    }
}

TEST_F(RecordDrawing, AFretNumberStandsOnAGroundHalfALineSpacingHigh) {
    // A six-line tablature staff (lines 9 apart from y 100); fret 5 on the
    // string of the line at y 127.
    Stream s = openStaff();
    clef(s, 8);
    chord(s, kQuarter, {{5, 2}});
    setStaff(s);
    scoreModel().staves.staffTabFlags[1] = 1;
    scoreModel().staves.staffTabTypes[1] = 6;
    // The page in a colour of its own, so that the white ground shows.
    renderUnderTest().colourTables.dibColours[0] = DibColour{0xC0, 0xE0, 0xC0, 0};
    const QImage image = drawScreen(740, 540);
    const QRgb white = qRgb(255, 255, 255) & 0xFFFFFF;
    int rows = 0, top = 1000, bottom = -1;
    for (int y = 100; y <= 145; ++y) {
        if (colourIn(image, QRect(60, y, 200, 1), white) == 0) continue;
        ++rows;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // Half of the spacing of 9, centred on the string line: the lines on
    // either side are untouched and the ground is 4 or 5 rows high.
    EXPECT_GE(rows, 4);
    EXPECT_LE(rows, 5);
    EXPECT_LE(top, 127);
    EXPECT_GE(bottom, 127);
    EXPECT_GE(top, 124);
    EXPECT_LE(bottom, 130);
}

TEST_F(RecordDrawing, AWedgeIsDrawnAtTheNextNoteAndWithoutAFreeSlotNotAtAll) {
    Stream s = openStaff();
    clef(s, 1);
    const int wedgeAt = int(s.size());
    wedge(s, 18, 0, 6, 12, 1);  // millimetres: 30, 60 and 5 page units
    chord(s, kQuarter, {{16}});
    setStaff(s);
    QImage image = drawScreen(740, 540);
    const DrawnSymbol drawn = at(wedgeAt);
    EXPECT_EQ(drawn.right - drawn.left, 60);
    EXPECT_GT(inkIn(image, boxOf(drawn).adjusted(0, -2, 0, 2)), 60);

    // Every spanner slot of every voice held by a slur that never ends.
    Stream full = openStaff();
    clef(full, 1);
    for (int voice = 0; voice < 4; ++voice)
        for (int i = 0; i < kSpannerSlotsPerVoice; ++i) group(full, 1, 4000, voice, 64, 0);
    const int lateAt = int(full.size());
    wedge(full, 18, 0, 6, 12, 1);
    chord(full, kQuarter, {{16}});
    setStaff(full);
    image = drawScreen(740, 540);
    const DrawnSymbol late = at(lateAt);
    EXPECT_EQ(late.row, -1);
    EXPECT_EQ(inkIn(image, QRect(90, 112 + 20, 200, 20)), 0);
}

}  // namespace
}  // namespace cx
