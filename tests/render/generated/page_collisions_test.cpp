// What score generation lays out and the page drawing draws does not collide:
// a beam clears the note heads of its group, whose stems point one way, and
// a printed staff name clears the staff and its brace. A group whose stems
// point both ways (a stem flipped in the editor, a score file's group across
// the staves of a grand staff) is drawn with its beam clear of every head,
// on screen and in print.
#include <gtest/gtest.h>

#include <QPainter>
#include <array>
#include <climits>

#include "tests/support/render_under_test.h"
#include "exchange/score_file.h"
#include "render/score_view_services.h"
#include "score/score_document.h"
#include "score/staff_record.h"
#include "scoreedit/score_editor_keys.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/score_window_state.h"
#include "tests/render/drawing_recorder.h"
#include "tests/render/page_score_fixture.h"
#include "tests/render/staff_record_builders.h"
#include "tests/support/generated_score.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

using test::DrawingRecorder;
using test::DrawnShape;

class PageCollisions : public test::PageDrawingTest {
protected:
    void SetUp() override {
        test::PageDrawingTest::SetUp();
        appState().makerAppDataFolder = home_.path() / "Quillmark";
    }
    void TearDown() override {
        test::resetGeneratedScoreState();
        test::PageDrawingTest::TearDown();
        appState().makerAppDataFolder.clear();
    }

    void make(const std::vector<test::PlayedNote>& notes) {
        test::makeGeneratedScore(notes, home_.path() / "Quillmark");
        appSettings().showVoiceNumbers = false;
        scoreModel().currentPage = 1;
        loadPageStaffLayout();
    }

    // The current page drawn on paper, kept as shapes: one page unit to a
    // unit of the recording.
    static void recordPrinted(DrawingRecorder& out) {
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        QPainter painter(&out);
        DrawContext dc(painter);
        renderUnderTest().drawing.printing = true;
        setScoreZoom(renderUnderTest(), 1.0, false);
        PrintPageMapping mapping;
        mapping.windowWidth = 16 * 1100;
        mapping.viewportWidth = 1100;
        drawScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage, 0, 0, &dc, IntRect{1, 1, 1, 1},
                      &mapping);
        painter.end();
        renderUnderTest().drawing.printing = false;
    }

    // The drawn chords of the page in table order.
    static std::vector<int> chords() {
        std::vector<int> out;
        for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
            if (const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i); r && recordKind(r) == SymbolKind::Chord)
                out.push_back(i);
        return out;
    }

    // Makes drawn chord i the caret, as a click on it does, with none of
    // its heads selected.
    static void caretOn(int i) {
        clearSelection(renderUnderTest());
        renderUnderTest().editor.currentSymbolIndex = i;
        ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
        renderUnderTest().editor.currentStaffRow = entry(i).row;
        renderUnderTest().editor.headSelectionFlags.fill(0);
    }

    // How much of head k of chord i shows on screen at 100 %: the pixels
    // that change when that head alone takes the selection colour (the caret
    // on the chord with only that head selected), leaving out the outermost
    // columns, where a stem stands. A beam drawn over the head hides some.
    static int visibleHeadInk(int i, int k) {
        caretOn(i);
        const QImage plain = drawScreen(900, 400);
        renderUnderTest().editor.headSelectionFlags[std::size_t(k)] = 1;
        const QImage marked = drawScreen(900, 400);

        clearSelection(renderUnderTest());
        std::vector<QPoint> changed;
        int left = INT_MAX, right = INT_MIN;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != marked.pixel(x, y)) {
                    changed.emplace_back(x, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return int(std::count_if(changed.begin(), changed.end(),
                                 [&](const QPoint& p) { return p.x() > left && p.x() < right; }));
    }

    test::TempHome home_;
    test::RecordingUiBridge ui_;
};

