// The score page drawing: the tables a measuring call fills, the staff lines,
// barlines and page frame on screen, the alignment of barlines across the
// staves of a system, hidden staves, selection colours, passes, printing and
// the page messages.
#include <gtest/gtest.h>

#include <QPicture>
#include <functional>
#include <string>

#include "tests/support/render_under_test.h"
#include "render/display_switches.h"
#include "render/page_background.h"
#include "render/render_state.h"
#include "score/score_model.h"
#include "tests/render/page_score_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/render/staff_record_builders.h"

namespace cx {
namespace {

using test::add;
using test::paletteRgb;
using test::pixel;
using test::quarter;
using test::rowStart;
using test::Stream;

class ScorePage : public test::PageDrawingTest {};

// Two staves with most kinds of record: clefs, keys, time signatures, beamed
// and dotted notes with accidentals and marks, a chord, rests, a slur, a
// wedge, a staff text and barlines.
std::vector<Stream> twoStaffScore() {
    using namespace test;
    Stream upper;
    rowStart(upper, 60, 60);
    clef(upper, 0);
    key(upper, 2, true);
    timeSig(upper, 3, 5);
    staffText(upper, 1, 0, 20, u"Allegro");
    group(upper, 1, 96, 0, 0x40, 0x20);
    chord(upper, kEighth, {{14}}, ChordOptions{.beamed = true});
    chord(upper, kEighth, {{15, 2}}, ChordOptions{.beamed = true});
    chord(upper, kQuarter, {{16}}, ChordOptions{.marks = 1});
    chord(upper, kQuarter, {{14}, {16}, {18}}, ChordOptions{.articulation = 5});
    barline(upper);
    wedge(upper, 18, 0, 30, 80, 6);
    chord(upper, kHalf, {{17}}, ChordOptions{.dots = 1, .stemDown = true});
    barline(upper);
    rest(upper, kQuarter);
    chord(upper, kSixteenth, {{12, 1}}, ChordOptions{.beamed = true});
    chord(upper, kSixteenth, {{13}}, ChordOptions{.beamed = true});
    chord(upper, kEighth, {{14}}, ChordOptions{.beamed = true});
    chord(upper, kQuarter, {{19}}, ChordOptions{.cue = true});
    barline(upper, 1);
    add(upper, {0x80, 0x88, 0x90});
    Stream lower;
    rowStart(lower, 60, 140);
    clef(lower, 6);
    key(lower, 2, true);
    timeSig(lower, 3, 5);
    chord(lower, kHalf, {{8}, {10}}, ChordOptions{.dots = 1});
    barline(lower);
    rest(lower, kQuarter);
    chord(lower, kQuarter, {{9}});
    chord(lower, kQuarter, {{11}}, ChordOptions{.stemDown = true});
    barline(lower);
    chord(lower, kWhole, {{7}});
    barline(lower, 1);
    add(lower, {0x80, 0x88, 0x90});
    return {test::kPageBreaks, upper, lower};
}

// The page is drawn from the state it is given: a second state, made and set
// up apart from the program's, draws the same pixels and fills its own tables,
// while the program's state, reset and set to another zoom, is neither read
// nor written.
TEST_F(ScorePage, ASeparatelyMadeStateDrawsThePageAsTheProgramsStateDoes) {
    test::setScore(twoStaffScore(), 700, 400);
    const int w = 720, h = 420;
    const QImage expected = drawScreen(w, h);
    QImage blank(w, h, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_NE(expected, blank);
    const int expectedEntries = renderUnderTest().drawnSymbols.count;
    const int expectedRows = renderUnderTest().staffRows.count;
    ASSERT_GT(expectedEntries, 20);

    RenderState second;
    installPageDrawingServices(second, scoreModel());
    initColourTables(second);
    initMusicGlyphTable(second.glyphTable);
    second.view.zoom = 1.0;
    second.view.splitRowHeight = kNotSplit;
    resetRenderUnderTest();
    renderUnderTest().view.zoom = 2.0;

    second.editor.realignRequest = true;
    relayoutScorePage(second, scoreModel(), 1);
    QImage drawn(w, h, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        DrawContext dc(painter);
        drawScorePage(second, scoreModel(), 1, 1, 1, &dc, IntRect{0, 0, w - 1, h - 1}, nullptr);
    }
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) differing += pixel(drawn, x, y) != pixel(expected, x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(second.drawnSymbols.count, expectedEntries);
    EXPECT_EQ(second.staffRows.count, expectedRows);
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, 0);
    EXPECT_EQ(renderUnderTest().staffRows.count, 0);
    EXPECT_EQ(renderUnderTest().drawing.drawDc, nullptr);
    EXPECT_FALSE(renderUnderTest().glyphFonts.fonts[0]);
    EXPECT_EQ(renderUnderTest().view.zoom, 2.0);
}

TEST_F(ScorePage, AMeasuringCallFillsTheTablesAndDrawsNothing) {
    test::setScore({test::kPageBreaks, test::minimalStaff()});
    renderUnderTest().drawing.drawDc = nullptr;
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    EXPECT_FALSE(renderUnderTest().drawing.measureOnly);
    EXPECT_EQ(renderUnderTest().drawing.drawDc, nullptr);

    // Clef, key, time signature, note, rest and barline; the breaks take no index.
    const DrawnSymbolTable& t = renderUnderTest().drawnSymbols;
    ASSERT_EQ(t.count, 6);
    const int offsets[] = {0, 2, 3, 5, 11, 13};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(entry(i).staff, 1);
        EXPECT_EQ(entry(i).offset, offsets[i]);
        EXPECT_EQ(entry(i).row, 0);
    }
    // The row has no row-start record: it stands at the page's first row
    // position, with the band 40 units around its middle.
    const StaffRowTable& rows = renderUnderTest().staffRows;
    ASSERT_EQ(rows.count, 1);
    EXPECT_EQ(rows.rows[0].staff, 1);
    EXPECT_EQ(rows.rows[0].system, 0);
    EXPECT_DOUBLE_EQ(rows.rows[0].leftX, 60);
    EXPECT_DOUBLE_EQ(rows.rows[0].middleY, 72);
    EXPECT_DOUBLE_EQ(rows.rows[0].lineLeft, 60);
    EXPECT_DOUBLE_EQ(rows.rows[0].lineRight, 700 - 40);
    EXPECT_EQ(t.rowTop[0], 32);
    EXPECT_EQ(t.rowBottom[0], 112);
    // The barline stands where the records before it left x; its box is
    // the staff's height.
    const DrawnSymbol& bar = entry(5);
    EXPECT_EQ(bar.top, 60);
    EXPECT_EQ(bar.bottom, 84);
}

TEST_F(ScorePage, StaffLinesBarlinesAndThePageFrameLandOnTheirPixels) {
    test::setScore({test::kPageBreaks, test::minimalStaff()});
    const QImage image = drawScreen(740, 540);
    const int barX = entry(5).left + 2;
    for (int y = 55; y < 90; ++y) {
        const bool line = y >= 60 && y <= 84 && (y - 60) % 6 == 0;
        EXPECT_EQ(test::isInk(image, 100, y), line) << "staff line row " << y;
        EXPECT_EQ(test::isInk(image, barX, y), y >= 60 && y <= 84) << "barline row " << y;
    }
    EXPECT_FALSE(test::isInk(image, 59, 60));
    EXPECT_TRUE(test::isInk(image, 659, 60));
    EXPECT_FALSE(test::isInk(image, 660, 60));
    EXPECT_FALSE(test::isInk(image, barX + 1, 70));

    // Paper in page colour 0, the surround beyond the page, the edges.
    EXPECT_EQ(pixel(image, 300, 300), test::rgbOf(0xFFFFFF));
    EXPECT_EQ(pixel(image, 720, 300), paletteRgb(27));
    EXPECT_EQ(pixel(image, 300, 520), paletteRgb(27));
    EXPECT_EQ(pixel(image, 0, 300), paletteRgb(7));
    EXPECT_EQ(pixel(image, 1, 300), paletteRgb(7));
    EXPECT_EQ(pixel(image, 2, 300), paletteRgb(4));
    EXPECT_EQ(pixel(image, 700, 300), paletteRgb(3));
    EXPECT_EQ(pixel(image, 701, 300), paletteRgb(1));
    EXPECT_EQ(pixel(image, 702, 300), paletteRgb(2));
    EXPECT_EQ(pixel(image, 705, 300), paletteRgb(4));
    EXPECT_EQ(pixel(image, 706, 300), paletteRgb(27));
    EXPECT_EQ(pixel(image, 300, 499), paletteRgb(1));
    EXPECT_EQ(pixel(image, 300, 500), paletteRgb(27));

    // A page without record boxes says "Click on page to edit" at its top
    // left, in colour 11.
    bool red = false;
    for (int y = 15; y < 32; ++y)
        for (int x = 17; x < 60; ++x) red = red || pixel(image, x, y) == paletteRgb(11);
    EXPECT_TRUE(red);
}

// Two staves in two systems, each with row-start records; the bars of the
// two staves hold different numbers of notes.
std::vector<Stream> twoStaffPage(bool pageText = false) {
    Stream treble, bass;
    rowStart(treble, 60, 100);
    add(treble, {0x09, 0x00});
    for (int i = 0; i < 3; ++i) quarter(treble);
    add(treble, {0x00});
    quarter(treble);
    add(treble, {0x38, 0x80});
    rowStart(treble, 60, 300);
    quarter(treble);
    add(treble, {0x00, 0x80, 0x88, 0x90});

    rowStart(bass, 60, 160);
    add(bass, {0x39, 0x00});
    quarter(bass);
    add(bass, {0x00});
    for (int i = 0; i < 3; ++i) quarter(bass);
    add(bass, {0x38, 0x80});
    rowStart(bass, 60, 360);
    for (int i = 0; i < 4; ++i) quarter(bass);
    add(bass, {0x00, 0x80, 0x88, 0x90});

    Stream texts;
    if (pageText) add(texts, {0x2F, 10, 0, 100, 0, 20, 0, 'T', 0, 'i', 0, 't', 0});
    add(texts, {0x88, 0x90});
    return {texts, treble, bass};
}

TEST_F(ScorePage, TheBarlinesOfASystemAlignAcrossItsStaves) {
    test::setScore(twoStaffPage(true));
    renderUnderTest().editor.realignRequest = true;
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    EXPECT_FALSE(renderUnderTest().editor.realignRequest);
    const QImage image = drawScreen(740, 540);

    const auto treble = barlinesOf(1);
    const auto bass = barlinesOf(2);
    ASSERT_EQ(treble.size(), 3u);
    ASSERT_EQ(bass.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(treble[k].left, bass[k].left) << "barline " << k;
        EXPECT_EQ(treble[k].row + 1, bass[k].row);
    }
    // Without alignment the bass barline of the first bar would stand three
    // notes earlier.
    EXPECT_GT(treble[0].left, 60 + 8 + 28 + 2 * 18);
    // The staff lines and the barline are drawn at the aligned place.
    const int x = bass[0].left + 2;
    EXPECT_TRUE(test::isInk(image, x, 170));
    EXPECT_TRUE(test::isInk(image, x, 110));

    // The system line joins the staves at the row's left.
    EXPECT_TRUE(test::isInk(image, 60, 140));
    // Rows: system 0 then 1, staff by staff, at their row-start positions.
    const StaffRowTable& rows = renderUnderTest().staffRows;
    ASSERT_EQ(rows.count, 4);
    const int staves[] = {1, 2, 1, 2};
    const int systems[] = {0, 0, 1, 1};
    const double middles[] = {112, 172, 312, 372};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rows.rows[std::size_t(r)].staff, staves[r]);
        EXPECT_EQ(rows.rows[std::size_t(r)].system, systems[r]);
        EXPECT_DOUBLE_EQ(rows.rows[std::size_t(r)].middleY, middles[r]);
    }
    // The page text of staff 0 is drawn after every other staff: last index, no row.
    const DrawnSymbol& last = entry(renderUnderTest().drawnSymbols.count - 1);
    EXPECT_EQ(last.staff, 0);
    EXPECT_EQ(last.row, -1);
    // The second system's first staff shows its bar number (3) above its top line.
    bool number = false;
    for (int y = 270; y < 290; ++y)
        for (int xx = 58; xx < 70; ++xx) number = number || test::isInk(image, xx, y);
    EXPECT_TRUE(number);
}

