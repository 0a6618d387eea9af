// Helpers of the score-editing tests in the running program: finding drawn
// symbols and staff positions on the page on screen, dragging, and pressing
// the note-entry keypad's cells.
#pragma once

#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "interface/keypad.h"
#include "ui/interface/keypad_window.h"
#include "render/staff_row_table.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {

using Bytes = std::vector<std::uint8_t>;

inline void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

inline std::vector<int> ofKind(SymbolKind kind) {
    return drawnWhere([kind](const std::uint8_t* r) { return recordKind(r) == kind; });
}

inline QPoint centreOf(int i) {
    const DrawnSymbol& d = drawn(i);
    return windowPoint((d.left + d.right) / 2.0, (d.top + d.bottom) / 2.0);
}

// The window point at page x whose staff position on the row's staff is the
// one asked for (the middle of the pixels that give it).
inline QPoint pointAtPosition(QWidget* view, double pageX, int row, int position) {
    syncScoreViewOrigin(renderUnderTest());
    const int x = int(std::lround(pageToWindowX(renderUnderTest(), pageX)));
    const int staff = renderUnderTest().staffRows.rows[std::size_t(row)].staff;
    std::vector<int> ys;
    for (int y = 0; y < view->height(); ++y)
        if (staffPositionAtY(renderUnderTest(), x, y, staff, row, 0) == position) ys.push_back(y);
    return ys.empty() ? QPoint(x, -1) : QPoint(x, ys[ys.size() / 2]);
}

// A press, a few moves and the release, as a hand would drag.
inline void drag(QWidget* view, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(view, Qt::LeftButton, modifiers, from);
    // Far enough for press-and-hold to start the drag, then to the end.
    QTest::mouseMove(view, from + QPoint(5, 0));
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, modifiers, to);
    settle();
}

inline void pressKeypadCell(KeypadWindow* keypad, int slot) {
    const QRect r = keypad->bar()->buttonRect(kKeypadFirstCell + slot);
    QTest::mouseClick(keypad->bar(), Qt::LeftButton, {}, r.center());
    settle();
}

// Esc until nothing is selected and nothing armed.
inline void clearEditor(QWidget* view) {
    for (int i = 0; i < 3; ++i) {
        const ScoreEditorView& e = renderUnderTest().editor;
        if (!scoreWindowState().placingArmed && e.caretSymbol < 0 && e.selectionList.empty()) return;
        QTest::keyClick(view, Qt::Key_Escape);
        settle();
    }
}

inline std::string hex(const std::uint8_t* r, int n) {
    std::string out;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", r[i]);
        out += b;
    }
    return out;
}

// Every note's record in stream order (a summary for comparisons).
inline std::vector<std::string> noteRecords() {
    std::vector<std::string> out;
    for (RecordWalker w(scoreModel().stream(1), scoreModel().scoreFileVersion); !w.atEnd(); w.next())
        if (recordKind(w.record()) == SymbolKind::Chord) out.push_back(hex(w.record(), w.length()));
    return out;
}

// Layout of the compact keypad's first layout (positions of its cells).
inline constexpr int kCellSharp = 5;
inline constexpr int kCellQuarter = 8;
inline constexpr int kCellHalf = 9;
inline constexpr int kCellEighth = 14;

}  // namespace cx::test
