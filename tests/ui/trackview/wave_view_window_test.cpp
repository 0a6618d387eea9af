// The wave view's window on its own (offscreen): the toolbar, the keys that
// switch mode and layout while held, the routing of buttons and keys, the
// scroll bars, paints put off while a lock is taken, and closing.
#include <QApplication>
#include <QTest>
#include <memory>
#include <mutex>
#include <future>
#include <thread>

#include "tests/support/render_under_test.h"
#include "engine/groups/group_pipeline.h"
#include "tests/trackview/view_fixture.h"
#include "trackdoc/input_feed_state.h"
#include "interface/pointer_dispatch.h"
#include "render/render_state.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"
#include "trackview/view_window_procedure.h"

namespace cx {
namespace {

using namespace std::chrono_literals;

// Serves the event loop until the condition holds or the time is up (a
// limit far beyond what any of these waits takes, only for a hang).
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(1);
    }
    return true;
}

class WaveViewWindowTest : public test::ViewTest {
protected:
    void SetUp() override {
        test::ViewTest::SetUp();
        setTimeCsSource(nullptr);  // the change-overs run on the real clock here
        oneTrack(20.0, 2.0);
    }
    void TearDown() override {
        window.reset();
        resetInputFeedState();
        test::ViewTest::TearDown();
    }
    WaveViewWindow& make(WaveViewWindowHooks hooks = {}) {
        if (!hooks.sendCommand) hooks.sendCommand = [this](int id) {
            commands.push_back(id);
            return commandSucceeds;
        };
        if (!hooks.askToSave) hooks.askToSave = [this](const std::string& text) {
            questions.push_back(text);
            return answer;
        };
        window = std::make_unique<WaveViewWindow>(renderUnderTest(), hooks);
        window->resize(1000, 700);
        window->show();
        window->setPlaced();
        QApplication::processEvents();
        return *window;
    }
    WaveViewCanvas& canvas() { return *window->canvas(); }

    std::unique_ptr<WaveViewWindow> window;
    std::vector<int> commands;
    bool commandSucceeds = false;
    std::vector<std::string> questions;
    ViewSaveAnswer answer = ViewSaveAnswer::No;
};

TEST_F(WaveViewWindowTest, TheToolbarFollowsTheTable) {
    make();
    ButtonBarWidget* bar = window->toolbar();
    for (int key : {4130, 4131, 4133, 4132, 4119, 4120, 4121, 4122, 4112, 29})
        EXPECT_GE(bar->indexOfKey(key), 0) << key;
    // The send buttons only for installed programs; then no Create score.
    EXPECT_LT(bar->indexOfKey(4125), 0);
    EXPECT_LT(bar->indexOfKey(4127), 0);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 1000, 26));
    EXPECT_EQ(canvas().geometry(), QRect(-1, 26, 1001, 674));
    EXPECT_TRUE(bar->clickKey(4120));
    EXPECT_TRUE(bar->clickKey(4122));
    EXPECT_TRUE(bar->clickKey(29));
    EXPECT_EQ(commands, (std::vector<int>{42084, 42002, 42072}));
    // The mode and layout buttons call the setters and show the state.
    EXPECT_TRUE(bar->isKeyChecked(4130));
    EXPECT_TRUE(bar->clickKey(4131));
    EXPECT_TRUE(bar->isKeyChecked(4131));
    EXPECT_FALSE(bar->isKeyChecked(4130));
    EXPECT_TRUE(bar->isKeyGreyed(4132));  // no Diatonic in the spectrum view
    EXPECT_TRUE(bar->isKeyGreyed(4112));
    EXPECT_FALSE(bar->clickKey(4132));
    EXPECT_TRUE(bar->clickKey(4130));
    EXPECT_FALSE(bar->isKeyGreyed(4132));
    EXPECT_TRUE(bar->clickKey(4132));
    EXPECT_TRUE(bar->isKeyChecked(4132));

    WaveViewWindowHooks installed;
    installed.engraviaInstalled = true;
    make(installed);
    bar = window->toolbar();
    EXPECT_GE(bar->indexOfKey(4125), 0);
    EXPECT_LT(bar->indexOfKey(4127), 0);
    EXPECT_LT(bar->indexOfKey(4112), 0);
}

