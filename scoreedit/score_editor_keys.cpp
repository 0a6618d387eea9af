/*
 * Turns key codes into score editor actions: scrolling, moving the caret, extending the selection,
 * editing the note at the caret, and starting playback, dialogs or other commands. scoreKeyCommand
 * is the outer entry: with no selection list it passes the code once to scoreKeyDispatch,
 * otherwise it may run the dispatch per selected symbol inside one undo step. Caret moves walk the
 * table of drawn symbols by index and load the symbol they reach. Note edits work on a copy of the
 * caret's record, taken by caretNote and written back by storeNote. Performance mode remaps the
 * arrow keys to page steps and blocks the editing paths that check for it.
 */
#include "scoreedit/score_editor_keys.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/message_boxes.h"
#include "common/ui_clock.h"
#include "interface/press_hold.h"
#include "interface/view_windows.h"
#include "playback/playback_state.h"
#include "playback/score_playback.h"
#include "scoreedit/column_passes.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/page_margins.h"
#include "scoreedit/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_services.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_attach.h"
#include "scoreedit/symbol_deletion.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/page_store.h"
#include "score/record_predicates.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "exchange/score_undo_steps.h"
#include "score/staff_record.h"
#include "scoregen/chord_assembly.h"

namespace cx {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Scrolling: a line is 16 pixels.
constexpr int kLineStep = 16;
// Digits typed within this many hundredths of a second make one fret number.
constexpr std::int64_t kFretDigitPause = 99;
constexpr int kRowStartTextByte = 0x87;
constexpr char kOneObjectOnlyText[] = "Sorry - only one object can be cut/copied at a time";

// The count is clamped to the table's capacity, so loops bounded by it stay inside the entries
// array. entry() itself does no check, so an index has to be tested against this count first.
int drawnCount(RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
const DrawnSymbol& entry(RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }

// A page with nothing in the drawn table counts as empty too, since the commands guarded by this
// work from drawn symbols.
bool emptyScorePage(RenderState& rs) { return scoreModel().pageCount <= 0 || drawnCount(rs) == 0; }
bool performance() { return servicePerformanceMode(); }

// A staff number outside the slots gives false, so callers may pass the staff of a drawn symbol
// unchecked.
bool isTablature(int staff) {
    return staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}

// The editor services are optional callbacks. One that is not set is skipped, here and in the
// other calls through scoreEditorServices().
void updateKeypad() {
    if (const auto& update = scoreEditorServices().updateKeypadState) update();
}

// loadSymbolForEdit takes no index and goes by currentSymbolIndex, so that field is lent to it for
// the call and then put back. Without the restore, a caret move would also change which symbol
// counts as current.
void loadCaret(RenderState& rs, int i) {
    ScoreEditorView& e = rs.editor;
    const int remembered = e.currentSymbolIndex;
    e.currentSymbolIndex = i;
    loadSymbolForEdit(rs);
    e.currentSymbolIndex = remembered;
}

// ---------------------------------------------------------------- scrolling

void scrollBy(int dx, int dy) {
    const ScoreWindowState& w = scoreWindowState();
    setScoreScroll(w.scrollX + dx, w.scrollY + dy);
}

// At least 1, also with no window host, so a page scroll never has a zero step.
int viewHeight() {
    const ScoreWindowHost* host = scoreWindowHost();
    return std::max(1, host ? host->viewHeight() : 1);
}

// One page of the view down (up); at the bottom (top) of the page the next
// (previous) page shows.
void scrollPage(RenderState& rs, int direction) {
    const ScoreWindowState& w = scoreWindowState();
    ScoreModel& m = scoreModel();
    if (direction > 0) {
        // The page turns only when the view already stands at its limit; before that the key just
        // scrolls. On the last page the test fails and the key falls through to a plain scroll.
        if (w.scrollY >= w.maxScrollY && m.currentPage < m.pageCount) {
            goToPage(rs, m.currentPage + 1, false, false);
            setScoreScroll(scoreWindowState().scrollX, 0);
        } else {
            scrollBy(0, viewHeight());
        }
    } else {
        if (w.scrollY <= 0 && m.currentPage > 1) {
            goToPage(rs, m.currentPage - 1, false, false);
            // Going back shows the bottom of the earlier page, so reading upwards continues
            // without a gap. The limit is read after goToPage because the two pages may differ in
            // height.
            setScoreScroll(scoreWindowState().scrollX, scoreWindowState().maxScrollY);
        } else {
            scrollBy(0, -viewHeight());
        }
    }
}

// ---------------------------------------------------------------- performance mode

// Page Down, Page Up, Home and End in performance mode: the next or previous
// system group, else a page.
void performanceStep(RenderState& rs, int code) {
    const ScoreEditorServices& s = scoreEditorServices();
    ScoreModel& m = scoreModel();
    const bool rows = rs.staffRows.count > 0;
    int page = m.currentPage;
    int direction = 1;
    switch (code) {
        case 414:
            // A true result means the step was made within the system groups and no page change is
            // wanted. On false, or with no staff rows or callback, the key turns the page.
            if (rows && s.stepSystemGroup && s.stepSystemGroup(2)) return;
            page = m.currentPage + 1;
            break;
        case 415:
            if (rows && s.stepSystemGroup && s.stepSystemGroup(-2)) return;
            page = m.currentPage - 1;
            direction = -1;
            break;
        case 30: page = 1; break;
        case 395: page = m.pageCount; break;
        default: return;
    }
    // Stops at both ends of the score: Page Down on the last page or Home on page 1 leaves
    // everything as it is, with no save and no redraw.
    if (page < 1 || page > m.pageCount || page == m.currentPage) return;
    // The save has to come before currentPage changes, because the modified data belongs to the
    // page being left.
    if (pageStore().pageModified) autoSaveScore(true, false);
    closeScannedPageView();
    m.currentPage = page;
    resetScoreViewState();
    rs.editor.noteFixupRequest = true;
    refreshTimeSignatureAtPageStart();
    refreshScorePageFields();
    refreshScorePage(rs);
    // The direction is -1 only for the step back; Home and End pass 1 like a step forward.
    if (s.fitPerformancePage) s.fitPerformancePage(direction);
}

// ---------------------------------------------------------------- Esc

bool escapeKey(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    SymbolCommandState& s = symbolCommandState();
    const ScoreEditorServices& services = scoreEditorServices();
    if (isScorePlaying(true)) {
        stopScorePlayback();
    } else if (s.symbolDragActive) {
        // The drag's changes go.
        if (services.cancelSymbolDrag) services.cancelSymbolDrag();
        s.symbolDragActive = false;
        scoreUndoRing().undoPointTaken = true;
        if (canUndoScore()) undoScoreCommand(rs);
    } else if (pressHoldState().pending) {
        // A press that may still become a drag: it never will. It changed
        // nothing yet (a drag takes its undo step when it starts), so
        // nothing is undone.
        if (services.cancelSymbolDrag) services.cancelSymbolDrag();
        else cancelPressHold();
    } else if (performance()) {
        if (services.leavePerformanceMode) services.leavePerformanceMode();
    } else if (scoreWindowState().placingArmed) {
        // While a symbol is armed for placing, the key is reported as not handled and neither the
        // selection nor the view is touched.
        return false;
    } else {
        if (!e.selectionList.empty()) invalidateSelectionBox(rs);
        e.selectionList.clear();
        scoreCaretState().clickedStaffLabel = -1;
        e.caretSymbol = -1;
    }
    invalidateScoreView();
    return true;
}

// ---------------------------------------------------------------- caret moves

bool isBackward(int code) { return code == 396 || code == 410 || code == 412 || code == 428 || code == 444; }
bool isExtending(int code) { return code == 412 || code == 413 || code == 444 || code == 445; }

bool isRowStartText(const std::uint8_t* r) { return r[0] == kRowStartTextByte; }

// Whether a walk passes the drawn symbol. Shift moves also pass barlines,
// breaks and time signatures.
bool passed(RenderState& rs, int i, bool shiftMove) {
    const std::uint8_t* r = drawnSymbolRecord(rs, i);
    if (!r) return true;
    const SymbolKind kind = recordKind(r);
    const int staff = entry(rs, i).staff;
    if (isRowStartText(r)) return true;
    if (kind == SymbolKind::Barline && r[0] >= 0x80) return true;
    // A nonzero staffAttrA takes the whole staff out of caret walks, whatever the symbol is.
    if (staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffAttrA[static_cast<std::size_t>(staff)] != 0)
        return true;
    // The top bit is masked off, so first bytes 0x7E and 0xFE are both passed.
    if ((r[0] & 0x7F) == 0x7E) return true;
    if (isMarkerSymbol(r)) return true;
    if (shiftMove && (kind == SymbolKind::Barline || kind == SymbolKind::TimeSignature)) return true;
    return false;
}

// Two table entries with the same staff and offset are drawings of one record. Walks skip them so
// that a move leaves the record instead of landing on another drawing of it. A negative index,
// used as the position before the table, matches nothing.
bool sameRecord(RenderState& rs, int a, int b) {
    return a >= 0 && b >= 0 && entry(rs, a).staff == entry(rs, b).staff && entry(rs, a).offset == entry(rs, b).offset;
}

// The first symbol from `from` (exclusive) in the direction that the walk
// stops at; -1 at the end of the table.
int walk(RenderState& rs, int from, int direction, bool shiftMove) {
    const int count = drawnCount(rs);
    for (int i = from + direction; i >= 0 && i < count; i += direction) {
        if (passed(rs, i, shiftMove) || sameRecord(rs, i, from)) continue;
        return i;
    }
    return -1;
}

bool isBoundary(const std::uint8_t* r) { return recordKind(r) == SymbolKind::Barline || isRowStartText(r); }

// Ctrl+Right: the first symbol after the next bar boundary.
int walkNextBar(RenderState& rs, int from) {
    const int count = drawnCount(rs);
    for (int i = from + 1; i < count; ++i) {
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        // The walk starts at the boundary itself, which is excluded, so the result is a symbol
        // beyond it. If nothing follows, -1 comes back and moveCaret leaves the caret alone.
        if (r && isBoundary(r)) return walk(rs, i, 1, false);
    }
    return -1;
}

// Ctrl+Left: the first symbol after the bar boundary before the previous
// symbol.
int walkPreviousBar(RenderState& rs, int from) {
    int previous = -1;
    for (int i = from - 1; i >= 0; --i) {
        if (!passed(rs, i, false) && !sameRecord(rs, i, from)) {
            previous = i;
            break;
        }
    }
    if (previous < 0) return -1;
    // With no boundary found this stays -1, and the walk below then begins at the first entry of
    // the table.
    int boundary = -1;
    for (int i = previous - 1; i >= 0; --i) {
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (r && isBoundary(r)) {
            boundary = i;
            break;
        }
    }
    return walk(rs, boundary, 1, false);
}

// Ctrl+Shift+Right and Left: on to the end (start) of the bar after the
// first musical symbol.
int walkBarForSelection(RenderState& rs, int from, int direction) {
    const int count = drawnCount(rs);
    bool seenMusic = false;
    int last = from;
    for (int i = from + direction; i >= 0 && i < count; i += direction) {
        last = i;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r || isMarkerSymbol(r)) continue;
        const SymbolKind kind = recordKind(r);
        if (!seenMusic) {
            if (kind != SymbolKind::Barline && kind != SymbolKind::TimeSignature && !isRowStartText(r)) seenMusic = true;
            continue;
        }
        if ((kind == SymbolKind::Barline && r[0] < 0x80) || isRowStartText(r)) return i;
    }
    return last;
}

// Makes the caret symbol's voice the current one and shows it on the keypad. Kinds other than
// chord, rest and group leave voice at -1, so the current voice stays as it was.
void showCaretVoice(const std::uint8_t* r) {
    int voice = -1;
    switch (recordKind(r)) {
        case SymbolKind::Chord: voice = chordVoice(r); break;
        case SymbolKind::Rest: voice = restVoice(r); break;
        case SymbolKind::Group: voice = groupVoice(r); break;
        default: break;
    }
    if (voice < 0) return;
    scoreCaretState().currentVoice = voice;
    if (const auto& select = scoreEditorServices().selectKeypadVoice) select(voice);
}

// Finds the target index from the edge of the present selection, lo for backward and hi for
// forward moves. It then either makes that symbol the caret or rebuilds the selection as the range
// from lo to hi.
void moveCaret(RenderState& rs, int code) {
    if (emptyScorePage(rs) || performance()) return;
    ScoreEditorView& e = rs.editor;
    const int count = drawnCount(rs);
    const bool backward = isBackward(code);
    const bool extending = isExtending(code);
    const bool shiftMove = code == 412 || code == 413;
    // With nothing selected, hi = -1 stands for the place before the table, so a forward walk
    // begins at index 0.
    int lo = count, hi = -1;
    if (e.caretSymbol >= 0 || !e.selectionList.empty()) {
        lo = firstSelectedSymbol(rs);
        hi = lastSelectedSymbol(rs);
    }
    int reached = -1;
    switch (code) {
        case 429: reached = walkNextBar(rs, hi); break;
        case 428: reached = walkPreviousBar(rs, lo); break;
        case 444: reached = walkBarForSelection(rs, lo, -1); break;
        case 445: reached = walkBarForSelection(rs, hi, 1); break;
        default: reached = walk(rs, backward ? lo : hi, backward ? -1 : 1, shiftMove); break;
    }
    if (reached < 0 || reached >= count) {
        // A plain move at the end of the table does nothing. An extending move keeps its old edge
        // as the target, so the present range is rebuilt and scrolled into view, unless there was
        // no selection to start from.
        if (!extending) return;
        reached = backward ? lo : hi;
        if (reached < 0 || reached >= count) return;
    }

    if (!extending) {
        if (!e.selectionList.empty()) invalidateSelectionBox(rs);
        e.selectionList.clear();
        loadCaret(rs, reached);
        const std::uint8_t* r = drawnSymbolRecord(rs, reached);
        if (r && recordKind(r) == SymbolKind::Chord && chordHeadCount(r) > 0) {
            // A chord reached by a plain move gets only its last head selected, and that head's
            // position is remembered. The count is limited to the head slots, so the index stays
            // within the selection flags.
            const int last = std::min(chordHeadCount(r), kChordHeadSlots) - 1;
            selectOnlyHead(rs, last);
            scoreKeyState().lastHeadPosition = chordHeadPosition(r, last);
        } else {
            selectAllHeads(rs);
        }
        if (r) showCaretVoice(r);
    } else {
        // Only the edge in the direction of the move changes. With 3 to 5 selected, a backward
        // move that reaches 2 gives 2 to 5; the opposite key then extends the other edge rather
        // than shrinking the range.
        if (backward) lo = reached;
        else hi = reached;
        auto& list = e.selectionList;
        invalidateSelectionBox(rs);
        list.clear();
        e.caretSymbol = -1;
        for (int i = std::max(lo, 0); i <= std::min(hi, count - 1); ++i) {
            // The Shift rule is used for each extending key, so barlines and time signatures
            // inside the range, even one that walkBarForSelection stopped at, do not enter the
            // list.
            if (passed(rs, i, true)) continue;
            if (static_cast<int>(list.size()) >= kSelectionCapacity) break;
            list.push_back(static_cast<std::int16_t>(i));
        }
        // caretSymbol was set to -1 above, so an index here comes from compactSelection. That
        // symbol is then loaded as a normal caret with all its heads selected.
        if (compactSelection(rs) >= 0 && e.caretSymbol >= 0) {
            loadCaret(rs, e.caretSymbol);
            selectAllHeads(rs);
        }
    }
    e.currentStaffRow = entry(rs, reached).row;
    scrollSymbolIntoView(rs, reached, false);
    ScoreWindowState& w = scoreWindowState();
    if (e.currentStaffRow != w.pointerStaffRow) w.pointerStaffRow = e.currentStaffRow;
    invalidateScoreView();
}

// ---------------------------------------------------------------- notes

// The caret note's record in its template (heads as selected); empty when
// the caret is no note.
Bytes caretNote(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    const std::uint8_t* r = drawnSymbolRecord(rs, e.caretSymbol);
    if (!r || recordKind(r) != SymbolKind::Chord) return {};
    loadCaret(rs, e.caretSymbol);
    Bytes note = activeTemplateRecord();
    if (note.size() < 5 || recordKind(note.data()) != SymbolKind::Chord) return {};
    return note;
}

// Limited by the record's own count, the head slots and the bytes really present after byte 5. The
// note must have at least 5 bytes, as caretNote ensures, or the upper bound of the clamp would
// fall below 0.
int headCount(const Bytes& note) {
    return std::clamp(chordHeadCount(note.data()), 0, std::min(kChordHeadSlots, static_cast<int>(note.size()) - 5));
}

bool headSelected(RenderState& rs, int i) { return rs.editor.headSelectionFlags[static_cast<std::size_t>(i)] != 0; }

// Stores the note over the caret with one undo step (none inside a
// command over a selection, which took its own).
void storeNote(RenderState& rs, const Bytes& note) {
    ScoreCaretState& c = scoreCaretState();
    // The length from before the edited note is installed is put back while placing, since the
    // edited note can be longer: digitKey may have added a head. Afterwards the field is worked
    // out anew from the active template.
    const int length = c.activeTemplateLength;
    setActiveTemplate(note);
    c.activeTemplateLength = length;
    placeActiveTemplate(rs, true, false, true, false, false);
    if (const std::uint8_t* t = activeTemplate()) c.activeTemplateLength = symbolRecordLength(t);
}

void showCaretNow(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    // With several symbols selected, scrolling and redrawing for each would be wasted;
    // scoreKeyCommand redraws once at its end.
    if (e.selectionList.size() > 1) return;
    scrollSymbolIntoView(rs, e.caretSymbol, false);
    invalidateScoreView();
    updateScoreViewNow();
}

// Has three results: selecting another head of the chord, moving selected heads on a normal staff,
// or moving them to another string on tablature. Plain Up and Down step through the heads on
// tablature but change the position on a normal staff.
void upDown(RenderState& rs, int code) {
    ScoreEditorView& e = rs.editor;
    Bytes note = caretNote(rs);
    if (note.empty()) return;
    const int staff = entry(rs, e.caretSymbol).staff;
    const bool tab = isTablature(staff);
    const int heads = headCount(note);
    const bool headStep = code == 2446 || code == 2447 || (tab && (code == 398 || code == 399));
    if (headStep) {
        if (heads < 2) return;
        const bool down = code == 2446 || code == 398;
        const bool all = allChordHeadsSelected(rs.editor, note.data());
        int first = -1, highest = -1;
        for (int i = 0; i < heads; ++i) {
            if (!headSelected(rs, i)) continue;
            if (first < 0) first = i;
            highest = i;
        }
        int target = 0;
        // Wraps at both ends. With three heads and only head 0 selected, down goes to head 2 and
        // up to head 1. With all three selected, down takes head 2 and up takes head 0.
        if (down) target = all || first <= 0 ? heads - 1 : first - 1;
        else target = all || highest < 0 || highest >= heads - 1 ? 0 : highest + 1;
        selectOnlyHead(rs, target);
        scoreKeyState().lastHeadPosition = note[static_cast<std::size_t>(5 + target)] & 0x1F;
        showCaretNow(rs);
        return;
    }
    const bool down = code == 398 || code == 430;
    if (!tab) {
        const int step = code == 430 || code == 431 ? 7 : 1;
        // 32 and -1 lie outside the five-bit position range, so the first head replaces both.
        int lowest = 32, top = -1;
        for (int i = 0; i < heads; ++i) {
            const int p = note[static_cast<std::size_t>(5 + i)] & 0x1F;
            lowest = std::min(lowest, p);
            top = std::max(top, p);
        }
        // The check covers every head, selected or not: one head at the edge holds back the whole
        // move.
        if (heads == 0 || (down && lowest < 2) || (!down && top >= 31)) return;
        for (int i = 0; i < heads; ++i) {
            if (!headSelected(rs, i)) continue;
            std::uint8_t& h = note[static_cast<std::size_t>(5 + i)];
            // The low five bits are the position and the upper three are kept. A step of 7 that
            // would pass the edge stops there, so 28 moved up gives 31 and not 35.
            const int p = std::clamp((h & 0x1F) + (down ? -step : step), 1, 31);
            h = static_cast<std::uint8_t>((h & 0xE0) | p);
        }
    } else {
        // Ctrl+Up and Ctrl+Down move the selected heads a string.
        int lowest = 8, top = -1;
        for (int i = 0; i < heads; ++i) {
            const int s = note[static_cast<std::size_t>(5 + i)] >> 5;
            lowest = std::min(lowest, s);
            top = std::max(top, s);
        }
        // The string is in the upper three bits of a head. The test below stops the move if any
        // head is on the outermost string in that direction, so the shifted value needs no clamp;
        // the fret in the low five bits is kept.
        const int strings = scoreModel().staves.staffTabTypes[static_cast<std::size_t>(staff)];
        if (heads == 0 || (down && lowest == 0) || (!down && top >= strings - 1)) return;
        for (int i = 0; i < heads; ++i) {
            if (!headSelected(rs, i)) continue;
            std::uint8_t& h = note[static_cast<std::size_t>(5 + i)];
            h = static_cast<std::uint8_t>((h & 0x1F) | (((h >> 5) + (down ? -1 : 1)) << 5));
        }
    }
    storeNote(rs, note);
    showCaretNow(rs);
}

// On tablature a digit sets the fret of the selected heads. On a normal staff it adds a head at
// that interval, above the highest selected head, or below the lowest one with Shift.
void digitKey(RenderState& rs, int code) {
    ScoreEditorView& e = rs.editor;
    Bytes note = caretNote(rs);
    if (note.empty()) return;
    const int staff = entry(rs, e.caretSymbol).staff;
    const bool shifted = code >= 1074;
    const int digit = (shifted ? code - 1024 : code) - '0';
    int heads = headCount(note);
    if (isTablature(staff)) {
        if (shifted) return;
        ScoreKeyState& k = scoreKeyState();
        const std::int64_t now = getTimeCs();
        int fret = digit;
        // Within the pause the digit is appended to the fret of the first selected head. Typing 1
        // then 2 gives 12.
        if (now - k.lastDigitTime <= kFretDigitPause && heads > 0) {
            int first = 0;
            for (int i = 0; i < heads; ++i)
                if (headSelected(rs, i)) {
                    first = i;
                    break;
                }
            std::string text = std::to_string(note[static_cast<std::size_t>(5 + first)] & 0x1F);
            // Only the last digit of a two-digit fret is kept, so 12 followed by 5 gives 25. A
            // result above 31 does not fit the five bits, so 3 followed by 5 starts over with fret
            // 5.
            if (text.size() == 2) text.erase(0, 1);
            text.push_back(static_cast<char>('0' + digit));
            const int value = std::stoi(text);
            fret = value <= 31 ? value : digit;
        }
        for (int i = 0; i < heads; ++i) {
            if (!headSelected(rs, i)) continue;
            std::uint8_t& h = note[static_cast<std::size_t>(5 + i)];
            h = static_cast<std::uint8_t>((h & 0xE0) | fret);
        }
        k.lastDigitTime = now;
    } else {
        if (digit < 2 || heads >= kChordHeadSlots || heads == 0) return;
        int lowest = 32, top = -1;
        for (int i = 0; i < heads; ++i) {
            if (!headSelected(rs, i)) continue;
            const int p = note[static_cast<std::size_t>(5 + i)] & 0x1F;
            lowest = std::min(lowest, p);
            top = std::max(top, p);
        }
        if (top < 0) return;
        // An interval counts its starting note, hence digit - 1: a 3 above position 10 gives 12.
        // For the same reason 0 and 1 are refused above.
        const int position = shifted ? lowest - (digit - 1) : top + (digit - 1);
        if (position < 1 || position > 31) return;
        // A position already in the chord is not added twice. The search after the sort also
        // relies on this, as it finds the new head by its position.
        for (int i = 0; i < heads; ++i)
            if ((note[static_cast<std::size_t>(5 + i)] & 0x1F) == position) return;
        // Cuts off whatever follows the last head, so that the new byte lands directly behind the
        // existing heads.
        note.resize(static_cast<std::size_t>(5 + heads));
        note.push_back(static_cast<std::uint8_t>(position));
        ++heads;
        // The first byte holds the head count above its low three bits, which are 4 here: three
        // heads give 3 * 8 + 4 = 28. It has to match the heads in the record.
        note[0] = static_cast<std::uint8_t>(heads * 8 + 4);
        sortChordNoteBytes(note.data(), 5, 5 + heads - 1, 0);
        // Sorting may have moved the new head, so its index is looked up again. It becomes the
        // only selected head, and the next digit counts from it.
        for (int i = 0; i < heads; ++i)
            if ((note[static_cast<std::size_t>(5 + i)] & 0x1F) == position) selectOnlyHead(rs, i);
    }
    storeNote(rs, note);
}

void flipStem(RenderState& rs) {
    Bytes note = caretNote(rs);
    if (note.empty()) return;
    // Toggles a single bit, so a second press brings back the first state.
    note[4] ^= 0x20;
    storeNote(rs, note);
}

// ---------------------------------------------------------------- Select All

void selectAll(RenderState& rs) {
    if (emptyScorePage(rs) || performance()) return;
    ScoreEditorView& e = rs.editor;
    scoreCaretState().clickedStaffLabel = -1;
    e.selectionList.clear();
    e.caretSymbol = -1;
    const int count = drawnCount(rs);
    for (int i = 0; i < count && static_cast<int>(e.selectionList.size()) < kSelectionCapacity; ++i) {
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r) continue;
        const SymbolKind kind = recordKind(r);
        // Less is left out than in caret walks: passed() is not asked, so marker symbols and
        // symbols on staves with staffAttrA set are taken too.
        if (kind == SymbolKind::Barline || kind == SymbolKind::TimeSignature || isRowStartText(r)) continue;
        e.selectionList.push_back(static_cast<std::int16_t>(i));
    }
    // A single symbol is held as the caret and not as a list of one, so the note keys work on it
    // directly.
    if (e.selectionList.size() == 1) {
        const int only = e.selectionList.front();
        e.selectionList.clear();
        loadCaret(rs, only);
        selectAllHeads(rs);
    }
    invalidateSelectionBox(rs);
    invalidateScoreView();
}

