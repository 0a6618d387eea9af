// The Qt side of the user-interface core, driven with QTest: the pointer
// event filter a view installs, tool windows sliding by their caption and
// following the document area, the option-control helpers, and the
// owner-drawn symbol menus drawn with the music font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "common/ui_clock.h"
#include "app/document_dispatch.h"
#include "interface/event_claims.h"
#include "interface/press_hold.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/pointer_event_filter.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/toolbar_layouts.h"
#include "ui/interface/bar_drawing.h"
#include "ui/interface/tool_window.h"
#include "ui/interface/view_helpers.h"
#include "ui/interface/view_scroll_area.h"
#include "render/draw_context.h"
#include "render/drawing_state.h"
#include "trackdoc/input_assistant_state.h"
#include "app/symbol_menu.h"
#include "render/music_glyph_table.h"
#include "render/render_state.h"
#include "tests/app/frame_fixture.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

// This state is process-wide, and tests put lambdas into the services that refer to their own
// locals. Clearing it before and after each test keeps such a lambda from being called once its
// test is over.
void resetInterface() {
    resetEventClaims();
    resetPressHold();
    resetPressHoldServices();
    resetPointerDispatch();
    resetPointerDispatchServices();
}

// Base of the tests below: a FrameTest with clean pointer and press state and a fixed clock.
// Derived fixtures call this SetUp first and this TearDown last.
class InterfaceUiTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        resetInterface();
        // The clock stands still: only distance turns presses into drags.
        setTimeCsSource([] { return std::int64_t{1000}; });
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the clock goes back to its default, then the
        // interface state is cleared, and the frame fixture goes last.
        setTimeCsSource(nullptr);
        resetInterface();
        FrameTest::TearDown();
    }
};

// ---------------------------------------------------------------- pointer event filter

class ViewFilterTest : public InterfaceUiTest {
protected:
    // The view stands for a wave view scrolled 40 pixels to the right, so a press at x = 10 is
    // reported at x = 50. Its presses collect in events and its key codes in keys, and both
    // callbacks report the input as handled.
    void SetUp() override {
        InterfaceUiTest::SetUp();
        view = std::make_unique<QWidget>();
        view->resize(300, 200);
        installPointerDispatch(view.get(), PointerWindowRole::WaveView,
                               {.scrollX = [] { return 40; },
                                .keyCommand = [this](int code) {
                                    keys.push_back(code);
                                    return true;
                                }});
        view->show();
        pointerDispatchServices().waveViewMouseDown = [this](const PointerEvent& e) {
            events.push_back(e);
            return true;
        };
    }
    void TearDown() override {
        // The view has to go before the base class clears the dispatch state. As a member it would
        // otherwise live until the fixture is destroyed, with a filter whose callbacks still refer
        // to this object.
        view.reset();
        InterfaceUiTest::TearDown();
    }
    // Reduces the recorded events to their button codes, in order of arrival, so that a whole
    // sequence can be compared at once.
    std::vector<int> codes() const {
        std::vector<int> out;
        for (const PointerEvent& e : events) out.push_back(e.buttonCode);
        return out;
    }

    std::unique_ptr<QWidget> view;
    std::vector<PointerEvent> events;
    std::vector<int> keys;
};

TEST_F(ViewFilterTest, PressesBecomePointerEventsForTheViewsOwner) {
    EXPECT_EQ(pointerWindow(PointerWindowRole::WaveView), windowRef(view.get()));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(10, 20));
    // A press and its release give one event: the release by itself is not passed to the handler.
    ASSERT_EQ(events.size(), 1u);
    // x with the scroll offset, y counted upwards.
    EXPECT_EQ(events[0].x, 50);
    EXPECT_EQ(events[0].y, -20);
    EXPECT_EQ(events[0].window, windowRef(view.get()));
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(5, 5));
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    QTest::mousePress(view.get(), Qt::MiddleButton, {}, QPoint(5, 5));
    QTest::mouseRelease(view.get(), Qt::MiddleButton, {}, QPoint(5, 5));
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(5, 5));
    const std::vector<int> seen = codes();
    // A double click also delivers ordinary press events on the way, so only the first four codes
    // and the last one are compared.
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4),
              (std::vector<int>{kPointerLeftPress, kPointerRightPress, kPointerAltLeftPress, kPointerMiddlePress}));
    EXPECT_EQ(seen.back(), kPointerDoubleClick);
}

// Left and right pressed together are one middle press; a press alone
// waits for its release (or a move) and then goes as itself.
TEST_F(ViewFilterTest, BothButtonsTogetherGiveOneMiddlePressAndNoSecondEvent) {
    // Adds the two-button handling to the view, which from here on holds a press back until it is
    // known whether the other button joins it.
    installTwoButtonPress(view.get());
    struct Case {
        const char* name;
        Qt::MouseButton first, second;
    };
    for (const Case& c : {Case{"left then right", Qt::LeftButton, Qt::RightButton},
                          Case{"right then left", Qt::RightButton, Qt::LeftButton}}) {
        // The codes of each case are compared as a whole list, so events left from the previous
        // order of buttons would spoil the comparison.
        events.clear();
        QTest::mousePress(view.get(), c.first, {}, QPoint(30, 40));
        QTest::mousePress(view.get(), c.second, {}, QPoint(31, 40));
        QTest::mouseRelease(view.get(), c.second, {}, QPoint(31, 40));
        QTest::mouseRelease(view.get(), c.first, {}, QPoint(31, 40));
        EXPECT_EQ(codes(), (std::vector<int>{kPointerMiddlePress})) << c.name;
        ASSERT_FALSE(events.empty());
        // The first press at x = 30 gives 30 + 40 = 70. Had the place of the second press been
        // used, it would be 71.
        EXPECT_EQ(events[0].x, 70) << c.name;  // where the first went down
    }
    events.clear();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(10, 20));
    // The right press is let go by this move. Two pixels are too few for a drag, so the list below
    // holds just the two presses.
    QTest::mouseMove(view.get(), QPoint(12, 20));
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(12, 20));
    EXPECT_EQ(codes(), (std::vector<int>{kPointerLeftPress, kPointerRightPress}));
}