// A system of n staves whose second bar ends in a coda gap: the staff lines
// before the gap are cleared, and a system of more than one staff starts its
// new segment with a thin barline at the gap on every staff.
TEST_F(ScorePage, ACodaGapStartsItsSegmentWithABarlineWhenTheSystemHasSeveralStaves) {
    constexpr std::uint8_t kCodaGap = 9 << 3;
    for (int staves = 1; staves <= 3; ++staves) {
        SCOPED_TRACE(staves);
        std::vector<Stream> score{test::kPageBreaks};
        for (int s = 0; s < staves; ++s) {
            Stream staff;
            rowStart(staff, 60, 100 + 60 * s);
            add(staff, {0x09, 0x00});
            quarter(staff);
            add(staff, {0x00});
            quarter(staff);
            add(staff, {kCodaGap});
            quarter(staff);
            add(staff, {0x38, 0x80, 0x88, 0x90});
            score.push_back(staff);
        }
        test::setScore(score);
        const QImage image = drawScreen(740, 540);
        for (int s = 1; s <= staves; ++s) {
            const auto bars = barlinesOf(s);
            ASSERT_EQ(bars.size(), 3u);
            const int gapX = bars[1].left + 2;
            const int top = 100 + 60 * (s - 1);
            // Between two staff lines at the gap's x.
            EXPECT_EQ(test::isInk(image, gapX, top + 3), staves > 1) << "staff " << s;
            // The gap itself (left of the barline) is cleared of staff lines.
            EXPECT_FALSE(test::isInk(image, gapX - 4, top + 6)) << "staff " << s;
        }
    }
}

