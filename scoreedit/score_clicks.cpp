#include "scoreedit/score_clicks.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/app_settings.h"
#include "common/message_boxes.h"
#include "common/ui_state.h"
#include "interface/keypad.h"
#include "interface/press_hold.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/keypad_input.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_modes.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_attach.h"
#include "scoreedit/symbol_deletion.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"
#include "scoregen/chord_assembly.h"

namespace cx {

// The drags' starts (score_drags.cpp).
void startMarquee(RenderState& rs, int windowX, int windowY);
void startSymbolDrag(RenderState& rs, int windowX, int windowY);
void startHandDrag(int windowX, int windowY);

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kMultiSelectionCopyText = 10002;
// The keypad's note-value codes, its stand-in for an eighth and its rests.
constexpr int kNoteGroupCodes[] = {0, 1, 2, 3, 4, 54, 56, 57, 74};
constexpr int kAppoggiaturaCode = 87;
constexpr int kRestCode = 128;
constexpr int kBarRestCode = 134;
const Bytes kRestTemplate = {5, 0xC0};
const Bytes kOneHeadNote = {0x0C, 0, 0, 0, 0x18, 0};

int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
const DrawnSymbol& drawn(const RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }
bool validIndex(const RenderState& rs, int i) { return i >= 0 && i < drawnCount(rs); }

bool isTablature(int staff) {
    return staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}
int stringCount(int staff) {
    if (staff < 0 || staff >= kStaffSlots) return 6;
    const int lines = scoreModel().staves.staffTabTypes[static_cast<std::size_t>(staff)];
    return lines > 0 ? lines : 6;
}
// A staff position (string) clamped to what the staff can hold.
int clampPosition(int position, int staff) {
    if (isTablature(staff)) return std::clamp(position, 0, stringCount(staff) - 1);
    return std::clamp(position, 1, 31);
}
int headKey(const std::uint8_t* r, int h, int staff) {
    return isTablature(staff) ? chordHeadString(r, h) : chordHeadPosition(r, h);
}
std::uint8_t headByte(int position, int staff) {
    return static_cast<std::uint8_t>(isTablature(staff) ? (position & 7) << 5 : position & 0x1F);
}

bool hasPage(const RenderState& rs) { return scoreModel().pageCount > 0 && drawnCount(rs) > 0; }

// Barlines, breaks, time signatures and the type-16 texts are never listed.
bool selectable(const RenderState& rs, int index) {
    const std::uint8_t* r = drawnSymbolRecord(rs, index);
    if (!r) return false;
    const SymbolKind k = recordKind(r);
    return k != SymbolKind::Barline && k != SymbolKind::TimeSignature && r[0] != 0x87;
}

void updateKeypad() {
    if (const auto& update = scoreEditorServices().updateKeypadState) update();
}

void updateCursor() {
    if (ScoreWindowHost* host = scoreWindowHost()) host->restoreCursor();
}

bool ctrlDown() { return isKeyDown(kKeyControl); }
bool shiftDown() { return isKeyDown(kKeyShift); }

// The active template as it stands: its kind, its buffer and its length.
struct HeldTemplate {
    int kind = -1;
    Bytes buffer;
    int length = 0;
    const std::uint8_t* record() const { return buffer.empty() ? nullptr : buffer.data(); }
    Bytes bytes() const {
        if (buffer.empty()) return {};
        const int n = symbolRecordLength(buffer.data());
        if (n <= 0 || n > static_cast<int>(buffer.size())) return {};
        return Bytes(buffer.begin(), buffer.begin() + n);
    }
};

HeldTemplate holdTemplate() {
    const ScoreCaretState& c = scoreCaretState();
    HeldTemplate h;
    h.kind = c.activeKind;
    if (c.activeKind >= 0 && c.activeKind <= 7) h.buffer = c.templates[static_cast<std::size_t>(c.activeKind)];
    h.length = c.activeTemplateLength;
    return h;
}

void restoreTemplate(const HeldTemplate& h) {
    ScoreCaretState& c = scoreCaretState();
    if (h.kind >= 0 && h.kind <= 7) c.templates[static_cast<std::size_t>(h.kind)] = h.buffer;
    c.activeKind = h.kind;
    c.activeTemplateLength = h.length;
}

void setTemplateLength() {
    const std::uint8_t* t = activeTemplate();
    scoreCaretState().activeTemplateLength = t ? symbolRecordLength(t) : 0;
}

// Makes a drawn symbol current and loads it (false when it does not load).
bool loadPointed(RenderState& rs, int index) {
    rs.editor.currentSymbolIndex = index;
    return index >= 0 && loadSymbolForEdit(rs);
}

// Loads the caret that was there before a refused press (none: no caret).
void reloadCaret(RenderState& rs, int saved) {
    ScoreEditorView& e = rs.editor;
    if (saved >= 0 && validIndex(rs, saved)) {
        e.currentSymbolIndex = saved;
        loadSymbolForEdit(rs);
    } else {
        e.caretSymbol = -1;
    }
}

// Beeps and loads the caret again; with no saved caret the caret goes and,
// when asked, placing ends.
void refuse(RenderState& rs, int saved, bool disarmWithoutCaret) {
    beep();
    if (saved < 0) {
        rs.editor.caretSymbol = -1;
        if (disarmWithoutCaret) scoreWindowState().placingArmed = false;
    } else {
        reloadCaret(rs, saved);
    }
}

// The staff position under the press on the caret's staff (with a note's
// cross-staff offset), clamped.
int positionAt(RenderState& rs, double wx, double wy, int index, const std::uint8_t* record, bool crossStaff) {
    if (!validIndex(rs, index)) return 1;
    const DrawnSymbol& d = drawn(rs, index);
    const int k = crossStaff && record && recordKind(record) == SymbolKind::Chord ? crossStaffTarget(record, d.staff) : 0;
    const int row = d.row >= 0 ? d.row : scoreWindowState().pointerStaffRow;
    return clampPosition(staffPositionAtY(rs, wx, wy, d.staff + k, row + k, 0), d.staff);
}

// Adds a head at the position to the note template of the caret; the new
// head is the only one selected. False when the template is no note.
bool addHeadToTemplate(RenderState& rs, int position, int staff) {
    ScoreCaretState& c = scoreCaretState();
    Bytes t = activeTemplateRecord();
    if (t.size() < 5) return false;
    if (recordKind(t.data()) == SymbolKind::Rest) {
        // A rest becomes a note: the note template without heads.
        Bytes note = c.templates[static_cast<std::size_t>(SymbolKind::Chord)];
        note.resize(std::max<std::size_t>(note.size(), 5));
        note[0] = 4;
        t.assign(note.begin(), note.begin() + 5);
    }
    if (recordKind(t.data()) != SymbolKind::Chord) return false;
    const int heads = chordHeadCount(t.data());
    if (heads >= kChordHeadSlots) return false;
    t.insert(t.begin() + 5 + heads, headByte(position, staff));
    t[0] = static_cast<std::uint8_t>(((heads + 1) << 3) | 4);
    sortChordNoteBytes(t.data(), 5, 5 + heads, isTablature(staff) ? 1 : 0);
    const int length = c.activeTemplateLength;
    setActiveTemplate(t);
    c.activeTemplateLength = length;
    for (int h = 0; h <= heads; ++h)
        if (headKey(t.data(), h, staff) == position) {
            selectOnlyHead(rs, h);
            break;
        }
    return true;
}

void storeOverCaret(RenderState& rs) {
    ScoreCaretState& c = scoreCaretState();
    placeActiveTemplate(rs, true, false, c.storeTakesUndo, rs.editor.selectionList.size() < 2, false);
    setTemplateLength();
}

// ---------------------------------------------------------------- placing

bool anyNoteToggle(const KeypadToggles& toggles) {
    for (int code : kNoteGroupCodes)
        if (toggles[static_cast<std::size_t>(code)]) return true;
    return false;
}

// The placing branch: the armed template goes where the press is. The placer
// holds what its steps share; each step returns a result when the press ends
// there, or nothing when the next step goes on.
class ClickPlacer {
public:
    ClickPlacer(RenderState& state, double wx, double wy)
        : rs(state), wx_(wx), wy_(wy), e(rs.editor), c(scoreCaretState()), w(scoreWindowState()),
          s(symbolCommandState()), p(pointerTracking()), keypad(noteKeypad()) {}

