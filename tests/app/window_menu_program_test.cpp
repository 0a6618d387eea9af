// The document windows in the running program (offscreen) with a wave view
// and the score made from it: an open answered Cancel leaves both windows,
// and Ctrl+W then closes the one in front; Cascade leaves every window at a
// size that shows its contents; Close All answered Cancel leaves the
// windows as they were; the score window brought back in front of a page
// image has its own menus as they stand, the Create menu open to use.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <string>
#include <vector>

#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/menu_resources.h"
#include "app/score_window_setup.h"
#include "common/string_table.h"
#include "tests/app/wave_view_program_fixture.h"
#include "trackview/wave_view_layout.h"
#include "ui/score/score_window.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

class WindowMenuProgram : public test::WaveViewProgramTest {
protected:
    void SetUp() override { prepare({{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1}, {67, 4, 2}, {64, 6, 2}}); }
    void TearDown() override {
        setFileDialogRunner(nullptr);
        WaveViewProgramTest::TearDown();
    }

    // The wave view of the MIDI file and the score created from it, the
    // score window in front.
    static bool openWithScore(MainFrame& frame, const std::function<bool()>& open) {
        if (!open()) return false;
        if (!frame.sendCommand(42118)) return false;
        QApplication::processEvents();
        return frame.activeDocumentKind() == DocumentKind::Score;
    }

    // Chooses an entry of the Window menu's list of windows, as a click on
    // it does: the menu lists the windows as it opens.
    static void chooseFromWindowList(MainFrame& frame, QMdiSubWindow* window) {
        const auto& menus = frame.menuBarMenus(frame.currentMenuBar());
        QMenu* windowMenu = nullptr;
        for (QMenu* m : menus)
            if (m->title() == QStringLiteral("&Window")) windowMenu = m;
        ASSERT_NE(windowMenu, nullptr);
        Q_EMIT windowMenu->aboutToShow();
        for (QAction* a : windowMenu->actions()) {
            if (a->text().endsWith(window->windowTitle().replace(QLatin1Char('&'), QStringLiteral("&&")))) {
                a->trigger();
                QApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no entry for " << window->windowTitle().toStdString();
    }

    // Runs a command of the Window menu shown, as a click on its item.
    static void chooseItem(MainFrame& frame, int id) {
        frame.updateMenuStates();
        QAction* item = frame.findCommandAction(frame.currentMenuBar(), id);
        ASSERT_TRUE(item && item->isEnabled()) << id;
        item->trigger();
        QApplication::processEvents();
    }

    static QSize areaSize(MainFrame& frame) { return frame.mdiArea()->viewport()->size(); }
};

TEST_F(WindowMenuProgram, AnOpenAnsweredCancelLeavesTheWindowsAndCtrlWClosesTheOneInFront) {
    const fs::path other = docs / "other.mid";
    ASSERT_TRUE(test::writeMidiNotes(other, {{72, 0, 4}}));
    std::vector<std::string> askedAtOpen, askedAtClose;
    bool waveInFront = false, waveStillInFront = false, scoreKeptThroughOpen = false, scoreKept = false,
         waveClosed = false;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(openWithScore(frame, [&] { return open(); }));
        // Window > the wave view's entry brings it to the front.
        chooseFromWindowList(frame, frame.documentWindow(DocumentKind::Wave));
        waveInFront = frame.activeDocumentKind() == DocumentKind::Wave;
        // File > Open of another MIDI file, Cancel to the question.
        setFileDialogRunner([&](const FileDialogRequest&) {
            return std::optional<FileDialogAnswer>(FileDialogAnswer{{other.string()}, 1});
        });
        frame.setSaveQuestion([&](const std::string&, const std::string& text) {
            askedAtOpen.push_back(text);
            return SaveAnswer::Cancel;
        });
        QTest::keyClick(&frame, Qt::Key_O, Qt::ControlModifier);
        QApplication::processEvents();
        scoreKeptThroughOpen = frame.documentWindow(DocumentKind::Score) != nullptr;
        waveStillInFront = frame.activeDocumentKind() == DocumentKind::Wave;

        // Ctrl+W asks about the window in front, the wave view, and closes it.
        frame.setSaveQuestion([&](const std::string&, const std::string& text) {
            askedAtClose.push_back(text);
            return SaveAnswer::No;
        });
        QTest::keyClick(&frame, Qt::Key_W, Qt::ControlModifier);
        serveUntil([&] { return frame.documentWindow(DocumentKind::Wave) == nullptr; }, 5s);
        waveClosed = frame.documentWindow(DocumentKind::Wave) == nullptr;
        scoreKept = frame.documentWindow(DocumentKind::Score) != nullptr;
    });
    EXPECT_TRUE(waveInFront);
    // Cancel ends the open: the score is not asked about, nor closed.
    EXPECT_EQ(askedAtOpen, std::vector<std::string>{loadResString(10485)});
    EXPECT_TRUE(scoreKeptThroughOpen);
    EXPECT_TRUE(waveStillInFront);
    EXPECT_EQ(askedAtClose, std::vector<std::string>{loadResString(10477)});
    EXPECT_TRUE(waveClosed);
    EXPECT_TRUE(scoreKept);
}