// A coda gap placed after notes of the row's first bar clears only the gap:
// the staff lines under the notes before it stay, on every staff.
TEST_F(ScorePage, ACodaGapWithinABarKeepsTheStaffLinesOfTheMusicBeforeIt) {
    constexpr std::uint8_t kCodaGap = 9 << 3;
    for (int bars = 0; bars <= 1; ++bars) {
        SCOPED_TRACE(bars);
        std::vector<Stream> score{test::kPageBreaks};
        for (int s = 0; s < 2; ++s) {
            Stream staff;
            rowStart(staff, 60, 100 + 60 * s);
            add(staff, {0x09, 0x00});
            if (bars) {
                quarter(staff);
                add(staff, {0x00});
            }
            quarter(staff);
            quarter(staff);
            add(staff, {kCodaGap});
            quarter(staff);
            add(staff, {0x38, 0x80, 0x88, 0x90});
            score.push_back(staff);
        }
        test::setScore(score);
        const QImage image = drawScreen(740, 540);
        for (int s = 1; s <= 2; ++s) {
            const std::vector<DrawnSymbol> all = entriesOf(s);
            const auto bars = barlinesOf(s);
            const DrawnSymbol gap = bars[std::size_t(bars.size() - 2)];
            const int gapX = gap.left + 2;
            // The note just before the gap.
            DrawnSymbol before{};
            for (const DrawnSymbol& e : all)
                if (e.right < gap.left) before = e;
            const int top = 100 + 60 * (s - 1);
            // The staff's lines run on from the clef through the notes before the gap.
            for (int x = 60 + 30; x <= before.right; x += 3)
                EXPECT_TRUE(test::isInk(image, x, top + 6)) << "staff " << s << " x " << x;
            // The gap itself is cleared.
            EXPECT_FALSE(test::isInk(image, gapX - 3, top + 6)) << "staff " << s;
        }
    }
}