    bool place(bool outsideStaff) {
        chooseTemplate();
        if (outsideStaff) {
            beep();
            return false;
        }
        savedCaret = e.caretSymbol;
        std::optional<bool> ended;
        if (onEmpty) ended = placeOnEmptySpace();
        else if (activeTemplate() && recordKind(activeTemplate()) == SymbolKind::Chord) ended = pickOrAddHead();
        else ended = placeOnSymbol();
        if (ended) return *ended;
        if (!setPressedHead()) return false;
        e.currentStaffRow = w.pointerStaffRow;
        return storeTemplate();
    }

private:
    // With the keypad placing, its toggles choose the template on empty
    // space: a bar rest or a rest, else a note with one head (an appoggiatura
    // alone places a note of the first value).
    void chooseTemplate() {
        s.newSymbolPlacing = false;
        toggles = keypad.activeCodes();
        if (s.keypadPlacing) {
            noteToggle = anyNoteToggle(toggles);
            if (!noteToggle && toggles[kAppoggiaturaCode]) {
                keypad.setActive(1, true);
                toggles[1] = 1;
                noteToggle = true;
            }
        }
        pointed = e.currentSymbolIndex;
        onEmpty = pointed < 0;
        if (!onEmpty) return;
        if (!s.keypadPlacing) {
            s.newSymbolPlacing = true;
            return;
        }
        s.newSymbolPlacing = noteToggle;
        if (toggles[kBarRestCode]) {
            s.newSymbolPlacing = true;
            setActiveTemplate(kRestTemplate);
        } else if (noteToggle) {
            setActiveTemplate(toggles[kRestCode] ? kRestTemplate : kOneHeadNote);
        }
    }

    // A press on empty space: a page text is placed where it is; a line or
    // tuplet is refused; anything else loads the place for a new symbol.
    std::optional<bool> placeOnEmptySpace() {
        if (s.skipSymbolDialog && !c.symbolClipboardEmpty && !c.symbolClipboard.empty())
            setActiveTemplate(c.symbolClipboard);
        const std::uint8_t* t = activeTemplate();
        if (!s.keypadPlacing && t && recordKind(t) == SymbolKind::Text) {
            placeFreeTextAtPress(t);
            return true;
        }
        if (!s.keypadPlacing && t && recordKind(t) == SymbolKind::Group) {
            // A line or tuplet needs a note: nothing goes on empty space.
            beep();
            reloadCaret(rs, savedCaret);
            e.currentSymbolIndex = e.caretSymbol;
            w.placingArmed = false;
            updateCursor();
            return false;
        }
        e.currentSymbolIndex = -1;
        if (!loadSymbolForEdit(rs, wx_, wy_) || e.caretSymbol < 0 || !s.newSymbolPlacing) {
            beep();
            if (savedCaret < 0) {
                w.placingArmed = false;
                e.caretSymbol = -1;
            } else {
                reloadCaret(rs, savedCaret);
            }
            return false;
        }
        return std::nullopt;
    }

