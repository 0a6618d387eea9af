// Pointer tracking in the running program's score window, driven by QTest
// mouse moves: the symbol under the pointer is pointed and its box tinted in
// the view (the paper colour becomes the tint colour inside it), the pointer
// between symbols points nothing and collapses the hover box onto itself,
// the staff-name label is pointed as a label, and the tint goes when the
// pointer leaves. A note template armed for placing is put where a click on
// a staff row lands, as one undo step.
#include <QImage>

#include "tests/support/render_under_test.h"
#include "interface/pointer_dispatch.h"
#include "ui/interface/qt_window_host.h"
#include "render/colour_tables.h"
#include "scoreedit/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "render/score_view_metrics.h"
#include "render/staff_row_table.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

QRgb dib(int entry) {
    const DibColour& c = renderUnderTest().colourTables.dibColours[std::size_t(entry)];
    return qRgb(c.red, c.green, c.blue) & 0xFFFFFF;
}

// Pixels of a colour inside a window rectangle of the image.
int pixelsOf(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == colour) ++n;
    return n;
}

// A page box in window pixels.
QRect windowRect(double left, double top, double right, double bottom) {
    return QRect(windowPoint(left, top), windowPoint(right, bottom)).normalized();
}

class ScoreHoverTest : public ScoreWindowProgramTest {};

TEST_F(ScoreHoverTest, MouseMovesPointSymbolsAndLabelsAndTintThem) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "hover.opt");
    runProgram([&](MainFrame&) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        ScoreViewClient* view = window->view();
        const ScoreEditorView& e = renderUnderTest().editor;
        const PointerTrackingState& p = pointerTracking();
        const auto notes = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; });
        ASSERT_GE(notes.size(), 3u);
        const QRgb tint = dib(15);
        const QRgb paper = dib(0);
        ASSERT_NE(tint, paper);

        auto moveTo = [&](const QPoint& point) {
            QTest::mouseMove(view, point);
            QApplication::processEvents();
        };
        auto shot = [&] {
            view->repaint();
            return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage plain = shot();

        // On the third note's head: the note is pointed, its box is the
        // hover box, the cursor is the arrow and the box is tinted.
        const int note = notes[2];
        const DrawnSymbol d = drawn(note);
        const int position = chordHeadPosition(drawnSymbolRecord(renderUnderTest(), note), 0);
        const double headY = renderUnderTest().staffRows.rows[std::size_t(d.row)].middleY + 3 * (16 - position);
        moveTo(windowPoint(d.left + 3, headY));
        EXPECT_EQ(e.currentSymbolIndex, note);
        EXPECT_EQ(scoreWindowState().pointerStaffRow, d.row);
        EXPECT_EQ(p.hoverBox, (PageBox{d.left, d.right, d.top, d.bottom}));
        EXPECT_EQ(p.hoverCursor, HoverCursor::Arrow);
        EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
        const QImage tinted = shot();
        const QRect box = windowRect(d.left, d.top, d.right, d.bottom);
        EXPECT_EQ(pixelsOf(plain, box, tint), 0);
        EXPECT_GT(pixelsOf(tinted, box, tint), box.width() * box.height() / 3);
        // Nothing else is tinted.
        EXPECT_EQ(pixelsOf(tinted, tinted.rect(), tint), pixelsOf(tinted, box.adjusted(-3, -3, 3, 3), tint));

        // Between two notes, clear of both: nothing is pointed, the hover box
        // is the pointer, and the tint is gone.
        const DrawnSymbol a = drawn(notes[0]);
        const DrawnSymbol b = drawn(notes[1]);
        ASSERT_GT(b.left - a.right, 4);
        const double gapX = (a.right + b.left) / 2.0;
        const double above = std::min(a.top, b.top) - 40;
        moveTo(windowPoint(gapX, above));
        EXPECT_EQ(e.currentSymbolIndex, -1);
        EXPECT_EQ(p.hoverBox.right, -1);
        EXPECT_EQ(p.hoverBox.bottom, -1);
        EXPECT_EQ(pixelsOf(shot(), box, tint), 0);

        // On the staff-name label of the row: the label, no symbol.
        moveTo(windowPoint(d.left + 3, headY));  // the row is the pointer's row again
        const auto& labels = renderUnderTest().staffLabels.areas;
        ASSERT_FALSE(labels.empty());
        const QRect label = labels[0].rect;
        const ScoreWindowState& w = scoreWindowState();
        moveTo(QPoint(label.center().x() - w.scrollX, label.center().y() - w.scrollY));
        EXPECT_TRUE(p.overStaffLabel);
        EXPECT_EQ(e.currentSymbolIndex, -1);
        EXPECT_EQ(p.hoverCursor, HoverCursor::Arrow);

        // Leaving the view takes the feedback away.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view, &leave);
        EXPECT_EQ(p.feedback.count, 0);
        EXPECT_EQ(e.currentSymbolIndex, -1);
    });
}

