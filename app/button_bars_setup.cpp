/*
 * Joins the button bars, the keypad and the score tool windows to the main frame and the score's
 * render state by filling shared service tables with small callbacks. The bars and the keypad call
 * these to ask for enabled states, modes, icons and selected symbols, and to act on the program.
 * installButtonBars has to run before attachScoreToolWindows: it stores the frame that the check
 * for an active score relies on, and without it the tool windows are hidden. The callbacks keep a
 * reference to the render state, which must therefore outlive their use.
 */
#include "app/button_bars_setup.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "app/app_icons.h"
#include "common/app_settings.h"
#include "app/frame_services.h"
#include "interface/button_bar.h"
#include "interface/keypad.h"
#include "interface/pointer_dispatch.h"
#include "ui/interface/bar_drawing.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/keypad_window.h"
#include "ui/interface/page_image_window.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/toolbar_layouts.h"
#include "app/main_frame.h"
#include "playback/playback_state.h"
#include "playback/score_playback.h"
#include "render/drawing_state.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_services.h"
#include "scoreedit/score_window_state.h"
#include "score/staff_record.h"
#include "ui/score/score_window.h"
#include "trackview/editor_state.h"

namespace cx {

namespace {

// The score view's strip stands at this place of the view.
constexpr int kScoreStripX = 4;
constexpr int kScoreStripY = 1;

// Becomes null by itself when the frame is destroyed, so callbacks that outlive the frame test it
// and fall back to "no document" or "disabled".
QPointer<MainFrame> gFrame;

// Translates a bar's view number into a document kind. The active view is resolved at the moment
// of the call, so the same button can follow different documents; an unknown view gives None.
DocumentKind kindOfView(int view) {
    switch (view) {
        case kBarViewScore: return DocumentKind::Score;
        case kBarViewScannedPage: return DocumentKind::ScannedPage;
        case kBarViewWave: return DocumentKind::Wave;
        case kBarViewActive: return gFrame ? gFrame->activeDocumentKind() : DocumentKind::None;
        default: return DocumentKind::None;
    }
}

// ---------------------------------------------------------------- the keypad's view of the editor

// The drawn symbols of the selection, or the caret symbol.
std::vector<int> selectedSymbolIndices(const RenderState& rs) {
    const ScoreEditorView& e = rs.editor;
    std::vector<int> indices;
    // Negative entries are skipped, and the caret symbol counts only if nothing is left after
    // that. A list of -1, -1 with caret symbol 7 gives just 7; a list of 3, -1 gives 3 and ignores
    // the caret.
    for (std::int16_t i : e.selectionList)
        if (i >= 0) indices.push_back(i);
    if (indices.empty() && e.caretSymbol >= 0) indices.push_back(e.caretSymbol);
    return indices;
}

// Whether a tie of the note's voice stands before it in its staff: the
// nearest records before it up to the previous note.
bool tiedBefore(const RenderState& rs, int index, int voice) {
    // Collects the records standing before the note in its staff, then walks them backwards from
    // the nearest one. An index outside the table gives false.
    const DrawnSymbolTable& table = rs.drawnSymbols;
    if (index < 0 || index >= table.count) return false;
    const DrawnSymbol& note = table.entries[static_cast<std::size_t>(index)];
    std::vector<std::pair<std::int32_t, int>> before;
    for (int i = 0; i < table.count; ++i) {
        const DrawnSymbol& d = table.entries[static_cast<std::size_t>(i)];
        // The table is searched in full, so nothing depends on its order. A record at the note's
        // own offset does not count as before it.
        if (i != index && d.staff == note.staff && d.offset < note.offset) before.emplace_back(d.offset, i);
    }
    // Sorting through reverse iterators puts the largest offset first: 10, 40, 24 becomes 40, 24,
    // 10, so the walk starts next to the note.
    std::sort(before.rbegin(), before.rend());
    for (const auto& [offset, i] : before) {
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r) continue;
        // The first chord met ends the search whatever its voice, so a tie is found only between
        // that chord and the note. Ties of other voices on the way are passed over.
        if (recordKind(r) == SymbolKind::Chord) return false;
        if (r[0] == kGroupTieByte && groupVoice(r) == voice) return true;
    }
    return false;
}

// Describes the selected chords and rests for the keypad. Symbols of other kinds and records too
// short to read are dropped, so the result can be shorter than the count selectedSymbolCount
// reports.
std::vector<KeypadSymbol> selectedKeypadSymbols(const RenderState& rs) {
    std::vector<KeypadSymbol> symbols;
    for (int index : selectedSymbolIndices(rs)) {
        int available = 0;
        const std::uint8_t* r = drawnSymbolRecord(rs, index, &available);
        if (!r || available < 2) continue;
        KeypadSymbol s;
        if (recordKind(r) == SymbolKind::Rest) {
            s.rest = true;
            s.barRest = restIsMultiBar(r);
            s.valueCode = restValueCode(r);
            s.dots = restDots(r);
            s.voice = restVoice(r);
        } else if (recordKind(r) == SymbolKind::Chord && available >= 5) {
            s.valueCode = chordValueCode(r);
            s.dots = chordDots(r);
            s.dotArticulation = chordDotArticulation(r);
            s.articulationFlags = chordArticulationFlags(r);
            s.small = chordSmall(r);
            s.appoggiatura = chordAppoggiatura(r);
            s.headShape = chordHeadShape(r);
            s.beamed = chordBeamed(r);
            s.beamBreak = chordBeamBreak(r);
            s.voice = chordVoice(r);
            // The head count comes from the record and is cut to what can be read after the first
            // five bytes. With 4 heads stated and 7 bytes available, two accidentals are read;
            // with 5 available, none.
            const int heads = std::min(chordHeadCount(r), available - 5);
            for (int h = 0; h < heads; ++h) s.accidentals.push_back(chordHeadAccidental(r, h));
            // Needs s.voice, so it must come after the voice has been set.
            s.tied = tiedBefore(rs, index, s.voice);
        } else {
            continue;
        }
        symbols.push_back(std::move(s));
    }
    return symbols;
}

// Takes the voice of the first selected symbol alone, or -1 when there is none or its record is
// too short. Unlike selectedKeypadSymbols it also accepts group records.
int currentSymbolVoice(const RenderState& rs) {
    const std::vector<int> indices = selectedSymbolIndices(rs);
    if (indices.empty()) return -1;
    int available = 0;
    const std::uint8_t* r = drawnSymbolRecord(rs, indices.front(), &available);
    if (!r || available < 1) return -1;
    switch (recordKind(r)) {
        case SymbolKind::Chord: return available >= 5 ? chordVoice(r) : -1;
        case SymbolKind::Rest: return available >= 2 ? restVoice(r) : -1;
        case SymbolKind::Group: return available >= 3 ? groupVoice(r) : -1;
        default: return -1;
    }
}

// Each callback reads the state when it is called, so the keypad sees the current selection and
// not the one at installation.
void fillKeypadServices(RenderState& rs) {
    KeypadServices& k = keypadServices();
    k.setCurrentVoice = [](int voice) { scoreCaretState().currentVoice = voice; };
    k.placementArmed = [] { return scoreWindowState().placingArmed; };
    k.disarmPlacement = [] {
        scoreWindowState().placingArmed = false;
        // Without a score window host the placement is still disarmed; just the cursor is left as
        // it is.
        if (ScoreWindowHost* host = scoreWindowHost()) host->restoreCursor();
    };
    k.clearSelectionHighlight = [&rs] {
        // Must come before clearSelection: the box to repaint is found from the render state,
        // which no longer holds the selection afterwards.
        if (!rs.editor.selectionList.empty() || rs.editor.caretSymbol >= 0) invalidateSelectionBox(rs);
        clearSelection(rs);
        rs.editor.currentSymbolIndex = -1;
        clearHeadSelection(rs);
        invalidateScoreView();
    };
    k.hasCurrentSymbolOrSelection = [&rs] { return !selectedSymbolIndices(rs).empty(); };
    k.selectedSymbolCount = [&rs] { return static_cast<int>(selectedSymbolIndices(rs).size()); };
    k.selectedSymbols = [&rs] { return selectedKeypadSymbols(rs); };
    k.currentSymbolVoice = [&rs] { return currentSymbolVoice(rs); };
    k.performanceMode = [] { return servicePerformanceMode(); };
    k.scorePlaying = [] { return isScorePlaying(false); };
}

// ---------------------------------------------------------------- the score view's strip

void drawScoreStrip(RenderState& rs, int x, int y) {
    // Draws the strip at x, y but records the fixed view position for hit testing, as the two may
    // differ. Without a draw context nothing changes, the icons and the origin included.
    DrawContext* dc = rs.drawing.drawDc;
    if (!dc) return;
    ViewStrip& strip = scoreViewStrip();
    // The play button shows the score playback's look.
    const auto& buttons = scoreWindowState().strip;
    for (ViewStripItem& item : strip.items) {
        for (const ViewBarButton& b : buttons) {
            // An image of 0 means no override and keeps the present icon. The change is made in
            // the shared strip, so it lasts beyond this drawing.
            if (b.command == item.command && b.image != 0) item.icon = b.image;
        }
    }
    QPainter& p = dc->painter();
    // The painter belongs to the view's drawing, so its state is put back after the bar has
    // changed pens, brushes or the like.
    p.save();
    drawBarPanel(rs, p, strip, 0, x, y);
    drawBarBitmaps(rs, p, strip, 0, x, y);
    p.restore();
    // Hits are tested in the view's own pixels.
    strip.origins[0] = std::pair<int, int>{kScoreStripX, kScoreStripY};
}

// ---------------------------------------------------------------- tool windows

bool scoreActive() { return gFrame && gFrame->activeDocumentKind() == DocumentKind::Score; }

// Brings the tool windows in line with the active document. It runs on each change of the active
// sub-window and once after the windows are created; the keypad also follows its palette setting.
void showScoreToolWindowsBySettings() {
    const bool show = scoreActive() && !trayHelperModeActive();
    if (show) {
        showKeypadWindow(appSettings().viewPalette);
        // The service may not be set, so it is tested before being called; unset counts as no page
        // image shown.
        const auto& shown = pointerDispatchServices().pageImageShown;
        showScoreToolWindows(shown && shown());
    } else {
        showKeypadWindow(false);
        hideScoreToolWindows();
    }
}

}  // namespace

