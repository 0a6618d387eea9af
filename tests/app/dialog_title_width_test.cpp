// The program's dialogs are as wide as their titles, so that the window
// manager shows each title whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <string>

#include "tests/support/render_under_test.h"
#include "app/dialog_title_width.h"
#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/program.h"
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

}  // namespace
}  // namespace cx
