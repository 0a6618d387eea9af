/*
 * Connects the score window to the rest of the program and opens and closes it. The installing
 * function fills tables of callbacks through which the document, drawing, playback and score
 * creation code reach the window without knowing it, and registers the window's commands. The
 * callbacks look up the window or the model when they are called, so they may be installed before
 * any window exists. Opening needs the frame stored during installation and a model with pages;
 * the same closing steps then refresh a new window and one already open.
 */
#include "app/score_window_setup.h"

#include <QApplication>
#include <QCursor>
#include <QMdiSubWindow>
#include <QPointer>
#include <algorithm>

#include "app/command_availability.h"
#include "app/button_bars_setup.h"
#include "app/document_dispatch.h"
#include "app/frame_services.h"
#include "app/key_routing.h"
#include "app/main_frame.h"
#include "common/string_table.h"
#include "interface/view_windows.h"
#include "playback/midi_to_wave.h"
#include "playback/score_playback.h"
#include "platform/ui_bridge.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "scoreedit/score_notes_commands.h"
#include "render/score_printing.h"
#include "scoreedit/score_selection.h"
#include "render/score_view_metrics.h"
#include "scoreedit/score_view_scrolling.h"
#include "scoreedit/score_window_state.h"
#include "score/note_groups.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_model.h"
#include "score/text_encoding.h"
#include "exchange/score_undo_steps.h"
#include "ui/score/score_window.h"
#include "scoregen/create_score.h"
#include "scoregen/layout_state.h"

