/*
 * Holds the score window's state and carries out the page, scroll, zoom, close and undo operations
 * on it, working with a registered host window or, when none is set, on the state alone. A page
 * change ends in refreshScorePage, which loads the layout if its flag is clear, measures the page,
 * then sets split and zoom and repaints. Scroll positions pass through setScoreScroll, which
 * clamps them against maxima from updateScoreViewExtent, so a page or zoom change has to come
 * before the scroll it needs. Undo steps carry a snapshot of the view, put back after the page has
 * been rebuilt.
 */
#include "scoreedit/score_window_state.h"

#include "interface/view_windows.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "interface/pointer_dispatch.h"
#include "interface/window_host.h"
#include "platform/ui_bridge.h"
#include "playback/score_playback.h"
#include "render/drawn_symbol_table.h"
#include "scoreedit/pointer_tracking.h"
#include "scoreedit/score_clicks.h"
#include "render/score_editor_view.h"
#include "render/score_page_drawing.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_metrics.h"
#include "scoreedit/score_view_scrolling.h"
#include "render/score_view_services.h"
#include "render/staff_row_joins.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/page_store.h"
#include "exchange/score_backup.h"
#include "render/render_state.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_model.h"
#include "score/score_pages.h"
#include "score/staff_record.h"
#include "score/text_encoding.h"