TEST_F(WaveViewWindowTest, HoldingF5OrF6ShowsTheOtherModeOrLayoutWhileHeld) {
    make();
    QTest::keyPress(&canvas(), Qt::Key_F5);
    EXPECT_TRUE(isViewCommandChecked(kCommandVivisonic));
    EXPECT_EQ(editorState().viewAnimation.mode.target, kViewModeVivisonic);
    // Repeats of the held key change nothing.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&canvas(), &repeat);
    EXPECT_TRUE(isViewCommandChecked(kCommandVivisonic));
    QTest::keyRelease(&canvas(), Qt::Key_F5);
    ASSERT_TRUE(serveUntil([] { return !editorState().viewAnimation.pending(); }, 60s));
    EXPECT_EQ(viewModeValue(), kViewModeTranscription);
    EXPECT_TRUE(isViewCommandChecked(kCommandTranscription));
    QTest::keyClick(&canvas(), Qt::Key_F6);
    ASSERT_TRUE(serveUntil([] { return !editorState().viewAnimation.pending(); }, 60s));
    EXPECT_EQ(pitchLayoutValue(), kLayoutChromatic);
    // With a modifier held nothing toggles.
    const std::uint32_t mode = viewModeValue();
    QTest::keyClick(&canvas(), Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_EQ(viewModeValue(), mode);
    EXPECT_FALSE(editorState().viewAnimation.pending());
}

TEST_F(WaveViewWindowTest, KeysAndButtonsGoToTheirDispatchers) {
    std::vector<int> keys;
    std::vector<PointerEvent> presses;
    waveViewInputServices().dispatchKey = [&](int code) {
        keys.push_back(code);
        return code == 30;  // Home is used
    };
    pointerDispatchServices().waveViewMouseDown = [&](const PointerEvent& e) {
        presses.push_back(e);
        return true;
    };
    make();
    QTest::keyClick(&canvas(), Qt::Key_Home);
    QTest::keyClick(&canvas(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&canvas(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&canvas(), Qt::Key_Tab);
    QTest::keyClick(&canvas(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&canvas(), Qt::Key_Delete);
    EXPECT_EQ(keys, (std::vector<int>{30, 62, 412, 394, 577, 127}));
    // Presses in client pixels without the scroll offset, y negated.
    storeHorzScrollPos(100);
    QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 40));
    QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::AltModifier, QPoint(300, 40));
    QTest::mouseClick(&canvas(), Qt::RightButton, Qt::NoModifier, QPoint(310, 50));
    QTest::mouseDClick(&canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 40));
    ASSERT_GE(presses.size(), 4u);
    EXPECT_EQ(presses[0].buttonCode, 1024);
    EXPECT_EQ(presses[0].x, 300);
    EXPECT_EQ(presses[0].y, -40);
    EXPECT_EQ(presses[0].controlKind, 0);
    EXPECT_EQ(presses[1].buttonCode, 256);
    EXPECT_EQ(presses[2].buttonCode, 1026);
    EXPECT_EQ(presses.back().buttonCode, 4);
    EXPECT_EQ(pointerWindow(PointerWindowRole::WaveView), presses[0].window);
    pointerDispatchServices().waveViewMouseDown = nullptr;
}

TEST_F(WaveViewWindowTest, TheScrollBarsStandWhereTheViewPutsThem) {
    make();
    const ViewRect client = canvas().clientRect();
    const int bar = canvas().verticalScrollBarWidth();
    QScrollBar* pitch = canvas().paneBar(ViewPane::Pitch);
    QScrollBar* rows = canvas().paneBar(ViewPane::TrackRows);
    EXPECT_EQ(pitch->x(), client.right - 4 - bar);
    EXPECT_EQ(pitch->y(), 4);
    EXPECT_EQ(pitch->height(), client.height() - 4 - 384 - 28);
    EXPECT_EQ(rows->y(), client.bottom - 384 - 28 + 5);
    EXPECT_EQ(rows->height(), 384 - 9);
    EXPECT_EQ(canvas().horizontalBar()->maximum(), waveViewLayout().maxHorzScroll);
    EXPECT_EQ(canvas().horizontalBar()->geometry().bottom(), canvas().height() - 1);
    // The pitch bar moves the pitch pane.
    pitch->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(waveViewLayout().pitchScrollPos, 16);
    pitch->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(waveViewLayout().pitchScrollPos, waveViewLayout().pitchContentHeight - pitch->height());
    // Dragging the horizontal thumb.
    canvas().horizontalBar()->setSliderDown(true);
    canvas().horizontalBar()->setSliderPosition(500);
    EXPECT_EQ(horzScrollPos(), 500);
}

