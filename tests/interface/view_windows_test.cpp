// The helpers every document view shares: the scroll bars from a content
// rectangle (each bar counting the other's 16 pixels), scrolling, the view's
// extent, showing and closing a view with its tool windows, and repainting.
#include <gtest/gtest.h>

#include "interface/keypad.h"
#include "interface/view_windows.h"
#include "tests/interface/fake_window_host.h"

namespace cx::test {
namespace {

class FakeViewPort : public ViewWindowPort {
public:
    ScreenSize area{500, 390};
    bool shown = true;
    std::vector<ViewScrollBars> applied;
    std::vector<std::pair<int, int>> scrolledBy;
    int showCount = 0, destroyCount = 0, paintCount = 0;

    ScreenSize viewAreaSize() const override { return area; }
    bool viewShown() const override { return shown; }
    void applyViewScrollBars(const ViewScrollBars& bars) override { applied.push_back(bars); }
    void scrollViewContents(int dx, int dy) override { scrolledBy.emplace_back(dx, dy); }
    void showView() override { ++showCount; }
    void destroyView() override { ++destroyCount; }
    void updateViewNow() override { ++paintCount; }
};

class FakeViewWindowSystem : public ViewWindowSystem {
public:
    std::vector<WindowRef> updatedNow, shown, destroyed;
    void updateWindowNow(WindowRef w) override { updatedNow.push_back(w); }
    void showWindow(WindowRef w) override { shown.push_back(w); }
    void destroyWindow(WindowRef w) override { destroyed.push_back(w); }
};

constexpr WindowRef kScoreFrame = 0x1100;
constexpr WindowRef kScoreToolbar = 0x1200;
constexpr WindowRef kPageFrame = 0x7000, kPageClient = 0x7100, kPageToolbar = 0x7200;
constexpr WindowRef kWaveFrame = 0x2100;
constexpr WindowRef kMainToolbar = 0x8000;
constexpr WindowRef kRhythmWindow = 0x3100, kKeypadWindow = 0x3200;

class ViewWindowsTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        resetViewWindows();
        setViewWindowSystem(&windows);
        registerViewWindow(ViewKind::Score, kScoreFrame, kScoreClient, &score, kScoreToolbar);
        registerViewWindow(ViewKind::ScannedPage, kPageFrame, kPageClient, &page, kPageToolbar);
        registerViewWindow(ViewKind::Wave, kWaveFrame, kWaveClient, &wave);
    }
    void TearDown() override {
        setViewWindowSystem(nullptr);
        resetViewWindows();
        InterfaceTest::TearDown();
    }
    FakeViewPort score, page, wave;
    FakeViewWindowSystem windows;
};