namespace cx {

namespace {

// Not owned here. Null means no window, so each use tests it first.
ScoreWindowHost* gHost = nullptr;

constexpr int kNoPageText = 10193;
constexpr int kNoPageCountText = 10194;
constexpr int kDeletePageQuestion = 10079;
constexpr int kSaveCreatedScoreQuestion = 10475;
constexpr int kWarningCaption = 10326;
// The view's scroll width reaches this far past the page.
constexpr int kRightMargin = 104;
constexpr int kBottomMargin = 2;
// Page-button clicks closer than this (hundredths of a second) only move
// the page number.
constexpr std::int64_t kPageStepSettle = 7;
constexpr double kMinimumZoom = 0.1;
constexpr double kMaximumZoom = 8.0;

// A zoom of zero or less counts as 1, which keeps the divisions by zoom in zoomScoreView defined.
double zoom(const RenderState& rs) { return rs.view.zoom > 0 ? rs.view.zoom : 1.0; }

// Held to at least 1, because the page extents and the page unit scale divide by it.
int scaleDenominator() { return std::max(1, pageStore().scoreScaleDenominator); }

void refreshButtons() {
    if (gHost) gHost->refreshButtons();
}

// The view state a view slot names, applied after the undo ring has read its
// snapshot into the score.
void applyUndoView(RenderState& rs, const ScoreUndoSlot& slot) {
    ScoreModel& m = scoreModel();
    // The snapshot brought its own page files: the page's layout comes from them.
    pageStore().pageHasLayout = false;
    // Cleared before goToPage, which would otherwise autosave the page being left although the
    // snapshot has just replaced the score.
    pageStore().pageModified = false;
    if (slot.page >= 1 && slot.page != m.currentPage) {
        goToPage(rs, slot.page, true, false);
    } else {
        // goToPage does nothing for the page already shown, so this branch clears the view state
        // and redraws the page itself. A slot without a valid page number also comes here.
        resetScoreWindowViewState(rs);
        refreshScorePage(rs);
    }
    // Scroll, caret and selection are restored only now: the rebuild above clears the caret and
    // selection, and the scroll is clamped to the maxima in force at the time of the call.
    setScoreScroll(slot.scrollX, slot.scrollY);
    ScoreEditorView& e = rs.editor;
    e.caretSymbol = slot.caretSymbol;
    e.selectionList = slot.selection;
    if (e.caretSymbol >= 0) {
        // The caret's index stands in as the current symbol just for loadSymbolForEdit; the
        // previous index is put back straight afterwards, so the restore does not change which
        // symbol is current.
        const int remembered = e.currentSymbolIndex;
        e.currentSymbolIndex = e.caretSymbol;
        loadSymbolForEdit(rs);
        e.currentSymbolIndex = remembered;
        if (const std::uint8_t* t = activeTemplate()) scoreCaretState().activeTemplateLength = symbolRecordLength(t);
    }
    std::copy(slot.headFlags.begin(), slot.headFlags.end(), e.headSelectionFlags.begin());
    // The score differs from what was saved.
    setScoreSaved(false);
    // The keypad shows the restored caret's symbol; the list of bars with
    // bad timing follows the restored streams.
    if (const auto& update = scoreEditorServices().updateKeypadState) update();
    scoreDocumentObservers().notify(&ScoreDocumentObserver::rhythmErrorsChanged);
    invalidateScoreView();
}

}  // namespace

ScoreWindowState& scoreWindowState() {
    static ScoreWindowState state;
    return state;
}

// Puts scroll, zoom-to-fit, page timing and pointer fields back to their defaults. The registered
// host is kept outside this state and stays registered.
void resetScoreWindowState() {
    scoreWindowState() = ScoreWindowState{};
    resetPointerTracking();
}

void setScoreWindowHost(ScoreWindowHost* host) { gHost = host; }
ScoreWindowHost* scoreWindowHost() { return gHost; }
bool scoreWindowExists() { return gHost != nullptr; }

void invalidateScoreView() {
    if (gHost) gHost->invalidateView();
}

void updateScoreViewNow() {
    if (gHost) gHost->updateViewNow();
}

void refreshScoreWindowTitle(RenderState& rs) {
    if (gHost) gHost->setTitle(scoreWindowTitleText(scoreDocumentDisplayName(), zoom(rs), isScoreSaved()));
}

// ---------------------------------------------------------------- extent and scrolling

int scorePageExtentWidth(RenderState& rs) {
    // Computed in floating point and cut to whole pixels at the end: a width of 1235 at zoom 0.5
    // with denominator 2 gives 308.75, so 308.
    return static_cast<int>(std::trunc(scoreModel().gPageWidth * zoom(rs) / scaleDenominator()));
}

int scorePageExtentHeight(RenderState& rs) {
    return static_cast<int>(std::trunc(scoreModel().gPageHeight * zoom(rs) / scaleDenominator()));
}

double scorePageUnitScale() { return 1.0 / scaleDenominator(); }

namespace {

// Used just for comparing addresses, never called through.
const ScoreWindowHost* gSharedScrollingHost = nullptr;

// The view helpers scroll the view of the window that hosts the operations.
bool sharedScrolling() { return gHost && scoreHostScrollsShared(gHost); }

// After a shared scroll the view record holds the positions and ranges in force. They are copied
// back so that zooming, undo slots and page turning can read ScoreWindowState whichever way the
// view scrolls.
void takeSharedScroll(ScoreWindowState& w) {
    const ViewWindowRecord& v = viewWindowRecord(ViewKind::Score);
    w.maxScrollX = v.largestScrollX;
    w.maxScrollY = v.largestScrollY;
    w.scrollX = v.scrollX;
    w.scrollY = v.scrollY;
}

}  // namespace

void setSharedScrollingScoreHost(const ScoreWindowHost* host) { gSharedScrollingHost = host; }

// The null test matters: with no host registered for sharing, a null argument would otherwise
// compare equal. The record must also have a port before the shared helpers are used.
bool scoreHostScrollsShared(const ScoreWindowHost* host) {
    return host && host == gSharedScrollingHost && viewWindowRecord(ViewKind::Score).port;
}

void updateScoreViewExtent(RenderState& rs, bool show) {
    ScoreWindowState& w = scoreWindowState();
    w.contentWidth = scorePageExtentWidth(rs);
    w.contentHeight = scorePageExtentHeight(rs);
    // A negative value marks a page change; the first extent worked out afterwards is remembered
    // until the next one.
    if (w.firstContentHeight < 0) w.firstContentHeight = w.contentHeight;
    // Zooming out does not shrink the scroll range below the first height. With a first height of
    // 1000 and a present one of 500, the bottom is 1002, and a view 600 high can still scroll by
    // 402.
    const int height = std::max(w.firstContentHeight, w.contentHeight);
    // Without a window there is no view size to derive maxima from, so the extents are updated and
    // the scroll fields stay as they are.
    if (!gHost) return;
    const int right = w.contentWidth + kRightMargin;
    const int bottom = height + kBottomMargin;
    if (sharedScrolling()) {
        // The content runs from the left edge to the page's width and margin,
        // down to its height (y counted upwards).
        ViewWindowRecord& v = viewWindowRecord(ViewKind::Score);
        // The state's positions go into the record first, because takeSharedScroll below
        // overwrites the state with whatever the record then holds.
        v.scrollX = w.scrollX;
        v.scrollY = w.scrollY;
        setViewContentRect(ViewKind::Score, 0, -bottom, right, 0);
        takeSharedScroll(w);
    } else {
        // A view larger than the content gives a maximum of 0, which also forces the position to
        // 0. A page 1000 wide in a view of 800 scrolls by up to 1000 + 104 - 800 = 304.
        w.maxScrollX = std::max(0, right - gHost->viewWidth());
        w.maxScrollY = std::max(0, bottom - gHost->viewHeight());
        w.scrollX = std::clamp(w.scrollX, 0, w.maxScrollX);
        w.scrollY = std::clamp(w.scrollY, 0, w.maxScrollY);
    }
    gHost->applyScroll();
    if (show) gHost->showIfHidden();
}

void setScoreScroll(int x, int y) {
    ScoreWindowState& w = scoreWindowState();
    if (sharedScrolling()) {
        setViewScrollPosition(ViewKind::Score, x, y);
        takeSharedScroll(w);
    } else {
        // std::clamp requires its upper bound not to lie below the lower one, hence the floor of 0
        // on the maximum.
        w.scrollX = std::clamp(x, 0, std::max(0, w.maxScrollX));
        w.scrollY = std::clamp(y, 0, std::max(0, w.maxScrollY));
    }
    if (gHost) gHost->applyScroll();
}

void scrollScoreViewHome() {
    if (gHost) gHost->showIfHidden();
    setScoreSaved(isScoreSaved());
    setScoreScroll(0, 0);
}

void refreshScorePageFields() {
    if (gHost) {
        const ScoreModel& m = scoreModel();
        // Both fields depend on one condition, so the toolbar shows either two numbers or the two
        // placeholder texts, never a mix.
        const bool page = m.currentPage > 0 && m.pageCount > 0;
        gHost->setPageFields(page ? formatDecimal(m.currentPage) : utf8ToWide(loadResString(kNoPageText)),
                             page ? formatDecimal(m.pageCount) : utf8ToWide(loadResString(kNoPageCountText)));
    }
    refreshButtons();
}

// ---------------------------------------------------------------- view state

void resetScoreWindowViewState(RenderState& rs) {
    refreshScorePageFields();
    ScoreWindowState& w = scoreWindowState();
    // The cursor is restored only if placing was armed; otherwise the host's cursor is left alone
    // here.
    if (w.placingArmed) {
        w.placingArmed = false;
        if (gHost) gHost->restoreCursor();
    }
    // The keypad's placing ends with it, and no press of the page left
    // behind is under way.
    symbolCommandState().keypadPlacing = false;
    // A symbol drag still under way keeps its click state; resetting it here would cut the drag
    // off from the press that began it.
    if (!symbolCommandState().symbolDragActive) resetScoreClickState();
    ScoreEditorView& e = rs.editor;
    // The repaint of the selection's bands needs the selection list, so it has to be requested
    // before clearSelection empties it.
    if (!e.selectionList.empty()) invalidateSelectionBox(rs);
    if (e.caretSymbol >= 0) invalidateScoreView();
    clearSelection(rs);
    e.currentSymbolIndex = -1;
    clearHeadSelection(rs);
    // The hover of the page left behind goes with it.
    PointerTrackingState& hover = pointerTracking();
    hover.feedback = HoverFeedback{};
    hover.hoverBox = PageBox{};
    hover.overStaffLabel = false;
    ScoreCaretState& c = scoreCaretState();
    c.caretBeforeSymbol = false;
    c.headUnderPointer = -1;
    c.clickedStaffLabel = -1;
    w.pointerStaffRow = -1;
    e.mouseStaffRow = -1;
    if (gHost) gHost->forgetStaffLabels();
    refreshButtons();
}

// ---------------------------------------------------------------- pages

void refreshTimeSignatureAtPageStart() {
    const PageTimeSignature t = timeSignatureBeforePage(scoreModel());
    ScoreWindowState& w = scoreWindowState();
    w.timeSignatureNumerator = t.numerator;
    w.timeSignatureCode = t.valueCode;
}

void refreshScorePage(RenderState& rs) {
    ScoreModel& m = scoreModel();
    if (m.pageCount <= 0) {
        invalidateScoreView();
        return;
    }
    // The layout is loaded only while this flag is clear. Code that changes the page's content or
    // number clears the flag to force a reload here.
    if (!pageStore().pageHasLayout) loadPageStaffLayout();
    // As after every page change: the barline columns settle in a measuring pass.
    rs.editor.realignRequest = true;
    // Measuring comes before split and zoom, so that those are worked out from the new page's rows
    // and not from the previous page's.
    relayoutScorePage(rs, m, m.currentPage);
    refreshScoreSplitAndZoom(rs);
    invalidateScoreView();
}

bool goToPage(RenderState& rs, int page, bool skipPageStore, bool scrollHome) {
    ScoreModel& m = scoreModel();
    if (m.pageCount <= 0) return false;
    page = std::clamp(page, 1, m.pageCount);
    // Done before the test for the same page, so asking for the page already shown still scrolls
    // it home, although the result is false.
    if (scrollHome) scrollScoreViewHome();
    if (page == m.currentPage) return false;
    // autoSaveScore is given no page number, so it has to run while currentPage still names the
    // page that was modified.
    if (pageStore().pageModified) autoSaveScore(true, skipPageStore);
    m.currentPage = page;
    refreshScorePageFields();
    resetScoreViewState();
    refreshTimeSignatureAtPageStart();
    // Lets the next extent update take the new page's height as its first height instead of
    // keeping the old page's.
    scoreWindowState().firstContentHeight = -1;
    refreshScorePage(rs);
    return true;
}

void stepScorePage(RenderState& rs, int direction) {
    ScoreModel& m = scoreModel();
    if (direction < 0 && m.currentPage <= 1) return;
    if (direction > 0 && m.currentPage >= m.pageCount) return;
    if (direction == 0) return;
    m.currentPage += direction < 0 ? -1 : 1;
    // The new page shows at once as a placeholder; it is drawn when the
    // clicks have settled.
    rs.drawnSymbols.count = 0;
    refreshScorePageFields();
    // The pointer is tracked over the empty page (no symbol can be pointed).
    trackScoreViewPointer(rs, false);
    // Makes refreshScorePage load the layout of the page finally reached once the steps have
    // settled.
    pageStore().pageHasLayout = false;
    invalidateScoreView();
    ScoreWindowState& w = scoreWindowState();
    // Each step restarts the wait, but the timer is started only by the first one; later steps
    // find settlePending set and share the running tick.
    w.lastPageStep = getTimeCs();
    if (!w.settlePending) {
        w.settlePending = true;
        if (gHost) gHost->startPageSettleTimer();
    }
}

bool turnScorePageAtScrollLimit(RenderState& rs, int direction) {
    const ScoreWindowState& w = scoreWindowState();
    const ScoreModel& m = scoreModel();
    if (direction == 0 || m.pageCount <= 0) return false;
    // Turning down needs the scroll at its maximum and a following page. A page that fits the view
    // has a maximum of 0 and so turns at once.
    if (direction > 0 && (w.scrollY < w.maxScrollY || m.currentPage >= m.pageCount)) return false;
    if (direction < 0 && (w.scrollY > 0 || m.currentPage <= 1)) return false;
    closeScannedPageView();
    if (!goToPage(rs, m.currentPage + (direction > 0 ? 1 : -1), false, false)) return false;
    // The maximum is read after the turn, because a step up has to land on the bottom of the new
    // page, whose scroll range may differ. The horizontal position is carried over.
    const ScoreWindowState& now = scoreWindowState();
    setScoreScroll(now.scrollX, direction > 0 ? 0 : now.maxScrollY);
    return true;
}

void closeScannedPageView() {
    const WindowRef frame = viewWindowRecord(ViewKind::ScannedPage).frame;
    if (isWindowHandle(frame)) closeViewWindow(frame);
}

bool settleScorePageStep(RenderState& rs) {
    ScoreWindowState& w = scoreWindowState();
    if (!w.settlePending) return false;
    // The wait must exceed 7 hundredths. With steps at 100 and 105, ticks up to 112 answer true
    // and keep the timer running; the tick at 113 draws the page and ends it.
    if (getTimeCs() - w.lastPageStep <= kPageStepSettle) return true;
    resetScoreViewState();
    refreshTimeSignatureAtPageStart();
    w.firstContentHeight = -1;
    refreshScorePage(rs);
    w.settlePending = false;
    return false;
}

void deleteCurrentPage(RenderState& rs) {
    ScoreModel& m = scoreModel();
    if (m.pageCount <= 0) return;
    // Deleting the only page amounts to closing the score, so closeScore takes over with its own
    // save question and the undo history is cleared.
    if (m.pageCount == 1) {
        closeScore(rs, 0, true);
        return;
    }
    if (askYesNoString(kDeletePageQuestion) != kAnswerYes) return;
    stopScorePlayback();
    // Entries are indexed by the page number itself, without subtracting one. The reference is
    // used only before removePageFromStreams changes the model.
    const ScorePageEntry& entry = m.pageEntries[static_cast<std::size_t>(m.currentPage)];
    if (rs.drawnSymbols.count > 0 && entry.fileId >= 0) {
        // With an error_code, a file that is absent or cannot be removed raises no exception, and
        // the page is still taken out of the score.
        std::error_code ec;
        std::filesystem::remove(pageFilePath(entry.fileId, true), ec);
    }
    removePageFromStreams(m, m.currentPage);
    // A deleted page is a change the user may want to save.
    setScoreSaved(false);
    pageStore().pageHasLayout = false;
    resetScoreViewState();
    refreshTimeSignatureAtPageStart();
    scoreWindowState().firstContentHeight = -1;
    refreshScorePage(rs);
    updateScoreCommandStates();
    invalidateScoreView();
    // The rhythm errors shown were those of the page that went.
    windowHost().invalidateWindow(pointerWindow(PointerWindowRole::RhythmError));
}

bool isStaffEmptyBeforePage(RenderState& rs, int row) {
    const StaffRowTable& rows = rs.staffRows;
    const int count = std::clamp(rows.count, 0, kPageRowCapacity);
    if (row < 0 || row >= count) return false;
    const ScoreModel& m = scoreModel();
    const int staff = rows.rows[static_cast<std::size_t>(row)].staff;
    if (staff < 0 || staff >= m.staffCount) return false;
    if (staffHasContentBeforePage(m, staff)) return false;
    // Only the first row of a staff on the page qualifies. With rows for staves 0, 1, 0, 1, rows 2
    // and 3 answer false.
    for (int r = 0; r < row; ++r)
        if (rows.rows[static_cast<std::size_t>(r)].staff == staff) return false;
    return true;
}

bool staffGroupStartsOnPage(RenderState& rs, int row) {
    if (!isStaffEmptyBeforePage(rs, row)) return false;
    // staffRowsMatch(r) is read as the join between row r and the row above it. If rows 3 to 5 are
    // joined and row is 4, this loop checks row 3 and the next one row 5.
    for (int r = row; r > 0 && staffRowsMatch(rs.services, r); --r)
        if (!isStaffEmptyBeforePage(rs, r - 1)) return false;
    // The walk cannot run past the table: a row beyond the count makes isStaffEmptyBeforePage
    // answer false, which ends it.
    for (int r = row + 1; staffRowsMatch(rs.services, r); ++r)
        if (!isStaffEmptyBeforePage(rs, r)) return false;
    return true;
}

// ---------------------------------------------------------------- zoom

void zoomScoreView(RenderState& rs, double factor) {
    const double now = zoom(rs);
    const double next = now * factor;
    // A step leaving the range is refused, not clamped: at zoom 6 a factor of 2 would give 12, so
    // the zoom stays 6 and zoom-to-fit stays as it was.
    if (next < kMinimumZoom || next > kMaximumZoom) return;
    ScoreWindowState& w = scoreWindowState();
    const int width = gHost ? gHost->viewWidth() : 0;
    const int height = gHost ? gHost->viewHeight() : 0;
    // The page point at the middle of the view stays there.
    const double centreX = (width / 2.0 + w.scrollX) / now;
    const double centreY = (height / 2.0 + w.scrollY) / now;
    w.zoomToFit = false;
    setScoreZoom(rs, next, true);
    // The zoom is read back, so the scroll matches what was actually set. A view 800 wide scrolled
    // to 100 at zoom 1 has its centre at 500; at zoom 2 the scroll becomes 500 x 2 - 400 = 600.
    const double z = zoom(rs);
    setScoreScroll(static_cast<int>(std::lround(centreX * z - width / 2.0)),
                   static_cast<int>(std::lround(centreY * z - height / 2.0)));
}

void zoomScoreToFit(RenderState& rs) {
    scoreWindowState().zoomToFit = true;
    // Unlike the stepwise zoom, a fit outside the range is brought to the nearest limit.
    setScoreZoom(rs, std::clamp(computeFitZoom(rs), kMinimumZoom, kMaximumZoom), true);
}

void zoomScoreToPercent(RenderState& rs, int percent) {
    scoreWindowState().zoomToFit = false;
    setScoreZoomTimes133(rs, percent / 100.0, true);
}

// ---------------------------------------------------------------- closing

bool closeScore(RenderState& rs, int questionId, bool clearUndo) {
    ScoreModel& m = scoreModel();
    // With no pages there is nothing to ask or clear; the call succeeds and leaves the window
    // open.
    if (m.pageCount <= 0) return true;
    ScoreDocumentState& doc = scoreDocument();
    if (!isScoreSaved() && questionId != -1) {
        const std::string text = loadResString(questionId > 0 ? questionId : kSaveCreatedScoreQuestion);
        const int answer = uiBridge().messageBox(MessageKind::SaveQuestion, loadResString(kWarningCaption), text);
        // Any answer but Yes or No counts as cancel. This and a failed save return before anything
        // has been cleared, so the score stays open unchanged.
        if (answer != kAnswerYes && answer != kAnswerNo) return false;
        if (answer == kAnswerYes && !saveScoreOnRequest()) return false;
        doc.scoreSaved = true;
    }
    // Playback stops before the model it plays from is emptied.
    stopScorePlayback();
    PageStoreState& store = pageStore();
    m.clear();
    store.currentLayout = PageLayout{};
    store.pageHasLayout = false;
    store.pageModified = false;
    resetScoreViewState();
    clearPageTempDirs();
    updateScoreCommandStates();
    setScoreSaved(true);
    ScoreViewMetrics& metrics = rs.view;
    metrics.originX = metrics.originY = 0;
    refreshTimeSignatureAtPageStart();
    doc.scoreDocumentPath.clear();
    doc.gDocumentTitle.clear();
    doc.scoreFileBaseName.clear();
    if (clearUndo) clearUndoHistory();
    // The closed score is saved or let go: its backup would only bring back
    // what the user discarded.
    deleteBackupFile();
    // The window state is reset before the host is told to close, and nothing in this function
    // uses the host after closeWindow.
    resetScoreWindowState();
    if (gHost) gHost->closeWindow();
    return true;
}

// ---------------------------------------------------------------- undo

ScoreUndoSlot currentScoreViewSlot(RenderState& rs) {
    const ScoreEditorView& e = rs.editor;
    const ScoreWindowState& w = scoreWindowState();
    ScoreUndoSlot slot;
    slot.caretSymbol = e.caretSymbol;
    slot.selection = e.selectionList;
    // The slot keeps at most kUndoSelectionCapacity symbols; those beyond it are not selected
    // again when the step is restored.
    if (slot.selection.size() > static_cast<std::size_t>(kUndoSelectionCapacity))
        slot.selection.resize(kUndoSelectionCapacity);
    std::copy(e.headSelectionFlags.begin(), e.headSelectionFlags.end(), slot.headFlags.begin());
    slot.scrollX = w.scrollX;
    slot.scrollY = w.scrollY;
    slot.page = scoreModel().currentPage;
    return slot;
}

void takeScoreUndoPoint(RenderState& rs) {
    ScoreUndoRing& ring = scoreUndoRing();
    // Several edits within one command share the step taken by the first. The flag stays set until
    // endScoreCommand, so a command that omits that call would leave the next one without a step
    // of its own.
    if (ring.undoPointTaken) return;
    pushScoreUndo(currentScoreViewSlot(rs));
    ring.undoPointTaken = true;
}

void endScoreCommand() { scoreUndoRing().undoPointTaken = false; }

void undoScoreCommand(RenderState& rs) {
    // The present view is captured as the argument, before undoScore puts the earlier score in
    // place.
    const std::optional<ScoreUndoSlot> view = undoScore(currentScoreViewSlot(rs));
    if (!view) {
        beep();
        return;
    }
    applyUndoView(rs, *view);
}

void withdrawPlacedSymbol(RenderState& rs) {
    // Does nothing, and does not beep, when there is no step to withdraw.
    if (const std::optional<ScoreUndoSlot> view = withdrawLastScoreStep()) applyUndoView(rs, *view);
}

void redoScoreCommand(RenderState& rs) {
    const std::optional<ScoreUndoSlot> view = redoScore();
    if (!view) {
        beep();
        return;
    }
    applyUndoView(rs, *view);
}

}  // namespace cx
