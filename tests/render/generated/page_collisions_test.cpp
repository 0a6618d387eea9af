// What score generation lays out and the page drawing draws does not collide:
// a beam clears the note heads of its group, whose stems point one way.
#include <gtest/gtest.h>

#include <QPainter>

#include "tests/support/render_under_test.h"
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

}  // namespace
}  // namespace cx
