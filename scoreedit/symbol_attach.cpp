/*
 * Attaches tuplets, slurs, texts and other symbols to the note or symbol at the caret, places free
 * page texts, and pastes the clipboard symbol. The attach routines check the caret and template,
 * fill in lengths and positions, and pass the record with a box in layout units to a common
 * placing step. That step goes through the active template and the shared caret state, so both are
 * changed by each call. Pasting picks an attach routine by the symbol's subtype, or replaces the
 * caret symbol when none applies.
 */
#include "scoreedit/symbol_attach.h"

#include <algorithm>
#include <vector>

#include "common/message_boxes.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_metrics.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/note_groups.h"
#include "score/page_store.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "exchange/score_undo_steps.h"
#include "score/staff_record.h"

namespace cx {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kCannotNestTupletsText = 10053;
constexpr int kWillNotFitText = 10054;
// A span or a tuplet length fills 14 bits beside the voice.
constexpr int kSpanLimit = 16384;
// The largest drawn count with which a free text is still placed; placing it needs one more table
// entry, at index count.
constexpr int kFreeTextSymbolLimit = 4095;

int drawnCount(RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
// Does no range check: the index must come from a loop up to drawnCount or from a caret already
// found to have a record.
DrawnSymbol& entry(RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }

struct Box {
    double left = 0, right = 0, top = 0, bottom = 0;
};

// A drawn symbol's box in layout units.
Box layoutBoxOf(RenderState& rs, int i) {
    const DrawnSymbol& d = entry(rs, i);
    return {pageToLayoutUnits(rs, d.left), pageToLayoutUnits(rs, d.right), pageToLayoutUnits(rs, d.top),
            pageToLayoutUnits(rs, d.bottom)};
}

// A scale that is zero or negative counts as 100, which keeps the division in toLayout valid.
double percent() { return pageStore().pageScalePercent > 0 ? pageStore().pageScalePercent : 100.0; }

// The staff-space unit u in drawing units (24 of them to a page unit at the
// score scale 1), kept with 5u in the editor's unit values.
int computeUnit() {
    // Integer division rounds down: a scale of 3/4 gives 18, and a very small scale can give 0.
    // Some callers ignore the result and call this only to refresh the stored unit values.
    const PageStoreState& p = pageStore();
    const int u = 24 * p.scoreScaleNumerator / std::max(1, p.scoreScaleDenominator);
    SymbolCommandState& s = symbolCommandState();
    s.unitValue = u;
    s.unitValue5 = 5 * u;
    return u;
}

// Drawing units to layout units.
double toLayout(double drawingUnits) { return drawingUnits * 100.0 / percent(); }

double resolution() { return std::max(0, pageStore().pageResolution); }

int version() { return scoreModel().scoreFileVersion; }

// Symbols that are not chords, rests or groups count as voice 0.
int caretVoice(const std::uint8_t* r) {
    switch (recordKind(r)) {
        case SymbolKind::Chord: return chordVoice(r);
        case SymbolKind::Rest: return restVoice(r);
        case SymbolKind::Group: return groupVoice(r);
        default: return 0;
    }
}

bool isNote(const std::uint8_t* r) { return r && recordKind(r) == SymbolKind::Chord; }
bool isNoteOrRest(const std::uint8_t* r) {
    return r && (recordKind(r) == SymbolKind::Chord || recordKind(r) == SymbolKind::Rest);
}

// Stores the record before or after the caret with the box given (layout
// units); the stored length, or 0 when nothing was stored.
int placeAtCaret(RenderState& rs, std::span<const std::uint8_t> record, bool before, const Box& box,
                 bool takeUndo = true) {
    ScoreEditorView& e = rs.editor;
    if (e.caretSymbol < 0 || e.caretSymbol >= drawnCount(rs) || record.empty()) return 0;
    // The staff is read first because placing can renumber the drawn symbols. The growth of that
    // staff's stream then tells whether the record went in.
    const int staff = entry(rs, e.caretSymbol).staff;
    const int lengthBefore = scoreModel().staffStreams.length(staff);
    setActiveTemplate(record);
    ScoreCaretState& c = scoreCaretState();
    c.caretBeforeSymbol = before;
    c.caretLeft = box.left;
    c.caretRight = box.right;
    c.caretTop = box.top;
    c.caretBottom = box.bottom;
    placeActiveTemplate(rs, false, false, takeUndo, false, false);
    const int stored = scoreModel().staffStreams.length(staff) - lengthBefore;
    // Only growth by exactly the record's size counts as success, so the span handed in must hold
    // one whole record and no spare bytes.
    return stored == static_cast<int>(record.size()) ? stored : 0;
}

// The new record joins a selection that is not empty (the insertion has
// already moved the later entries up).
bool extendSelection(RenderState& rs, int newIndex) {
    auto& list = rs.editor.selectionList;
    if (list.empty()) return false;
    // A full list drops the new index, yet the result is still true: it tells that there was a
    // selection, not that the symbol was added.
    if (static_cast<int>(list.size()) < kSelectionCapacity) list.push_back(static_cast<std::int16_t>(newIndex));
    return true;
}

void openDialog(ScoreDialog dialog) {
    if (symbolCommandState().skipSymbolDialog) return;
    if (const auto& open = scoreEditorServices().openScoreDialog) open(dialog);
}

void emptySelectionKeepingCaret(RenderState& rs) {
    auto& list = rs.editor.selectionList;
    if (list.empty()) return;
    // The box is invalidated while the list still holds its entries; after the clear there would
    // be no selection left to take it from.
    invalidateSelectionBox(rs);
    list.clear();
}

// Loads drawn symbol i as the caret (its record into the template of its kind).
void loadCaret(RenderState& rs, int i) {
    ScoreEditorView& e = rs.editor;
    const int remembered = e.currentSymbolIndex;
    // The symbol to load is passed through currentSymbolIndex, so the editor's own value is put
    // back afterwards.
    e.currentSymbolIndex = i;
    loadSymbolForEdit(rs);
    e.currentSymbolIndex = remembered;
}

// Placing leaves the computed length and voice in the group template. Putting the kept bytes back
// lets the next attachment start from the chosen settings instead of the last note's numbers. The
// template grows if it is too short but is never cut.
void restoreGroupTemplate(std::span<const std::uint8_t> kept) {
    auto& b = scoreCaretState().templates[static_cast<std::size_t>(SymbolKind::Group)];
    if (b.size() < kept.size()) b.resize(kept.size(), 0);
    std::copy(kept.begin(), kept.end(), b.begin());
}

// Gives -1 for an empty record or another kind, which matches none of the subtypes the callers
// test for.
int textSubtypeOf(std::span<const std::uint8_t> t) {
    return !t.empty() && recordKind(t.data()) == SymbolKind::Text ? textSubtype(t.data()) : -1;
}

}  // namespace

int noteOrRestLength(const std::uint8_t* r) { return r ? symbolDurationUnits(r) : 0; }

// Adds up the lengths of the notes after the caret in its staff and voice, leaving out the caret
// note itself. Without a selection it stops at the first such note; with one it runs to the last
// selected symbol and counts notes in between even if they are not selected. Following notes of 24
// and 12 units give 36. Rests add nothing. When no note is found the result is 0 and endNote is
// -1.
int spanAfterCaret(RenderState& rs, int& endNote) {
    endNote = -1;
    const ScoreEditorView& e = rs.editor;
    const int caret = e.caretSymbol;
    const std::uint8_t* c = drawnSymbolRecord(rs, caret);
    if (!c) return 0;
    const int staff = entry(rs, caret).staff;
    const int voice = caretVoice(c);
    const int last = e.selectionList.empty() ? drawnCount(rs) - 1 : std::min(lastSelectedSymbol(rs), drawnCount(rs) - 1);
    int span = 0;
    int lastOffset = entry(rs, caret).offset;
    for (int i = caret + 1; i <= last; ++i) {
        const DrawnSymbol& d = entry(rs, i);
        // A record drawn twice counts once.
        if (d.staff != staff || d.offset <= lastOffset) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!isNote(r) || chordVoice(r) != voice) continue;
        lastOffset = d.offset;
        span += noteOrRestLength(r);
        endNote = i;
        if (e.selectionList.empty()) break;
    }
    return span;
}