TEST(ViewScrollBars, EachBarCountsTheOtherOneAndTheFarEdgeStaysReachable) {
    struct Case {
        const char* name;
        int w, h, contentWidth, contentHeight, scrollX, scrollY;
        bool wave;
        bool horizontal, vertical;
        int horizontalRange, verticalRange, largestX, largestY, x, y;
    };
    const Case cases[] = {
        // 500 x 400 content in a 500 x 390 client: a vertical bar, and so a
        // horizontal one too; the last 16 pixels of each side can be reached.
        {"both by crossing", 500, 390, 500, 400, 0, 0, false, true, true, 516, 416, 16, 26, 0, 0},
        {"fits", 500, 390, 480, 390, 0, 0, false, false, false, 480, 390, 0, 0, 0, 0},
        // Content exactly 16 narrower than the client still fits beside a vertical bar.
        {"vertical only", 500, 390, 484, 800, 0, 0, false, false, true, 500, 800, 0, 410, 0, 0},
        {"horizontal only", 500, 390, 900, 374, 0, 0, false, true, false, 900, 390, 400, 0, 0, 0},
        // Shrinking the content below the scroll position scrolls back.
        {"scrolls back", 400, 300, 1000, 500, 900, 400, false, true, true, 1016, 516, 616, 216, 616, 216},
        {"negative positions", 400, 300, 1000, 500, -5, -9, false, true, true, 1016, 516, 616, 216, 0, 0},
        // The wave view keeps its vertical position and a range of at least its width.
        {"wave", 800, 300, 200, 0, 50, 700, true, false, false, 800, 0, 0, 0, 0, 700},
        {"wave scrolling", 800, 300, 2000, 0, 1500, 0, true, true, false, 2000, 16, 1200, 0, 1200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewScrollBars b =
            computeViewScrollBars(c.w, c.h, c.contentWidth, c.contentHeight, c.scrollX, c.scrollY, c.wave);
        EXPECT_EQ(b.horizontalShown, c.horizontal);
        EXPECT_EQ(b.verticalShown, c.vertical);
        EXPECT_EQ(b.horizontalRange, c.horizontalRange);
        EXPECT_EQ(b.verticalRange, c.verticalRange);
        EXPECT_EQ(b.largestScrollX, c.largestX);
        EXPECT_EQ(b.largestScrollY, c.largestY);
        EXPECT_EQ(b.scrollX, c.x);
        EXPECT_EQ(b.scrollY, c.y);
        EXPECT_EQ(b.visibleWidth, c.w - (c.vertical ? 16 : 0));
        EXPECT_EQ(b.visibleHeight, c.h - (c.horizontal ? 16 : 0));
    }
}

TEST_F(ViewWindowsTest, ContentRectangleSetsTheBarsAndScrollsTheContentBack) {
    // Arguments: left, bottom (y upwards, so negated), right, top.
    setViewContentRect(kScoreClient, 0, -400, 500, 0);
    ASSERT_EQ(score.applied.size(), 1u);
    EXPECT_TRUE(score.applied[0].verticalShown);
    EXPECT_EQ(score.applied[0].horizontalRange, 516);
    const ViewGeometry g = getViewExtent(ViewKind::Score, 1, kScoreViewTopMargin);
    EXPECT_EQ(g.window, kScoreClient);
    EXPECT_EQ(g.width, 501);
    EXPECT_EQ(g.extentTop, -400);
    EXPECT_EQ(g.extentRight, 500);
    EXPECT_EQ(g.flags, kViewVisibleFlag);

    // Scrolling is clamped to the largest position; the content follows the change.
    setViewScrollPosition(ViewKind::Score, 10, 500);
    EXPECT_EQ(viewWindowRecord(ViewKind::Score).scrollX, 10);
    EXPECT_EQ(viewWindowRecord(ViewKind::Score).scrollY, 26);
    ASSERT_EQ(score.scrolledBy.size(), 1u);
    EXPECT_EQ(score.scrolledBy[0], (std::pair<int, int>{-10, -26}));
    // Content that shrinks takes the view back to its new largest position.
    setViewContentRect(ViewKind::Score, 0, -390, 300, 0);
    EXPECT_EQ(viewWindowRecord(ViewKind::Score).scrollX, 0);
    EXPECT_EQ(viewWindowRecord(ViewKind::Score).scrollY, 0);
    EXPECT_EQ(score.scrolledBy.back(), (std::pair<int, int>{10, 26}));
    EXPECT_FALSE(score.applied.back().verticalShown || score.applied.back().horizontalShown);

    // The wave view's content is only its width; it draws its own scrolling.
    wave.area = {800, 300};
    viewWindowRecord(ViewKind::Wave).scrollX = 3000;
    setViewContentRect(kWaveClient, 0, 0, 2000, 0);
    EXPECT_EQ(viewWindowRecord(ViewKind::Wave).largestScrollX, 1200);
    EXPECT_EQ(viewWindowRecord(ViewKind::Wave).scrollX, 1200);
    EXPECT_TRUE(wave.scrolledBy.empty());
    // A window that is no view, or none at all, changes nothing.
    setViewContentRect(kOtherWindow, 0, -9000, 9000, 0);
    setViewContentRect(kNoWindow, 0, -9000, 9000, 0);
    EXPECT_EQ(page.applied.size(), 0u);
}

TEST_F(ViewWindowsTest, ClosingTheScoreViewTakesItsToolWindowsAndLeavesTheClosedMarker) {
    ToolWindowPlacement detail, rhythm;
    detail.window = kDetailWindow;
    rhythm.window = kRhythmWindow;
    registerToolWindow(PointerWindowRole::Detail, &detail);
    registerToolWindow(PointerWindowRole::RhythmError, &rhythm);
    setPointerWindow(PointerWindowRole::Keypad, kKeypadWindow);
    noteKeypad().buildKeypadCells(false);
    noteKeypad().setKeypadLayout(2);

    // A tool window or a window of no view closes nothing.
    closeViewWindow(kDetailWindow);
    closeViewWindow(kNoWindow);
    EXPECT_EQ(score.destroyCount, 0);
    EXPECT_TRUE(windows.destroyed.empty());

    // The client maps to its frame.
    closeViewWindow(kScoreClient);
    EXPECT_EQ(score.destroyCount, 1);
    EXPECT_EQ(windows.destroyed, (std::vector<WindowRef>{kDetailWindow, kRhythmWindow, kKeypadWindow}));
    EXPECT_EQ(detail.window, kNoWindow);
    EXPECT_EQ(rhythm.window, kNoWindow);
    EXPECT_EQ(pointerWindow(PointerWindowRole::Keypad), kNoWindow);
    EXPECT_EQ(noteKeypad().layout(), -1);
    const ViewWindowRecord& v = viewWindowRecord(ViewKind::Score);
    EXPECT_EQ(v.frame, kScoreViewClosed);
    EXPECT_EQ(v.client, kScoreViewClosed);
    EXPECT_EQ(v.toolbar, kNoWindow);
    EXPECT_EQ(v.port, nullptr);
    // The closed marker names no window any more.
    closeViewWindow(kScoreViewClosed);
    EXPECT_EQ(score.destroyCount, 1);

    // The other views keep their tool windows; their markers are 2 and 3.
    closeViewWindow(kPageToolbar);
    closeViewWindow(kWaveFrame);
    EXPECT_EQ(page.destroyCount, 1);
    EXPECT_EQ(wave.destroyCount, 1);
    EXPECT_EQ(windows.destroyed.size(), 3u);
    EXPECT_EQ(viewWindowRecord(ViewKind::ScannedPage).frame, kScannedPageClosed);
    EXPECT_EQ(viewWindowRecord(ViewKind::Wave).client, kWaveViewClosed);
    registerToolWindow(PointerWindowRole::Detail, nullptr);
    registerToolWindow(PointerWindowRole::RhythmError, nullptr);
}

TEST_F(ViewWindowsTest, ShowingRepaintingAndMeasuringViews) {
    setViewContentRect(ViewKind::ScannedPage, 0, -1000, 1000, 0);
    const std::size_t before = page.applied.size();
    showViewWindow(kPageClient);
    EXPECT_EQ(page.showCount, 1);
    EXPECT_EQ(page.applied.size(), before + 1);
    showViewWindow(kOtherWindow);
    EXPECT_EQ(score.showCount + wave.showCount, 0);

    setMainToolbarWindow(kMainToolbar);
    updateAllViews();
    EXPECT_EQ(windows.updatedNow, (std::vector<WindowRef>{kMainToolbar, kPageClient, kPageToolbar, kPageFrame}));
    // A closed scanned page is not repainted.
    windows.updatedNow.clear();
    closeViewWindow(kPageFrame);
    updateAllViews();
    EXPECT_EQ(windows.updatedNow, (std::vector<WindowRef>{kMainToolbar}));

    host.viewSize = {640, 480};
    EXPECT_EQ(measureActiveView(), (ScreenSize{640, 480}));
    host.viewSize = {1, 1};
    EXPECT_EQ(measuredActiveView(), (ScreenSize{640, 480}));
}

}  // namespace
}  // namespace cx::test