// How many blank pixels of row y lie just left of x.
int blankRunLeftOf(const QImage& image, int x, int y) {
    int n = 0;
    while (x - 1 - n >= 0 && !test::isInk(image, x - 1 - n, y)) ++n;
    return n;
}

// A coda gap placed after notes within a bar (a flute's second quarter, and
// a cello's whole note below it) is equally wide on every staff of its
// system whatever stands on the notes before it: a lyric, an expression, a
// chord symbol or a "To Coda" there leaves it as wide as without them, and
// the cello's lines run on from its whole note up to the gap.
TEST_F(ScorePage, ACodaGapAfterNotesIsEquallyWideOnEveryStaffWhateverTheTextsBeforeIt) {
    constexpr std::uint8_t kCodaGap = 9 << 3;
    struct Texts {
        const char* name;
        std::function<void(Stream&)> put;  // after the note before the gap
    };
    // Texts 7 mm above or below the staff middle, where the editor puts them;
    // the chord symbol is C major 7 over G.
    const Texts texts[] = {
        {"none", [](Stream&) {}},
        {"lyric", [](Stream& s) { test::staffText(s, 1, 0, -7, u"wonderfully"); }},
        {"expression", [](Stream& s) { test::staffText(s, 21, 0, -7, u"crescendo poco a poco"); }},
        {"chord symbol", [](Stream& s) { test::text(s, 14, {0, 7, 2, 0, 0, 0xA0, 0x38}); }},
        {"To Coda", [](Stream& s) { test::text(s, 9, {0, 7}, u"To Coda"); }},
    };
    for (int staves = 1; staves <= 2; ++staves) {
        int plain = -1;  // the width without texts
        for (const Texts& t : texts) {
            SCOPED_TRACE(std::to_string(staves) + " staves, " + t.name);
            std::vector<Stream> score{test::kPageBreaks};
            Stream flute;
            rowStart(flute, 60, 100);
            test::clef(flute, 1);
            quarter(flute, 16);
            quarter(flute, 16);
            t.put(flute);
            add(flute, {kCodaGap});
            quarter(flute, 16);
            add(flute, {0x38, 0x80, 0x88, 0x90});
            score.push_back(flute);
            if (staves == 2) {
                Stream cello;
                rowStart(cello, 60, 160);
                test::clef(cello, 6);
                test::chord(cello, test::kWhole, {{16}});
                t.put(cello);
                add(cello, {kCodaGap});
                quarter(cello, 16);
                add(cello, {0x38, 0x80, 0x88, 0x90});
                score.push_back(cello);
            }
            test::setScore(score);
            const QImage image = drawScreen(740, 540);
            for (int s = 1; s <= staves; ++s) {
                const auto bars = barlinesOf(s);
                ASSERT_EQ(bars.size(), 2u);
                const int gapX = bars[0].left + 2;
                // The second line from the top, clear of the heads.
                const int width = blankRunLeftOf(image, gapX, 100 + 60 * (s - 1) + 6);
                if (plain < 0) plain = width;
                EXPECT_GE(width, 3) << "staff " << s;
                EXPECT_LE(width, 13) << "staff " << s;
                EXPECT_EQ(width, plain) << "staff " << s;
            }
        }
    }
}