// The beams of the page: filled shapes of straight edges.
std::vector<DrawnShape> beams(const DrawingRecorder& r) {
    std::vector<DrawnShape> out;
    for (const DrawnShape& s : r.of(DrawnShape::Kind::FilledPath))
        if (!s.curved) out.push_back(s);
    return out;
}

TEST_F(PageCollisions, ABeamedGroupAcrossTheMiddleLinePointsOneWayAndItsBeamClearsEveryHead) {
    // A beat of sixteenths about the middle line (B4 A4 C5 G4), then pairs of
    // eighths: C5 B4, A4 C5, G4 D5; a whole note.
    make({{0, .25, 71}, {.25, .25, 69}, {.5, .25, 72}, {.75, .25, 67}, {1, .5, 72}, {1.5, .5, 71}, {2, .5, 69},
          {2.5, .5, 72}, {3, .5, 67}, {3.5, .5, 74}, {4, 4, 72}});

    // Each beamed group's chords have one stem direction.
    const auto stream = scoreModel().stream(1);
    std::vector<std::vector<bool>> groups;
    for (RecordWalker w(stream, scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if (recordKind(r) != SymbolKind::Chord || !chordBeamed(r)) continue;
        if (chordBeamBreak(r) || groups.empty()) groups.emplace_back();
        groups.back().push_back(chordStemDown(r));
    }
    ASSERT_EQ(groups.size(), 4u);
    for (const auto& g : groups) {
        ASSERT_GE(g.size(), 2u);
        EXPECT_EQ(std::count(g.begin(), g.end(), g[0]), std::ptrdiff_t(g.size())) << "a beamed group with its stems both ways";
    }

    DrawingRecorder page;
    recordPrinted(page);
    const std::vector<DrawnShape> drawnBeams = beams(page);
    ASSERT_GE(drawnBeams.size(), 4u);
    const std::vector<DrawnShape> glyphs = page.of(DrawnShape::Kind::Glyph);
    for (const DrawnShape& beam : drawnBeams)
        for (const DrawnShape& glyph : glyphs)
            EXPECT_FALSE(beam.area.intersects(glyph.area))
                << "beam over " << beam.box().left() << ".." << beam.box().right() << " crosses a glyph at "
                << glyph.box().left() << "," << glyph.box().top();
}

// The beams that run into a glyph (a head, a clef, an accidental), one line
// each.
std::string beamsOverGlyphs(const DrawingRecorder& page) {
    std::string found;
    const std::vector<DrawnShape> glyphs = page.of(DrawnShape::Kind::Glyph);
    for (const DrawnShape& beam : beams(page))
        for (const DrawnShape& glyph : glyphs)
            if (beam.area.intersects(glyph.area))
                found += "beam over " + std::to_string(beam.box().left()) + ".." + std::to_string(beam.box().right()) +
                         " crosses a glyph at " + std::to_string(glyph.box().left()) + "," +
                         std::to_string(glyph.box().top()) + "\n";
    return found;
}

// The drawn chords of the beamed group whose stems point both ways, and
// for each stem direction (false up, true down) a chord outside any beam.
struct MixedGroup {
    std::vector<int> chords;
    std::array<int, 2> unbeamed{-1, -1};
};
MixedGroup mixedGroup(const std::vector<int>& chords) {
    MixedGroup out;
    std::vector<std::vector<int>> groups;
    for (int i : chords) {
        const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
        if (!chordBeamed(r)) {
            out.unbeamed[chordStemDown(r) ? 1 : 0] = i;
            continue;
        }
        if (chordBeamBreak(r) || groups.empty()) groups.emplace_back();
        groups.back().push_back(i);
    }
    for (const auto& g : groups) {
        const bool first = chordStemDown(drawnSymbolRecord(renderUnderTest(), g.front()));
        for (int i : g)
            if (chordStemDown(drawnSymbolRecord(renderUnderTest(), i)) != first) out.chords = g;
    }
    return out;
}

// One staff of thirds: a beat of sixteenths about the middle line, pairs
// of eighths above it and below it, a beat of eighths rising from the
// bottom line, each group's stems pointing one way, as score generation
// writes them; then quarters with a stem up and a stem down.
test::Stream thirdsStaff() {
    using test::Head;
    test::Stream s;
    test::rowStart(s, 60, 100);
    test::add(s, {0x09, 0x00, 0x02, 0x23, 0x05});
    struct Group {
        int value;
        std::vector<int> lower;
        bool down;
    };
    const std::vector<Group> groups = {{test::kSixteenth, {16, 15, 17, 14}, true},
                                       {test::kEighth, {17, 16}, true},
                                       {test::kEighth, {12, 13}, false},
                                       {test::kEighth, {12, 13, 14, 15}, false}};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t k = 0; k < groups[g].lower.size(); ++k) {
            const int p = groups[g].lower[k];
            test::chord(s, groups[g].value, {Head{p}, Head{p + 2}},
                        {.stemDown = groups[g].down, .beamed = true, .beamBreak = k == 0});
        }
        if (g == 2) test::add(s, {0x00});
    }
    test::chord(s, test::kQuarter, {Head{14}, Head{16}});
    test::chord(s, test::kQuarter, {Head{18}, Head{20}}, {.stemDown = true});
    test::add(s, {0x00, 0x80, 0x88, 0x90});
    return s;
}