    // A page text goes on the page at the press; other texts are refused
    // there. Placing ends either way.
    void placeFreeTextAtPress(const std::uint8_t* t) {
        e.caretSymbol = -1;
        p.caretRedrawBox = p.hoverBox;
        e.selectionList.clear();
        e.currentStaffRow = w.pointerStaffRow;
        const int subtype = textSubtype(t);
        bool placed = false;
        if (isPageTextSubtype(subtype)) {
            syncScoreViewOrigin(rs);
            placed = placeFreeText(rs, windowToPageX(rs, wx_), windowToPageY(rs, wy_));
            pressHoldState().pending = false;
        }
        if (!placed) {
            beep();
            reloadCaret(rs, savedCaret);
        }
        w.placingArmed = false;
        e.currentSymbolIndex = e.caretSymbol;
        updateCursor();
    }

    // A note template pressed on a symbol: the press picks or adds a head.
    std::optional<bool> pickOrAddHead() {
        noteTemplateOnSymbol = true;
        const bool ctrl = ctrlDown();
        if (pointed != e.caretSymbol) {
            if (!loadPointed(rs, pointed)) {
                refuse(rs, savedCaret, false);
                return false;
            }
            selectPressedHeads(ctrl);
            p.caretRedrawBox = p.hoverBox;
            e.currentStaffRow = w.pointerStaffRow;
        }
        const std::uint8_t* caretRecord = drawnSymbolRecord(rs, e.caretSymbol);
        if (!caretRecord ||
            (recordKind(caretRecord) != SymbolKind::Chord && recordKind(caretRecord) != SymbolKind::Rest)) {
            refuse(rs, savedCaret, false);
            return false;
        }
        const int staff = drawn(rs, e.caretSymbol).staff;
        const int position = positionAt(rs, wx_, wy_, e.caretSymbol, caretRecord, true);
        int existing = -1;
        if (recordKind(caretRecord) == SymbolKind::Chord)
            for (int h = 0; h < chordHeadCount(caretRecord); ++h)
                if (headKey(caretRecord, h, staff) == position) existing = h;
        if (existing >= 0) {
            if (ctrl) addHeadToSelection(rs, existing);
            else selectOnlyHead(rs, existing);
            p.caretRedrawBox = p.hoverBox;
            e.currentStaffRow = w.pointerStaffRow;
        } else if (pointed == e.caretSymbol) {
            e.currentSymbolIndex = e.caretSymbol;
            loadSymbolForEdit(rs);
            if (addHeadToTemplate(rs, position, staff)) {
                storeOverCaret(rs);
                invalidateScoreView();
            }
        }
        return std::nullopt;
    }

    // The heads of a newly pointed chord that the press selects: its one
    // head, or the head under the press (added to the selection with Ctrl).
    void selectPressedHeads(bool ctrl) {
        const std::uint8_t* r = drawnSymbolRecord(rs, pointed);
        if (!r || recordKind(r) != SymbolKind::Chord) return;
        const DrawnSymbol& d = drawn(rs, pointed);
        if (chordHeadCount(r) == 1) {
            scoreClickState().lastHeadPosition = headKey(r, 0, d.staff);
            selectAllHeads(rs);
            return;
        }
        const int head = headAtPoint(rs, wx_, wy_, d.staff, d.row, crossStaffTarget(r, d.staff), r);
        if (head >= 0) {
            if (ctrl) addHeadToSelection(rs, head);
            else selectOnlyHead(rs, head);
            scoreClickState().lastHeadPosition = headKey(r, head, d.staff);
        }
    }

    // Any other template pressed on a symbol: a line, tuplet or text is
    // attached to it; otherwise the template replaces it.
    std::optional<bool> placeOnSymbol() {
        const HeldTemplate incoming = holdTemplate();
        const Bytes incomingBytes = incoming.bytes();
        if (!loadPointed(rs, pointed) || incomingBytes.empty()) {
            refuse(rs, savedCaret, false);
            return false;
        }
        const std::uint8_t* r = drawnSymbolRecord(rs, pointed);
        const bool noteOrRest = r && (recordKind(r) == SymbolKind::Chord || recordKind(r) == SymbolKind::Rest);
        const SymbolKind incomingKind = recordKind(incomingBytes.data());
        if (!s.keypadPlacing) {
            if (incomingKind == SymbolKind::Group) {
                if (!noteOrRest) {
                    refuse(rs, savedCaret, false);
                    return false;
                }
                attachGroup(incomingBytes);
                return false;
            }
            if (incomingKind == SymbolKind::Text && !canReplaceWith(incomingBytes.data(), r)) {
                if (!noteOrRest) {
                    refuse(rs, savedCaret, true);
                    return false;
                }
                attachText(incomingBytes);
                return false;
            }
        } else if (!noteOrRest) {
            refuse(rs, savedCaret, true);
            return false;
        }
        if (e.caretSymbol < 0 || !(s.keypadPlacing || canReplaceWith(incomingBytes.data(), r))) {
            refuse(rs, savedCaret, true);
            return false;
        }
        // A clef or key signature pressed on a note or rest goes in before
        // it; the note stays.
        if (!s.keypadPlacing && r && goesBeforeInsteadOfReplacing(incomingBytes.data(), r)) {
            HeldTemplate inserted = incoming;
            inserted.length = 0;
            restoreTemplate(inserted);
            insertBeforePointed = true;
            return std::nullopt;
        }
        replaceWith(incoming, r);
        return std::nullopt;
    }

    // The pointed symbol becomes the caret, alone in the selection, for an
    // attachment.
    void attachHere() {
        e.currentStaffRow = w.pointerStaffRow;
        p.caretRedrawBox = p.hoverBox;
        e.caretSymbol = pointed;
        e.selectionList.clear();
    }