// Call this once the frame has its MDI area, since the last step connects to it.
void installButtonBars(MainFrame& frame, RenderState& rs) {
    gFrame = &frame;
    barImageServices().icon = [](int id) { return loadAppIcon(id); };

    ButtonBarServices& b = buttonBarServices();
    // A button is greyed exactly when its command's menu item is.
    b.isCommandEnabled = [](int command, int view) {
        return gFrame && gFrame->isCommandEnabled(command, kindOfView(view));
    };
    // The wave view's modes as its menu items tick them.
    b.modeState = [] {
        BarModeState m;
        // Each mode is read from one tick, and its absence means the other value. With only the
        // diatonic item ticked the result is view mode 4, pitch layout 16 and playback style 1.
        m.viewMode = isViewCommandChecked(kCommandVivisonic) ? 8 : 4;
        m.pitchLayout = isViewCommandChecked(kCommandDiatonic) ? 16 : 32;
        m.playbackStyle = isViewCommandChecked(kCommandStyleAudio) ? 2 : 1;
        return m;
    };
    b.stepScorePage = [&rs](int step) { stepScorePage(rs, step); };
    b.togglePlaybackStyle = [] { toggleNoteDisplayStyle(); };
    b.toggleViewMode = [] { toggleViewMode(); };
    b.togglePitchLayout = [] { togglePitchLayout(); };
    b.setPlaybackStyle = [](int style) { setNoteDisplayStyle(static_cast<std::uint32_t>(style), false); };
    b.setPitchLayout = [](int layout) { setPitchLayout(static_cast<std::uint32_t>(layout), false); };
    b.showHint = [](const std::string& hint) {
        if (gFrame) gFrame->showStatusHint(QString::fromStdString(hint));
    };
    b.restoreHint = [] {
        if (gFrame) gFrame->restoreStatusHint();
    };
    b.inputBusy = [] { return frameIsAudioInputBusy(); };

    // The hover moving to another window takes a bar's hover look along.
    pointerDispatchServices().clearBarButtonHover = [](WindowRef window) { clearBarHoverOfWindow(widgetOf(window)); };

    fillKeypadServices(rs);
    // View > Keypad shows the keypad (while the score window is active).
    frameServices().showKeypad = [](bool shown) { showKeypadWindow(shown && scoreActive()); };
    rs.services.drawScoreButtonStrip = [&rs](int x, int y) { drawScoreStrip(rs, x, y); };
    // The wave view's strip groups and its note-filter slider, where its
    // pitch pane asks for them.
    installWaveViewStrip(rs);

    // The score view's tool windows show while it is the active window.
    QObject::connect(frame.mdiArea(), &QMdiArea::subWindowActivated, &frame,
                     [] { showScoreToolWindowsBySettings(); });
}

// Creates the keypad, detail and rhythm error windows for a score window and ties their lifetime
// to it.
void attachScoreToolWindows(ScoreWindow& window, MainFrame& frame) {
    KeypadWindow* keypad = createKeypadWindow(window.view()->renderStateOfView(), &frame);
    keypad->setScoreView(window.view());
    ToolWindow* detail = createDetailWindow(window.view()->renderStateOfView(), &frame);
    ToolWindow* errors = createRhythmErrorWindow(window.view()->renderStateOfView(), &frame);
    // The guarded pointers turn null if a tool window has gone first, for instance with the frame,
    // so none is deleted twice. The callback does not touch the score window, which is already
    // being destroyed when the signal comes.
    QObject::connect(&window, &QObject::destroyed, &frame,
                     [keypad = QPointer<QWidget>(keypad), detail = QPointer<QWidget>(detail),
                      errors = QPointer<QWidget>(errors)] {
                         for (const QPointer<QWidget>& w : {keypad, detail, errors})
                             if (w) w->deleteLater();
                     });
    // Applied here as well because the score window may already be active, in which case no
    // further activation signal would show the new windows.
    showScoreToolWindowsBySettings();
}

}  // namespace cx