TEST_F(PageCollisions, AStemFlippedByHandInABeamedGroupLeavesItsBeamClearOfEveryHead) {
    // The chord whose stem is flipped: the first and the last sixteenth,
    // the first of the pair above the middle line, the second of the pair
    // below it, the first and the last of the rising eighths.
    for (const int flipped : {0, 3, 4, 7, 8, 11}) {
        SCOPED_TRACE("chord " + std::to_string(flipped));
        // Each case on a fresh page and editor.
        TearDown();
        SetUp();
        resetScoreCaretState();
        resetScoreWindowState();
        test::setScore({test::kPageBreaks, thirdsStaff()}, 900, 400);
        appSettings().showVoiceNumbers = false;
        drawScreen(900, 400);
        const std::vector<int> notes = chords();
        ASSERT_EQ(notes.size(), 14u);
        // X on the chord under the caret flips its stem, as in the score view.
        caretOn(notes[std::size_t(flipped)]);
        scoreKeyCommand(renderUnderTest(), 'X');
        clearSelection(renderUnderTest());
        drawScreen(900, 400);
        const MixedGroup group = mixedGroup(chords());
        ASSERT_GE(group.chords.size(), 2u) << "no group with its stems both ways";
        ASSERT_GE(group.unbeamed[0], 0);
        ASSERT_GE(group.unbeamed[1], 0);

        // On screen every head of the group shows as much ink as the heads of
        // a chord of its stem direction outside any beam.
        int full[2];
        for (const bool down : {false, true}) {
            const int i = group.unbeamed[down ? 1 : 0];
            full[down ? 1 : 0] = std::min(visibleHeadInk(i, 0), visibleHeadInk(i, 1));
        }
        ASSERT_GT(full[0], 10);
        for (int i : group.chords) {
            const bool down = chordStemDown(drawnSymbolRecord(renderUnderTest(), i));
            for (int k = 0; k < 2; ++k)
                EXPECT_GE(visibleHeadInk(i, k), full[down ? 1 : 0] - 2) << "on screen, head " << k << " of chord " << i;
        }
        // In print no beam runs into a head.
        DrawingRecorder paper;
        recordPrinted(paper);
        EXPECT_GE(beams(paper).size(), 5u);
        EXPECT_EQ(beamsOverGlyphs(paper), "") << "in print";
    }
}