    // A tuplet, slur or palette line attached to the pointed note; placing
    // ends.
    void attachGroup(const Bytes& incomingBytes) {
        attachHere();
        switch (groupSubtype(incomingBytes.data())) {
            case 0: attachTupletToCaret(rs, incomingBytes); break;
            case 1: attachSlurToCaret(rs, incomingBytes); break;
            case 10:
            case 12: attachPaletteSymbolToCaret(rs, incomingBytes); break;
            default: break;
        }
        w.placingArmed = false;
        updateCursor();
    }

    // A text attached to the pointed note by its kind; a kind that cannot
    // attach is refused and placing goes on.
    void attachText(const Bytes& incomingBytes) {
        attachHere();
        switch (textSubtype(incomingBytes.data())) {
            case 0: case 1: case 4: case 21: case 22: case 23:
                attachTextToCaret(rs, incomingBytes);
                pressHoldState().pending = false;
                break;
            case 9: case 10:
                attachPaletteSymbolToCaret(rs, incomingBytes);
                pressHoldState().pending = false;
                break;
            case 12:
                attachLineTextToCaret(rs, incomingBytes);
                pressHoldState().pending = false;
                break;
            case 14:
                attachChordToCaret(rs, incomingBytes);
                pressHoldState().pending = false;
                break;
            case 15:
                attachFingeringToCaret(rs, incomingBytes);
                pressHoldState().pending = false;
                break;
            case 18: case 19: attachLineTextToCaret(rs, incomingBytes); break;
            default:
                beep();
                reloadCaret(rs, savedCaret);
                return;
        }
        w.placingArmed = false;
        updateCursor();
    }

    // The template that replaces the pointed record takes over a page
    // text's place and the record's length.
    void replaceWith(const HeldTemplate& incoming, const std::uint8_t* r) {
        HeldTemplate replacing = incoming;
        if (r && recordKind(r) == SymbolKind::Text) {
            const int subtype = textSubtype(r);
            if (isPageTextSubtype(subtype) || subtype == 20) {
                const std::size_t at = static_cast<std::size_t>(textHeaderOffset(scoreModel().scoreFileVersion));
                if (replacing.buffer.size() >= at + 4)
                    for (std::size_t k = 0; k < 4; ++k) replacing.buffer[at + k] = r[at + k];
            }
        }
        replacing.length = r ? symbolRecordLength(r) : 0;
        if (!s.keypadPlacing) restoreTemplate(replacing);
        else scoreCaretState().activeTemplateLength = replacing.length;
    }

    // The head of the template at the press: a new one-head note takes the
    // staff position of the press (and its voice's stem direction); a chord
    // pressed on selects the head under the press. False when no template
    // can be placed (the caret goes).
    bool setPressedHead() {
        selectAllHeads(rs);
        const std::uint8_t* t = activeTemplate();
        if (onEmpty && t && recordKind(t) == SymbolKind::Chord && chordHeadCount(t) == 1 &&
            validIndex(rs, e.caretSymbol)) {
            const int staff = drawn(rs, e.caretSymbol).staff;
            const int row = w.pointerStaffRow >= 0 ? w.pointerStaffRow : drawn(rs, e.caretSymbol).row;
            const int k = crossStaffTarget(t, staff);
            const int position = clampPosition(staffPositionAtY(rs, wx_, wy_, staff + k, row + k, 0), staff);
            auto& note = c.templates[static_cast<std::size_t>(SymbolKind::Chord)];
            note[5] = static_cast<std::uint8_t>(isTablature(staff) ? (note[5] & 0x1F) | (position << 5)
                                                                   : (note[5] & 0xE0) | position);
            note[4] = static_cast<std::uint8_t>(note[4] & ~0x20);
            if (c.currentVoice == 1 || c.currentVoice == 3) note[4] |= 0x20;
        } else if (noteTemplateOnSymbol && t && recordKind(t) == SymbolKind::Chord && chordHeadCount(t) >= 2 &&
                   validIndex(rs, e.caretSymbol)) {
            const DrawnSymbol& d = drawn(rs, e.caretSymbol);
            const int head = headAtPoint(rs, wx_, wy_, d.staff, d.row, crossStaffTarget(t, d.staff), t);
            if (head >= 0) selectOnlyHead(rs, head);
        }
        t = activeTemplate();
        if (!t || t[0] == 6 || t[0] == 7) {
            beep();
            e.caretSymbol = -1;
            e.selectionList.clear();
            updateKeypad();
            invalidateScoreView();
            return false;
        }
        return true;
    }

    // One undo step for the press, whatever stores follow.
    void takeUndoStep() {
        if (!c.storeTakesUndo) return;
        const int caret = e.caretSymbol;
        pushScoreUndo(currentScoreViewSlot(rs));
        scoreUndoRing().undoPointTaken = true;
        c.storeTakesUndo = false;
        e.caretSymbol = caret;
    }

    // The template goes into the score: inserted on empty space (a new note
    // joins the chord group there) or stored over the pointed symbol; with
    // the keypad placing, the keypad builds the record from its toggles and
    // is released when no note value was toggled.
    bool storeTemplate() {
        const std::uint8_t* t = activeTemplate();
        if (!s.keypadPlacing) {
            takeUndoStep();
            const bool insertsNote = onEmpty && recordKind(t) == SymbolKind::Chord;
            if (insertBeforePointed) c.caretBeforeSymbol = true;
            placeActiveTemplate(rs, !onEmpty && !insertBeforePointed, true, false, e.selectionList.size() < 2, false);
            if (insertsNote) mergeChordGroup(rs);
            setTemplateLength();
            if (onEmpty) e.currentSymbolIndex = e.caretSymbol;
        } else {
            if (onEmpty) {
                if (s.newSymbolPlacing) {
                    takeUndoStep();
                    selectAllHeads(rs);
                    buildKeypadRecord(rs, false, true, -1, false, toggles);
                    setTemplateLength();
                    e.currentSymbolIndex = e.caretSymbol;
                } else {
                    beep();
                    e.caretSymbol = -1;
                    e.selectionList.clear();
                }
            } else if (loadPointed(rs, e.caretSymbol >= 0 ? e.caretSymbol : pointed)) {
                buildKeypadRecord(rs, true, true, -1, true, toggles);
                setTemplateLength();
            }
            if (!noteToggle) {
                keypad.releaseKeypadButtons();
                for (int code = 0; code < 256; ++code) keypad.setActive(code, false);
                updateKeypad();
                invalidateScoreView();
                return false;
            }
        }
        updateKeypad();
        invalidateScoreView();
        return false;
    }

