// Which page the preferences open on: with the main window in use the first;
// in the tray mode " Processing " while input arrives (a plug-in session,
// or live MIDI input that sent more than four notes in the last ten
// seconds), else " Recording ".
#include <gtest/gtest.h>

#include <QTabWidget>

#include "app/preferences_dialog.h"
#include "common/ui_clock.h"
#include "tests/support/recording_ui_bridge.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/live_note_echo.h"

namespace cx {
namespace {

TEST(PreferencesFirstPage, TheTrayModeOpensOnProcessingWhileInputArrives) {
    test::RecordingUiBridge ui;
    struct Case {
        const char* name;
        bool mainWindowOpen;
        bool vstSession;
        int notes;           // sent live, one a centisecond
        std::int64_t agoCs;  // before now, the last of them
        int page;
    };
    const Case cases[] = {
        {"tray, nothing arrives", false, false, 0, 0, 0},
        {"tray, a plug-in session", false, true, 0, 0, 1},
        {"tray, five live notes just now", false, false, 5, 10, 1},
        {"tray, four live notes", false, false, 4, 10, 0},
        {"tray, five live notes long ago", false, false, 5, 3000, 0},
        {"main window, five live notes", true, false, 5, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetInputAssistantState();
        resetLiveEchoState();
        InputAssistantState& modes = inputAssistantState();
        modes.mainWindowOpen = c.mainWindowOpen;
        modes.vstSession = c.vstSession;
        const std::int64_t now = getTimeCs();
        for (int i = 0; i < c.notes; ++i) countLiveMidiNote(now - c.agoCs - (c.notes - 1 - i));
        PreferencesDialog dialog(nullptr, 0);
        EXPECT_EQ(dialog.pageShown(), c.page);
        EXPECT_EQ(dialog.tabs()->currentIndex(), c.page);
        dialog.reject();
    }
    resetInputAssistantState();
    resetLiveEchoState();
}

}  // namespace
}  // namespace cx