// A grand staff as a score file may hold it: beamed eighths of thirds on
// the upper staff, some of them drawn on the staff below with their stems
// up, the others with their stems down. Each group: the lower heads'
// positions, and for each chord whether it stands on the lower staff.
struct CrossGroup {
    std::vector<int> lower;
    std::vector<bool> below;
};
const std::vector<CrossGroup> kCrossGroups = {
    // Alternating, near the middle of the system.
    {{10, 21, 9, 22}, {false, true, false, true}},
    // From the upper staff down to the lower one and up again.
    {{15, 21, 24, 17}, {false, true, true, true}},
    // Falling on the upper staff, then rising on the lower one.
    {{13, 11, 18, 24}, {false, false, true, true}},
    // Rising from the lower staff into the upper one.
    {{18, 23, 11, 12}, {true, true, false, false}},
};

std::vector<test::Stream> crossStaffSystem() {
    using test::Head;
    test::Stream upper, lower;
    test::rowStart(upper, 60, 100);
    test::add(upper, {0x09, 0x00, 0x02, 0x23, 0x05});
    test::rowStart(lower, 60, 160);
    test::add(lower, {0x39, 0x00, 0x02, 0x23, 0x05});
    for (std::size_t g = 0; g < kCrossGroups.size(); ++g) {
        const CrossGroup& group = kCrossGroups[g];
        for (std::size_t k = 0; k < group.lower.size(); ++k) {
            const int p = group.lower[k];
            const std::size_t at = upper.size();
            test::chord(upper, test::kEighth, {Head{p}, Head{p + 2}},
                        {.stemDown = !group.below[k], .beamed = true, .beamBreak = k == 0});
            if (group.below[k]) upper[at + 2] |= 2 << 3;
        }
        if (g % 2 == 1) {
            test::add(upper, {0x00});
            test::rest(lower, test::kWhole);
            test::add(lower, {0x00});
        }
    }
    // Chords outside any beam, a stem up and a stem down, on each staff.
    test::chord(upper, test::kQuarter, {Head{14}, Head{16}});
    test::chord(upper, test::kQuarter, {Head{18}, Head{20}}, {.stemDown = true});
    test::chord(upper, test::kQuarter, {Head{17}, Head{19}}, {.stemDown = true});
    test::chord(upper, test::kQuarter, {Head{21}, Head{23}});
    upper[upper.size() - 14 + 2] |= 2 << 3;
    upper[upper.size() - 7 + 2] |= 2 << 3;
    test::add(upper, {0x00, 0x80, 0x88, 0x90});
    test::rest(lower, test::kWhole);
    test::add(lower, {0x00, 0x80, 0x88, 0x90});
    return {test::kPageBreaks, upper, lower};
}