    // The template goes in before the pointed symbol instead of taking its
    // place.
    bool insertBeforePointed = false;
    RenderState& rs;
    const double wx_;
    const double wy_;
    ScoreEditorView& e;
    ScoreCaretState& c;
    ScoreWindowState& w;
    SymbolCommandState& s;
    PointerTrackingState& p;
    Keypad& keypad;
    KeypadToggles toggles{};
    bool noteToggle = false;  // a note value (or rest) is toggled on the keypad
    int pointed = -1;
    bool onEmpty = true;
    int savedCaret = -1;
    bool noteTemplateOnSymbol = false;
};

bool placeByClick(RenderState& rs, double wx, double wy, bool outsideStaff) {
    return ClickPlacer(rs, wx, wy).place(outsideStaff);
}

// ---------------------------------------------------------------- context clicks

enum class ClickAction { CreateMenu, BarlinePopup, Dialog };

ClickAction actionFor(const std::uint8_t* r, ScoreDialog& dialog) {
    switch (recordKind(r)) {
        case SymbolKind::Barline: return ClickAction::BarlinePopup;
        case SymbolKind::Clef: dialog = ScoreDialog::Clef; return ClickAction::Dialog;
        case SymbolKind::KeySignature: dialog = ScoreDialog::KeySignature; return ClickAction::Dialog;
        case SymbolKind::TimeSignature: dialog = ScoreDialog::TimeSignature; return ClickAction::Dialog;
        case SymbolKind::Rest:
            if (restIsMultiBar(r)) {
                dialog = ScoreDialog::Multirest;
                return ClickAction::Dialog;
            }
            return ClickAction::CreateMenu;
        case SymbolKind::Text: {
            const int subtype = textSubtype(r);
            if (subtype == 14) dialog = ScoreDialog::ChordSymbol;
            else if (subtype == 15) dialog = ScoreDialog::Fingering;
            else if (subtype == 0 || subtype == 1 || (subtype >= 4 && subtype <= 10) || subtype == 12 ||
                     subtype == 17 || (subtype >= 20 && subtype <= 25))
                dialog = ScoreDialog::Text;
            else return ClickAction::CreateMenu;
            return ClickAction::Dialog;
        }
        default: return ClickAction::CreateMenu;
    }
}

void showMenu(ScoreContextMenu menu, double wx, double wy) {
    if (const auto& show = scoreClickServices().showContextMenu)
        show(menu, static_cast<int>(wx), static_cast<int>(wy));
}

// ---------------------------------------------------------------- Alt-click

void altClick(RenderState& rs, double wx, double wy, bool outsideStaff, int caretBefore) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    ScoreWindowState& w = scoreWindowState();
    PointerTrackingState& p = pointerTracking();
    if (!e.selectionList.empty()) {
        showInfoMessage(kMultiSelectionCopyText);
        return;
    }
    if (caretBefore < 0) return;
    if (w.pointerStaffRow < 0 || outsideStaff) {
        beep();
        return;
    }
    const bool ctrl = ctrlDown();
    Bytes caretRecord = activeTemplateRecord();
    if (caretRecord.empty()) return;
    // Only the selected heads of a chord are copied.
    auto keepSelectedHeads = [&](Bytes& r) {
        if (recordKind(r.data()) != SymbolKind::Chord) return;
        const int heads = std::min(chordHeadCount(r.data()), static_cast<int>(r.size()) - 5);
        if (heads <= 1 && allChordHeadsSelected(rs.editor, r.data())) return;
        Bytes kept(r.begin(), r.begin() + 5);
        for (int h = 0; h < heads; ++h)
            if (e.headSelectionFlags[static_cast<std::size_t>(h)]) kept.push_back(r[static_cast<std::size_t>(5 + h)]);
        if (kept.size() == 5) return;
        kept[0] = static_cast<std::uint8_t>(((kept.size() - 5) << 3) | 4);
        r = kept;
    };
    if (e.currentSymbolIndex < 0) {
        // A copy of the caret symbol at the press point.
        Bytes copy = caretRecord;
        keepSelectedHeads(copy);
        const int caretStaff = validIndex(rs, e.caretSymbol) ? drawn(rs, e.caretSymbol).staff : 0;
        if (!ctrl && recordKind(copy.data()) == SymbolKind::Chord && copy.size() >= 6) {
            selectAllHeads(rs);
            const DrawnSymbol& d = drawn(rs, e.caretSymbol);
            const int position =
                clampPosition(staffPositionAtY(rs, wx, wy, d.staff, w.pointerStaffRow, 0), d.staff);
            copy[5] = static_cast<std::uint8_t>(isTablature(caretStaff) ? (copy[5] & 0x1F) | (position << 5)
                                                                        : (copy[5] & 0xE0) | position);
            if (!isTablature(caretStaff) && (!chordBeamed(copy.data()) || chordValueCode(copy.data()) >= 5)) {
                copy[4] = static_cast<std::uint8_t>(copy[4] & ~0x20);
                const int voice = chordVoice(copy.data());
                if (voice == 1 || voice == 3 || (voice == 0 && position > 15)) copy[4] |= 0x20;
            }
        }
        setActiveTemplate(copy);
        if (!loadSymbolForEdit(rs, wx, wy) || e.caretSymbol < 0) return;
        e.currentStaffRow = w.pointerStaffRow;
        placeActiveTemplate(rs, false, false, c.storeTakesUndo, true, false);
        if (recordKind(copy.data()) == SymbolKind::Chord) mergeChordGroup(rs);
        setTemplateLength();
        e.currentSymbolIndex = e.caretSymbol;
        return;
    }
    const SymbolKind caretKind = recordKind(caretRecord.data());
    if (caretKind == SymbolKind::Group || caretKind == SymbolKind::Text) {
        // A line or text goes onto the pointed symbol through the copy buffer,
        // which gets its old bytes back.
        const int caret = e.caretSymbol;
        const Bytes clipboard = c.symbolClipboard;
        const bool clipboardEmpty = c.symbolClipboardEmpty;
        copySymbolRecord(rs);
        e.currentStaffRow = w.pointerStaffRow;
        loadPointed(rs, e.currentSymbolIndex);
        pasteSymbol(rs);
        reloadCaret(rs, std::min(caret, drawnCount(rs) - 1));
        c.symbolClipboard = clipboard;
        c.symbolClipboardEmpty = clipboardEmpty;
        return;
    }
    const bool allSelected = allChordHeadsSelected(rs.editor, caretRecord.data());
    Bytes kept = caretRecord;
    const int pointed = e.currentSymbolIndex;
    const int caret = caretBefore;
    e.currentStaffRow = w.pointerStaffRow;
    const std::uint8_t* r = drawnSymbolRecord(rs, pointed);
    if (!r) return;
    // A note onto a note: a head of the pointed chord is picked, or one is
    // added at the press.
    if (caretKind == SymbolKind::Chord && recordKind(r) == SymbolKind::Chord &&
        (!allSelected || chordHeadCount(kept.data()) == 1)) {
        const DrawnSymbol& d = drawn(rs, pointed);
        const int head = headAtPoint(rs, wx, wy, d.staff, d.row, crossStaffTarget(r, d.staff), r);
        if (head >= 0) {
            selectOnlyHead(rs, head);
            p.caretRedrawBox = p.hoverBox;
            return;
        }
        loadPointed(rs, pointed);
        if (addHeadToTemplate(rs, positionAt(rs, wx, wy, pointed, r, true), d.staff)) storeOverCaret(rs);
        return;
    }
    if (canReplaceWith(kept.data(), r)) {
        if (!allSelected) keepSelectedHeads(kept);
        loadPointed(rs, pointed);
        setActiveTemplate(kept);
        storeOverCaret(rs);
        return;
    }
    reloadCaret(rs, caret);
    beep();
}