TEST_F(ViewFilterTest, AHeldPressDragsWithTheRepeatTimerUntilReleased) {
    int repeats = 0, finishes = 0;
    // Replaces the fixture's handler. It refers to the locals of this test and is removed again
    // when TearDown resets the services.
    pointerDispatchServices().waveViewMouseDown = [&](const PointerEvent& e) {
        events.push_back(e);
        // The handler does what a view does when a drag begins: it hands over one callback for
        // each repeat and one for the end. Without them the hold would have nothing to call.
        if (e.buttonCode == kPointerDrag) setPressHoldCallbacks([&] { ++repeats; }, [&] { ++finishes; });
        return true;
    };
    const WindowRef ref = windowRef(view.get());
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(100, 100));
    // Two pixels across and one down from the press is still a click. The next move, ten pixels
    // across, is far enough to become a drag; with the clock standing still, time cannot be the
    // cause.
    QTest::mouseMove(view.get(), QPoint(102, 101));
    EXPECT_EQ(codes(), (std::vector<int>{kPointerLeftPress}));
    QTest::mouseMove(view.get(), QPoint(110, 101));
    EXPECT_EQ(codes(), (std::vector<int>{kPointerLeftPress, kPointerDrag}));
    EXPECT_EQ(events.back().x, 100);  // the press point, without the scroll
    EXPECT_EQ(events.back().y, -100);
    EXPECT_TRUE(qtWindowHost().isTimerRunning(ref, kPressHoldTimerId));
    // Each further move calls the repeat callback once. The move that began the drag is not
    // counted, so two moves give two repeats.
    QTest::mouseMove(view.get(), QPoint(130, 90));
    QTest::mouseMove(view.get(), QPoint(140, 90));
    EXPECT_EQ(repeats, 2);
    // The release calls the finish callback once, stops the timer and ends the hold, so a later
    // press starts afresh.
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(140, 90));
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(qtWindowHost().isTimerRunning(ref, kPressHoldTimerId));
    EXPECT_FALSE(pressHoldState().active);
}

TEST_F(ViewFilterTest, KeysReachTheViewAsInternalCodesAndMovesSetTheHover) {
    QTest::keyClick(view.get(), Qt::Key_F1, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Percent, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_1, Qt::KeypadModifier);
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_F1, Qt::AltModifier);
    // One code for each click, in the order above: Shift with F1 gives 401 and Alt with F1, the
    // last click, gives 2433. The modifiers are thus part of the code, and the handler needs no
    // separate modifier state.
    EXPECT_EQ(keys, (std::vector<int>{401, 446, 62, 1589, 65, 577, 2433}));

    // No button is down here, so the move makes no pointer event but still updates the hover
    // window and the mouse position, with y counted upwards as for presses.
    QTest::mouseMove(view.get(), QPoint(30, 40));
    EXPECT_EQ(hoverWindow(), windowRef(view.get()));
    EXPECT_EQ(getMousePosition().y, -40);
    // The Leave event is sent by hand, so the check does not rely on the real pointer crossing the
    // edge of the widget.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_EQ(hoverWindow(), kNoWindow);
}

// ---------------------------------------------------------------- tool windows

class ToolWindowTest : public InterfaceUiTest {
protected:
    // Builds a frame holding a document area, and one tool window set 2 pixels in from the area's
    // bottom right corner. Tests change the placement or the area and then compare where the
    // window stands.
    void SetUp() override {
        InterfaceUiTest::SetUp();
        frameWidget = std::make_unique<QWidget>();
        frameWidget->setGeometry(20, 20, 700, 500);
        area = new QMdiArea(frameWidget.get());
        area->setGeometry(0, 30, 700, 440);
        frameWidget->show();
        // The host has to know the area before the tool window is made, as the window's place is
        // worked out from the area's rectangle.
        qtWindowHost().setDocumentArea(area, frameWidget.get());
        placement = {};
        placement.corner = kCornerBottomRight;
        placement.xOffset = -2;
        placement.yOffset = -2;
        placement.width = 200;
        placement.height = 100;
        placement.alpha = 220;
        placement.closeBox = true;
        // The window keeps working with this placement after the call: dragging writes the new
        // corner and offsets into it, and it records the window's handle. It therefore has to
        // outlive the window.
        tool = makeToolWindow(placement, PointerWindowRole::RecordingMeter, "CXMeter", "Meter", frameWidget.get());
        tool->show();
    }
    void TearDown() override {
        // The host holds plain pointers to the area and the frame, so they are taken back before
        // the frame, and the area with it, is deleted.
        qtWindowHost().setDocumentArea(nullptr, nullptr);
        frameWidget.reset();
        InterfaceUiTest::TearDown();
    }
    // Worked out afresh at each call from the present placement and the present area, so the same
    // check serves before and after the area is resized.
    QPoint expectedPlace() const {
        QtWindowHost& host = qtWindowHost();
        const ScreenPoint p = toolWindowPosition(placement, host.documentAreaRect(), host.workAreaRect());
        return {p.x, p.y};
    }
    // Drags the caption so that the window's top-left corner goes to `to`.
    void dragCaptionTo(QPoint to) {
        // The grip is a point in the caption, in the window's own coordinates, and so are the move
        // targets. From (100, 100) to (150, 120) the target is (40, 8) + (50, 20) = (90, 28).
        const QPoint grip(40, 8);
        const QPoint start = tool->pos();
        QTest::mousePress(tool, Qt::LeftButton, {}, grip);
        const QPoint target = grip + (to - start);
        QTest::mouseMove(tool, target);  // the drag starts
        QTest::mouseMove(tool, target);  // and moves the window
        // The second move has shifted the window, and may have snapped it, so the release point is
        // worked out again from where the window now stands. If it went exactly to its goal, this
        // is the grip point again.
        QTest::mouseRelease(tool, Qt::LeftButton, {}, to - tool->pos() + grip);
    }