TEST_F(PageCollisions, AGroupAcrossTheStavesOfAGrandStaffReadFromAScoreFileIsKneedClearOfEveryHead) {
    test::setScore(crossStaffSystem(), 900, 400);
    const std::filesystem::path path = home_.path() / "cross-staff.opt";
    ASSERT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
    clearScoreDocument();
    ASSERT_TRUE(readScoreFile(path, true, false));
    scoreModel().currentPage = 1;
    appSettings().showVoiceNumbers = false;
    drawScreen(900, 400);

    // Every group points both ways; a chord of each direction on each
    // staff stands outside the beams.
    std::vector<std::vector<int>> groups;
    std::array<std::array<int, 2>, 2> unbeamed{{{-1, -1}, {-1, -1}}};
    for (int i : chords()) {
        const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
        if (!chordBeamed(r)) {
            unbeamed[chordCrossStaff(r) != 0 ? 1 : 0][chordStemDown(r) ? 1 : 0] = i;
            continue;
        }
        if (chordBeamBreak(r)) groups.emplace_back();
        groups.back().push_back(i);
    }
    ASSERT_EQ(groups.size(), kCrossGroups.size());
    for (const auto& row : unbeamed)
        for (int i : row) ASSERT_GE(i, 0);

    // On screen every head shows as much ink as the heads of a chord of its
    // staff and stem direction outside any beam.
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (int i : groups[g]) {
            const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
            const int reference = unbeamed[chordCrossStaff(r) != 0 ? 1 : 0][chordStemDown(r) ? 1 : 0];
            const int full = std::min(visibleHeadInk(reference, 0), visibleHeadInk(reference, 1));
            ASSERT_GT(full, 10);
            for (int k = 0; k < 2; ++k)
                EXPECT_GE(visibleHeadInk(i, k), full - 2) << "on screen, group " << g << ", head " << k << " of chord " << i;
        }

    // In print no beam runs into a head, and each group's beams lie between
    // the heads of the upper staff and those of the lower one: over the
    // group there is ink above every beam and below it.
    DrawingRecorder paper;
    recordPrinted(paper);
    EXPECT_EQ(beamsOverGlyphs(paper), "");
    std::vector<QRectF> drawnBeams;
    for (const DrawnShape& beam : beams(paper)) drawnBeams.push_back(beam.box());
    std::sort(drawnBeams.begin(), drawnBeams.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
    // The groups: beams whose x ranges meet, with a head's width beside them.
    std::vector<std::pair<double, double>> spans;
    for (const QRectF& b : drawnBeams) {
        if (spans.empty() || b.left() > spans.back().second + 1)
            spans.emplace_back(b.left(), b.right());
        else
            spans.back().second = std::max(spans.back().second, b.right());
    }
    ASSERT_EQ(spans.size(), kCrossGroups.size());
    const std::vector<DrawnShape> glyphs = paper.of(DrawnShape::Kind::Glyph);
    for (const QRectF& b : drawnBeams) {
        const auto span = *std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.second >= b.right(); });
        bool above = false, below = false;
        for (const DrawnShape& glyph : glyphs) {
            const QRectF h = glyph.box();
            if (h.right() < span.first - 8 || h.left() > span.second + 8) continue;
            above = above || h.bottom() <= b.top();
            below = below || h.top() >= b.bottom();
        }
        EXPECT_TRUE(above && below) << "beam over " << b.left() << ".." << b.right() << " at " << b.top();
    }
}