// ---------------------------------------------------------------- the press's steps

// A press on a staff-name label: a double click opens the instruments
// dialog, a right click the staff choice menu. False when the press is not
// on the label of the pointed row.
bool clickStaffLabel(const PointerEvent& event, double wx, double wy, bool symbols) {
    ScoreCaretState& c = scoreCaretState();
    ScoreWindowState& w = scoreWindowState();
    const int code = event.buttonCode;
    if (!(event.controlKind >= 4 && event.controlKind == w.pointerStaffRow + 4 && symbols && !w.placingArmed)) {
        c.clickedStaffLabel = -1;
        return false;
    }
    c.clickedStaffLabel = w.pointerStaffRow;
    if (code == kPointerDoubleClick && !servicePerformanceMode()) {
        if (const auto& open = scoreClickServices().openInstrumentsDialog) open();
    } else if ((code & kPointerRightPress) != 0 && !servicePerformanceMode()) {
        if (const auto& show = scoreClickServices().showStaffChoiceMenu)
            show(w.pointerStaffRow, static_cast<int>(wx), static_cast<int>(wy));
    }
    return true;
}

// Context clicks, right clicks and double clicks on the page: on empty space
// a right click opens the create menu; on a symbol it becomes the caret and
// opens its dialog or the barline menu (a right click on other symbols opens
// the create menu). True when the press ends here; after a dialog or a
// double click the press goes on.
bool contextClick(RenderState& rs, const PointerEvent& event, double wx, double wy, bool symbols) {
    ScoreEditorView& e = rs.editor;
    SymbolCommandState& sym = symbolCommandState();
    PointerTrackingState& p = pointerTracking();
    const int code = event.buttonCode;
    const bool right = (code & kPointerRightPress) != 0;
    if (!((right || code == kPointerDoubleClick) && symbols && event.controlKind < 4)) return false;
    if (e.currentSymbolIndex < 0) {
        if (!right) return false;
        sym.editClickedSymbol = false;
        showMenu(ScoreContextMenu::Create, wx, wy);
        return true;
    }
    e.selectionList.clear();
    loadSymbolForEdit(rs);
    p.caretRedrawBox = p.hoverBox;
    const std::uint8_t* r = drawnSymbolRecord(rs, e.caretSymbol);
    ScoreDialog dialog = ScoreDialog::Text;
    const ClickAction action = r ? actionFor(r, dialog) : ClickAction::CreateMenu;
    invalidateScoreView();
    if (action == ClickAction::BarlinePopup) {
        sym.editClickedSymbol = true;
        showMenu(ScoreContextMenu::Barline, wx, wy);
        return true;
    }
    if (action == ClickAction::Dialog) {
        sym.editClickedSymbol = true;
        if (const auto& open = scoreEditorServices().openScoreDialog) open(dialog);
        return false;
    }
    sym.editClickedSymbol = false;
    if (!right) return false;
    showMenu(ScoreContextMenu::Create, wx, wy);
    return true;
}