// ---------------------------------------------------------------- attach routines

int attachTupletToCaret(RenderState& rs, std::span<const std::uint8_t> t) {
    ScoreEditorView& e = rs.editor;
    const int caret = e.caretSymbol;
    const std::uint8_t* r = drawnSymbolRecord(rs, caret);
    if (!r || t.size() < 5) return 0;
    computeUnit();
    const SymbolKind kind = recordKind(r);
    // A rest over several bars has no single note value to divide, so it cannot begin a tuplet.
    if (kind != SymbolKind::Chord && (kind != SymbolKind::Rest || restIsMultiBar(r))) return 0;
    const int voice = caretVoice(r);
    const int d = noteOrRestLength(r);
    // With a selection the routine can be one step of a command over many symbols, so refusals are
    // silent.
    const bool quiet = !e.selectionList.empty();
    if (tupletOpenBefore(rs, caret, voice)) {
        if (!quiet) showInfoMessage(kCannotNestTupletsText);
        return 0;
    }
    // The note length is stored less one to fit a byte: 1 to 256 units become 0 to 255, and longer
    // notes count as 256.
    const int n = std::clamp(d - 1, 0, 255);
    const int count = t[3] & 0x7F;
    // Fewer than two notes make no tuplet; this also keeps the division by count below away from
    // zero.
    if (count < 2) return 0;
    const int f = count * (n + 1);
    const int v = t[4];
    // f is the written length of all the notes and s the time they take up. Three notes of 24
    // units with v = 2 give f = 72 and s = 72 * 2 / 3 = 48. When v is 0 the usual duration for
    // that count is looked up instead.
    const int s = v != 0 ? f * v / count : tupletDuration(count, f);
    // A tuplet that does not fit, or whose length spills over the voice bits.
    if (tupletStartsWithin(rs, caret, voice, f) || s >= kSpanLimit || s <= 0) {
        if (!quiet) showInfoMessage(kWillNotFitText);
        return 0;
    }
    // Byte 4 of the template holds the ratio v but in the stored record the note length n, so the
    // template bytes are kept aside before being overwritten.
    const Bytes kept(t.begin(), t.begin() + 5);
    Bytes record = kept;
    // The low byte comes first and the high bits share a byte with the voice: s = 300 in voice 2
    // gives 44 and 129. Below 16384 the high part is at most 63, so it cannot reach the voice.
    record[1] = static_cast<std::uint8_t>(s % 256);
    record[2] = static_cast<std::uint8_t>(voice * 64 + s / 256);
    record[4] = static_cast<std::uint8_t>(n);
    const Box caretBox = layoutBoxOf(rs, caret);
    // Voices 0 and 2 take the tuplet at the top of the note, the others at the bottom.
    const double y = voice == 0 || voice == 2 ? caretBox.top : caretBox.bottom;
    const int stored = placeAtCaret(rs, record, true, {caretBox.left, caretBox.right, y, y});
    if (stored == 0) return 0;
    // The record was put in before the note, so it has taken over the caret and the note stands
    // one index further on.
    const int newIndex = e.caretSymbol;
    const bool extended = extendSelection(rs, newIndex);
    restoreGroupTemplate(kept);
    // The caret goes back to the note.
    loadCaret(rs, newIndex + 1);
    if (const std::uint8_t* note = activeTemplate()) scoreCaretState().activeTemplateLength = symbolRecordLength(note);
    return extended ? kSelectionExtended : stored;
}