TEST_F(WaveViewWindowTest, APaintThatFindsALockTakenIsPutOff) {
    make();
    for (std::mutex* lock : {&waveViewPaintMutex(), &groupPipelineMutex()}) {
        const int before = canvas().deferredPaints();
        {
            std::unique_lock held(*lock);
            canvas().repaint();
            EXPECT_EQ(canvas().deferredPaints(), before + 1);
        }
        // Once free again, the view paints on its own.
        const int shown = canvas().lastFrame().axisWidth;
        storeHorizontalZoom(8.0f);
        canvas().update();
        EXPECT_TRUE(serveUntil([&] { return canvas().lastFrame().axisWidth == 2 * shown; }, 60s));
        storeHorizontalZoom(4.0f);
        canvas().repaint();
    }
    // A worker holding the group lock does not stop the interface.
    std::promise<void> locked, release;
    std::thread worker([&] {
        std::lock_guard held(groupPipelineMutex());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    const int before = canvas().deferredPaints();
    canvas().repaint();
    EXPECT_EQ(canvas().deferredPaints(), before + 1);
    release.set_value();
    worker.join();
    EXPECT_TRUE(serveUntil([&] { return canvas().composeNow(QRect(0, 0, 50, 50)); }, 60s));
}

// A pane's back buffer that cannot be made ends the paint with the
// display problem's text at the update rectangle; the next paint that can
// make its buffers paints as before.
TEST_F(WaveViewWindowTest, ABackBufferThatCannotBeMadeShowsTheDisplayProblem) {
    make();
    const ViewRect client = canvas().clientRect();
    const int boundary = client.bottom - waveViewLayout().trackPaneHeight - waveViewLayout().bottomStripHeight;
    ASSERT_TRUE(canvas().composeNow(QRect(0, 0, client.width(), client.height())));
    ASSERT_EQ(canvas().paintProblem(), 0);
    struct Case {
        const char* name;
        QRect update;
        bool failPitch;  // else the track pane's buffer fails
        int problem;
    };
    const Case cases[] = {
        {"the pitch pane's buffer", QRect(40, 10, 500, 200), true, 10142},
        {"the track pane's buffer", QRect(60, boundary - 50, 520, 120), false, 10142},
        {"a rectangle in the track pane needs no pitch buffer", QRect(80, boundary + 20, 540, 60), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int trackHeight = std::max(1, waveViewLayout().trackPaneHeight);
        canvas().makePaneBuffer = [&](const QSize& size) {
            const bool track = size.height() == trackHeight && size.width() == c.update.width();
            const bool pitch = !track && size.width() == c.update.width();
            if ((c.failPitch && pitch) || (!c.failPitch && track)) return QImage();
            return QImage(size, QImage::Format_RGB32);
        };
        const QImage before = canvas().composedImage().copy(c.update);
        ASSERT_TRUE(canvas().composeNow(c.update));
        EXPECT_EQ(canvas().paintProblem(), c.problem);
        if (c.problem == 0) continue;
        // The text stands 16 pixels in, on a baseline 32 pixels down.
        const QImage after = canvas().composedImage().copy(c.update);
        int dark = 0;
        for (int y = 18; y < 34; ++y)
            for (int x = 16; x < 200; ++x)
                if (qGray(after.pixel(x, y)) < 64 && after.pixel(x, y) != before.pixel(x, y)) ++dark;
        EXPECT_GT(dark, 50) << "the text " << c.problem;
    }
    canvas().makePaneBuffer = nullptr;
    EXPECT_TRUE(canvas().composeNow(QRect(0, 0, client.width(), client.height())));
    EXPECT_EQ(canvas().paintProblem(), 0);
}

TEST_F(WaveViewWindowTest, ClosingAsksRefusesAndEndsTheDocument) {
    test::RecordingUiBridge& boxes = ui;
    make();
    // While a file is being opened the window stays.
    inputFeedState().openingFile = true;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(boxes.sawText("Sorry - this cannot be done whilst opening audio."));
    inputFeedState().openingFile = false;
    // Unsaved: Cancel keeps everything.
    setDocumentSavedState(false);
    answer = ViewSaveAnswer::Cancel;
    EXPECT_FALSE(window->closeWithQuestion(10485));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Would you like to save the current Cantorixon composition first?");
    EXPECT_EQ(trackDocument().trackCount, 1u);
    // Yes with a save that does not happen keeps the window and the document.
    answer = ViewSaveAnswer::Yes;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(questions.back(), "Would you like to save your Cantorixon composition?");
    EXPECT_EQ(commands, std::vector<int>{42002});
    EXPECT_FALSE(isTrackDocumentSaved());
    EXPECT_EQ(waveViewPort(), &canvas());
    // No: the document is emptied and the view is gone.
    answer = ViewSaveAnswer::No;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->isClosing());
    EXPECT_EQ(trackDocument().trackCount, 0u);
    EXPECT_TRUE(isTrackDocumentSaved());
    EXPECT_EQ(waveViewPort(), nullptr);

    // Yes with a save that wrote its file but leaves the document's saved
    // mark alone (the tracks saved as a MIDI file): the window closes all
    // the same, once.
    oneTrack(20.0, 2.0);
    make();
    setDocumentSavedState(false);
    answer = ViewSaveAnswer::Yes;
    commandSucceeds = true;
    commands.clear();
    questions.clear();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(commands, std::vector<int>{42002});
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(trackDocument().trackCount, 0u);
    EXPECT_EQ(waveViewPort(), nullptr);
}

}  // namespace
}  // namespace cx