// A copy or a placing over a symbol: the pointed record is loaded, and the
// template comes back unless the keypad placed it.
void loadPointedUnderTemplate(RenderState& rs, double wx, double wy) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    PointerTrackingState& p = pointerTracking();
    const HeldTemplate saved = holdTemplate();
    loadSymbolForEdit(rs);
    const std::uint8_t* loaded = activeTemplate();
    if (loaded && (recordKind(loaded) == SymbolKind::Group || recordKind(loaded) == SymbolKind::Text)) {
        e.currentSymbolIndex = -1;
        syncScoreViewOrigin(rs);
        p.hoverBox = PageBox{static_cast<int>(windowToPageX(rs, wx)), -1, static_cast<int>(windowToPageY(rs, wy)), -1};
    }
    // The armed template comes back even when it may not replace the
    // pointed record: the placing then refuses it, rather than taking the
    // pointed note's record for a template of its own.
    if (!symbolCommandState().keypadPlacing) restoreTemplate(saved);
    c.activeTemplateLength = saved.length;
}

// Whether the press lies outside the pointed staff row: left of its start
// or right of its end.
bool outsideStaffRow(RenderState& rs, double wx) {
    const ScoreWindowState& w = scoreWindowState();
    if (w.pointerStaffRow < 0 || w.pointerStaffRow >= std::min(rs.staffRows.count, kPageRowCapacity)) return false;
    const StaffRowEntry& row = rs.staffRows.rows[static_cast<std::size_t>(w.pointerStaffRow)];
    const double x = windowToPageX(rs, wx);
    return row.lineRight > row.lineLeft && (x < row.lineLeft - 2 || x > row.lineRight + 4);
}

// A double click on the caret note: on a head it selects every head,
// elsewhere it adds a head at the press.
void doubleClickCaretNote(RenderState& rs, double wx, double wy, bool symbols) {
    ScoreEditorView& e = rs.editor;
    PointerTrackingState& p = pointerTracking();
    const std::uint8_t* t = activeTemplate();
    if (!symbols || e.caretSymbol < 0 || !validIndex(rs, e.caretSymbol) || !t || recordKind(t) != SymbolKind::Chord)
        return;
    const DrawnSymbol& d = drawn(rs, e.caretSymbol);
    const int k = crossStaffTarget(t, d.staff);
    if (headAtPoint(rs, wx, wy, d.staff, d.row, k, t) >= 0) {
        selectAllHeads(rs);
        p.caretRedrawBox = p.hoverBox;
        invalidateScoreView();
        return;
    }
    const int position = clampPosition(staffPositionAtY(rs, wx, wy, d.staff + k, d.row + k, 0), d.staff);
    if (addHeadToTemplate(rs, position, d.staff)) storeOverCaret(rs);
    invalidateScoreView();
}

// A drag from the press: a marquee, the caret symbol moved, or the page
// moved by hand (Shift swaps the hand for the drag mode's other choice).
void startDragFromPress(RenderState& rs, const PointerEvent& event, bool shift, bool symbols) {
    const ScoreEditorView& e = rs.editor;
    const int mode = appSettings().outputDragMode;
    const bool hand = shift ? mode != 0 : mode == 0;
    if (!hand && (e.currentSymbolIndex != e.caretSymbol || e.caretSymbol < 0) && symbols) {
        startMarquee(rs, event.x, -event.y);
        return;
    }
    if ((mode == 0 || !hand) && e.currentSymbolIndex >= 0 && e.caretSymbol >= 0 && symbols) {
        startSymbolDrag(rs, event.x, -event.y);
        return;
    }
    if (hand) {
        startHandDrag(event.x, -event.y);
        scoreWindowState().placingArmed = false;
    }
}

// A plain click that makes the pointed symbol the caret: on a chord the
// head under the press is selected (toggled with Ctrl), else every head.
void selectPointedSymbol(RenderState& rs, double wx, double wy, int pointed, bool ctrl) {
    ScoreEditorView& e = rs.editor;
    PointerTrackingState& p = pointerTracking();
    const ScoreWindowState& w = scoreWindowState();
    const std::uint8_t* t = activeTemplate();
    const bool caretNote = e.caretSymbol >= 0 && t && recordKind(t) == SymbolKind::Chord;
    if (!(caretNote && ctrl)) clearHeadSelection(rs);
    if (w.pointerStaffRow != -1 && loadSymbolForEdit(rs)) {
        const std::uint8_t* r = drawnSymbolRecord(rs, pointed);
        if (r && recordKind(r) == SymbolKind::Chord) {
            const DrawnSymbol& d = drawn(rs, pointed);
            const int head = headNearPoint(rs, wx, wy, d.staff, d.row, crossStaffTarget(r, d.staff), r);
            if (head < 0) {
                selectAllHeads(rs);
            } else {
                scoreClickState().lastHeadPosition = headKey(r, head, d.staff);
                auto& flag = e.headSelectionFlags[static_cast<std::size_t>(head)];
                if (!ctrl) {
                    if (!flag) selectOnlyHead(rs, head);
                } else {
                    flag = flag ? 0 : 1;
                }
            }
        } else {
            selectAllHeads(rs);
        }
        p.caretRedrawBox = p.hoverBox;
        e.currentStaffRow = w.pointerStaffRow;
        updateKeypad();
    }
    invalidateScoreView();
}