namespace cx {

namespace {

// The caption of the score window with no document.
constexpr int kOutputCaption = 10088;

// Both pointers watch without owning and turn null when their object is destroyed, so they are
// tested before use.
QPointer<MainFrame> gFrame;
QPointer<ScoreWindow> gWindow;

// The widget counts as open only while it is also the registered host; one that still exists but
// is no longer the host is treated as no window.
ScoreWindow* liveWindow() { return gWindow && scoreWindowHost() == gWindow.data() ? gWindow.data() : nullptr; }

// The score window hears the score document: its view repainted, the
// automatic backup after score generation and the open queue, the score's
// playback stopped before the document is emptied.
class ScoreWindowDocumentObserver : public ScoreDocumentObserver {
public:
    void viewChanged() override { invalidateScoreView(); }
    void backupDue() override { autoSaveScore(true, false); }
    void closing() override { stopScorePlayback(); }
};

void fillScoreDocumentHooks(RenderState& rs) {
    // Static, because the observer list goes on using it after this function has returned.
    static ScoreWindowDocumentObserver observer;
    scoreDocumentObservers().add(observer);
    ScoreViewHooks& h = scoreViewHooks();
    h.resetViewState = [&rs] { resetScoreWindowViewState(rs); };
    h.refreshCommandStates = [] {
        // Window and frame are tested separately, since either can be there without the other.
        if (ScoreWindowHost* host = scoreWindowHost()) host->refreshButtons();
        if (gFrame) gFrame->updateMenuStates();
    };
    h.updateViewLayout = [&rs](bool show) { updateScoreViewExtent(rs, show); };
    h.savedStateChanged = [&rs] { refreshScoreWindowTitle(rs); };
    h.showEmptyDocument = [] {
        ScoreWindowHost* host = scoreWindowHost();
        // False tells the caller that there was no window in which to show the empty state.
        if (!host) return false;
        host->invalidateView();
        host->setTitle(utf8ToWide(loadResString(kOutputCaption)));
        return true;
    };
}

void fillPageDrawingServices(RenderState& rs) {
    ScoreViewServices& v = rs.services;
    v.fitToWindow = [] { return scoreWindowState().zoomToFit; };
    v.hasScorePages = [] { return scoreModel().pageCount > 0; };
    v.scoreFrameClientSize = [] {
        // The window's client: the view below a toolbar band of 26 pixels.
        const ScoreWindowHost* host = scoreWindowHost();
        // A view of 800 by 600 is reported as 800 by 626. Without a window the result is a default
        // QSize, which Qt treats as invalid.
        return host ? QSize(host->viewWidth(), host->viewHeight() + 26) : QSize();
    };
    v.pageExtentWidth = [&rs] { return scorePageExtentWidth(rs); };
    v.pageExtentHeight = [&rs] { return scorePageExtentHeight(rs); };
    v.pageSizeInPageUnits = [] { return QSize(scoreModel().gPageWidth, scoreModel().gPageHeight); };
    v.pageUnitScale = [] { return scorePageUnitScale(); };
    v.invalidateViewRect = [](QWidget* window, const QRect& rect) {
        ScoreWindow* w = liveWindow();
        // A null window stands for the score view itself; a request for some other widget is
        // ignored.
        if (!w || (window && window != w->view())) return;
        // QRect's right and bottom are the last pixels inside, while edges just outside are passed
        // on here. A rectangle at 10, 20 that is 30 wide and 40 high has right 39 and bottom 59,
        // and is passed with 40 and 60.
        w->invalidateViewRect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
    };
    v.updateScoreWindowNow = [] { updateScoreViewNow(); };
    v.isStaffEmptyBeforePage = [&rs](int row) { return isStaffEmptyBeforePage(rs, row); };
    v.staffGroupStartsOnPage = [&rs](int row) { return staffGroupStartsOnPage(rs, row); };
    // The cursor a view asks for goes to the widget under the pointer.
    rs.drawing.cursorSink = [](const QCursor& cursor) {
        // There is no widget under the pointer when it is outside the program's windows.
        if (QWidget* under = QApplication::widgetAt(QCursor::pos())) under->setCursor(cursor);
    };
}

void fillFrameServices() {
    FrameServices& f = frameServices();
    f.scoreDocumentName = [] { return scoreDocument().scoreDocumentPath.string(); };
    // The score view is locked while it shows the performance mode.
    f.scoreViewLocked = [] { return servicePerformanceMode(); };
}

void fillRoadServices(RenderState& rs) {
    CreateScoreServices& c = createScoreServices();
    // A Rescore keeps the undo history: its own step, pushed first, takes
    // the old score back.
    c.closeScore = [&rs](int questionId, bool rescore) { return closeScore(rs, questionId, !rescore); };
    c.pushScoreUndo = [&rs] { pushScoreUndo(currentScoreViewSlot(rs)); };
    c.rebeamStaffFrom = [](int staff, int offset) { rebeamStaffFrom(scoreModel(), staff, offset); };
    // A created score shows in the score window.
    c.refreshScoreViews = [&rs](bool clearUndo) {
        // Cleared before the window is opened, because opening ends with a menu update, which
        // should already see the empty history.
        if (clearUndo) clearUndoHistory();
        openScoreWindow(rs);
    };
    OpenDispatchServices& o = openDispatchServices();
    o.clearScorePageModified = [] { pageStore().pageModified = false; };
    ScorePlaybackServices& p = scorePlaybackServices();
    p.scoreWindowExists = [] { return scoreWindowExists(); };
    p.showScorePage = [&rs](int page) {
        // When the page change reports false the view is still repainted, so a request to show a
        // page always leads to a fresh display or a page change.
        if (!goToPage(rs, page, false, true)) invalidateScoreView();
    };
    p.refreshSplitPaneHeight = [&rs] { refreshScoreSplitAndZoom(rs); };
    // A span over the window state's own buttons and not a copy: what the playback code writes
    // through it changes the strip itself.
    p.buttons = [] { return std::span<ViewBarButton>(scoreWindowState().strip); };
    waveExportState().setScoreWindowTitle = [&rs](const std::u16string& title) {
        if (ScoreWindowHost* host = scoreWindowHost())
            host->setTitle(scoreWindowTitleText(title, rs.view.zoom, isScoreSaved()));
    };
}

}  // namespace

ScoreWindow* openScoreWindowWidget() { return liveWindow(); }

void closeScoreWindow() {
    ScoreWindowHost* host = scoreWindowHost();
    if (!host) return;
    // A host that shares the view window's scrolling is closed through that window's frame; one
    // that doesn't closes itself.
    if (scoreHostScrollsShared(host))
        closeViewWindow(viewWindowRecord(ViewKind::Score).frame);
    else
        host->closeWindow();
}

void openScoreWindow(RenderState& rs) {
    // Without pages no window is opened, so callers must have built or loaded the score first.
    if (!gFrame || scoreModel().pageCount <= 0) return;
    // An open window is brought forward and reused. The refresh at the end still runs for it,
    // since the model may hold another score by now.
    if (ScoreWindow* open = liveWindow()) {
        gFrame->activateDocumentWindow(DocumentKind::Score);
        open->view()->setFocus();
    } else {
        // Reset before the window is constructed, so the new one doesn't start from the zoom,
        // strip or other state left by the last.
        resetScoreWindowState();
        auto* window = new ScoreWindow(
            rs, scoreModel(),
            [frame = gFrame](int id) {
                // The callback holds its own guarded pointer to the frame, so a command sent after
                // the frame has gone is dropped.
                if (frame) frame->sendCommand(id);
            },
            // Closing the window asks as the frame does: Yes, No or Cancel.
            [frame = gFrame](const std::string& text) {
                // Without a frame nobody can be asked, and the answer is the same 0 that Cancel
                // gives.
                if (!frame) return 0;
                switch (frame->askSaveQuestion(text)) {
                    case SaveAnswer::Yes: return kAnswerYes;
                    case SaveAnswer::No: return kAnswerNo;
                    default: return 0;
                }
            });
        gWindow = window;
        // Its keys go through the program's key routing to their pane.
        window->setKeyRouting([&rs](ScoreKeyPane pane, int code) {
            return dispatchKeyToFocusedPane(rs, pane == ScoreKeyPane::View ? KeyTarget::ScoreView
                                                                       : KeyTarget::PageNumberField,
                                            code);
        });
        QMdiSubWindow* sub = gFrame->addDocumentWindow(window, DocumentKind::Score);
        // Its keypad and tool windows come and go with it.
        attachScoreToolWindows(*window, *gFrame);
        // A score opened on its own (from a file, with no other window) shows
        // its page at once, as a new wave view shows its tracks; the window
        // is the active one, over its tool windows.
        gFrame->showDocumentWindowMaximised(sub);
    }
    // From here on the steps serve both cases, the new window and the reused one. The title and
    // the menus come last, so they reflect the score as now shown.
    scoreWindowState().firstContentHeight = -1;
    refreshScorePageFields();
    refreshTimeSignatureAtPageStart();
    updateScoreViewExtent(rs, false);
    refreshScorePage(rs);
    scrollScoreViewHome();
    refreshScoreWindowTitle(rs);
    if (gFrame) gFrame->updateMenuStates();
}

std::vector<std::pair<int, std::optional<DocumentKind>>> installScoreWindowServices(MainFrame& frame, RenderState& rs) {
    // Stored first, as the callbacks installed next and openScoreWindow() depend on it.
    gFrame = &frame;
    fillScoreDocumentHooks(rs);
    fillPageDrawingServices(rs);
    fillFrameServices();
    fillRoadServices(rs);

    std::vector<std::pair<int, std::optional<DocumentKind>>> registered;
    CommandMap& map = commandMap();
    // Registers a command for the score window and notes its number. Commands must be added
    // through this helper and not directly to the map, or the removal below and the returned list
    // would miss them.
    auto in = [&](int id, auto handler, CommandItem item = {}) {
        map.add(id, DocumentKind::Score, std::move(handler), {}, std::move(item));
        registered.emplace_back(id, DocumentKind::Score);
    };
    in(57607, [&rs] { printScore(rs); }, CommandItem{&scoreHasPageShown, CommandHint{50410}});
    // The two zoom factors are reciprocal, so one step out and one step in cancel out: 100 percent
    // times 3/4 is 75, and 75 times 4/3 is 100 again.
    in(42074, [&rs] { zoomScoreView(rs, 0.75); });
    in(42075, [&rs] { zoomScoreView(rs, 4.0 / 3.0); });
    in(42082, [&rs] { zoomScoreToFit(rs); }, CommandItem{{}, CommandHint{kZoomToFitHint}});
    in(42083, [&rs] { zoomScoreToPercent(rs, 50); }, CommandItem{{}, CommandHint{kZoom50Hint}});
    in(42084, [&rs] { zoomScoreToPercent(rs, 100); }, CommandItem{{}, CommandHint{kZoom100Hint}});
    in(42085, [&rs] { zoomScoreToPercent(rs, 200); }, CommandItem{{}, CommandHint{kZoom200Hint}});
    in(57643, [&rs] { undoScoreCommand(rs); }, CommandItem{&scoreUndoAvailable});
    in(57644, [&rs] { redoScoreCommand(rs); }, CommandItem{&scoreRedoAvailable});
    // The condition is passed as a function and so is evaluated when the command's state is asked
    // for, not once at installation.
    in(42254, [&rs] { moveSelectionToStaff(rs, -1); }, CommandItem{[&rs] { return scoreSelectionEditable(rs); }});
    in(42255, [&rs] { moveSelectionToStaff(rs, 1); }, CommandItem{[&rs] { return scoreSelectionEditable(rs); }});
    in(42256, [&rs] { toggleHiddenRests(rs); }, CommandItem{[&rs] { return scoreSelectionEditable(rs); }});
    in(40034, [&rs] { deleteCurrentPage(rs); }, CommandItem{{}, CommandHint{50411}});

    // The list is captured by copy, because the local one is handed to the caller and gone by the
    // time the frame is destroyed. The handlers refer to rs, so the render state must outlive the
    // frame.
    QObject::connect(&frame, &QObject::destroyed, [registered] {
        for (const auto& [id, window] : registered) commandMap().remove(id, window);
    });
    return registered;
}

}  // namespace cx
