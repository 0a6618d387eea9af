// What score generation lays out and the page drawing draws does not collide:
// a beam clears the note heads of its group, whose stems point one way, and
// a printed staff name clears the staff and its brace.
#include <gtest/gtest.h>

#include <QPainter>

#include "tests/support/render_under_test.h"
#include "render/score_view_services.h"
#include "score/staff_record.h"
#include "tests/render/drawing_recorder.h"
#include "tests/render/page_score_fixture.h"
#include "tests/support/generated_score.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

using test::DrawingRecorder;
using test::DrawnShape;

class PageCollisions : public test::PageDrawingTest {
protected:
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

}  // namespace
}  // namespace cx