TEST_F(WindowMenuProgram, CascadeLeavesEveryWindowAtASizeThatShowsItsContents) {
    QSize area, lone, waveCascaded, scoreCascaded, tiled;
    QPoint waveAt, scoreAt;
    bool scoreStillActive = false;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        QMdiSubWindow* wave = frame.documentWindow(DocumentKind::Wave);
        ASSERT_TRUE(wave->isMaximized());
        area = areaSize(frame);
        // The maximised wave view alone, cascaded.
        chooseItem(frame, 40028);
        lone = wave->size();
        EXPECT_FALSE(wave->isMaximized());

        // With the score in front: the score window on top of the pile,
        // one caption below and right of the wave view.
        ASSERT_TRUE(frame.sendCommand(42118));
        QMdiSubWindow* score = frame.documentWindow(DocumentKind::Score);
        chooseItem(frame, 40028);
        waveCascaded = wave->size();
        scoreCascaded = score->size();
        waveAt = wave->pos();
        scoreAt = score->pos();
        scoreStillActive = frame.activeDocumentKind() == DocumentKind::Score;

        // Tile Vertically after the cascade: side by side, each half the area.
        chooseItem(frame, 40005);
        tiled = wave->size();
    });
    // A sensible size: most of the area, not the views' smallest.
    EXPECT_GE(lone.width(), area.width() * 2 / 3);
    EXPECT_GE(lone.height(), area.height() / 2);
    EXPECT_LE(lone.width(), area.width());
    EXPECT_LE(lone.height(), area.height());
    EXPECT_EQ(waveCascaded, scoreCascaded);
    EXPECT_GE(waveCascaded.height(), area.height() / 2);
    EXPECT_EQ(waveAt, QPoint(0, 0));
    EXPECT_GT(scoreAt.x(), 0);
    EXPECT_EQ(scoreAt.x(), scoreAt.y());
    EXPECT_TRUE(scoreStillActive);
    EXPECT_EQ(tiled.width(), area.width() / 2);
    EXPECT_EQ(tiled.height(), area.height());
}

TEST_F(WindowMenuProgram, CloseAllAnsweredCancelLeavesTheWindowsAsTheyWere) {
    std::vector<std::string> asked;
    bool waveMaximised = false, waveActive = false, scoreKept = false;
    QSize before, after;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(openWithScore(frame, [&] { return open(); }));
        chooseFromWindowList(frame, frame.documentWindow(DocumentKind::Wave));
        QMdiSubWindow* wave = frame.documentWindow(DocumentKind::Wave);
        ASSERT_TRUE(wave->isMaximized());
        before = wave->size();
        frame.setSaveQuestion([&](const std::string&, const std::string& text) {
            asked.push_back(text);
            return SaveAnswer::Cancel;
        });
        chooseItem(frame, 40006);
        waveMaximised = wave->isMaximized();
        waveActive = frame.activeDocumentKind() == DocumentKind::Wave;
        scoreKept = frame.documentWindow(DocumentKind::Score) != nullptr;
        after = wave->size();
    });
    // Each window was asked, and each kept as it was.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(waveMaximised);
    EXPECT_TRUE(waveActive);
    EXPECT_TRUE(scoreKept);
    EXPECT_EQ(after, before);
}