TEST_F(ScorePage, AHiddenStaffTakesNoRowAndNoSpaceButKeepsItsIndices) {
    Stream one = test::minimalStaff();
    test::setScore({test::kPageBreaks, one, one, one});
    scoreModel().staves.staffAttrA[2] = 1;
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    // Every record of the three staves keeps its index.
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, 18);
    EXPECT_EQ(entriesOf(2).size(), 6u);
    const StaffRowTable& rows = renderUnderTest().staffRows;
    ASSERT_EQ(rows.count, 2);
    EXPECT_EQ(rows.rows[0].staff, 1);
    EXPECT_EQ(rows.rows[1].staff, 3);
    EXPECT_DOUBLE_EQ(rows.rows[1].middleY, rows.rows[0].middleY + 24 + 62);
}

TEST_F(ScorePage, SelectedSymbolsAndShadedRowsTakeTheirColours) {
    test::setScore({test::kPageBreaks, test::minimalStaff()});
    appSettings().shadeUnhighlightedMusic = true;
    renderUnderTest().editor.selectionList = {5};
    const QImage shaded = drawScreen(740, 540);
    const int barX = entry(5).left + 2;
    EXPECT_EQ(pixel(shaded, barX, 70), paletteRgb(56));
    EXPECT_EQ(pixel(shaded, 100, 60), paletteRgb(3));

    // On the editor's current row everything is black.
    renderUnderTest().editor.currentStaffRow = 0;
    renderUnderTest().editor.selectionList.clear();
    const QImage current = drawScreen(740, 540);
    EXPECT_EQ(pixel(current, barX, 70), paletteRgb(7));
    EXPECT_EQ(pixel(current, 100, 60), paletteRgb(7));
}

