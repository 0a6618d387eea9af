// Edits in the running program keep every bar at the length of its time
// signature, and the page stays where it is on screen: Delete on a note
// leaves a rest of its value, a note placed from the keypad into an empty
// bar takes the bar rest's place with rests after it, and neither the edit
// nor its Undo moves the page.
#include <tuple>

#include "tests/support/render_under_test.h"
#include "trackdoc/input_busy.h"

#include "ui/interface/keypad_window.h"
#include "render/score_view_metrics.h"
#include "tests/ui/score/score_editing_helpers.h"

namespace cx::test {
namespace {

// q q q q | (nothing) | h h | w: the second bar is empty.
const std::vector<PlayedNote> kEmptySecondBar = {{0, 1, 72}, {1, 1, 74}, {2, 1, 76}, {3, 1, 77},
                                                 {8, 2, 79}, {10, 2, 77}, {12, 4, 76}};

constexpr int kWhole = 1024;  // ticks of a 4/4 bar

int ticksOf(int code, int dots) {
    int ticks = 8 << code;
    for (int i = 1; i <= dots; ++i) ticks += (8 << code) >> i;
    return ticks;
}

// The time of voice 1 in each closed bar of staff 1 on the page, in ticks.
std::vector<int> barTimes() {
    const ScoreModel& m = scoreModel();
    const auto stream = m.stream(1);
    std::vector<int> bars;
    int sum = 0;
    for (int at = pageStartOffset(m, m.currentPage, 1); at < pageEndOffset(m, m.currentPage, 1);) {
        const std::uint8_t* r = stream.data() + at;
        const int length = symbolRecordLength(r);
        if (length <= 0) break;
        at += length;
        switch (recordKind(r)) {
            case SymbolKind::Barline:
                if (isBarlineByte(r[0])) {
                    bars.push_back(sum);
                    sum = 0;
                }
                break;
            case SymbolKind::Chord:
                if (chordVoice(r) == 0 && !chordAppoggiatura(r)) sum += ticksOf(chordValueCode(r), chordDots(r));
                break;
            case SymbolKind::Rest:
                if (restVoice(r) != 0) break;
                sum += restIsMultiBar(r) ? kWhole * restBarCount(r) : ticksOf(restValueCode(r), restDots(r));
                break;
            default: break;
        }
    }
    return bars;
}

// Where the page shows: the scroll position, the view's page origin and the
// first staff row's place on the page.
auto pagePlace() {
    const ScoreWindowState& w = scoreWindowState();
    const ScoreViewMetrics& m = renderUnderTest().view;
    const StaffRowEntry& row = renderUnderTest().staffRows.rows[0];
    return std::make_tuple(w.scrollX, w.scrollY, m.originX, m.originY, row.leftX, row.middleY);
}

class BarLengthEditsTest : public ScoreWindowProgramTest {};

TEST_F(BarLengthEditsTest, DeleteAndInsertKeepFourBeatsAndThePageStaysWhereItIs) {
    const std::filesystem::path wave = docs.path() / "bars.wav";
    writeMelodyWave(wave, kEmptySecondBar);
    runProgram([&](MainFrame& frame) {
        // The score as a user makes it: the recording opened, Create Score.
        queueDocument(wave);
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(serveUntil([] { return !isAudioInputBusy(); }, 120000));
        frame.sendCommand(42118);
        ScoreWindow* window = openScoreWindowWidget();
        ASSERT_NE(window, nullptr);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) sub->showMaximized();
        frame.activateWindow();
        QWidget* view = window->view();
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        settle();
        const auto start = streams();
        const std::vector<int> bars = barTimes();
        ASSERT_GE(bars.size(), 3u);
        for (int t : bars) ASSERT_EQ(t, kWhole);
        const auto place = pagePlace();

        // Delete on the second note of the first bar.
        const int second = ofKind(SymbolKind::Chord)[1];
        const std::uint8_t* note = drawnSymbolRecord(renderUnderTest(), second);
        const int code = chordValueCode(note);
        const int offset = drawn(second).offset;
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(second));
        ASSERT_EQ(renderUnderTest().editor.caretSymbol, second);
        QTest::keyClick(view, Qt::Key_Delete);
        settle();
        const std::uint8_t* left = scoreModel().stream(1).data() + offset;
        EXPECT_EQ(recordKind(left), SymbolKind::Rest);
        EXPECT_EQ(restValueCode(left), code);
        EXPECT_EQ(barTimes(), bars);
        EXPECT_EQ(pagePlace(), place);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_EQ(streams(), start);
        EXPECT_EQ(pagePlace(), place);

        // A quarter from the keypad, clicked into the empty second bar right
        // of its rest.
        clearEditor(view);
        const auto barlines = drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); });
        ASSERT_GE(barlines.size(), 2u);
        const auto rests = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Rest; });
        int emptyBarRest = -1;
        for (int r : rests)
            if (r > barlines[0] && r < barlines[1]) emptyBarRest = r;
        ASSERT_GE(emptyBarRest, 0);
        const int notesBefore = int(ofKind(SymbolKind::Chord).size());
        pressKeypadCell(keypad, kCellQuarter);
        ASSERT_TRUE(scoreWindowState().placingArmed);
        const DrawnSymbol rest = drawn(emptyBarRest);
        const DrawnSymbol closing = drawn(barlines[1]);
        QTest::mouseClick(view, Qt::LeftButton, {},
                          pointAtPosition(view, (rest.right + closing.left) / 2.0, rest.row, 20));
        settle();
        EXPECT_EQ(int(ofKind(SymbolKind::Chord).size()), notesBefore + 1);
        EXPECT_EQ(barTimes(), bars);
        EXPECT_EQ(pagePlace(), place);
        clearEditor(view);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_EQ(streams(), start);
        EXPECT_EQ(pagePlace(), place);
    });
}

}  // namespace
}  // namespace cx::test