void openDialog(ScoreDialog dialog) {
    if (const auto& open = scoreEditorServices().openScoreDialog) open(dialog);
}

void showPopup(CreatePopup popup) {
    if (const auto& show = scoreEditorServices().showCreatePopup) show(popup);
}

}  // namespace

// One state shared by the editor, created on first use. It has to outlive a single key press
// because the fret pause is measured between presses.
ScoreKeyState& scoreKeyState() {
    static ScoreKeyState state;
    return state;
}

// Assigns in place, so references already taken from scoreKeyState() stay valid.
void resetScoreKeyState() { scoreKeyState() = ScoreKeyState{}; }

// Carries out one key for the caret symbol. In scoreKeyCommand a true result leads to a keypad
// update, so false does not always mean that nothing happened: digits, tuplets and dialogs return
// it too.
bool scoreKeyDispatch(RenderState& rs, int code) {
    SymbolCommandState& s = symbolCommandState();
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    if (s.symbolDragActive && code != 27) return false;
    // Score playback turns the pages of the performance mode with these.
    if (code == kScoreKeyNextRegion) code = 414;
    // The region codes have to be translated before the performance mode test, which lets 414 and
    // 415 through during playback but would reject these.
    if (code == kScoreKeyPreviousRegion) code = 415;
    if (performance()) {
        if (isScorePlaying(true) && code != 27 && code != 80 && code != 414 && code != 415) return false;
        // Forward keys become Page Down, backward keys Page Up, and the Ctrl forms End and Home.
        // Codes changed here reach performanceStep through the main switch below.
        switch (code) {
            case 32: case 394: case 397: case 398: code = 414; break;
            case 396: case 399: case 410: code = 415; break;
            case 429: case 430: case 446: code = 395; break;
            case 428: case 431: case 447: code = 30; break;
            default: break;
        }
    }
    if (const std::uint8_t* t = activeTemplate()) c.activeTemplateLength = symbolRecordLength(t);
    const ScoreWindowState& w = scoreWindowState();
    const bool noCaret = e.caretSymbol < 0;
    const bool nothing = noCaret && e.selectionList.empty();

    if ((code >= 48 && code <= 57) || (code >= 1074 && code <= 1081)) {
        digitKey(rs, code);
        return false;
    }
    if (code >= 562 && code <= 569) {
        // The codes run from 562 to 569, so the difference gives tuplet numbers 2 to 9.
        applyTupletToCaret(rs, code - 560, 0, s.tupletBracket);
        return false;
    }
    switch (code) {
        case 27: return escapeKey(rs);
        case 30:
            if (performance()) performanceStep(rs, 30);
            else setScoreScroll(0, w.scrollY);
            return true;
        case 62: setScoreScroll(w.scrollX, 0); return true;
        case 395:
            if (performance()) performanceStep(rs, 395);
            else setScoreScroll(w.maxScrollX, w.scrollY);
            return true;
        case 414:
        case 415:
            if (performance()) performanceStep(rs, code);
            else scrollPage(rs, code == 414 ? 1 : -1);
            return true;
        case 427: setScoreScroll(w.scrollX, w.maxScrollY); return true;
        case 396:
        case 397:
            // Left and Right scroll only when there is neither a caret nor a selection. Codes 394
            // and 410 below go to moveCaret even then, which gives a way to set a first caret.
            if (nothing) scrollBy(code == 396 ? -kLineStep : kLineStep, 0);
            else moveCaret(rs, code);
            return true;
        case 394: case 410: case 412: case 413: case 428: case 429: case 444: case 445:
            moveCaret(rs, code);
            return true;
        case 398:
        case 399:
            if (noCaret) scrollBy(0, code == 398 ? kLineStep : -kLineStep);
            else upDown(rs, code);
            return true;
        case 430: case 431: case 2446: case 2447:
            if (noCaret) return false;
            upDown(rs, code);
            return true;
        case 88: flipStem(rs); return false;
        case 72: createLine(rs, 0); return false;
        case 1096: createLine(rs, 1); return false;
        case 83: createLine(rs, 2); return false;
        case 1107: createLine(rs, 3); return false;
        case 75: showPopup(CreatePopup::KeySignature); return false;
        case 76: showPopup(CreatePopup::Line); return false;
        case 90: showPopup(CreatePopup::Symbol); return false;
        case 80:
            tellOnceWhenPlaybackIsSilent();
            toggleScorePlayback();
            return false;
        case 81: openDialog(ScoreDialog::Clef); return false;
        case 84: openDialog(ScoreDialog::TimeSignature); return false;
        case 2114: openDialog(ScoreDialog::Multirest); return false;
        case 577: selectAll(rs); return false;
        case 578: createBarRest(rs, 1); return true;
        case 579:
            if (!emptyScorePage(rs) && !performance()) copySymbolRecord(rs);
            return false;
        case 587: createChordSymbol(rs); return false;
        case 588: createTextSymbol(rs, 3); return false;
        case 1099: createChordDiagram(rs); return false;
        case 2644: createTextSymbol(rs, 2); return false;
        case 598:
            if (!emptyScorePage(rs) && !performance()) pasteSymbol(rs);
            return false;
        case 601:
            if (!emptyScorePage(rs) && !performance()) redoScoreCommand(rs);
            return false;
        case 602:
            if (!emptyScorePage(rs) && !performance()) undoScoreCommand(rs);
            return false;
        // Codes without a case of their own, the delete keys among them, are left to
        // deleteKeyCommand, whose result is passed on.
        default: return deleteKeyCommand(rs, code);
    }
}