TEST_F(ScoreHoverTest, TheHoverPassingToAnotherWindowTakesTheScoreViewsPointingAway) {
    // The shared hover logic, not a leave event of the view: the pointer goes
    // straight onto a tool window over the score.
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "hover-pass.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        ScoreViewClient* view = window->view();
        const auto notes = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; });
        ASSERT_FALSE(notes.empty());
        const DrawnSymbol d = drawn(notes[0]);
        const int position = chordHeadPosition(drawnSymbolRecord(renderUnderTest(), notes[0]), 0);
        const double headY = renderUnderTest().staffRows.rows[std::size_t(d.row)].middleY + 3 * (16 - position);
        QTest::mouseMove(view, windowPoint(d.left + 3, headY));
        QApplication::processEvents();
        ASSERT_EQ(hoverWindow(), windowRef(view));
        ASSERT_EQ(renderUnderTest().editor.currentSymbolIndex, notes[0]);
        ASSERT_GT(pointerTracking().feedback.count, 0);

        setHoverWindow(windowRef(&frame));
        EXPECT_FALSE(scoreWindowState().pointerInside);
        EXPECT_EQ(renderUnderTest().editor.currentSymbolIndex, -1);
        EXPECT_EQ(pointerTracking().feedback.count, 0);

        setHoverWindow(windowRef(view));
        EXPECT_TRUE(scoreWindowState().pointerInside);
        clearHoverWindow();
        EXPECT_FALSE(scoreWindowState().pointerInside);
    });
}

TEST_F(ScoreHoverTest, AnArmedNoteIsPlacedWhereTheClickLandsAsOneUndoStep) {
    const std::filesystem::path path = writeGeneratedScore(kGeneratedMelody, "place.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        const auto notes = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; });
        ASSERT_GE(notes.size(), 2u);
        const DrawnSymbol a = drawn(notes[0]);
        const DrawnSymbol b = drawn(notes[1]);
        const double middle = renderUnderTest().staffRows.rows[std::size_t(a.row)].middleY;
        const auto before = streams();

        // A one-head quarter note armed (the start-up's note template has no
        // head yet); the click lands on the middle line between the first two
        // notes.
        scoreCaretState().templates[std::size_t(SymbolKind::Chord)] = {0x0C, 0x14, 0x00, 0x00, 0x00, 0x10};
        scoreCaretState().activeKind = int(SymbolKind::Chord);
        armSymbolPlacement(renderUnderTest());
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, windowPoint((a.right + b.left) / 2.0, middle));
        QApplication::processEvents();
        const auto after = streams();
        ASSERT_NE(after, before);
        EXPECT_EQ(after[1].size(), before[1].size() + 6);
        const auto placed = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; });
        EXPECT_EQ(placed.size(), notes.size() + 1);
        // The new note follows the first: on the middle line.
        const std::uint8_t* second = drawnSymbolRecord(renderUnderTest(), placed[1]);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(chordHeadPosition(second, 0), 16);
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" *")));

        // One step back gives the streams as they were.
        frame.sendCommand(57643);
        EXPECT_EQ(streams(), before);
        frame.sendCommand(57644);
        EXPECT_EQ(streams(), after);
    });
}

}  // namespace
}  // namespace cx::test
