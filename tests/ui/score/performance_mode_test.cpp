// The performance mode in the running program: View > Performance Mode shows
// the score window's page full screen, one group of systems at a time; Page
// Down steps through the groups and on to the next page; score playback
// turns the groups and pages as it goes; a click leaves the mode and the
// score window shows the page, zoom and scroll it had before.
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include "tests/support/render_under_test.h"
#include "app/menu_resources.h"
#include "common/ui_clock.h"
#include "platform/midi/fake_midi_port.h"
#include "playback/playback_state.h"
#include "playback/score_playback.h"
#include "playback/segment_player.h"
#include "scoreedit/performance_mode.h"
#include "render/score_editor_view.h"
#include "render/score_view_metrics.h"
#include "render/window_painting.h"
#include "ui/score/performance_window.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

PerformanceWindow* performanceWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<PerformanceWindow*>(w)) return p;
    return nullptr;
}

class PerformanceModeTest : public ScoreWindowProgramTest {
protected:
    void SetUp() override {
        ScoreWindowProgramTest::SetUp();
        // The score plays on a fake synthesizer port.
        port = std::make_shared<midi::FakeMidiPort>("Fake synth");
        PlaybackPortSource& s = playbackPortSource();
        const midi::MidiPortInfo info{"fake:0", "Fake synth", midi::MidiPortKind::External};
        s.enumerate = [info](std::size_t) { return std::vector<midi::MidiPortInfo>{info}; };
        s.open = [this](const midi::MidiPortInfo&) -> std::shared_ptr<midi::MidiOutPort> { return port; };
        setTimeCsSource([this] { return now; });
    }
    void TearDown() override {
        setTimeCsSource(nullptr);
        resetPlaybackPortSource();
        resetScorePlaybackState();
        ScoreWindowProgramTest::TearDown();
    }

    std::shared_ptr<midi::FakeMidiPort> port;
    std::int64_t now = 1000;
};

