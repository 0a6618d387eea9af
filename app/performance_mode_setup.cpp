#include "app/performance_mode_setup.h"

#include <QPointer>

#include "app/command_map.h"
#include "app/main_frame.h"
#include "app/score_window_setup.h"
#include "scoreedit/performance_mode.h"
#include "render/score_view_services.h"
#include "scoreedit/symbol_templates.h"
#include "render/render_state.h"
#include "score/score_model.h"
#include "ui/score/performance_window.h"
#include "ui/score/score_window.h"

namespace cx {

namespace {

constexpr int kPerformanceModeCommand = 42230;

QPointer<MainFrame> gPerformanceFrame;
QPointer<PerformanceWindow> gPerformanceWindow;

void enterMode() {
    ScoreWindow* score = openScoreWindowWidget();
    if (!score || scoreModel().pageCount <= 0) return;
    if (!gPerformanceWindow) {
        QPointer<MainFrame> frame = gPerformanceFrame;
        gPerformanceWindow = new PerformanceWindow(
            renderState(), scoreModel(), score->view(),
            [frame] {
                if (frame) frame->updateMenuStates();
            },
            [frame] {
                if (frame && !frame->isActiveWindow()) frame->activateWindow();
            });
    }
    enterPerformanceMode(*gPerformanceWindow);
}

}  // namespace

void togglePerformanceMode() {
    if (performanceModeState().performanceMode) leavePerformanceMode();
    else enterMode();
}

void installPerformanceMode(MainFrame& frame) {
    gPerformanceFrame = &frame;
    // Leaving (Esc, a click), the group steps of Page Down and Page Up and
    // the fit of a page turned to in the mode.
    ScoreEditorServices& e = scoreEditorServices();
    e.leavePerformanceMode = [] { leavePerformanceMode(); };
    e.stepSystemGroup = [](int step) { return performanceModeState().performanceMode && stepSystemGroup(step); };
    e.fitPerformancePage = [](int direction) { fitPerformancePage(direction); };
    commandMap().add(kPerformanceModeCommand, DocumentKind::Score, [] { togglePerformanceMode(); },
                     [] { return scoreModel().pageCount > 0; }, CommandItem{{}, CommandHint{50427}});
    QObject::connect(&frame, &QObject::destroyed, [] {
        commandMap().remove(kPerformanceModeCommand, DocumentKind::Score);
        // The score window goes with the frame: nothing is handed back.
        PerformanceModeState& s = performanceModeState();
        if (s.performanceMode && scoreWindowHost() == s.window) setScoreWindowHost(nullptr);
        s.savedHost = nullptr;
        s.performanceMode = false;
        s.window = nullptr;
        delete gPerformanceWindow.data();
        resetPerformanceModeState();
    });
}

}  // namespace cx
