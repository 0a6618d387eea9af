// The score window and the scanned-page window in the running program, as
// the shared view helpers and the pointer dispatch serve them: the scanned
// page registers as a view (its bars, its closed marker), takes presses
// through the pointer dispatch and shows the status bar's time
// placeholders; a page step of the score view's scroll bar at its end turns
// the page and closes the scanned page; a press on a staff-name label is no
// drag; emptying the document leaves the window captioned "Output" and
// deletes the page store's folders; a page button's placeholder page is
// tracked; leaving onto a toolbar button keeps the pointer inside; and the
// "Detail" window goes while the pointer is tracked.
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "tests/support/render_under_test.h"
#include "app/scanned_page_setup.h"
#include "common/data_folders.h"
#include "common/ui_clock.h"
#include "interface/pointer_dispatch.h"
#include "interface/press_hold.h"
#include "interface/view_windows.h"
#include "pageimage/page_image_files.h"
#include "pageimage/scanned_page_state.h"
#include "render/pointer_hover.h"
#include "render/render_state.h"
#include "scoreedit/pointer_tracking.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/page_image_window.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/tool_window.h"
#include "ui/score/scanned_page_window.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

// A picture of a page: white with a few black lines, larger than the view.
fs::path writePagePicture(const fs::path& folder) {
    QImage image(1200, 1700, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 2));
    for (int staff = 0; staff < 6; ++staff)
        for (int line = 0; line < 5; ++line) {
            const int y = 200 + staff * 220 + line * 16;
            painter.drawLine(100, y, 1100, y);
        }
    painter.end();
    const fs::path path = folder / "page.png";
    image.save(QString::fromStdString(path.string()), "PNG");
    return path;
}

QScrollBar* verticalBarOf(QWidget* window) {
    for (QScrollBar* bar : window->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical) return bar;
    return nullptr;
}

class ViewWindowSteps : public ScoreWindowProgramTest {
protected:
    void SetUp() override {
        ScoreWindowProgramTest::SetUp();
        resetScannedPagesState();
    }
    void TearDown() override {
        resetScannedPagesState();
        ScoreWindowProgramTest::TearDown();
    }
};

TEST_F(ViewWindowSteps, TheScannedPageIsAViewOfTheHelpersAndTakesPressesThroughTheDispatch) {
    const fs::path picture = writePagePicture(docs.path());
    runProgram([&](MainFrame& frame) {
        ASSERT_TRUE(openPageImageDocument(renderUnderTest(), kKindBitmap, picture));
        ScannedPageWindow* window = openScannedPageWindowWidget();
        ASSERT_NE(window, nullptr);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) sub->showNormal();
        frame.activateDocumentWindow(DocumentKind::ScannedPage);
        QApplication::processEvents();
        ScannedPageClient* view = window->view();

        // Registered with the helpers: its handles, its bars.
        const ViewWindowRecord& record = viewWindowRecord(ViewKind::ScannedPage);
        EXPECT_EQ(record.client, windowRef(view));
        EXPECT_EQ(record.frame, windowRef(window));
        EXPECT_EQ(record.toolbar, windowRef(window->toolbar()));
        ASSERT_NE(record.port, nullptr);
        setPageViewZoom(100, false);
        QApplication::processEvents();
        EXPECT_GT(record.contentBottom, view->height());
        EXPECT_TRUE(record.bars.verticalShown);
        // The bars move the view through the helpers.
        QScrollBar* vertical = verticalBarOf(window);
        ASSERT_NE(vertical, nullptr);
        vertical->setValue(64);
        EXPECT_EQ(view->scrollY(), 64);
        EXPECT_EQ(record.scrollY, 64);
        // The status bar's time shows no time while a page is shown.
        EXPECT_EQ(frame.statusTimeText(), QStringLiteral("--m --s"));

        // A press on the page is the pointer dispatch's: press-and-hold
        // begins there.
        EXPECT_EQ(pointerWindow(PointerWindowRole::ScannedPage), windowRef(view));
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(120, 90));
        EXPECT_EQ(pressHoldState().holdWindow, windowRef(view));
        EXPECT_TRUE(pressHoldState().pending);
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(120, 90));
        EXPECT_FALSE(pressHoldState().pending);
        // No Part makes a selection on the scanned page: Delete stays greyed.
        EXPECT_FALSE(frame.isCommandEnabled(42012, DocumentKind::ScannedPage));

        // Closed through the helpers: the window goes, its handles become
        // the scanned page's closed marker.
        const QPointer<ScannedPageWindow> alive(window);
        closeScannedPageView();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
        EXPECT_EQ(record.frame, kScannedPageClosed);
        EXPECT_EQ(record.client, kScannedPageClosed);
        EXPECT_EQ(record.port, nullptr);
        EXPECT_FALSE(scannedPageWindowExists());
    });
}