// With a selection list, only deletion, stem flips, Up, Down, digits and tuplets run per symbol.
// Copy and cut show a message, and the other codes go once through the dispatch.
bool scoreKeyCommand(RenderState& rs, int code) {
    SymbolCommandState& s = symbolCommandState();
    ScoreEditorView& e = rs.editor;
    if (s.symbolDragActive && code != 27) return false;
    auto once = [&] {
        if (!scoreKeyDispatch(rs, code)) return false;
        updateKeypad();
        return true;
    };
    if (e.selectionList.empty()) return once();

    const bool digit = (code >= 48 && code <= 57) || (code >= 1074 && code <= 1081);
    const bool tuplet = code >= 562 && code <= 569;
    switch (code) {
        case 579:
        case 600: showInfoText(kOneObjectOnlyText); return true;
        case 8:
        case 127:
            // The key counts as handled although nothing is deleted, and no undo step is taken.
            if (emptyScorePage(rs) || performance()) return true;
            break;
        case 88: case 398: case 399: break;
        default:
            if (!digit && !tuplet) return once();
            break;
    }

    // Once per selected symbol, one undo step in all.
    pushScoreUndo(currentScoreViewSlot(rs));
    // Set right after the push, so that the commands in the loop do not take undo steps of their
    // own and one undo reverts them together. It is cleared at the end so that the next command
    // takes its own.
    scoreUndoRing().undoPointTaken = true;
    invalidateSelectionBox(rs);
    const int remembered = e.currentSymbolIndex;
    const std::size_t selected = e.selectionList.size();
    s.selectionCommandRunning = true;
    // The list is measured again on each pass because a dispatched command may shorten it. The
    // index is checked against the drawn table for the same reason.
    for (std::size_t k = 0; k < selected && k < e.selectionList.size(); ++k) {
        const int index = e.selectionList[k];
        if (index < 0 || index >= drawnCount(rs)) continue;
        // Head flags from the symbol before would otherwise carry over; the command is meant for
        // whole notes.
        selectAllHeads(rs);
        e.currentSymbolIndex = index;
        if (!loadSymbolForEdit(rs)) continue;
        e.currentStaffRow = entry(rs, index).row;
        scoreKeyDispatch(rs, code);
    }
    s.selectionCommandRunning = false;
    // A set of staff and row pairs, so each touched row is reanchored once, after all edits,
    // however many of its symbols were selected.
    std::set<std::pair<int, int>> rows;
    for (std::int16_t index : e.selectionList)
        if (index >= 0 && index < drawnCount(rs)) rows.emplace(entry(rs, index).staff, entry(rs, index).row);
    for (const auto& [staff, row] : rows) reanchorAttachedSymbols(rs, staff, row);
    compactSelection(rs);
    applyAutomaticPageMargins(rs, pageStore().currentLayout, true);
    scoreUndoRing().undoPointTaken = false;

    if (code == 8 || code == 127 || code == 600) e.selectionList.clear();
    // The table may have become shorter, so an index past its end is dropped to -1.
    e.currentSymbolIndex = remembered < drawnCount(rs) ? remembered : -1;
    scoreCaretState().clickedStaffLabel = -1;
    e.caretSymbol = -1;
    trackScoreViewPointer(rs, false);
    storeCurrentPageData(false, true);
    setScoreSaved(false);
    invalidateScoreView();
    updateScoreViewNow();
    updateKeypad();
    return true;
}

}  // namespace cx
