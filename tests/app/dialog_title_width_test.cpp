// The program's dialogs are as wide as their titles, so that the window
// manager shows each title whole; a message box has its size and its place
// centred on its window before it goes on screen, every time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "app/dialog_title_width.h"
#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/program.h"
#include "app/qt_ui_bridge.h"
#include "ui/interface/button_bar_widget.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/support/new_track_pages.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

TEST(DialogTitleWidth, ThePreferencesAndTheTempoPageShowTheirWholeTitles) {
    test::TempHome home;
    resetAppState();
    resetAppSettings();
    resetInputAssistantState();
    resetScoreDocumentState();
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    test::RecordingUiBridge bridge;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    struct Seen {
        std::string title;
        int width = 0, needed = 1;
    };
    std::vector<Seen> seen;
    test::setNewTrackPagesAnsweredByClosing(false);
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        // File > Preferences, and File > Create New Track's tempo page.
        for (const int command : {42088, 42246}) {
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                seen.push_back({dialog->windowTitle().toStdString(), dialog->width(), widthForWindowTitle(*dialog)});
                if (seen.size() == 2) test::savePicture(*dialog, "tempo-page-whole-title");
                dialog->reject();
            });
            frame.sendCommand(command);
            QApplication::processEvents();
        }
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
    test::setNewTrackPagesAnsweredByClosing(true);
    setFreeSpaceQuery(nullptr);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, "Quillmark Cantorixon preferences");
    EXPECT_EQ(seen[1].title, "Please choose the Tempo and Time Signature");
    for (const Seen& s : seen) EXPECT_GE(s.width, s.needed) << s.title;
    resetAppState();
    resetScoreDocumentState();
}

// A message box sizes itself to its text when it is shown; its title needs
// the room too: "No web browser was found" (Help > the web site, with no
// browser to open it), shown as the program shows its boxes on a display,
// shows "Message from Quillmark Cantorixon" whole.
TEST(DialogTitleWidth, AMessageBoxShowsItsWholeTitle) {
    test::TempHome home;
    resetAppState();
    resetAppSettings();
    resetInputAssistantState();
    resetScoreDocumentState();
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    setShellOpener([](const std::string&, ShellAnswer answer) {
        if (answer) answer(false);
    });
    test::RecordingUiBridge bridge;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    struct Seen {
        std::string title, text;
        int width = 0, needed = 1;
    };
    std::vector<Seen> seen;
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.sendCommand(42045);
        QApplication::processEvents();
        for (const test::RecordedBox& said : bridge.boxes()) {
            QMessageBox box(QMessageBox::Critical, QString::fromStdString(said.caption),
                            QString::fromStdString(said.text), QMessageBox::Ok, &frame);
            box.show();
            QApplication::processEvents();
            seen.push_back({box.windowTitle().toStdString(), said.text, box.width(), widthForWindowTitle(box)});
            test::savePicture(box, "message-box-whole-title");
        }
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
    setShellOpener(nullptr);
    setFreeSpaceQuery(nullptr);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text.rfind("No web browser was found", 0), 0u) << seen[0].text;
    EXPECT_EQ(seen[0].title, "Message from Quillmark Cantorixon");
    EXPECT_GE(seen[0].width, seen[0].needed);
    resetAppState();
    resetScoreDocumentState();
}

// What a message box went through once shown: its moves and resizes, in
// order, with the geometry each left it in.
class BoxGeometryLog : public QObject {
public:
    struct Step {
        QEvent::Type type;
        QRect geometry;
    };
    std::vector<Step> steps;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && box->isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            steps.push_back({event->type(), box->geometry()});
        return false;
    }
};

// "No web browser was found" ten times over, from Help > the web site and
// from the toolbar's web button, shown by the program's own boxes: each box
// stands centred on the main window, at the same place each time, sized
// once as it shows. A box sized again and again while the window manager
// puts it on screen can be left in the screen's corner, its title bar above
// the screen.
TEST(MessageBoxPlace, AMessageBoxIsCentredOnItsWindowEveryTime) {
    test::TempHome home;
    resetAppState();
    resetAppSettings();
    resetInputAssistantState();
    resetScoreDocumentState();
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    setShellOpener([](const std::string&, ShellAnswer answer) {
        if (answer) answer(false);
    });
    QtUiBridge boxes;
    boxes.setBoxesOffscreen(true);
    ProgramHooks hooks;
    hooks.bridge = &boxes;
    Program* running = nullptr;
    struct Seen {
        std::string text;
        QRect box, frame;
        int resizes = -1;
    };
    std::vector<Seen> seen;
    BoxGeometryLog log;
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        boxes.setOwner(&frame);
        frame.showNormal();
        frame.setGeometry(60, 50, 680, 600);
        QApplication::processEvents();
        qApp->installEventFilter(&log);
        for (int i = 0; i < 10; ++i) {
            log.steps.clear();
            test::onNextDialog<QMessageBox>([&](QMessageBox& box) {
                for (int k = 0; k < 5; ++k) QApplication::processEvents();
                Seen s;
                s.text = box.text().toStdString();
                s.box = box.frameGeometry();
                s.frame = frame.frameGeometry();
                s.resizes = 0;
                for (const BoxGeometryLog::Step& step : log.steps) s.resizes += step.type == QEvent::Resize ? 1 : 0;
                seen.push_back(s);
                if (seen.size() == 1) test::savePicture(box, "web-browser-message-box");
                QTest::keyClick(&box, Qt::Key_Return);
            });
            if (i % 2 == 0) {
                frame.updateMenuStates();
                QAction* item = frame.findCommandAction(frame.currentMenuBar(), 42045);
                ASSERT_TRUE(item && item->isEnabled());
                item->trigger();
            } else {
                ButtonBarWidget* bar = frame.mainToolbar();
                const int index = bar->indexOfKey(7);
                ASSERT_GE(index, 0);
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->buttonRect(index).center());
            }
            QApplication::processEvents();
        }
        qApp->removeEventFilter(&log);
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
    setShellOpener(nullptr);
    setFreeSpaceQuery(nullptr);

    ASSERT_EQ(seen.size(), 10u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const Seen& s = seen[i];
        EXPECT_EQ(s.text.rfind("No web browser was found", 0), 0u) << s.text;
        // Sized once, as it shows.
        EXPECT_EQ(s.resizes, 1);
        // Centred across; down, its middle no further than a caption above
        // the window's middle (a frame's height is not known before the
        // window manager has framed the box).
        EXPECT_LE(std::abs(s.box.center().x() - s.frame.center().x()), 12) << s.box.x();
        EXPECT_LE(std::abs(s.box.center().y() - s.frame.center().y()), 45) << s.box.y();
        EXPECT_TRUE(s.frame.contains(s.box)) << s.box.x() << "," << s.box.y();
        EXPECT_EQ(s.box, seen[0].box);
    }
    resetAppState();
    resetScoreDocumentState();
}

}  // namespace
}  // namespace cx