    std::unique_ptr<QWidget> frameWidget;
    QMdiArea* area = nullptr;
    ToolWindowPlacement placement;
    ToolWindow* tool = nullptr;
};

TEST_F(ToolWindowTest, AToolWindowStandsAtItsCornerAndFollowsTheArea) {
    EXPECT_EQ(placement.window, windowRef(tool));
    EXPECT_EQ(pointerWindow(PointerWindowRole::RecordingMeter), windowRef(tool));
    // The height in the placement is that of the client area; the caption comes on top of it.
    EXPECT_EQ(tool->size(), QSize(200, 100 + kToolCaptionHeight));
    EXPECT_EQ(tool->pos(), expectedPlace());
    const QPoint areaCorner = area->mapToGlobal(QPoint(area->width(), area->height()));
    // The 2 is the placement's offset of -2. It adds to the inset kept along the area's edge, so
    // the window's far corner stands that much inside the area's corner.
    EXPECT_EQ(tool->pos() + QPoint(tool->width(), tool->height()), areaCorner - QPoint(kToolAreaInset + 2, kToolAreaInset + 2));
    // The area grows: the window keeps its distance to the corner.
    area->resize(600, 400);
    QApplication::processEvents();
    EXPECT_EQ(tool->pos(), expectedPlace());
    // Translucent by its alpha while the setting is on.
    setToolWindowsTranslucent(true);
    // An alpha of 220 out of 255 is an opacity of about 0.86. The tolerance allows for rounding in
    // the window system.
    EXPECT_NEAR(tool->windowOpacity(), 220 / 255.0, 0.01);
    setToolWindowsTranslucent(false);
    EXPECT_NEAR(tool->windowOpacity(), 1.0, 0.01);
}

TEST_F(ToolWindowTest, DraggingTheCaptionSlidesSnapsAndReanchors) {
    const QRect a(area->mapToGlobal(QPoint(0, 0)), area->size());
    // Near the area's top-left corner: it snaps 2 pixels inside and anchors there.
    dragCaptionTo(a.topLeft() + QPoint(10, 12));
    EXPECT_EQ(tool->pos(), a.topLeft() + QPoint(kToolSnapGap, kToolSnapGap));
    // The window was anchored at the bottom right with offsets of -2. Dropped near the other
    // corner it takes that one as its anchor, and the offsets become positive, measured from
    // there.
    EXPECT_EQ(placement.corner, kCornerTopLeft);
    EXPECT_EQ(placement.xOffset, kToolSnapGap);
    EXPECT_EQ(placement.yOffset, kToolSnapGap);
    // Releasing the button has to end both the slide and the press hold under it, or the next move
    // would go on dragging the window.
    EXPECT_FALSE(isToolWindowSliding(PointerWindowRole::RecordingMeter));
    EXPECT_FALSE(pressHoldState().active);
    // A click in the caption moves nothing.
    const QPoint before = tool->pos();
    QTest::mouseClick(tool, Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_EQ(tool->pos(), before);
}

TEST_F(ToolWindowTest, TheCloseBoxHidesAndPressesInTheClientGoToTheOwner) {
    auto* content = new QWidget;
    tool->setContent(content);
    std::vector<PointerEvent> seen;
    // Gives the same window another role: the meter's role is cleared and the placement is
    // registered for the training window, so that presses in the client reach trainingWindowClick
    // below.
    setPointerWindow(PointerWindowRole::RecordingMeter, kNoWindow);
    registerToolWindow(PointerWindowRole::TrainingWindow, &placement);
    pointerDispatchServices().trainingWindowClick = [&](const PointerEvent& e) {
        seen.push_back(e);
        return true;
    };
    EXPECT_EQ(content->geometry(), tool->clientRect());
    // The press goes to the content widget, yet the event names the tool window as its owner. The
    // coordinates are those of the client area without a scroll offset, (15, 25) becoming (15,
    // -25).
    QTest::mousePress(content, Qt::RightButton, {}, QPoint(15, 25));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].window, windowRef(tool));
    EXPECT_EQ(seen[0].x, 15);
    EXPECT_EQ(seen[0].y, -25);
    EXPECT_EQ(seen[0].buttonCode, kPointerRightPress);

    // The close box hides the window instead of deleting it and emits the signal once, so the
    // pointer is still valid for the checks and for the delete below.
    QSignalSpy closed(tool, &ToolWindow::closedByUser);
    const QPoint box = tool->closeBoxRect().center();
    QTest::mouseClick(tool, Qt::LeftButton, {}, box);
    EXPECT_FALSE(tool->isVisible());
    EXPECT_EQ(closed.count(), 1);
    // Gone with its window, the placement forgets it.
    delete tool;
    EXPECT_EQ(placement.window, kNoWindow);
    // The role is cleared as well as the placement's handle, so no event can be sent to the
    // deleted window through either of them.
    EXPECT_EQ(pointerWindow(PointerWindowRole::TrainingWindow), kNoWindow);
}