TEST_F(ScorePage, NoteFixupsRepeatAPassAndTheRequestIsCleared) {
    test::setScore({test::kPageBreaks, test::minimalStaff()});
    int calls = 0;
    renderUnderTest().editor.noteFixupRequest = true;
    renderUnderTest().editor.adjustNotesOnPage = [&] { return ++calls == 1; };
    drawScreen(740, 540, false);
    // Counting pass, the same again after the change, then the symbol pass.
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(renderUnderTest().editor.noteFixupRequest);
}

TEST_F(ScorePage, APrintedPageShowsNoSwitchesNoBackgroundAndNoMessage) {
    test::setScore({test::kPageBreaks, test::minimalStaff()});
    AppSettings& s = appSettings();
    s.showVoiceNumbers = s.showAttachment = s.showBadTiming = s.shadeUnhighlightedMusic = true;
    bool anyOnWhilePrinting = true;
    renderUnderTest().editor.noteFixupRequest = true;
    renderUnderTest().editor.adjustNotesOnPage = [&] {
        anyOnWhilePrinting = showVoiceNumbers(renderUnderTest()) || showAttachment(renderUnderTest()) || showBadTiming(renderUnderTest()) || shadeUnhighlightedMusic(renderUnderTest());
        return false;
    };
    // The printed page is recorded: one logical unit is 1/16 of a page unit,
    // a page unit one pixel of the recording.
    QPicture paper;
    QPainter painter(&paper);
    DrawContext dc(painter);
    renderUnderTest().drawing.printing = true;
    setScoreZoom(renderUnderTest(), 1.0, false);
    PrintPageMapping mapping;
    mapping.windowWidth = 16 * 700;
    mapping.viewportWidth = 700;
    drawScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage, 0, 0, &dc, IntRect{1, 1, 1, 1}, &mapping);
    painter.end();
    renderUnderTest().drawing.printing = false;

    EXPECT_FALSE(anyOnWhilePrinting);
    EXPECT_TRUE(showVoiceNumbers(renderUnderTest()) && showAttachment(renderUnderTest()) && showBadTiming(renderUnderTest()) && shadeUnhighlightedMusic(renderUnderTest()));
    // Only the staff with its clef, signature, note and barline is on the
    // paper: no background, frame or message.
    const QRect drawn = paper.boundingRect();
    EXPECT_TRUE(QRect(58, 40, 604, 60).contains(drawn)) << drawn.x() << "," << drawn.y() << " " << drawn.width()
                                                        << "x" << drawn.height();
    EXPECT_GT(drawn.width(), 590);
    EXPECT_DOUBLE_EQ(dc.logicalPerPixel(), 1.0);
}

TEST_F(ScorePage, AScreenCallDuringAPrintJobDoesNothing) {
    test::setScore({test::kPageBreaks, test::minimalStaff()});
    renderUnderTest().drawing.printing = true;
    renderUnderTest().drawing.measureOnly = true;
    const QImage image = drawScreen(200, 200, false);
    EXPECT_EQ(test::inkCount(image), 0);
    EXPECT_FALSE(renderUnderTest().drawing.measureOnly);
    renderUnderTest().drawing.printing = false;
}

TEST_F(ScorePage, SymbolsBeyondTheTableAreDrawnButNotCounted) {
    Stream many;
    for (int i = 0; i < 5000; ++i) add(many, {0x55, 0x00});
    add(many, {0x80, 0x88, 0x90});
    test::setScore({test::kPageBreaks, many});
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, kDrawnSymbolCapacity);
}