TEST_F(PerformanceModeTest, EnterPageThroughGroupsFollowPlaybackAndLeave) {
    const fs::path path = writeGeneratedScore(longMelody(40), "long.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        ScoreModel& m = scoreModel();
        ASSERT_GE(m.pageCount, 3);
        ASSERT_TRUE(goToPage(renderUnderTest(), 2, false, true));
        ASSERT_EQ(m.currentPage, 2);
        setScoreScroll(5, 40);
        const ScoreWindowState before = scoreWindowState();
        const double zoomBefore = renderUnderTest().view.zoom;
        const PerformanceModeState& mode = performanceModeState();

        // Entering: the page full screen, every row in one of the groups, the
        // zoom fitted and the menu item checked.
        frame.sendCommand(42230);
        ASSERT_TRUE(mode.performanceMode);
        PerformanceWindow* full = performanceWindow();
        ASSERT_NE(full, nullptr);
        EXPECT_TRUE(full->isVisible());
        EXPECT_EQ(full->geometry(), QGuiApplication::primaryScreen()->geometry());
        EXPECT_EQ(scoreWindowHost(), static_cast<ScoreWindowHost*>(full));
        EXPECT_EQ(renderUnderTest().windowPaint.windows.scoreView, full);
        EXPECT_LE(renderUnderTest().view.zoom, kMaxPerformanceZoom);
        EXPECT_TRUE(frame.findCommandAction(kScoreMenuBar, 42230)->isChecked());
        ASSERT_FALSE(mode.groups.empty());
        EXPECT_EQ(mode.shownGroup, 0);
        EXPECT_EQ(mode.groups.front().firstRow, 0);
        EXPECT_EQ(mode.groups.back().lastRow, renderUnderTest().staffRows.count - 1);
        for (std::size_t g = 1; g < mode.groups.size(); ++g)
            EXPECT_EQ(mode.groups[g].firstRow, mode.groups[g - 1].lastRow + 1);
        EXPECT_EQ(currentPerformanceScreen(renderUnderTest().editor).firstRow, 0);
        // Entering again changes nothing.
        const auto groups = mode.groups;
        EXPECT_FALSE(enterPerformanceMode(renderUnderTest(), *full));
        EXPECT_EQ(mode.savedPage, 2);
        EXPECT_EQ(mode.groups, groups);

        // Page Down steps through the groups and then turns the page; Page Up
        // on the first group shows the page before from its last group.
        const int groupCount = int(mode.groups.size());
        for (int g = 1; g < groupCount; ++g) {
            QTest::keyClick(full, Qt::Key_PageDown);
            EXPECT_EQ(mode.shownGroup, g);
            EXPECT_EQ(m.currentPage, 2);
        }
        QTest::keyClick(full, Qt::Key_PageDown);
        EXPECT_EQ(m.currentPage, 3);
        EXPECT_EQ(mode.shownGroup, 0);
        QTest::keyClick(full, Qt::Key_PageUp);
        EXPECT_EQ(m.currentPage, 2);
        EXPECT_EQ(mode.shownGroup, int(mode.groups.size()) - 1);
        QTest::keyClick(full, Qt::Key_Home);
        EXPECT_EQ(m.currentPage, 1);
        EXPECT_EQ(mode.shownGroup, 0);
        // Space, Tab, Right and Down step forward as Page Down does while
        // the score does not play; Left and Up step back.
        auto at = [&] { return std::pair<int, int>{m.currentPage, mode.shownGroup}; };
        auto isNext = [&](std::pair<int, int> from, std::pair<int, int> to) {
            return (to.first == from.first && to.second == from.second + 1) ||
                   (to.first == from.first + 1 && to.second == 0);
        };
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_Right, Qt::Key_Down}) {
            const auto from = at();
            QTest::keyClick(full, key);
            EXPECT_TRUE(isNext(from, at())) << key;
            EXPECT_FALSE(isScorePlaying(true)) << key;
        }
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up}) {
            const auto from = at();
            QTest::keyClick(full, key);
            EXPECT_TRUE(isNext(at(), from)) << key;
        }
        for (int i = 0; i < 8 && at() != std::pair<int, int>{1, 0}; ++i) QTest::keyClick(full, Qt::Key_PageUp);
        ASSERT_EQ(at(), (std::pair<int, int>{1, 0}));
        // The wheel turns towards the user as Page Down, away as Page Up;
        // with Ctrl it goes to the last or the first page.
        auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
            const QPointF point(100, 100);
            QWheelEvent e(point, full->mapToGlobal(point), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(full, &e);
        };
        wheel(-120, Qt::NoModifier);
        EXPECT_TRUE(isNext({1, 0}, at()));
        wheel(120, Qt::NoModifier);
        EXPECT_EQ(at(), (std::pair<int, int>{1, 0}));
        wheel(-120, Qt::ControlModifier);
        EXPECT_EQ(m.currentPage, m.pageCount);
        wheel(120, Qt::ControlModifier);
        ASSERT_EQ(at(), (std::pair<int, int>{1, 0}));

        // Playing (P): the view follows the bar being played through the
        // groups and on to the next pages.
        QTest::keyClick(full, Qt::Key_P);
        ASSERT_TRUE(isScorePlaying(false));
        auto* poll = frame.findChild<QTimer*>(QStringLiteral("scorePlaybackPoll"));
        ASSERT_NE(poll, nullptr);
        std::vector<std::pair<int, int>> shown{{m.currentPage, mode.shownGroup}};
        for (int step = 0; step < 1000 && m.currentPage < 3 && isScorePlaying(false); ++step) {
            now += 100;
            QMetaObject::invokeMethod(poll, "timeout", Qt::DirectConnection);
            const std::pair<int, int> at{m.currentPage, mode.shownGroup};
            if (at != shown.back()) shown.push_back(at);
        }
        EXPECT_TRUE(mode.performanceMode);
        EXPECT_EQ(m.currentPage, 3);
        // Every page and group in order, none skipped.
        for (std::size_t i = 1; i < shown.size(); ++i) {
            const bool nextGroup = shown[i].first == shown[i - 1].first && shown[i].second == shown[i - 1].second + 1;
            const bool nextPage = shown[i].first == shown[i - 1].first + 1 && shown[i].second == 0;
            EXPECT_TRUE(nextGroup || nextPage) << i;
        }
        EXPECT_GE(shown.size(), 3u);
        // While it plays Space is the frame's Play/Pause again: it pauses and
        // leaves the page and group where they are.
        const auto playedTo = at();
        QTest::keyClick(full, Qt::Key_Space);
        EXPECT_FALSE(isScorePlaying(false));
        EXPECT_TRUE(isScorePlaying(true));
        EXPECT_EQ(at(), playedTo);
        frame.sendCommand(42244);
        EXPECT_FALSE(isScorePlaying(true));

        // A click leaves: the score window shows page 2 again at the zoom and
        // scroll it had.
        QTest::mouseClick(full, Qt::LeftButton);
        EXPECT_FALSE(mode.performanceMode);
        EXPECT_FALSE(full->isVisible());
        EXPECT_EQ(scoreWindowHost(), static_cast<ScoreWindowHost*>(window));
        EXPECT_EQ(renderUnderTest().windowPaint.windows.scoreView, window->view());
        EXPECT_FALSE(frame.findCommandAction(kScoreMenuBar, 42230)->isChecked());
        EXPECT_EQ(m.currentPage, 2);
        EXPECT_DOUBLE_EQ(renderUnderTest().view.zoom, zoomBefore);
        EXPECT_EQ(scoreWindowState().scrollX, before.scrollX);
        EXPECT_EQ(scoreWindowState().scrollY, before.scrollY);
        EXPECT_TRUE(renderUnderTest().editor.performanceScreens.empty());
        EXPECT_GT(renderUnderTest().drawnSymbols.count, 0);

        // Esc leaves too, and the command again.
        frame.sendCommand(42230);
        ASSERT_TRUE(mode.performanceMode);
        QTest::keyClick(full, Qt::Key_Escape);
        EXPECT_FALSE(mode.performanceMode);
        frame.sendCommand(42230);
        ASSERT_TRUE(mode.performanceMode);
        frame.sendCommand(42230);
        EXPECT_FALSE(mode.performanceMode);
        EXPECT_EQ(m.currentPage, 2);
    });
}

}  // namespace
}  // namespace cx::test