// How far the printed name of the first system stands from what follows it
// on its right (the staff lines, or the brace of a braced group), in staff
// spaces.
double printedNameClearance(const DrawingRecorder& paper) {
    std::vector<QRectF> lines;
    double widest = 0;
    for (const DrawnShape& s : paper.shapes())
        if (s.kind == DrawnShape::Kind::Line || s.kind == DrawnShape::Kind::Rect) widest = std::max(widest, s.box().width());
    for (const DrawnShape& s : paper.shapes())
        if ((s.kind == DrawnShape::Kind::Line || s.kind == DrawnShape::Kind::Rect) && s.box().width() > widest / 2 &&
            s.box().height() < 1)
            lines.push_back(s.box());
    std::sort(lines.begin(), lines.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    EXPECT_GE(lines.size(), 5u);
    if (lines.size() < 5) return 0;
    const double space = lines[1].top() - lines[0].top();
    const double lineLeft = lines[0].left();
    // The glyphs left of the staff: the brace (taller than a staff) and the
    // letters of the name.
    double nameRight = -1e9, nextLeft = lineLeft;
    for (const DrawnShape& s : paper.of(DrawnShape::Kind::Glyph)) {
        const QRectF b = s.box();
        if (b.right() > lineLeft) continue;
        if (b.height() > 5 * space)
            nextLeft = std::min(nextLeft, b.left());
        else
            nameRight = std::max(nameRight, b.right());
    }
    EXPECT_GT(nameRight, -1e9) << "no name printed";
    return (nextLeft - nameRight) / space;
}

TEST_F(PageCollisions, PrintedStaffNamesStandClearOfTheStaffAndOfTheBrace) {
    for (const bool piano : {false, true}) {
        SCOPED_TRACE(piano ? "two staves" : "one staff");
        if (piano) {
            test::makeTwoStaffScore(test::kGeneratedMelody, home_.path() / "Quillmark");
            scoreModel().currentPage = 1;
            loadPageStaffLayout();
        } else {
            make(test::kGeneratedMelody);
        }
        // The first page shows the staves' full names ("Piano").
        ScoreViewServices& services = renderUnderTest().services;
        services.isStaffEmptyBeforePage = [](int) { return true; };
        services.staffGroupStartsOnPage = [](int) { return true; };
        DrawingRecorder paper;
        recordPrinted(paper);
        // At least two thirds of a staff space between the name's last
        // letter and the lines or the brace.
        EXPECT_GE(printedNameClearance(paper), 2.0 / 3.0);
    }
}

// A triplet's number and bracket stand clear of its notes, wherever on the
// staff the notes lie: a triplet put on eighths on ledger lines above the
// staff (B5 A5 C6, stems down) and on eighths below it (C4 B3 A3, stems up).
TEST_F(PageCollisions, ATripletsNumberAndBracketClearTheNotesOfItsGroup) {
    make({{0, .5, 83}, {.5, .5, 81}, {1, .5, 84}, {1.5, .5, 79}, {2, .5, 60}, {2.5, .5, 59}, {3, .5, 57},
          {3.5, .5, 60}, {4, 4, 72}});
    // Ctrl+3 on the first eighth of each group of four, as in the score view.
    for (const std::size_t k : {std::size_t{0}, std::size_t{4}}) {
        drawScreen(900, 400);
        const std::vector<int> drawn = chords();
        ASSERT_GT(drawn.size(), k);
        caretOn(drawn[k]);
        applyTupletToCaret(renderUnderTest(), 3, 0, true);
        clearSelection(renderUnderTest());
    }
    int tuplets = 0;
    const auto stream = scoreModel().stream(1);
    for (RecordWalker w(stream, scoreModel().scoreFileVersion); !w.atEnd(); w.next())
        if (recordKind(w.record()) == SymbolKind::Group && groupSubtype(w.record()) == kGroupTuplet) ++tuplets;
    ASSERT_EQ(tuplets, 2);

    // No glyph of the page (a head, a tuplet's number, the clef, the time
    // signature) runs into another: the melody has no seconds. No bracket
    // runs into a glyph or through a stem: the bracket's halves are the
    // page's only level lines longer than a head, its hooks the only
    // upright lines that end on them.
    DrawingRecorder page;
    recordPrinted(page);
    const std::vector<DrawnShape> glyphs = page.of(DrawnShape::Kind::Glyph);
    for (std::size_t a = 0; a < glyphs.size(); ++a)
        for (std::size_t b = a + 1; b < glyphs.size(); ++b)
            EXPECT_FALSE(glyphs[a].area.intersects(glyphs[b].area))
                << "glyphs at " << glyphs[a].box().left() << "," << glyphs[a].box().top() << " and "
                << glyphs[b].box().left() << "," << glyphs[b].box().top() << " overlap";
    const std::vector<DrawnShape> lines = page.of(DrawnShape::Kind::Line);
    int bracketHalves = 0;
    for (const DrawnShape& half : lines) {
        const QRectF box = half.box();
        if (box.height() > 1 || box.width() < 20) continue;
        ++bracketHalves;
        for (const DrawnShape& glyph : glyphs)
            EXPECT_FALSE(half.area.intersects(glyph.area))
                << "a bracket at " << box.left() << ".." << box.right() << "," << box.top() << " runs into a glyph at "
                << glyph.box().left() << "," << glyph.box().top();
        for (const DrawnShape& upright : lines) {
            const QRectF u = upright.box();
            if (u.width() > 1 || u.left() < box.left() || u.left() > box.right()) continue;
            EXPECT_FALSE(u.top() < box.top() - 1 && u.bottom() > box.bottom() + 1)
                << "a bracket at " << box.left() << ".." << box.right() << "," << box.top() << " crosses a stem at "
                << u.left() << ", " << u.top() << ".." << u.bottom();
        }
    }
    EXPECT_EQ(bracketHalves, 4);
}

}  // namespace
}  // namespace cx