TEST_F(ScorePage, ABarlineClosingItsRowSnapsOntoTheRowsEnd) {
    // The row box runs from 60 to 600; the barline's own box starts 10 before
    // the end. It snaps when only a row end (with a shown key signature or a
    // marker time signature before it) follows.
    struct Case {
        const char* what;
        Stream after;  // records between the barline and the row end
        std::uint8_t barline;
        int left;      // of the barline's drawn box
    };
    Stream note;
    quarter(note);
    const Case cases[] = {
        {"final, row end", {}, 0x38, 594},
        {"final, key, row end", {0x1A}, 0x38, 594},
        {"final, marker, key, row end", {0x23, 0x85, 0x1A}, 0x38, 594},
        {"final, hidden key, row end", {0x9A}, 0x38, 590},
        {"final, note, row end", note, 0x38, 590},
        {"normal, row end", {}, 0x00, 600 - 2},
    };
    for (const Case& c : cases) {
        Stream staff;
        rowStart(staff, 60, 100);
        add(staff, {c.barline});
        staff.insert(staff.end(), c.after.begin(), c.after.end());
        add(staff, {0x80, 0x88, 0x90});
        test::setScore({test::kPageBreaks, staff});
        std::vector<PageRecordBox> boxes{{-100, 100, -99, 124}, {590, 100, 600, 124}};
        boxes.resize(6, PageRecordBox{400, 100, 410, 124});
        renderUnderTest().services.pageRecordView = [&] {
            PageRecordView v;
            v.boxes.boxes = boxes;
            v.rowBoxes = {{60, 600}};
            return v;
        };
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        EXPECT_EQ(barlinesOf(1).at(0).left, c.left) << c.what;
    }
}

TEST_F(ScorePage, RowsBeyondTheTablesAreDrawnButNotKept) {
    Stream many;
    for (int i = 0; i < 200; ++i) {
        quarter(many);
        add(many, {0x00, 0x80});
    }
    add(many, {0x88, 0x90});
    test::setScore({test::kPageBreaks, many}, 700, 20000);
    renderUnderTest().editor.realignRequest = true;
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    EXPECT_EQ(renderUnderTest().staffRows.count, kPageRowCapacity);
    EXPECT_EQ(renderUnderTest().drawnSymbols.count, 400);
    EXPECT_EQ(entry(399).row, 199);
    EXPECT_DOUBLE_EQ(renderUnderTest().staffRows.rows[kPageRowCapacity - 1].middleY, 72 + 127 * (24 + 62 + 20));
}

TEST_F(ScorePage, AnInvisibleBarlineKeepsThePageRecordIndicesInStep) {
    // Row start, note A, an invisible barline, note B: four records, four
    // page-record boxes, three drawn symbols. B's box starts left of the
    // barline's, so B is drawn at the barline's x and its box moves there.
    // A stem-up quarter's drawn box starts one unit right of its x.
    Stream staff;
    rowStart(staff, 60, 100);
    quarter(staff);
    add(staff, {0x28});
    quarter(staff);
    add(staff, {0x80, 0x88, 0x90});
    test::setScore({test::kPageBreaks, staff});
    std::vector<PageRecordBox> boxes{{-100, 90, -99, 120}, {100, 90, 110, 120}, {150, 90, 152, 120},
                                     {120, 90, 128, 120}};
    renderUnderTest().services.pageRecordView = [&] {
        PageRecordView v;
        v.boxes.boxes = boxes;
        v.rowBoxes = {{60, 660}};
        return v;
    };
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    ASSERT_EQ(renderUnderTest().drawnSymbols.count, 3);
    EXPECT_EQ(entry(1).left, 101);
    EXPECT_EQ(entry(2).left, 151);
    EXPECT_EQ(boxes[3].left, 150);
    EXPECT_EQ(boxes[3].right, 158);
    ASSERT_EQ(renderUnderTest().staffRows.count, 1);
    EXPECT_EQ(renderUnderTest().staffRows.rows[0].recordIndexEnd, 4);
}

TEST_F(ScorePage, APageThatWasNotReadSaysSo) {
    test::setScore({test::kPageBreaks, test::minimalStaff()});
    const QRect click = test::inkBox(drawScreen(740, 540).copy(10, 0, 590, 40));
    renderUnderTest().services.pageRecordView = [] {
        PageRecordView v;
        v.notEditable = true;
        return v;
    };
    const QRect cannot = test::inkBox(drawScreen(740, 540).copy(10, 0, 590, 40));
    // 10043 is the longer text.
    EXPECT_GT(cannot.width(), click.width() + 200);

    // A page with record boxes shows no message.
    std::vector<PageRecordBox> boxes(6, PageRecordBox{100, 60, 110, 84});
    renderUnderTest().services.pageRecordView = [&] {
        PageRecordView v;
        v.boxes.boxes = boxes;
        return v;
    };
    EXPECT_TRUE(test::inkBox(drawScreen(740, 540).copy(10, 0, 590, 40)).isEmpty());
}

}  // namespace
}  // namespace cx