// The score window in front again after a page image (a BMP or a PDF page
// opened with File > Open) was: each menu of its bar is as the command
// states of that moment make it, whether it came to the front from the
// Window menu or by a click on it beside the tiled page image. The Create menu opens and its items are
// there to use; the page image's own state (no Create menu) is gone.
TEST_F(WindowMenuProgram, TheScoreWindowsMenusAreItsOwnAfterAPageImageWasInFront) {
    const fs::path bmp = docs / "page.bmp", pdf = docs / "page.pdf";
    {
        QImage page(400, 560, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        for (int line = 0; line < 5; ++line) painter.drawLine(40, 100 + line * 8, 360, 100 + line * 8);
        painter.end();
        ASSERT_TRUE(page.save(QString::fromStdString(bmp.string()), "BMP"));
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setResolution(72);
        QPainter onPdf(&writer);
        for (int line = 0; line < 5; ++line) onPdf.drawLine(60, 120 + line * 8, 520, 120 + line * 8);
    }
    enum class Route { WindowMenu, Click };
    struct Case {
        const char* name;
        fs::path page;
        Route route;
    };
    const Case cases[] = {{"BMP, Window menu", bmp, Route::WindowMenu},
                          {"PDF, Window menu", pdf, Route::WindowMenu},
                          {"BMP, tiled, a click on the score window", bmp, Route::Click}};
    struct Seen {
        bool pageInFront = false, scoreInFront = false, createOpens = false, createItemsLive = false;
        int scoreBar = 0;
        std::vector<std::string> stale;
    };
    std::vector<Seen> seen;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(openWithScore(frame, [&] { return open(); }));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Seen s;
            setFileDialogRunner([&](const FileDialogRequest&) {
                return std::optional<FileDialogAnswer>(FileDialogAnswer{{c.page.string()}, 1});
            });
            QTest::keyClick(&frame, Qt::Key_O, Qt::ControlModifier);
            QApplication::processEvents();
            s.pageInFront = frame.activeDocumentKind() == DocumentKind::ScannedPage;
            QMdiSubWindow* score = frame.documentWindow(DocumentKind::Score);
            ASSERT_NE(score, nullptr);
            if (c.route == Route::WindowMenu) {
                chooseFromWindowList(frame, score);
            } else {
                // Window > Tile Vertically, then a click into the score
                // window beside the page image.
                chooseItem(frame, 40005);
                ASSERT_EQ(frame.activeDocumentKind(), DocumentKind::ScannedPage);
                QWidget* view = score->widget();
                QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, view->height() - 20));
                QApplication::processEvents();
            }
            s.scoreInFront = frame.activeDocumentKind() == DocumentKind::Score;
            s.scoreBar = frame.currentMenuBar();
            // The Create menu opens from the bar, as a click on its title.
            for (QAction* top : frame.menuBar()->actions()) {
                if (top->text() != QStringLiteral("&Create")) continue;
                s.createOpens = top->isEnabled();
                bool anyLive = false;
                for (QAction* a : top->menu()->actions()) anyLive = anyLive || (!a->isSeparator() && a->isEnabled());
                s.createItemsLive = anyLive;
            }
            // What each item and menu shows now, against the states the
            // commands have now.
            std::vector<std::pair<QAction*, bool>> shown;
            std::function<void(QMenu*)> collect = [&](QMenu* m) {
                shown.emplace_back(m->menuAction(), m->menuAction()->isEnabled());
                for (QAction* a : m->actions()) {
                    if (a->menu()) collect(a->menu());
                    else if (!a->isSeparator()) shown.emplace_back(a, a->isEnabled());
                }
            };
            for (QMenu* m : frame.menuBarMenus(frame.currentMenuBar())) collect(m);
            frame.updateMenuStates();
            for (const auto& [action, enabled] : shown) {
                if (action->isEnabled() != enabled)
                    s.stale.push_back(action->text().toStdString() + (enabled ? " shown live" : " shown greyed"));
            }
            seen.push_back(s);
            // The page image goes again for the next case.
            QMdiSubWindow* page = frame.documentWindow(DocumentKind::ScannedPage);
            if (page) {
                page->close();
                QApplication::processEvents();
            }
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(seen[i].pageInFront);
        EXPECT_TRUE(seen[i].scoreInFront);
        EXPECT_EQ(seen[i].scoreBar, kScoreMenuBar);
        EXPECT_TRUE(seen[i].stale.empty()) << seen[i].stale.front();
        EXPECT_TRUE(seen[i].createOpens);
        EXPECT_TRUE(seen[i].createItemsLive);
    }
}

}  // namespace
}  // namespace cx