// A Shift or Ctrl click that changes the multi-selection: Shift extends it
// over the symbols up to the pointed one, Ctrl adds or removes the pointed
// one. Two or more listed symbols leave no caret; one becomes the caret.
void changeSelection(RenderState& rs, int pointed, bool ctrl, bool shift) {
    ScoreEditorView& e = rs.editor;
    PointerTrackingState& p = pointerTracking();
    const ScoreWindowState& w = scoreWindowState();
    auto& list = e.selectionList;
    if (list.empty() && e.caretSymbol >= 0 && selectable(rs, e.caretSymbol))
        list.push_back(static_cast<std::int16_t>(e.caretSymbol));
    if (shift && !ctrl) {
        int lowest = kDrawnSymbolCapacity, highest = -1;
        for (std::int16_t i : list) {
            lowest = std::min<int>(lowest, i);
            highest = std::max<int>(highest, i);
        }
        auto append = [&](int from, int to) {
            for (int i = from; i <= to && static_cast<int>(list.size()) < kSelectionCapacity; ++i)
                if (selectable(rs, i) &&
                    std::find(list.begin(), list.end(), static_cast<std::int16_t>(i)) == list.end())
                    list.push_back(static_cast<std::int16_t>(i));
        };
        if (highest < 0) append(pointed, pointed);
        else if (pointed < lowest) append(pointed, lowest - 1);
        else if (pointed > highest) append(highest + 1, pointed);
    } else if (ctrl) {
        const auto it = std::find(list.begin(), list.end(), static_cast<std::int16_t>(pointed));
        const bool wasListed = it != list.end();
        if (wasListed) list.erase(it);
        if (!wasListed && (list.empty() || selectable(rs, pointed)) &&
            static_cast<int>(list.size()) < kSelectionCapacity)
            list.push_back(static_cast<std::int16_t>(pointed));
    }
    const std::size_t count = list.size();
    if (count >= 2) {
        e.caretSymbol = -1;
        selectAllHeads(rs);
        invalidateSelectionBox(rs);
        updateKeypad();
    } else {
        if (count == 1) {
            invalidateSelectionBox(rs);
            e.currentSymbolIndex = list.front();
            list.clear();
            selectAllHeads(rs);
        }
        if (validIndex(rs, e.currentSymbolIndex)) {
            const DrawnSymbol& d = drawn(rs, e.currentSymbolIndex);
            p.caretRedrawBox = PageBox{d.left, d.right, d.top, d.bottom};
            loadSymbolForEdit(rs);
            e.currentStaffRow = w.pointerStaffRow;
        }
        updateKeypad();
    }
    invalidateScoreView();
}

}  // namespace

ScoreClickState& scoreClickState() {
    static ScoreClickState state;
    return state;
}

void resetScoreClickState() { scoreClickState() = ScoreClickState{}; }

ScoreClickServices& scoreClickServices() {
    static ScoreClickServices services;
    return services;
}

bool handleScoreClick(RenderState& rs, const PointerEvent& event) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    ScoreWindowState& w = scoreWindowState();
    SymbolCommandState& sym = symbolCommandState();
    if (servicePerformanceMode()) return true;
    if (scoreClickState().marqueeActive) return false;
    const int code = event.buttonCode;
    const double wx = event.x;
    const double wy = -event.y;
    const bool ctrl = ctrlDown();
    const bool shift = shiftDown();

    // A press elsewhere drops a multi-selection.
    if (!e.selectionList.empty() && code != kPointerAltLeftPress && e.currentSymbolIndex != -1 && !ctrl && !shift) {
        invalidateSelectionBox(rs);
        e.selectionList.clear();
    }
    if (sym.symbolDragActive || scoreModel().pageCount <= 0) return false;
    if (const auto& strip = scoreClickServices().pointOnViewStrip; strip && strip(event.x, -event.y)) return false;

    c.storeTakesUndo = true;
    syncScoreViewOrigin(rs);
    const bool symbols = hasPage(rs);
    if (clickStaffLabel(event, wx, wy, symbols)) return false;
    if (contextClick(rs, event, wx, wy, symbols)) return false;
    if (!w.pointerInside) scoreViewPointerEntered(rs);

    const bool placing = w.placingArmed;
    const int caretBefore = e.caretSymbol;
    if (e.currentSymbolIndex >= 0 && (placing || code == kPointerAltLeftPress) &&
        (c.activeKind < static_cast<int>(SymbolKind::Group) || sym.keypadPlacing))
        loadPointedUnderTemplate(rs, wx, wy);
    const bool outside = outsideStaffRow(rs, wx);
    if (placing && symbols && code == kPointerLeftPress) return placeByClick(rs, wx, wy, outside);

    switch (code) {
        case kPointerDoubleClick: doubleClickCaretNote(rs, wx, wy, symbols); return false;
        case kPointerDrag:
        case kPointerAltDrag: startDragFromPress(rs, event, shift, symbols); return false;
        case kPointerAltLeftPress:
            if (symbols) altClick(rs, wx, wy, outside, caretBefore);
            invalidateScoreView();
            return false;
        case kPointerLeftPress: break;
        default: return false;
    }

    // The plain click.
    if (!symbols || e.currentSymbolIndex < 0) return false;
    const int pointed = e.currentSymbolIndex;
    const bool single =
        (!ctrl && !shift) || ((pointed == e.caretSymbol || e.caretSymbol < 0) && e.selectionList.empty());
    if (single) selectPointedSymbol(rs, wx, wy, pointed, ctrl);
    else if (w.pointerStaffRow != -1) changeSelection(rs, pointed, ctrl, shift);
    return false;
}

void scoreViewButtonReleased(RenderState& rs, int windowX, int windowY, bool alt) {
    ScoreEditorView& e = rs.editor;
    if (servicePerformanceMode()) {
        if (const auto& leave = scoreEditorServices().leavePerformanceMode) leave();
    }
    const auto& strip = scoreClickServices().pointOnViewStrip;
    const bool onStrip = strip && strip(windowX, windowY);
    if (e.currentSymbolIndex >= 0 || alt || scoreClickState().handDragActive || onStrip) return;
    if (!e.selectionList.empty()) invalidateSelectionBox(rs);
    e.selectionList.clear();
    if (e.caretSymbol >= 0) invalidateScoreView();
    e.caretSymbol = -1;
    updateKeypad();
}

}  // namespace cx