int attachSlurToCaret(RenderState& rs, std::span<const std::uint8_t> t) {
    ScoreEditorView& e = rs.editor;
    const int caret = e.caretSymbol;
    const std::uint8_t* r = drawnSymbolRecord(rs, caret);
    if (!isNote(r) || t.size() < 5) return 0;
    computeUnit();
    int endNote = -1;
    // Measured while the selection still exists, since its last symbol decides where the slur
    // ends.
    const int span = spanAfterCaret(rs, endNote);
    // Unlike an ornament, a slur needs a second note to end on, so nothing is stored without one.
    if (endNote < 0 || span <= 0 || span >= kSpanLimit) return 0;
    const int voice = chordVoice(r);
    const Bytes kept(t.begin(), t.begin() + 5);
    Bytes record = kept;
    record[1] = static_cast<std::uint8_t>(span % 256);
    record[2] = static_cast<std::uint8_t>(voice * 64 + span / 256);
    const Box a = layoutBoxOf(rs, caret);
    const Box b = layoutBoxOf(rs, endNote);
    // A gap between note and slur: a resolution of 600 gives 12 layout units. Vertical values grow
    // downwards, so it is subtracted above and added below.
    const double lift = resolution() / 50;
    const bool above = (record[4] & 0x80) != 0;
    const Box box{(a.left + a.right) / 2, (b.left + b.right) / 2, above ? a.top - lift : a.bottom + lift,
                  above ? b.top - lift : b.bottom + lift};
    // A command over a selection has taken the undo step already.
    const bool takeUndo = e.selectionList.empty();
    // With the list empty the new slur does not join the old selection; the caret is then left on
    // the slur.
    emptySelectionKeepingCaret(rs);
    const int stored = placeAtCaret(rs, record, true, box, takeUndo);
    restoreGroupTemplate(kept);
    return stored;
}