// A plain click in the meter's client opens the recording settings, as its
// hint says.
TEST_F(ToolWindowTest, APlainClickOnTheMeterOpensTheRecordingSettings) {
    tool->setContent(new QWidget);
    int opened = 0;
    // A service of its own for the click, so the test can count the calls without opening a
    // dialog.
    pointerDispatchServices().openPreferencesFromMeter = [&] { ++opened; };
    inputAssistantState().midiInputActive = true;  // the tray helper's meter
    QTest::mouseClick(tool->content(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(opened, 1);
    inputAssistantState().midiInputActive = false;
    // The lambda refers to the local counter, so it is taken out before the counter goes out of
    // scope. The mode flag is put back just before, for the tests that follow.
    pointerDispatchServices().openPreferencesFromMeter = nullptr;
}

// The score toolbar's plain windows: keys pressed in "Basic" or "MyStatic",
// and the page field's cursor keys on release, go to the view the bar
// serves; moves over them set the hover; "MyStatic" paints on the bars'
// face colour.
TEST_F(InterfaceUiTest, TheScoreToolbarsPlainWindowsPassKeysOnAndTakeTheHover) {
    // Stands in for the view the bar serves and notes each key press it is handed. It does not
    // call the base class, so the keys stop here.
    class KeySink : public QWidget {
    public:
        std::vector<int> keys;

    protected:
        void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
    };
    ButtonBarWidget bar(renderUnderTest(), BarKind::ScoreToolbar);
    bar.resize(600, 26);
    const ScoreToolbarFields fields = fillScoreToolbar(bar, false, false);
    KeySink view;
    // Without a view set here the bar's plain windows would have nowhere to pass their keys to.
    bar.setFocusView(&view);
    auto* basic = bar.findChild<QFrame*>(QStringLiteral("Basic"));
    ASSERT_NE(basic, nullptr);
    ASSERT_EQ(fields.pageCount->objectName(), QStringLiteral("MyStatic"));

    // keyClick sends a press and a release. Each window must pass on only one of the two, or the
    // key would appear twice in the list.
    QTest::keyClick(basic, Qt::Key_Down);
    QTest::keyClick(fields.pageCount, Qt::Key_PageDown);
    QTest::keyClick(fields.pageField, Qt::Key_Left);
    QTest::keyClick(fields.pageField, Qt::Key_5);  // typed into the field only
    EXPECT_EQ(view.keys, (std::vector<int>{Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Left}));

    for (QWidget* w : {static_cast<QWidget*>(basic), static_cast<QWidget*>(fields.pageCount),
                       static_cast<QWidget*>(fields.pageField)}) {
        // Built by hand with both the local and the global position, and sent straight to the
        // widget, so that the real cursor plays no part.
        QMouseEvent move(QEvent::MouseMove, QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        EXPECT_EQ(hoverWindow(), windowRef(w)) << w->objectName().toStdString();
    }
    fields.pageCount->setText(QStringLiteral("12"));
    // The bottom right pixel is taken as a sample of the background, away from the text, and
    // compared with the bars' own colour of index 16.
    const QImage shot = fields.pageCount->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() - 1, shot.height() - 1), barColour(renderUnderTest().colourTables, 16));
}

// ---------------------------------------------------------------- option controls

TEST_F(InterfaceUiTest, AViewsAreaShowsTheBarsTheHelpersComputeAndItsViewDrawsThroughTheSharedTarget) {
    // The records of the view windows are shared by the whole process, so the test starts and ends
    // with them cleared.
    resetViewWindows();
    QWidget frame;
    frame.resize(420, 330);
    auto* view = new QWidget;
    auto* area = new ViewScrollArea(renderUnderTest(), ViewKind::Wave, view, &frame);
    area->setGeometry(0, 0, 400, 300);
    frame.show();
    // Ties the frame, the view and its scroll area to the wave view kind. The calls below name
    // only the kind and find the widgets through this record.
    registerViewWindow(ViewKind::Wave, windowRef(&frame), windowRef(view), area);

    // Only the horizontal bar for a wide content: the view keeps the height.
    setViewContentRect(ViewKind::Wave, 0, 0, 1000, 0);
    EXPECT_TRUE(area->horizontalBar()->isVisible());
    EXPECT_FALSE(area->verticalBar()->isVisible());
    // The horizontal bar takes 16 of the area's 300 pixels, which leaves 284 for the view. The
    // bar's range is the content that does not fit, 1000 - 400 = 600, and a page is the visible
    // width.
    EXPECT_EQ(view->geometry(), QRect(0, 0, 400, 284));
    EXPECT_EQ(area->horizontalBar()->geometry(), QRect(0, 284, 400, 16));
    EXPECT_EQ(area->horizontalBar()->maximum(), 600);
    EXPECT_EQ(area->horizontalBar()->pageStep(), 400);
    // Content that fits hides it again; a new size shows it again.
    setViewContentRect(ViewKind::Wave, 0, 0, 300, 0);
    EXPECT_FALSE(area->horizontalBar()->isVisible());
    EXPECT_EQ(view->size(), QSize(400, 300));
    area->resize(200, 300);
    EXPECT_TRUE(area->horizontalBar()->isVisible());
    // The content is still 300 wide from the call before, and the area is now 200, so 100 pixels
    // are left to scroll. Resizing alone has to work this out again, with no new content
    // rectangle.
    EXPECT_EQ(area->horizontalBar()->maximum(), 100);

    // Drawing on the view: its painter is the shared target between begin
    // and end, with the view's geometry; a hidden view draws nothing.
    QImage image(10, 10, QImage::Format_ARGB32);
    // The painter draws on a small image of its own, as the test looks only at which target is set
    // and at the geometry, not at pixels.
    QPainter painter(&image);
    DrawContext dc(painter);
    // Kept so that the end of the drawing can be checked to restore the target that was set
    // before, not merely to clear it.
    DrawContext* before = renderUnderTest().drawing.drawDc;
    ViewDraw draw;
    ASSERT_TRUE(beginViewDraw(renderUnderTest(), view, dc, draw, 1, kViewToolbarMargin, 5, 7));
    EXPECT_TRUE(draw.drawing);
    EXPECT_EQ(renderUnderTest().drawing.drawDc, &dc);
    EXPECT_EQ(draw.geometry.width, view->width() + 1);
    // The last argument, 7, comes back with its sign turned round as the vertical scroll.
    EXPECT_EQ(draw.geometry.scrollY, -7);
    endViewDraw(renderUnderTest(), draw);
    EXPECT_FALSE(draw.drawing);
    EXPECT_EQ(renderUnderTest().drawing.drawDc, before);
    view->hide();
    // A begin that returns false leaves the shared target as it was, so the caller must skip both
    // the drawing and endViewDraw.
    EXPECT_FALSE(beginViewDraw(renderUnderTest(), view, dc, draw, 1, 0, 0, 0));
    EXPECT_EQ(renderUnderTest().drawing.drawDc, before);
    painter.end();

    // Closing the view closes its window; its handles become the closed marker.
    closeViewWindow(windowRef(view));
    QApplication::processEvents();
    EXPECT_FALSE(frame.isVisible());
    // A closed view is marked by a value of its own in the record.
    EXPECT_EQ(viewWindowRecord(ViewKind::Wave).frame, kWaveViewClosed);
    resetViewWindows();
}

TEST_F(InterfaceUiTest, OptionControlsFindTheirControlsByLogicalId) {
    QWidget prefs;
    QWidget* pages[3] = {new QWidget(&prefs), new QWidget(&prefs), new QWidget(&prefs)};
    auto* combo = new QComboBox(pages[0]);
    combo->addItems({"a", "b", "c"});
    combo->setCurrentIndex(1);
    // The test reaches controls by logical numbers, not by these ids: 100 leads to the combo box
    // with 1227, 27 to the check box with 1022 and 124 to the slider with 1244.
    setControlId(combo, 1227);
    auto* slider = new QSlider(pages[1]);
    slider->setRange(0, 100);
    setControlId(slider, 1244);
    auto* check = new QCheckBox(pages[1]);
    setControlId(check, 1022);
    auto* text = new QLineEdit(pages[2]);
    // The same id as the slider's, but on the third page. Logical 37 has to find this field and
    // 124 the slider, so the page is part of the lookup and the pages must be registered with
    // their right index.
    setControlId(text, 1244);
    registerOptionWindow(OptionWindow::PreferencesDialog, &prefs);
    for (int i = 0; i < 3; ++i) registerPreferencesPage(i, pages[i]);

    // Any value but zero ticks a check box, so 5 goes in and 1 is read back. A slider keeps the
    // number itself, as 42 does below.
    Icon_SetSelect(&prefs, 27, 5);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(Icon_GetSelect(&prefs, 27), 1);
    Icon_SetSelect(&prefs, 124, 42);
    EXPECT_EQ(Icon_GetSelect(&prefs, 124), 42);
    Icon_SetSelect(&prefs, 100, 2);  // a combo box is left as it is
    EXPECT_EQ(Icon_GetSelect(&prefs, 100), 1);
    EXPECT_EQ(Icon_GetSelect(text, 27), 0);  // not the preferences dialog
    EXPECT_TRUE(bridge.texts().empty());
    // Reading a text field as a selection gives 0 and puts a message on the bridge. The list was
    // empty until here, so the calls before it, including the one for the combo box, were silent.
    EXPECT_EQ(Icon_GetSelect(&prefs, 37), 0);
    EXPECT_EQ(bridge.texts(), (std::vector<std::string>{"Icon_SetSelect() - cannot update text field with an integer value"}));

    // Greying by logical id finds the control of the right page.
    Icon_SetGreyed(&prefs, 37, true);
    EXPECT_FALSE(text->isEnabled());
    EXPECT_TRUE(slider->isEnabled());
    // The text field shares the slider's control id, so greying one and then the other shows that
    // neither call reaches the wrong page.
    Icon_SetGreyed(&prefs, 124, true);
    EXPECT_FALSE(slider->isEnabled());
    Icon_SetGreyed(&prefs, 37, false);
    EXPECT_TRUE(text->isEnabled());

    // The zoom box's percentage field reads three characters.
    QWidget zoom;
    auto* percent = new QLineEdit(&zoom);
    setControlId(percent, 1027);
    registerOptionWindow(OptionWindow::ZoomBox, &zoom);
    // Four digits are typed and the field shows them all, but only the first three are read, so
    // "1234" gives 123.
    QTest::keyClicks(percent, "1234");
    EXPECT_EQ(Icon_GetInt(&zoom, 5), 123);
    // Logical 4 does not lead to the percentage field, so the text stays "1234". Logical 5, used
    // just below, does.
    Icon_SetText(&zoom, 4, "77");
    EXPECT_EQ(percent->text(), "1234");
    Icon_SetInt(&zoom, 5, 50);
    EXPECT_EQ(percent->text(), "50");

    // Toolbar buttons by key; other windows by their own text.
    QWidget bar;
    auto* button = new QToolButton(&bar);
    // On a toolbar the number given to the Icon functions is matched with the button's key, not
    // with a control id.
    setButtonKey(button, 26);
    registerOptionWindow(OptionWindow::WaveViewToolbar, &bar);
    Icon_SetGreyed(&bar, 26, true);
    EXPECT_FALSE(button->isEnabled());
    QLabel status;
    // The label belongs to no registered window, so the number is ignored: the text is set with 0
    // and read back with 99.
    Icon_SetInt(&status, 0, 17);
    EXPECT_EQ(Icon_GetText(&status, 99), "17");
    // A null window is accepted: setting does nothing and reading gives 0.
    Icon_SetText(nullptr, 5, "x");
    EXPECT_EQ(Icon_GetInt(nullptr, 5), 0);
}

// ---------------------------------------------------------------- symbol menus

// The colour distance of two pixels.
int distance(QRgb a, QRgb b) {
    // The sum runs from 0 for equal colours to 765 between black and white. Transparency is left
    // out.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Counts the pixels in the rectangle, edges included, whose distance from the background is above
// 96. On (240, 240, 240) a grey of 200 is 120 away and counts, while one of 210 is 90 away and
// does not, so the faint rim of smoothed strokes is left out. An empty rectangle gives 0.
int inkPixels(const QImage& image, const QRect& r, QColor background) {
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ink += distance(image.pixel(x, y), background.rgb()) > 96;
    return ink;
}

TEST_F(InterfaceUiTest, TheSymbolMenusDrawTheirGlyphsFromTheMusicFont) {
    // The data folder is set before the glyph table is initialised. The test without the music
    // font points the same setting at an empty directory instead.
    appState().dataFolder = dataDir();
    initMusicGlyphTable(renderUnderTest().glyphTable);
    MainFrame& f = showFrame();
    // The score window is active and its symbol commands are in place.
    for (int id = 52000; id < 52007; ++id) commandMap().add(id, DocumentKind::Score, [] {});
    for (int id = 54000; id < 54009; ++id) commandMap().add(id, DocumentKind::Score, [] {});
    for (int id = 53000; id < 53017; ++id) commandMap().add(id, DocumentKind::Score, [] {});
    f.addDocumentWindow(new QWidget, DocumentKind::Score);
    f.updateMenuStates();
    // Each popup is found by an object name that ends in the first command id of its group.
    auto* symbols = f.findChild<QMenu*>(QStringLiteral("symbolPopup54000"));
    auto* barlines = f.findChild<QMenu*>(QStringLiteral("symbolPopup52000"));
    auto* clefs = f.findChild<QMenu*>(QStringLiteral("symbolPopup53000"));
    ASSERT_TRUE(symbols && barlines && clefs);
    // The counts match the id ranges registered above: 54000 to 54008, 52000 to 52006 and 53000 to
    // 53016.
    ASSERT_EQ(symbols->actions().size(), 9);
    ASSERT_EQ(barlines->actions().size(), 7);
    ASSERT_EQ(clefs->actions().size(), 17);

    symbols->popup(f.mapToGlobal(QPoint(200, 60)));
    QApplication::processEvents();
    QAction* trill = symbols->actions()[2];
    // One item is made active before the picture is taken, so the same shot shows both the plain
    // and the highlighted background.
    symbols->setActiveAction(trill);
    QApplication::processEvents();
    const QImage shot = symbols->grab().toImage();
    EXPECT_TRUE(shot.save("/tmp/cantorixon_symbol_menu.png"));
    // Enlarged copies are written for looking at by eye. The checks below work on the picture at
    // its own size.
    shot.scaled(shot.size() * 4).save("/tmp/cantorixon_symbol_menu_x4.png");
    const QColor menuBack = symbols->palette().color(QPalette::Window);
    const QColor highlight = symbols->palette().color(QPalette::Highlight);
    std::vector<QImage> pictures;
    for (QAction* a : symbols->actions()) {
        const QRect r = symbols->actionGeometry(a);
        EXPECT_GE(r.height(), 35) << a->data().toInt();
        const bool selected = a == trill;
        // The background of the item, and the glyph's ink on it.
        const QRgb corner = shot.pixel(r.left() + 1, r.top() + 1);
        EXPECT_LT(distance(corner, (selected ? highlight : menuBack).rgb()), 40) << a->data().toInt();
        // The ink is measured against the item's own background. Measured against the plain one,
        // the highlight would count as ink and hide a missing glyph.
        EXPECT_GT(inkPixels(shot, r, selected ? highlight : menuBack), 20) << a->data().toInt();
        pictures.push_back(shot.copy(r));
    }
    // Nine different symbols (the mordents and turns differ at least in their strokes).
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = i + 1; j < pictures.size(); ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
    // Hidden before the next menu is opened, so that only one popup is up at a time.
    symbols->hide();

    barlines->popup(f.mapToGlobal(QPoint(200, 60)));
    QApplication::processEvents();
    const QImage bars = barlines->grab().toImage();
    EXPECT_TRUE(bars.save("/tmp/cantorixon_barline_menu.png"));
    bars.scaled(bars.size() * 4).save("/tmp/cantorixon_barline_menu_x4.png");
    for (QAction* a : barlines->actions()) {
        const QRect r = barlines->actionGeometry(a);
        EXPECT_GE(r.height(), 27);
        // A lower floor than the 20 pixels asked of the symbols above; this popup has no active
        // item, so the plain background serves for all.
        EXPECT_GT(inkPixels(bars, r, barlines->palette().color(QPalette::Window)), 10) << a->data().toInt();
    }
    barlines->hide();

    // Each clef item shows its clef on a short staff: seventeen different
    // pictures, each 58 pixels high.
    clefs->popup(f.mapToGlobal(QPoint(200, 60)));
    QApplication::processEvents();
    const QImage clefShot = clefs->grab().toImage();
    std::vector<QImage> clefPictures;
    for (QAction* a : clefs->actions()) {
        const QRect r = clefs->actionGeometry(a);
        EXPECT_GE(r.height(), 58) << a->data().toInt();
        EXPECT_GT(inkPixels(clefShot, r, clefs->palette().color(QPalette::Window)), 60) << a->data().toInt();
        // Images of different size compare as unequal, so every picture is cut to the same 58
        // rows. Any difference then has to come from what is drawn.
        clefPictures.push_back(clefShot.copy(QRect(r.topLeft(), QSize(r.width(), 58))));
    }
    for (std::size_t i = 0; i < clefPictures.size(); ++i)
        for (std::size_t j = i + 1; j < clefPictures.size(); ++j)
            EXPECT_NE(clefPictures[i], clefPictures[j]) << 53000 + i << " " << 53000 + j;
    clefs->hide();
}

// The minimum-duration slider of the wave view shows its notes: a half note
// at the top end and a thirty-second at the bottom, beside the track, and
// while it is under the pointer the chosen value's note on its label. The
// note-sensitivity slider shows none. The keypad's flagged notes hang their
// flags from the top of the stem.
TEST_F(InterfaceUiTest, TheMinimumDurationSliderAndTheKeypadShowTheNotesOfTheNotationRows) {
    appState().dataFolder = dataDir();
    initMusicGlyphTable(renderUnderTest().glyphTable);
    const QColor white(Qt::white);
    constexpr int kRight = 250, kTop = 20, kLength = 160;
    // Draws one slider on a fresh white image. Slider 0 is the note sensitivity with 100 steps and
    // slider 1 the minimum duration with 4, its value 0 standing at the top and 4 at the bottom.
    // Only the chosen slider can be active, which brings up its label.
    const auto paint = [&](int slider, int value, bool active) {
        ViewStrip strip;
        strip.sliders[0].steps = 100;
        strip.sliders[1].steps = 4;
        strip.sliders[static_cast<std::size_t>(slider)].active = active;
        QImage image(300, 220, QImage::Format_ARGB32);
        image.fill(white);
        QPainter p(&image);
        drawSlider(renderUnderTest(), p, strip, slider, kRight, kTop, kLength, value);
        // The painter has to finish before the image is handed back, as it must not be active on
        // an image that is being copied or moved.
        p.end();
        return image;
    };
    // Left of the track (which starts 14 pixels left of its right end),
    // level with its two ends.
    const QRect topEnd(kRight - 50, kTop - 2, 34, 30);
    // The boxes span x = 200 to 233 and the track begins at 250 - 14 = 236, so the track cannot be
    // taken for a note. This one covers y = 150 to 181, round the track's lower end at 180.
    const QRect bottomEnd(kRight - 50, kTop + kLength - 30, 34, 32);
    // Drawn inactive, so no label is shown and the ink in the boxes can only be the notes at the
    // two ends.
    const QImage durations = paint(1, 2, false);
    durations.save("/tmp/cantorixon_duration_slider.png");
    EXPECT_GT(inkPixels(durations, topEnd, white), 10);
    EXPECT_GT(inkPixels(durations, bottomEnd, white), 10);
    const QImage sensitivity = paint(0, 50, false);
    EXPECT_EQ(inkPixels(sensitivity, topEnd, white), 0);
    EXPECT_EQ(inkPixels(sensitivity, bottomEnd, white), 0);
    // The label of a half note and of a thirty-second, each beside its thumb.
    const QImage half = paint(1, 0, true), shortest = paint(1, 4, true);
    // A band 20 pixels high, centred on y = 0 and ending left of the track. Moved down by 20 it
    // lies beside the thumb of value 0, and by 180 beside that of value 4.
    const QRect label(0, -10, kRight - 16, 20);
    EXPECT_NE(half.copy(label.translated(0, kTop)), shortest.copy(label.translated(0, kTop + kLength)));

    const struct {
        int code;
        int flags;
    } flagged[] = {{1, 1}, {2, 2}, {74, 3}, {57, 4}, {56, 5}};
    for (const auto& c : flagged) {
        SCOPED_TRACE(c.code);
        QImage picture(18, 18, QImage::Format_ARGB32);
        picture.fill(white);
        QPainter p(&picture);
        p.drawPixmap(0, 0, keypadGlyph(renderUnderTest(), c.code));
        p.end();
        // The stem: the column with the most ink; its top is the highest ink.
        int stemX = 0, most = 0;
        for (int x = 0; x < 18; ++x) {
            const int ink = inkPixels(picture, QRect(x, 0, 1, 18), white);
            // Only a strictly greater count replaces the best one, so of two equal columns the
            // left one is kept.
            if (ink > most) most = ink, stemX = x;
        }
        int stemTop = 18;
        // The scan goes upwards and overwrites stemTop at each inked row, so it ends on the
        // highest one, even across a gap in the column.
        for (int y = 17; y >= 0; --y)
            if (inkPixels(picture, QRect(stemX, y, 1, 1), white) > 0) stemTop = y;
        ASSERT_GE(most, 8);
        // Nothing stands above the stem, and the flag meets its top (to
        // the pixel, the edges being smoothed).
        EXPECT_EQ(inkPixels(picture, QRect(0, 0, 18, stemTop - 1), white), 0);
        // Looks at the four columns right of the stem, from the row above its top downwards. With
        // stemTop = 3, rows 0 and 1 must be blank over the whole picture, and some ink must lie in
        // rows 2 to 5 here.
        EXPECT_GT(inkPixels(picture, QRect(stemX + 1, stemTop - 1, 4, 4), white), 0);
    }
}

TEST_F(InterfaceUiTest, WithoutTheMusicFontASymbolItemShowsItsBackgroundOnly) {
    // What the process has learnt about the music font is kept beyond a single test, so an empty
    // data folder proves nothing once the font has been looked for.
    if (renderUnderTest().musicFont.musicFontInstallTried || renderUnderTest().musicFont.musicFontFound)
        GTEST_SKIP() << "the music font is known to this process already";
    TempDir empty;
    appState().dataFolder = empty.path();
    initMusicGlyphTable(renderUnderTest().glyphTable);
    QImage image(25, 35, QImage::Format_RGB32);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::Highlight, QColor(0, 90, 200));
    // Black is 290 away from the highlight colour, so any pixel left unpainted would count as ink.
    // A count of 0 therefore shows that the background covers the whole item.
    image.fill(Qt::black);
    QPainter p(&image);
    EXPECT_FALSE(drawSymbolMenuItem(renderUnderTest(), p, image.rect(), 54000, true, palette));
    p.end();
    EXPECT_EQ(inkPixels(image, image.rect(), QColor(0, 90, 200)), 0);
    // Other ids draw nothing at all; barlines say so.
    QImage other(25, 35, QImage::Format_RGB32);
    other.fill(Qt::black);
    QPainter q(&other);
    EXPECT_FALSE(drawSymbolMenuItem(renderUnderTest(), q, other.rect(), 55010, false, palette));
    // The barline item reports success with no music font at hand, so drawing it does not depend
    // on that font.
    EXPECT_TRUE(drawSymbolMenuItem(renderUnderTest(), q, other.rect(), 52001, false, palette));
    q.end();
    // Releases the table that was set up over the empty folder, so that it is not left behind for
    // a later test.
    freeMusicGlyphTable(renderUnderTest().glyphTable);
}

}  // namespace
}  // namespace cx::test

