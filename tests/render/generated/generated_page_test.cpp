// A page laid out by score generation, drawn from its page store record: the
// symbols stand where the layout put them (its boxes are in dots at 300 to
// the inch, the drawing works in page units of 0.2 mm), the staff lines span
// the layout's rows and texts keep their offsets in millimetres.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/render_under_test.h"
#include "score/staff_record.h"
#include "tests/render/page_score_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/support/generated_score.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

constexpr double kPageUnitsPerDot = 127.0 / 300.0;

class GeneratedPage : public test::PageDrawingTest {
protected:
    void SetUp() override {
        test::PageDrawingTest::SetUp();
        test::makeGeneratedScore(test::kGeneratedMelody, home_.path() / "Quillmark");
        appSettings().showVoiceNumbers = false;
        scoreModel().currentPage = 1;
        loadPageStaffLayout();
    }
    void TearDown() override {
        test::resetGeneratedScoreState();
        test::PageDrawingTest::TearDown();
        appState().makerAppDataFolder.clear();
    }

    test::TempHome home_;
    test::RecordingUiBridge ui_;
};

TEST_F(GeneratedPage, NotesStandWhereTheLayoutPutThemOnTheStaffLinesOfItsRows) {
    ASSERT_TRUE(pageStore().pageHasLayout);
    const PageLayout layout = pageStore().currentLayout;
    const ScoreModel& m = scoreModel();
    ASSERT_EQ(m.staffCount, 2);
    const QImage image = drawScreen(1100, 1540);

    // Each staff row starts and ends where the layout's row does.
    const StaffRowTable& rows = renderUnderTest().staffRows;
    ASSERT_EQ(rows.count, int(layout.rows.size()));
    ASSERT_GE(rows.count, 1);
    for (int r = 0; r < rows.count; ++r) {
        const StaffRowEntry& e = rows.rows[std::size_t(r)];
        const StaffRowLayout& row = layout.rows[std::size_t(r)];
        EXPECT_NEAR(e.lineLeft, row.leftX() * kPageUnitsPerDot, 1.0) << "row " << r;
        EXPECT_NEAR(e.lineRight, row.rightX() * kPageUnitsPerDot, 1.0) << "row " << r;
        EXPECT_NEAR(e.middleY - 12, row.firstLineY() * kPageUnitsPerDot, 1.0) << "row " << r;
        EXPECT_LT(e.lineRight, m.gPageWidth);
    }

    // Every filled note head is inked at its layout x and at the height of
    // its staff position. Page-record boxes go one per record of the page,
    // row ends and page breaks excepted.
    const auto stream = m.stream(1);
    int box = 0;
    int row = 0;
    int heads = 0;
    for (RecordWalker w(stream, m.scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if (isSystemBreakByte(r[0])) {
            ++row;
            continue;
        }
        if (isPageBreakByte(r[0]) || isEndOfScoreByte(r[0])) continue;
        const int index = box++;
        if (recordKind(r) != SymbolKind::Chord || chordValueCode(r) > 5) continue;
        ASSERT_LT(index, int(layout.boxes.size()));
        ASSERT_LT(row, rows.count);
        const int x = int(std::trunc(layout.boxes[std::size_t(index)].left * kPageUnitsPerDot)) + 5;
        const double top = rows.rows[std::size_t(row)].middleY - 12;
        ASSERT_TRUE(x > 0 && x < image.width()) << "record " << index;
        for (int i = 0; i < chordHeadCount(r); ++i) {
            const int y = int(top + 3 * (20 - chordHeadPosition(r, i)));
            ASSERT_TRUE(y > 1 && y + 1 < image.height());
            EXPECT_TRUE(test::isInk(image, x, y - 1) && test::isInk(image, x, y + 1))
                << "record " << index << " head " << i << " at " << x << "," << y;
            ++heads;
        }
    }
    EXPECT_GE(heads, 12);
}

TEST_F(GeneratedPage, TheTempoMarkStandsItsMillimetresAboveTheStaff) {
    // The mark is laid out 10 mm above the first head and stored as an
    // offset in millimetres from the staff middle.
    relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
    const auto stream = scoreModel().stream(1);
    const DrawnSymbol* tempo = nullptr;
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
        const DrawnSymbol& e = entry(i);
        const std::uint8_t* r = &stream[std::size_t(e.offset)];
        if (e.staff == 1 && recordKind(r) == SymbolKind::Text && r[0] != 0x87) tempo = &e;  // not a row start
    }
    ASSERT_NE(tempo, nullptr);
    const double staffTop = renderUnderTest().staffRows.rows[0].middleY - 12;
    EXPECT_LT(tempo->bottom, staffTop - 20);
    EXPECT_GT(tempo->top, staffTop - 120);
}

}  // namespace
}  // namespace cx