int attachLineTextToCaret(RenderState& rs, std::span<const std::uint8_t> t) {
    ScoreEditorView& e = rs.editor;
    const int caret = e.caretSymbol;
    if (!drawnSymbolRecord(rs, caret)) return 0;
    const int subtype = textSubtypeOf(t);
    if (subtype != 12 && subtype != 18 && subtype != 19) return 0;
    const int u = computeUnit();
    const int header = textHeaderOffset(version());
    Bytes record(t.begin(), t.end());
    if (subtype == 12) {
        // Text headers differ in length with the score version, so the space for the fields is
        // checked before they are written.
        if (static_cast<int>(record.size()) < header + 2) return 0;
        record[static_cast<std::size_t>(header)] = 0;
        record[static_cast<std::size_t>(header) + 1] = 5;
    } else {
        // The hairpin's fields follow the length field: offset 0, start 5 mm
        // below, 30 mm long, ending 5 mm below, opening 1.
        static constexpr std::uint8_t kFields[] = {0, 0, 5, 30, 0, 5, 1};
        if (record.size() < header + sizeof kFields) return 0;
        std::copy(std::begin(kFields), std::end(kFields), record.begin() + header);
    }
    const Box c = layoutBoxOf(rs, caret);
    // A command over a selection has taken the undo step already.
    const bool takeUndo = e.selectionList.empty();
    emptySelectionKeepingCaret(rs);
    // The box reaches 150 staff-space units beyond the caret symbol: with u = 24 at 100 percent
    // that is 3600 layout units.
    const int stored =
        placeAtCaret(rs, record, true, {c.left, c.right + toLayout(150.0 * u), c.bottom, c.bottom + 8}, takeUndo);
    // Only subtype 12 goes on to the text dialog; the other two are complete with the preset
    // fields.
    if (stored != 0 && subtype == 12) openDialog(ScoreDialog::Text);
    return stored;
}

int attachTextToCaret(RenderState& rs, std::span<const std::uint8_t> t) {
    ScoreEditorView& e = rs.editor;
    const int caret = e.caretSymbol;
    if (!drawnSymbolRecord(rs, caret)) return 0;
    const int subtype = textSubtypeOf(t);
    const bool below = subtype == 0 || subtype == 1 || subtype == 21;
    const bool above = subtype == 4 || subtype == 22 || subtype == 23;
    if (!below && !above) return 0;
    const int u = computeUnit();
    const Box c = layoutBoxOf(rs, caret);
    // Texts meant to stand below start at the symbol's lower edge, the others at its upper edge.
    // The box has no height.
    const double y = below ? c.bottom : c.top;
    const int stored = placeAtCaret(rs, t, false, {c.left, c.right + toLayout(50.0 * u), y, y});
    if (stored == 0) return 0;
    const bool extended = extendSelection(rs, e.caretSymbol);
    openDialog(ScoreDialog::Text);
    return extended ? kSelectionExtended : stored;
}