namespace cx::test {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- dropped files

TEST_F(InterfaceUiTest, FilesDraggedOntoTheFrameReachTheOpenQueue) {
    TempDir files;
    const fs::path wav = files / "Take.WAV", mid = files / "tune.mid", txt = files / "notes.txt";
    // The files hold a single letter and no real sound or notes, so what is accepted here cannot
    // depend on their contents. The capitals in "Take.WAV" also show that the case of the
    // extension does not matter.
    for (const fs::path& p : {wav, mid, txt}) std::ofstream(p) << "x";
    MainFrame& f = showFrame();
    f.setAcceptDrops(true);
    QMimeData data;
    // Four addresses are dropped: a text file, the wave file, a remote one and the MIDI file. The
    // frame has to accept the drop for the sake of the two it can use and pass over the others.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(txt.string())),
                  QUrl::fromLocalFile(QString::fromStdString(wav.string())), QUrl("https://example.org/a.wav"),
                  QUrl::fromLocalFile(QString::fromStdString(mid.string()))});
    std::vector<fs::path> opened;
    // Takes the place of the real opening, so the test sees the paths that leave the queue and no
    // document is loaded.
    openDispatchServices().openDocument = [&](const OpenQueueEntryKind& e) { opened.push_back(e.path); };

    // As the drag manager hands it over: enter, move, drop.
    QDragEnterEvent enter(QPoint(40, 80), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(60, 90), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f, &move);
    QDropEvent drop(QPointF(60, 90), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f, &drop);
    // The replacement refers to the local list, so it is removed as soon as the drop has been
    // handled.
    resetOpenDispatchServices();
    EXPECT_TRUE(drop.isAccepted());
    // The two files the program opens, in path order; the queue is drained.
    EXPECT_EQ(opened, (std::vector<fs::path>{wav, mid}));
    EXPECT_EQ(openQueueCount(), 0);
}

}  // namespace
}  // namespace cx::test
