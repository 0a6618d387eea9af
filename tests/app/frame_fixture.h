// A main frame on the offscreen platform, with a temporary home, a recording
// bridge and every process-wide state it reads put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "app/command_map.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/installed_programs.h"
#include "app/file_dialogs.h"
#include "app/frame_services.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "platform/registry.h"
#include "score/score_document.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"

namespace cx::test {

inline void installEdition(const std::string& edition) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::root(RegistryScope::Machine)
                  .createSubKey("SOFTWARE\\Engravia Software\\" + edition + "\\ApplicationPath",
                                RegistryAccess::ReadWrite, key),
              kRegistryOk);
    key.writeString("", "/opt/" + edition);
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        installEdition("Engravia 6");
        installEdition("Fretlab");
    }
    void TearDown() override {
        frame.reset();
        resetAll();
    }

    void resetAll() {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetFrameServices();
        resetInstalledPrograms();
        commandMap().clear();
        clearOpenQueue();
        setFileDialogRunner(nullptr);
        setShellOpener(nullptr);
        setScoreSaved(true);
        scoreDocument().saveVersion = 0;
    }

    // A new frame; the one before goes first (it takes its commands along).
    MainFrame& makeFrame(MainFrameOptions options = {}) {
        frame.reset();
        frame = std::make_unique<MainFrame>(renderUnderTest(), options);
        return *frame;
    }
    // Shown and active, so that accelerators reach it.
    MainFrame& showFrame() {
        if (!frame) makeFrame();
        frame->show();
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        return *frame;
    }

    // A command item of the menu bar shown.
    QAction* item(int id) const { return frame->findCommandAction(frame->currentMenuBar(), id); }

    TempHome home;
    RecordingUiBridge bridge;
    std::unique_ptr<MainFrame> frame;
};

}  // namespace cx::test