int attachChordToCaret(RenderState& rs, std::span<const std::uint8_t> t) {
    ScoreEditorView& e = rs.editor;
    const int caret = e.caretSymbol;
    if (!drawnSymbolRecord(rs, caret) || textSubtypeOf(t) != 14) return 0;
    const int u = computeUnit();
    const Box c = layoutBoxOf(rs, caret);
    // Stored after the caret symbol, with its line at the symbol's top.
    const int stored = placeAtCaret(rs, t, false, {c.left, c.right + toLayout(50.0 * u), c.top, c.top});
    if (stored == 0) return 0;
    const bool extended = extendSelection(rs, e.caretSymbol);
    openDialog(ScoreDialog::ChordSymbol);
    return extended ? kSelectionExtended : stored;
}

int attachFingeringToCaret(RenderState& rs, std::span<const std::uint8_t> t) {
    ScoreEditorView& e = rs.editor;
    const int caret = e.caretSymbol;
    if (!drawnSymbolRecord(rs, caret) || textSubtypeOf(t) != 15) return 0;
    const int u = computeUnit();
    const Box c = layoutBoxOf(rs, caret);
    // Stored before the caret symbol, unlike the other texts, and 40 layout units above its top.
    const int stored = placeAtCaret(rs, t, true, {c.left, c.right + toLayout(25.0 * u), c.top - 40, c.top - 40});
    if (stored == 0) return 0;
    const bool extended = extendSelection(rs, e.caretSymbol);
    openDialog(ScoreDialog::Fingering);
    return extended ? kSelectionExtended : stored;
}

int attachPaletteSymbolToCaret(RenderState& rs, std::span<const std::uint8_t> t) {
    ScoreEditorView& e = rs.editor;
    const int caret = e.caretSymbol;
    const std::uint8_t* r = drawnSymbolRecord(rs, caret);
    if (!r || t.empty()) return 0;
    computeUnit();
    const Box c = layoutBoxOf(rs, caret);
    if (recordKind(t.data()) == SymbolKind::Group) {
        const int subtype = groupSubtype(t.data());
        if ((subtype != kGroupOrnament && subtype != kGroupPedal) || !isNote(r) || t.size() < 5) return 0;
        int endNote = -1;
        const int span = spanAfterCaret(rs, endNote);
        // A span of 0 is accepted here, so an ornament or pedal can go on a note that has no later
        // note in its voice.
        if (span >= kSpanLimit) return 0;
        const Bytes kept(t.begin(), t.begin() + 5);
        Bytes record = kept;
        record[1] = static_cast<std::uint8_t>(span % 256);
        record[2] = static_cast<std::uint8_t>(chordVoice(r) * 64 + span / 256);
        // The same distance raises the sign above the note and widens its box to the right: a
        // resolution of 600 gives 40.
        const double lift = resolution() / 15;
        const int stored = placeAtCaret(rs, record, true, {c.left, c.right + lift, c.top - lift, c.top - lift});
        if (stored == 0) return 0;
        const int newIndex = e.caretSymbol;
        const bool extended = extendSelection(rs, newIndex);
        // The caret moves on to the note.
        loadCaret(rs, newIndex + 1);
        restoreGroupTemplate(kept);
        return extended ? kSelectionExtended : stored;
    }
    const int subtype = textSubtypeOf(t);
    if (subtype != 9 && subtype != 10) return 0;
    // These two subtypes take over the whole box of the caret symbol and are stored after it.
    const int stored = placeAtCaret(rs, t, false, c);
    if (stored == 0) return 0;
    const bool extended = extendSelection(rs, e.caretSymbol);
    openDialog(ScoreDialog::Text);
    return extended ? kSelectionExtended : stored;
}

// ---------------------------------------------------------------- free texts

bool placeFreeText(RenderState& rs, double x, double y) { return placeFreeText(rs, x, y, true, true); }