TEST_F(ViewWindowSteps, APageStepOfTheScrollBarAtItsEndTurnsThePageAndClosesTheScannedPage) {
    const fs::path path = writeGeneratedScore(longMelody(40), "long.opt");
    const fs::path picture = writePagePicture(docs.path());
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        ScoreModel& m = scoreModel();
        ASSERT_GE(m.pageCount, 3);
        ASSERT_TRUE(openPageImageDocument(renderUnderTest(), kKindBitmap, picture));
        ASSERT_TRUE(scannedPageWindowExists());
        frame.activateDocumentWindow(DocumentKind::Score);
        QApplication::processEvents();
        QScrollBar* vertical = verticalBarOf(window);
        ASSERT_NE(vertical, nullptr);
        const ScoreWindowState& w = scoreWindowState();
        ASSERT_GT(w.maxScrollY, 0);

        // Above the end a page step scrolls; at the end it turns the page,
        // shown from its top, and the scanned page closes.
        vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(m.currentPage, 1);
        EXPECT_GT(w.scrollY, 0);
        EXPECT_TRUE(scannedPageWindowExists());
        setScoreScroll(w.scrollX, w.maxScrollY);
        vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QApplication::processEvents();
        EXPECT_EQ(m.currentPage, 2);
        EXPECT_EQ(w.scrollY, 0);
        EXPECT_FALSE(scannedPageWindowExists());
        EXPECT_EQ(viewWindowRecord(ViewKind::ScannedPage).frame, kScannedPageClosed);
        // At the top a page step up shows the previous page from its foot.
        vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
        EXPECT_EQ(m.currentPage, 1);
        EXPECT_EQ(w.scrollY, w.maxScrollY);
        // The first page's top and the last page's foot turn nothing.
        setScoreScroll(w.scrollX, 0);
        vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
        EXPECT_EQ(m.currentPage, 1);
        goToPage(renderUnderTest(), m.pageCount, false, false);
        setScoreScroll(w.scrollX, w.maxScrollY);
        vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(m.currentPage, m.pageCount);
    });
}

TEST_F(ViewWindowSteps, TheScoreWindowsPointerStepsAndTheEmptiedDocument) {
    const fs::path path = writeGeneratedScore(longMelody(40), "score.opt");
    std::int64_t now = 1000;
    setTimeCsSource([&] { return now; });
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        ScoreViewClient* view = window->view();
        ScoreModel& m = scoreModel();
        ASSERT_GE(m.pageCount, 2);
        ASSERT_GT(renderUnderTest().drawnSymbols.count, 0);

        // A press on a staff-name label hits a control: it does not start a
        // drag (its press-and-hold ends at once); a press on the page does.
        ASSERT_TRUE(buildStaffLabelAreas(renderUnderTest(), scoreModel()));
        ASSERT_FALSE(renderUnderTest().staffLabels.areas.empty());
        const ScoreWindowState& w = scoreWindowState();
        const QPoint label = renderUnderTest().staffLabels.areas[0].rect.center() - QPoint(w.scrollX, w.scrollY);
        // (A move lets the press through the wait for a second button.)
        QTest::mouseMove(view, label);
        QTest::mousePress(view, Qt::LeftButton, {}, label);
        QTest::mouseMove(view, label);
        EXPECT_FALSE(pressHoldState().pending);
        QTest::mouseRelease(view, Qt::LeftButton, {}, label);
        const QPoint empty(view->width() - 20, view->height() - 20);
        QTest::mouseMove(view, empty);
        QTest::mousePress(view, Qt::LeftButton, {}, empty);
        QTest::mouseMove(view, empty);
        EXPECT_TRUE(pressHoldState().pending);
        QTest::mouseRelease(view, Qt::LeftButton, {}, empty);

        // The tracking hides the "Detail" window whatever its setting.
        appSettings().viewFullDetail = true;
        ToolWindow* detail = toolWindowOf(PointerWindowRole::Detail);
        ASSERT_NE(detail, nullptr);
        detail->show();
        QTest::mouseMove(view, empty - QPoint(5, 5));
        scoreViewSetCursor(renderUnderTest());
        EXPECT_FALSE(detail->isVisible());

        // The next-page button shows a placeholder page, over which the
        // pointer is tracked: nothing can be pointed there.
        scoreViewPointerEntered(renderUnderTest());
        ASSERT_FALSE(pointerTracking().emptyScorePage);
        EXPECT_TRUE(window->toolbar()->clickKey(20));
        EXPECT_EQ(renderUnderTest().drawnSymbols.count, 0);
        EXPECT_TRUE(pointerTracking().emptyScorePage);

        // Leaving the view onto a button of the toolbar keeps the pointer
        // inside; leaving elsewhere notes it outside.
        ButtonBarWidget* bar = window->toolbar();
        const int next = bar->bar().indexOfKey(20);
        ASSERT_GE(next, 0);
        const BarButton& button = bar->bar().buttons()[std::size_t(next)];
        QCursor::setPos(bar->mapToGlobal(QPoint(button.x + 4, button.y + 4)));
        scoreWindowState().pointerInside = true;
        scoreViewPointerLeft(renderUnderTest());
        EXPECT_TRUE(scoreWindowState().pointerInside);
        QCursor::setPos(frame.mapToGlobal(QPoint(5, frame.height() - 5)));
        scoreViewPointerLeft(renderUnderTest());
        EXPECT_FALSE(scoreWindowState().pointerInside);

        // Emptying the document: the window stays, captioned "Output", and
        // the page store's folders are deleted.
        const fs::path folders = makeSharedPath("!Index").parent_path();
        auto pageFolders = [&] {
            int n = 0;
            if (fs::exists(folders))
                for (const auto& e : fs::directory_iterator(folders))
                    n += e.is_directory() && e.path().filename().string().rfind("TDir", 0) == 0;
            return n;
        };
        ASSERT_GT(pageFolders(), 0);
        resetScoreDocument();
        QApplication::processEvents();
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Output"));
        EXPECT_EQ(pageFolders(), 0);
        EXPECT_TRUE(isScoreSaved());
    });
    setTimeCsSource(nullptr);
}

}  // namespace
}  // namespace cx::test
