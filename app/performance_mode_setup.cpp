/*
 * Switches the score window's full-screen mode on and off and gives the score editor the functions
 * it needs while the mode is on. The toggle looks at the shared performance mode state: if the
 * mode is on it leaves, otherwise it enters with a window made on first use and kept for later.
 * The callbacks hold the drawing state by reference, so that state has to outlive the frame, whose
 * destruction still uses it.
 */
#include "app/performance_mode_setup.h"

#include <QPointer>

#include "app/command_map.h"
#include "app/main_frame.h"
#include "app/score_window_setup.h"
#include "scoreedit/performance_mode.h"
#include "render/score_view_services.h"
#include "scoreedit/symbol_templates.h"
#include "score/score_model.h"
#include "ui/score/performance_window.h"
#include "ui/score/score_window.h"

namespace cx {

namespace {

constexpr int kPerformanceModeCommand = 42230;

QPointer<MainFrame> gPerformanceFrame;
QPointer<PerformanceWindow> gPerformanceWindow;

void enterMode(RenderState& rs) {
    ScoreWindow* score = openScoreWindowWidget();
    if (!score || scoreModel().pageCount <= 0) return;
    // The QPointer turns null when the window is deleted, so a later entry makes a new one instead
    // of using a dead pointer.
    if (!gPerformanceWindow) {
        // The callbacks hold a guarded copy of the frame pointer and do nothing once the frame is
        // gone.
        QPointer<MainFrame> frame = gPerformanceFrame;
        gPerformanceWindow = new PerformanceWindow(
            rs, scoreModel(), score->view(),
            [frame] {
                if (frame) frame->updateMenuStates();
            },
            [frame] {
                if (frame && !frame->isActiveWindow()) frame->activateWindow();
            });
    }
    enterPerformanceMode(rs, *gPerformanceWindow);
}

}  // namespace

void togglePerformanceMode(RenderState& rs) {
    if (performanceModeState().performanceMode) leavePerformanceMode(rs);
    else enterMode(rs);
}

void installPerformanceMode(MainFrame& frame, RenderState& rs) {
    gPerformanceFrame = &frame;
    // Leaving (Esc, a click), the group steps of Page Down and Page Up and
    // the fit of a page turned to in the mode.
    ScoreEditorServices& e = scoreEditorServices();
    e.leavePerformanceMode = [&rs] { leavePerformanceMode(rs); };
    e.stepSystemGroup = [&rs](int step) {
        // Outside the mode the && stops before the step is tried, and false tells the caller that
        // nothing was turned.
        return performanceModeState().performanceMode && stepSystemGroup(rs, step);
    };
    e.fitPerformancePage = [&rs](int direction) { fitPerformancePage(rs, direction); };
    commandMap().add(kPerformanceModeCommand, DocumentKind::Score, [&rs] { togglePerformanceMode(rs); },
                     [] { return scoreModel().pageCount > 0; }, CommandItem{{}, CommandHint{50427}});
    QObject::connect(&frame, &QObject::destroyed, [&rs] {
        commandMap().remove(kPerformanceModeCommand, DocumentKind::Score);
        // The score window goes with the frame: nothing is handed back.
        PerformanceModeState& s = performanceModeState();
        // The host is cleared only if it is still this mode's window; a host set by someone else
        // stays.
        if (s.performanceMode && scoreWindowHost() == s.window) setScoreWindowHost(nullptr);
        s.savedHost = nullptr;
        s.performanceMode = false;
        s.window = nullptr;
        // By now neither the host nor the mode's state refers to the window. If it was never made,
        // the pointer is null and delete does nothing.
        delete gPerformanceWindow.data();
        resetPerformanceModeState(rs);
    });
}

}  // namespace cx