// Works only without a caret and with a page text as the active template. Because the placing step
// needs a caret, a temporary entry for the page break serves as one. A failed placing takes that
// entry out again and leaves no caret.
bool placeFreeText(RenderState& rs, double x, double y, bool takeUndoStep, bool openTextDialog) {
    ScoreEditorView& e = rs.editor;
    ScoreWindowState& w = scoreWindowState();
    if (e.caretSymbol >= 0) return false;
    Bytes record = activeTemplateRecord();
    if (record.empty() || recordKind(record.data()) != SymbolKind::Text || !isPageTextSubtype(textSubtype(record.data())))
        return false;
    // A tiny score scale can round the unit to 0, which would break the divisions below.
    const int u = std::max(1, computeUnit());
    const double factor = rs.view.pageUnitFactor > 0 ? rs.view.pageUnitFactor : 24.0;
    invalidateScoreView();

    // The position in page units at the score scale (page units x 24 / u),
    // as the page drawing reads it back.
    const std::size_t at = static_cast<std::size_t>(textHeaderOffset(version()));
    if (record.size() < at + 4) return false;
    // Each coordinate is two bytes, low byte first. With x = 400 and u = 12 the value is 800,
    // stored as 32 and 3. Values outside 0 to 65535 are held at the limits.
    const int X = std::clamp(static_cast<int>(x * 24 / u), 0, 0xFFFF);
    const int Y = std::clamp(static_cast<int>(y * 24 / u), 0, 0xFFFF);
    record[at] = static_cast<std::uint8_t>(X & 0xFF);
    record[at + 1] = static_cast<std::uint8_t>(X >> 8);
    record[at + 2] = static_cast<std::uint8_t>(Y & 0xFF);
    record[at + 3] = static_cast<std::uint8_t>(Y >> 8);

    const int count = drawnCount(rs);
    if (count > kFreeTextSymbolLimit) return false;
    // The text goes just before the page break of the base staff on this page.
    const ScoreModel& m = scoreModel();
    const int length = m.staffStreams.length(0);
    // On the last page the break is the byte before the end mark, hence length - 2; on other pages
    // it is the byte just before the next page starts. The value is used only once the length is
    // known to be positive.
    const int offset = m.currentPage >= m.pageCount ? length - 2 : m.pageStarts.at(m.currentPage + 1, 0) - 1;
    if (length <= 0) return false;
    DrawnSymbolTable& table = rs.drawnSymbols;
    // A stand-in entry for the page break, after which nothing else is drawn.
    table.entries[static_cast<std::size_t>(count)] = DrawnSymbol{};
    table.entries[static_cast<std::size_t>(count)].staff = 0;
    table.entries[static_cast<std::size_t>(count)].offset = std::max(0, offset);
    table.count = static_cast<std::int16_t>(count + 1);
    // Placing before this caret puts the text ahead of the page break, which keeps it on the
    // current page.
    e.caretSymbol = count;
    const double left = pageToLayoutUnits(rs, x);
    const double top = pageToLayoutUnits(rs, y);
    PointerTrackingState& hover = pointerTracking();
    hover.hoverBox = PageBox{static_cast<int>(x), static_cast<int>(x + 500.0 * u / factor),
                             static_cast<int>(y - 32.0 / factor), static_cast<int>(y)};
    w.pointerStaffRow = -2;
    e.currentStaffRow = -2;
    const int stored = placeAtCaret(rs, record, true, {left, left, top, top}, takeUndoStep);
    if (stored == 0) {
        table.count = static_cast<std::int16_t>(count);
        e.caretSymbol = -1;
        return false;
    }
    // The stand-in entry now follows the new record: it goes again.
    const int standIn = e.caretSymbol + 1;
    if (standIn < table.count) {
        for (int i = standIn; i < table.count - 1; ++i) entry(rs, i) = entry(rs, i + 1);
        table.count = static_cast<std::int16_t>(table.count - 1);
    }
    extendSelection(rs, e.caretSymbol);
    if (openTextDialog) openDialog(ScoreDialog::Text);
    return true;
}

// ---------------------------------------------------------------- paste

void pasteSymbol(RenderState& rs) {
    ScoreCaretState& c = scoreCaretState();
    ScoreEditorView& e = rs.editor;
    SymbolCommandState& s = symbolCommandState();
    if (c.symbolClipboardEmpty || c.symbolClipboard.empty()) return;
    // A copy of its own keeps the record and the spans into it valid while placing changes the
    // editor's state.
    const Bytes clip = c.symbolClipboard;
    const int clipLength = symbolRecordLength(clip.data());
    // The length given by the record itself must fit the clipboard, so a cut-off record is refused
    // before its fields are used.
    if (clipLength <= 0 || clipLength > static_cast<int>(clip.size())) return;
    const SymbolKind kind = recordKind(clip.data());

    if (e.caretSymbol < 0 && e.selectionList.empty()) {
        setActiveTemplate(clip);
        armPlacingForCommand(rs);
        // Set after arming, so these values hold whatever arming did with them. The pasted symbol
        // already has its content, so no dialog is to open.
        s.skipSymbolDialog = true;
        s.keypadPlacing = false;
        s.newSymbolPlacing = false;
        return;
    }

    // With a selection its first symbol is the caret; the list is set aside
    // for the command.
    std::vector<std::int16_t> setAside;
    if (!e.selectionList.empty()) {
        loadCaret(rs, firstSelectedSymbol(rs));
        // With the list empty the attach routines act as for a single caret: a slur runs to the
        // next note only, refusals are shown, and an undo step is taken.
        setAside.swap(e.selectionList);
    }
    const std::uint8_t* r = drawnSymbolRecord(rs, e.caretSymbol);
    if (!r) {
        // Nothing was done, so the selection comes back as it was.
        e.selectionList.swap(setAside);
        return;
    }
    if (isNoteOrRest(r)) {
        s.skipSymbolDialog = true;
        int subtype = -1;
        if (kind == SymbolKind::Text) subtype = textSubtype(clip.data());
        int (*attach)(RenderState&, std::span<const std::uint8_t>) = nullptr;
        switch (subtype) {
            case 0: case 1: case 4: case 21: case 22: case 23: case 24: attach = &attachTextToCaret; break;
            case 14: attach = &attachChordToCaret; break;
            case 15: attach = &attachFingeringToCaret; break;
            case 18: case 19: attach = &attachLineTextToCaret; break;
            default: break;
        }
        // Only notes take slurs and tuplets from the clipboard here; on a rest a group falls
        // through to the replacement.
        if (kind == SymbolKind::Group && isNote(r)) {
            if (groupSubtype(clip.data()) == kGroupTuplet) attach = &attachTupletToCaret;
            if (groupSubtype(clip.data()) == kGroupSlur) attach = &attachSlurToCaret;
        }
        if (attach) {
            // Only the record's own length is passed, because success is judged by the stream
            // growing by exactly the span's size. The selection set aside is not brought back on
            // this path, even when the routine refuses.
            attach(rs, std::span<const std::uint8_t>(clip.data(), static_cast<std::size_t>(clipLength)));
            return;
        }
    }
    // A tuplet is only ever attached.
    const bool replaceable = !(kind == SymbolKind::Group && groupSubtype(clip.data()) == kGroupTuplet) &&
                             canReplaceWith(r, clip.data());
    if (replaceable) {
        // The paste is one undo step of its own.
        pushScoreUndo(currentScoreViewSlot(rs));
        // The undo point exists already, so placing is called without taking one, and the mark is
        // cleared again after it.
        scoreUndoRing().undoPointTaken = true;
        const int caretLength = symbolRecordLength(r);
        e.currentStaffRow = entry(rs, e.caretSymbol).row;
        Bytes record(clip.begin(), clip.begin() + clipLength);
        // A pasted page text keeps the place of the text it replaces.
        if (kind == SymbolKind::Text && recordKind(r) == SymbolKind::Text && isPageTextSubtype(textSubtype(clip.data()))) {
            // The four bytes after the header are the two coordinates that placeFreeText writes.
            // Both records must be long enough to hold them; otherwise the pasted position stays.
            const std::size_t at = static_cast<std::size_t>(textHeaderOffset(version()));
            if (record.size() >= at + 4 && caretLength >= static_cast<int>(at + 4))
                std::copy(r + at, r + at + 4, record.begin() + static_cast<std::ptrdiff_t>(at));
        }
        const Box box = layoutBoxOf(rs, e.caretSymbol);
        setActiveTemplate(record);
        // The length of the symbol being replaced, not of the pasted one. It is read from the old
        // record before placing changes the stream, and set once the new template is active.
        c.activeTemplateLength = caretLength;
        c.caretLeft = box.left;
        c.caretRight = box.right;
        c.caretTop = box.top;
        c.caretBottom = box.bottom;
        placeActiveTemplate(rs, true, false, false, false, false);
        scoreUndoRing().undoPointTaken = false;
    }
    // After a replacement, or when nothing could be pasted, the user's selection is put back.
    if (!setAside.empty()) e.selectionList.swap(setAside);
}

}  // namespace cx
