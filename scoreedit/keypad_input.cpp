/*
 * Turns a press on the keypad into edited score records. applyKeypadButtonToSelection picks the
 * target and loads its record as the active template; buildKeypadRecord edits a byte copy, makes
 * it the template again and stores it. The template, the caret and the selection are shared state
 * that each load, store or tie can change, so the order of these steps matters. The press arrives
 * as a code and the state of the buttons as toggles. Code -1 takes the symbol's properties from
 * the toggles, while -2 stands for a voice button and equals no editing button's code.
 */
#include "scoreedit/keypad_input.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "interface/keypad.h"
#include "scoreedit/column_passes.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_record_edits.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/symbol_deletion.h"
#include "scoreedit/symbol_room.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"

namespace cx {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Action codes of the keypad's buttons.
constexpr int kQuarter = 0, kEighth = 1, k16th = 2, kHalf = 3, kWhole = 4, kDot = 5;
constexpr int kAccent = 6, kTenuto = 7, kStaccato = 8, kFermata = 9;
constexpr int kFlat = 12, kSharp = 13, kNatural = 14;
constexpr int kTie = 29;
constexpr int kMarcato = 32, kStaccatissimo = 33, kPlusClosed = 34, kUpbow = 35, kDownbow = 36;
constexpr int kHarmonic = 39, kDoubleSharp = 40, kDoubleFlat = 41, kNaturalSharp = 42, kNaturalFlat = 45;
constexpr int kCrossHead = 51, kBreve = 54, k128th = 56, k64th = 57, kTripleDot = 58, kDoubleDot = 59;
constexpr int kStartBeam = 61, kMiddleBeam = 62, kNoBeam = 63, kFlipStem = 69, kCueSize = 73, k32nd = 74;
constexpr int kAppoggiatura = 87, kRest = 128, kClearBeams = 129, kRemoveArticulation = 131;
constexpr int kRemoveAccidentals = 132, kBarRest = 134;

// Note-value buttons and their value codes, in the order they are tested.
constexpr std::pair<int, int> kNoteValues[] = {{kBreve, 8}, {kWhole, 7}, {kHalf, 6},   {kQuarter, 5}, {kEighth, 4},
                                               {k16th, 3},  {k32nd, 2},  {k64th, 1}, {k128th, 0}};
// The same for rests (a breve has no rest).
constexpr std::pair<int, int> kRestValues[] = {{kWhole, 7}, {kHalf, 6}, {kQuarter, 5}, {kEighth, 4},
                                               {k16th, 3},  {k32nd, 2}, {k64th, 1},    {k128th, 0}};
// Accidental buttons and the head's accidental code, applied in this order.
constexpr std::pair<int, int> kAccidentals[] = {{kDoubleSharp, 4}, {kDoubleFlat, 5}, {kNatural, 1}, {kSharp, 2},
                                                {kFlat, 3},        {kNaturalSharp, 6}, {kNaturalFlat, 7}};
// Articulation buttons with their bit in byte 3.
constexpr std::pair<int, int> kArticulationBits[] = {{kAccent, 0},  {kTenuto, 2},  {kMarcato, 1}, {kPlusClosed, 6},
                                                     {kUpbow, 3},   {kDownbow, 4}, {kHarmonic, 5}};

int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
const DrawnSymbol& drawn(const RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }

bool isTablature(int staff) {
    return staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}

// Gives 0 when no template is active, so callers need no test of their own.
int activeLength() {
    const std::uint8_t* t = activeTemplate();
    return t ? symbolRecordLength(t) : 0;
}

// The length is read again after the placing, because the new record can be shorter or longer than
// the old one, as when a note has become a rest.
void storeTemplate(RenderState& rs, bool replace, bool voiceFlag) {
    ScoreCaretState& c = scoreCaretState();
    placeActiveTemplate(rs, replace, voiceFlag, c.storeTakesUndo, rs.editor.selectionList.size() < 2, false);
    c.activeTemplateLength = activeLength();
}

// The caret symbol, just put in, clears its neighbours on the page.
void makeRoomAroundCaret(RenderState& rs) {
    const int caret = rs.editor.caretSymbol;
    if (caret < 0 || caret >= drawnCount(rs)) return;
    const DrawnSymbol& d = drawn(rs, caret);
    if (makeRoomAroundSymbol(rs, d.staff, d.offset)) invalidateScoreView();
}

// Writes a whole record into the template of its kind and makes it active.
void useTemplate(const Bytes& record) {
    // Swapping the template leaves activeTemplateLength at its earlier value. Until storeTemplate
    // sets it anew, it can differ from the length of the template itself.
    const int length = scoreCaretState().activeTemplateLength;
    setActiveTemplate(record);
    scoreCaretState().activeTemplateLength = length;
}

// The drawn records of the staff before the index, nearest first.
std::vector<int> drawnBefore(const RenderState& rs, int index) {
    std::vector<std::pair<std::int32_t, int>> before;
    const DrawnSymbol& at = drawn(rs, index);
    for (int i = 0; i < drawnCount(rs); ++i) {
        const DrawnSymbol& d = drawn(rs, i);
        if (i != index && d.staff == at.staff && d.offset < at.offset) before.emplace_back(d.offset, i);
    }
    // Sorted by stream offset in descending order, so the result does not depend on the order of
    // the table entries.
    std::sort(before.rbegin(), before.rend());
    std::vector<int> out;
    for (const auto& b : before) out.push_back(b.second);
    return out;
}

// The head range of the note template: from the first to the last selected
// head (every head when all are selected or none is).
std::pair<int, int> headRange(const RenderState& rs, const std::uint8_t* t) {
    const int heads = std::min(chordHeadCount(t), kChordHeadSlots);
    const auto& flags = rs.editor.headSelectionFlags;
    int first = -1, last = -1;
    for (int h = 0; h < heads; ++h) {
        if (!flags[static_cast<std::size_t>(h)]) continue;
        if (first < 0) first = h;
        last = h;
    }
    // The range is closed and takes in unselected heads between selected ones: heads 0 and 2 give
    // {0, 2}. A note without heads gives {0, -1}, on which the caller's loop does nothing.
    if (first < 0) return {0, heads - 1};
    return {first, last};
}

// Adds or removes the tie of the caret note's voice before it. Returns the
// correction to the caller's selection index.
int toggleTie(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    const int caret = e.caretSymbol;
    const std::uint8_t* note = drawnSymbolRecord(rs, caret);
    if (!note || recordKind(note) != SymbolKind::Chord) return 0;
    const int voice = chordVoice(note);
    const bool stemFlipped = chordStemDown(note);
    int tie = -1;
    // Walks back from the note and stops at the first note of any voice, so a tie counts only if
    // it stands between that note and this one. Ties of other voices are passed over.
    for (int i : drawnBefore(rs, caret)) {
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r) continue;
        if (recordKind(r) == SymbolKind::Chord) break;
        if (r[0] == kGroupTieByte && groupVoice(r) == voice) {
            tie = i;
            break;
        }
    }
    auto& list = e.selectionList;
    if (tie >= 0) {
        // The tie becomes the caret, leaves the selection and goes.
        int correction = 0;
        const auto it = std::find(list.begin(), list.end(), static_cast<std::int16_t>(tie));
        if (it != list.end()) {
            const auto noteAt = std::find(list.begin(), list.end(), static_cast<std::int16_t>(caret));
            if (noteAt != list.end() && noteAt < it) correction = -1;
            list.erase(it);
        }
        // Read before the deletion takes the tie's entry out of the table; the re-anchoring
        // afterwards still needs both.
        const int staff = drawn(rs, tie).staff;
        const int row = drawn(rs, tie).row;
        e.caretSymbol = tie;
        // The press has taken its undo step already when it stored the note.
        deleteCaretSymbol(rs, c.storeTakesUndo, list.size() < 2, true);
        reanchorAttachedSymbols(rs, staff, row);
        // The note stood after the tie.
        e.currentSymbolIndex = caret - 1;
        loadSymbolForEdit(rs);
        return correction;
    }
    // A tie before the note: the caret box is the note's right edge at its top.
    c.caretLeft = c.caretRight;
    c.caretBottom = c.caretTop;
    c.caretBeforeSymbol = true;
    // The voice goes into the top two bits of byte 2. The last byte differs in its top bit alone:
    // 0x8A for a stem-down note and 0x0A otherwise.
    const Bytes record = {kGroupTieByte, 1, static_cast<std::uint8_t>(voice << 6), 0x40,
                          static_cast<std::uint8_t>(stemFlipped ? 0x8A : 10)};
    setActiveTemplate(record);
    // Noted before the placing, so the new tie joins a selection only if there was one at this
    // point.
    const bool extend = !list.empty();
    placeActiveTemplate(rs, false, false, c.storeTakesUndo, list.size() < 2, false);
    const int tieIndex = e.caretSymbol;
    // Back to the note, one index on.
    e.currentSymbolIndex = tieIndex + 1;
    loadSymbolForEdit(rs);
    c.activeTemplateLength = activeLength();
    // Keeps the list within its capacity and free of a second entry for the same tie.
    if (extend && static_cast<int>(list.size()) < kSelectionCapacity &&
        std::find(list.begin(), list.end(), static_cast<std::int16_t>(tieIndex)) == list.end())
        list.push_back(static_cast<std::int16_t>(tieIndex));
    return 0;
}

}  // namespace

// One instance serves the whole program. It is built on first use, and resetKeypadEntryState gives
// it its default values again.
KeypadEntryState& keypadEntryState() {
    static KeypadEntryState state;
    return state;
}

void resetKeypadEntryState() { keypadEntryState() = KeypadEntryState{}; }

// Splits the chord in the template when just some of its heads are selected. Both parts start from
// the same five header bytes, so value, dots and articulations agree. The unselected heads enter
// the stream as a note of their own, while the selected ones stay in the template for the caller
// to store. The template must hold the caret's symbol, because its length gives the insertion
// point.
void moveSelectedHeadsToVoice(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    const Bytes record = activeTemplateRecord();
    if (record.size() < 5 || recordKind(record.data()) != SymbolKind::Chord || e.caretSymbol < 0 ||
        e.caretSymbol >= drawnCount(rs))
        return;
    // The head count is held to the bytes that follow the five-byte header, so the loop cannot
    // read past the record.
    const int heads = std::min(chordHeadCount(record.data()), static_cast<int>(record.size()) - 5);
    Bytes kept(record.begin(), record.begin() + 5);
    Bytes others(record.begin(), record.begin() + 5);
    for (int h = 0; h < heads; ++h) {
        const std::uint8_t head = record[static_cast<std::size_t>(5 + h)];
        (e.headSelectionFlags[static_cast<std::size_t>(h)] ? kept : others).push_back(head);
    }
    // A part of five bytes has no heads: with all of them selected, or none, there is nothing to
    // split.
    if (others.size() == 5 || kept.size() == 5) return;
    // Byte 0 is the number of heads shifted up by three, plus 4 for the kind: one head gives 0x0C,
    // two give 0x14.
    kept[0] = static_cast<std::uint8_t>(((kept.size() - 5) << 3) | 4);
    others[0] = static_cast<std::uint8_t>(((others.size() - 5) << 3) | 4);
    // The unselected heads: a new note right after the caret, in the caret's box.
    const DrawnSymbol d = drawn(rs, e.caretSymbol);
    const int length = symbolRecordLength(record.data());
    std::vector<std::int16_t> selected = e.selectionList;
    // The insertion point is the end of the caret's record as it still stands in the stream, so
    // this has to happen before the caller stores the shorter note over it. d is a copy, since the
    // insertion changes the table.
    insertRecordAt(rs, others, d.staff, d.offset + length, e.caretSymbol + 1, c.caretLeft, c.caretRight, c.caretTop,
                   c.caretBottom, false);
    // The selected heads stay in the template, with the current voice's stem.
    kept[4] = static_cast<std::uint8_t>(kept[4] & ~0x20);
    // Voices count from 0 here, so 1 and 3 set the stem bit 0x20, and 0 and 2 leave it clear. The
    // voice bits of the byte are not touched.
    if (c.currentVoice == 1 || c.currentVoice == 3) kept[4] |= 0x20;
    useTemplate(kept);
    // The flags still describe the longer chord, so they are set afresh for the heads that remain.
    selectAllHeads(rs);
}

// Works in fixed steps: conversion between note and rest, value and dots, articulations,
// accidentals, beam and stem, then the store and the tie. A conversion is stored at once and the
// later steps go on from the new record, so one press can store twice. perSymbol marks a member of
// a selection, whose articulations are flipped from its own state; otherwise they are set from the
// toggles. Without a caret, a template or a fitting kind it returns 0 and changes nothing.
int buildKeypadRecord(RenderState& rs, bool replace, bool voiceFlag, int code, bool perSymbol,
                      const KeypadToggles& toggles) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    // A code outside 0 to 255, such as -1 or -2, counts as a button that is up.
    auto down = [&](int k) { return k >= 0 && k < 256 && toggles[static_cast<std::size_t>(k)] != 0; };
    if (e.caretSymbol < 0 || e.caretSymbol >= drawnCount(rs)) return 0;
    const std::uint8_t* held = activeTemplate();
    if (!held) return 0;
    const SymbolKind kind = recordKind(held);
    if (kind != SymbolKind::Chord && kind != SymbolKind::Rest && kind != SymbolKind::Group) return 0;
    const int voice = c.currentVoice & 3;
    // Stores in the form asked, the voice flag as given.
    auto store = [&](bool withVoice) { storeTemplate(rs, replace, withVoice); };
    // The voice flag of a converted record.
    const bool convertedVoice = !replace || voiceFlag;

    // Lines: only their voice changes (not a tuplet's or a tie's).
    if (kind == SymbolKind::Group) {
        const int subtype = groupSubtype(held);
        store(voiceFlag && subtype != 0 && subtype != 2);
        return 0;
    }

    Bytes t = activeTemplateRecord();
    if (t.size() < 2) return 0;
    bool isNote = kind == SymbolKind::Chord;
    bool isBarRest = !isNote && restIsMultiBar(t.data());
    const bool wasRest = !isNote;
    bool stored = false;
    bool converted = false;

    // The bar rest button: a one-bar rest in the current voice, nothing else.
    if (code == kBarRest && (isNote || !isBarRest)) {
        // Two bytes, with the voice in the top two bits of the second. A symbol that is a bar rest
        // already does not come here and goes on to the steps below.
        useTemplate(Bytes{0x1D, static_cast<std::uint8_t>(voice << 6)});
        store(convertedVoice);
        return 0;
    }

    if (!down(kRest)) {
        if (!isNote && code == kRest && !isBarRest) {
            // The Rest button released: the rest becomes a one-head note on
            // the middle line (the first string on tablature).
            const int value = std::min(restValueCode(t.data()), 8);
            const int staff = drawn(rs, e.caretSymbol).staff;
            // Value, dots and column flag go into byte 1, and the rest's articulation field into
            // the top three bits of byte 2. A quarter rest (5) with one dot gives 5 << 2 | 1 << 6
            // = 0x54.
            Bytes note = {0x0C,
                          static_cast<std::uint8_t>((value << 2) | (restDots(t.data()) << 6) |
                                                    (restColumnFlag(t.data()) ? 1 : 0)),
                          static_cast<std::uint8_t>(((t[1] >> 2) & 7) << 5), 0,
                          static_cast<std::uint8_t>((voice << 3) | 0x20),
                          static_cast<std::uint8_t>(isTablature(staff) ? 0 : 16)};
            useTemplate(note);
            store(convertedVoice);
            stored = true;
            converted = true;
            // The later steps edit t, so it has to follow the template; a value button held down
            // can then still change the new note.
            t = note;
            isNote = true;
            clearHeadSelection(rs);
            selectAllHeads(rs);
        }
    } else if (isNote && code == kRest) {
        // The Rest button pressed: the note becomes a rest (a breve two).
        const int value = chordValueCode(t.data());
        const int dots = chordDots(t.data());
        Bytes rest;
        if (value >= 8) {
            // A breve: a whole rest, and a second one inserted after it,
            // which the rest of the press goes on with.
            rest = {0x75, static_cast<std::uint8_t>((voice << 6) | dots)};
            useTemplate(rest);
            store(convertedVoice);
            // The caret box moves right by a quarter of the page resolution, 75 at a resolution of
            // 300, so the second rest does not land on the first. The lower bound keeps the step
            // above zero when the resolution is not set.
            const double step = std::max(1, pageStore().pageResolution) / 4.0;
            c.caretLeft += step;
            c.caretRight += step;
            useTemplate(rest);
            placeActiveTemplate(rs, false, true, c.storeTakesUndo, e.selectionList.size() < 2, false);
            c.activeTemplateLength = activeLength();
        } else {
            // An eighth (4) in voice 2 with articulation field 1 and one dot becomes the bytes
            // 0x45 and 0x85. The column flag would add 0x80 to the first.
            rest = {static_cast<std::uint8_t>((value << 4) | 5 | (chordColumnFlag(t.data()) ? 0x80 : 0)),
                    static_cast<std::uint8_t>((voice << 6) | ((chordDotArticulation(t.data()) & 7) << 2) | dots)};
            useTemplate(rest);
            store(convertedVoice);
        }
        stored = true;
        converted = true;
        t = rest;
        isNote = false;
        isBarRest = false;
    }

    if (isNote) {
        // Note values and dots.
        const int value = chordValueCode(t.data());
        for (const auto& [button, code5] : kNoteValues) {
            // A button counts only if its value differs from the note's, so one still down for the
            // old value does not hide the new one: a quarter with Quarter and Eighth down becomes
            // an eighth. The mask 0x03 clears the dots along with the value.
            if (down(button) && code5 != value) {
                t[1] = static_cast<std::uint8_t>((t[1] & 0x03) | (code5 << 2));
                break;
            }
        }
        auto dots = [&](int button, int count) {
            // Dots change on a press of their own button, or from any dot button held down when
            // the code is -1. A button that came up just clears them.
            if (code == button || (code == -1 && down(button))) {
                t[1] = static_cast<std::uint8_t>(t[1] & 0x3F);
                if (down(button)) t[1] = static_cast<std::uint8_t>(t[1] | (count << 6));
            }
        };
        dots(kDot, 1);
        dots(kDoubleDot, 2);
        dots(kTripleDot, 3);
    } else if (wasRest && !converted) {
        // Rest values.
        if (!isBarRest && (down(kBreve) || down(kBarRest))) {
            t[0] = 0x1D;
            // Keeps the voice bits and drops the dots and the articulation field.
            t[1] = static_cast<std::uint8_t>(t[1] & 0xC0);
            isBarRest = true;
        }
        const int value = restValueCode(t.data());
        for (const auto& [button, code5] : kRestValues) {
            // Any value button turns a bar rest back into an ordinary one, even if the codes
            // happen to agree. The mask 0x87 removes the value and bit 3, which tells the two
            // apart: 0x1D becomes 0x05, and a quarter makes that 0x55.
            if (down(button) && (code5 != value || isBarRest)) {
                t[0] = static_cast<std::uint8_t>((t[0] & 0x87) | (code5 << 4));
                isBarRest = false;
                break;
            }
        }
        if (!isBarRest) {
            auto dots = [&](int button, int count) {
                if (code == button || (code == -1 && down(button))) {
                    // A rest has its dots in the low two bits of byte 1, where a note has them in
                    // the top two.
                    t[1] = static_cast<std::uint8_t>(t[1] & ~0x03);
                    if (down(button)) t[1] = static_cast<std::uint8_t>(t[1] | count);
                }
            };
            dots(kDot, 1);
            dots(kDoubleDot, 2);
            dots(kTripleDot, 3);
        }
    }

    if (isNote && t.size() >= 5) {
        // Articulations.
        int field = t[2] >> 5;
        // Byte 3 has a bit for each articulation in the table, so these can be combined. The field
        // in byte 2 holds one value at a time: 5 staccato, 6 staccatissimo, 1 fermata, with
        // staccato winning if several are down. Bit 7 of byte 3 is the small size and is kept.
        if (!perSymbol) {
            t[3] = static_cast<std::uint8_t>(t[3] & 0x80);
            field = down(kStaccato) ? 5 : down(kStaccatissimo) ? 6 : down(kFermata) ? 1 : 0;
            for (const auto& [button, bit] : kArticulationBits)
                if (down(button)) t[3] = static_cast<std::uint8_t>(t[3] | (1 << bit));
        } else {
            // In a selection each note flips its own bit whatever the toggles say, so notes that
            // differed before the press differ after it too.
            for (const auto& [button, bit] : kArticulationBits)
                if (code == button) t[3] = static_cast<std::uint8_t>(t[3] ^ (1 << bit));
            if (code == kStaccato) field = field == 5 ? 0 : 5;
            if (code == kStaccatissimo) field = field == 6 ? 0 : 6;
            if (code == kFermata) field = field == 1 ? 0 : 1;
            if (code == kRemoveArticulation) {
                field = 0;
                t[3] = static_cast<std::uint8_t>(t[3] & 0x80);
            }
        }
        t[2] = static_cast<std::uint8_t>((t[2] & 0x1F) | (field << 5));
        if (code == kAppoggiatura) {
            // Switching the appoggiatura on also sets the small size in byte 3. Switching it off
            // leaves the note small.
            t[4] = static_cast<std::uint8_t>(t[4] ^ 0x04);
            if (t[4] & 0x04) t[3] = static_cast<std::uint8_t>(t[3] | 0x80);
        } else if (code == kCueSize) {
            // An appoggiatura turns into a plain small note rather than losing its size; any other
            // note has its size flipped.
            if (t[4] & 0x04) t[3] = static_cast<std::uint8_t>(t[3] | 0x80);
            else t[3] = static_cast<std::uint8_t>(t[3] ^ 0x80);
            t[4] = static_cast<std::uint8_t>(t[4] & ~0x04);
        } else if (code == kCrossHead) {
            // Any head shape other than 0 goes back to 0, and 0 becomes the cross head, 1.
            t[4] = static_cast<std::uint8_t>((t[4] & ~0x03) | ((t[4] & 0x03) == 0 ? 1 : 0));
        } else if (code == -1) {
            // With code -1 the size, the appoggiatura and the head shape are cleared first and
            // then built from the toggles alone.
            t[3] = static_cast<std::uint8_t>(t[3] & 0x7F);
            t[4] = static_cast<std::uint8_t>(t[4] & ~0x07);
            if (down(kAppoggiatura)) {
                t[4] = static_cast<std::uint8_t>(t[4] | 0x04);
                t[3] = static_cast<std::uint8_t>(t[3] | 0x80);
            }
            if (down(kCueSize)) t[3] = static_cast<std::uint8_t>(t[3] | 0x80);
            if (down(kCrossHead)) t[4] = static_cast<std::uint8_t>(t[4] | 1);
        }

        // Accidentals, on ordinary staves, over the selected heads.
        const int staff = drawn(rs, e.caretSymbol).staff;
        if (!isTablature(staff)) {
            const auto [first, last] = headRange(rs, t.data());
            for (int h = first; h <= last && 5 + h < static_cast<int>(t.size()); ++h) {
                std::uint8_t& head = t[static_cast<std::size_t>(5 + h)];
                // The low five bits of a head are kept and the top three replaced: a sharp (2) on
                // a head at position 16 gives 0x50.
                auto set = [&](int accidental) { head = static_cast<std::uint8_t>((head & 0x1F) | (accidental << 5)); };
                if (code == -1) {
                    // Buttons are applied in table order, so the last one down wins. With none
                    // down each head keeps the accidental it has.
                    for (const auto& [button, accidental] : kAccidentals)
                        if (down(button)) set(accidental);
                } else if (code == kRemoveAccidentals) {
                    set(0);
                } else {
                    // A press that leaves its button up takes the accidental away.
                    for (const auto& [button, accidental] : kAccidentals)
                        if (code == button) set(down(button) ? accidental : 0);
                }
            }
        }

        // Beams.
        if (!perSymbol || down(kStartBeam) || down(kMiddleBeam) || down(kNoBeam)) {
            // The top two bits of byte 4 hold the beam: both set for a start, the lower one for a
            // middle, neither for no beam. In a selection they are left alone unless one of the
            // three buttons is down, so another edit does not break existing beams.
            t[4] = static_cast<std::uint8_t>(t[4] & 0x3F);
            if (down(kStartBeam)) t[4] = static_cast<std::uint8_t>(t[4] | 0xC0);
            else if (down(kMiddleBeam)) t[4] = static_cast<std::uint8_t>(t[4] | 0x40);
        }
        // Stem.
        if (code == kFlipStem || (perSymbol && down(kFlipStem)))
            t[4] = static_cast<std::uint8_t>(t[4] ^ 0x20);
        if (code == kClearBeams) t[4] = static_cast<std::uint8_t>(t[4] & 0x3F);
    } else if (!isBarRest && t.size() >= 2) {
        // A fermata on an ordinary rest.
        int field = (t[1] >> 2) & 7;
        // A rest keeps this field in bits 2 to 4 of byte 1. In a selection the fermata flips for
        // each rest; otherwise it follows its button.
        if (perSymbol) {
            if (code == kFermata) field = field == 1 ? 0 : 1;
            if (code == kRemoveArticulation) field = 0;
        } else {
            field = down(kFermata) ? 1 : 0;
        }
        t[1] = static_cast<std::uint8_t>((t[1] & ~0x1C) | (field << 2));
    }

    // The split reads the edited template and needs the caret's old record still in the stream, so
    // it stands between this line and the store. The merge comes after the store, when the note is
    // in place.
    useTemplate(t);
    if (isNote && voiceFlag && replace) moveSelectedHeadsToVoice(rs);
    // After a conversion this second store uses the same voice flag as the first, so both treat
    // the voice alike.
    store(voiceFlag || (stored && convertedVoice));
    if (isNote && voiceFlag) mergeChordGroup(rs);
    // A note or rest put in where the pointer was clears the notes and rests
    // of its voice beside it.
    if (!replace) makeRoomAroundCaret(rs);

    int correction = 0;
    // The tie comes last, because toggleTie starts from the stored note at the caret and changes
    // both the caret and the template on its way.
    if (isNote && (code == kTie || (code == -1 && down(kTie)))) correction = toggleTie(rs);
    return correction;
}

// Tries three targets in turn: the selection, then the caret's symbol, and with neither it arms
// the placing of a new symbol. The first two change the score at once, the third leaves it as it
// is.
bool applyKeypadButtonToSelection(RenderState& rs, const KeypadInput& input) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    ScoreWindowState& w = scoreWindowState();
    const int button = input.button;
    // The tabs and Clear tools do nothing here.
    if (button < kKeypadFirstVoice || button == kKeypadFirstCell || button == kKeypadLayoutToggle ||
        (button >= kKeypadFirstCell && input.code == kCodeClearTools))
        return false;
    const bool voiceButton = button < kKeypadLayoutToggle;
    // For a voice button, -2 passes over the steps that wait for a button's code or for -1.
    const int code = voiceButton ? -2 : input.code;
    const bool voiceFlag = voiceButton;
    if (scoreModel().pageCount <= 0) return false;

    if (!e.selectionList.empty()) {
        // One undo step covers the whole selection. It is taken here, and the two flags below keep
        // the stores in the loop from adding steps of their own; undoPointTaken is cleared again
        // at the end.
        pushScoreUndo(currentScoreViewSlot(rs));
        scoreUndoRing().undoPointTaken = true;
        c.storeTakesUndo = false;
        const int current = e.currentSymbolIndex;
        std::set<std::pair<int, int>> rows;
        auto& list = e.selectionList;
        // The size is read on each turn, because putting in or removing a tie changes the list
        // while the loop runs.
        for (int i = 0; i < static_cast<int>(list.size()); ++i) {
            const int index = list[static_cast<std::size_t>(i)];
            if (index < 0 || index >= drawnCount(rs)) continue;
            e.currentSymbolIndex = index;
            if (!loadSymbolForEdit(rs)) continue;
            i += buildKeypadRecord(rs, true, voiceFlag, code, true, input.toggles);
        }
        // The rows are gathered as staff and row before the first re-anchoring, since that moves
        // entries and makes indexes unreliable. The set takes each row once, however many of its
        // symbols are selected.
        for (std::int16_t index : list)
            if (index >= 0 && index < drawnCount(rs)) rows.emplace(drawn(rs, index).staff, drawn(rs, index).row);
        for (const auto& [staff, row] : rows) reanchorAttachedSymbols(rs, staff, row);
        e.currentSymbolIndex = current;
        e.caretSymbol = -1;
        c.clickedStaffLabel = -1;
        // A selection of one is dissolved, and its symbol becomes the loaded symbol instead.
        if (list.size() == 1) {
            e.currentSymbolIndex = list.front();
            list.clear();
            loadSymbolForEdit(rs);
        }
        trackScoreViewPointer(rs, false);
        storeCurrentPageData(false, true);
        setScoreSaved(false);
        w.placingArmed = false;
        scoreUndoRing().undoPointTaken = false;
        invalidateScoreView();
        return false;
    }
    if (e.caretSymbol >= 0) {
        // The caret's own record is the template.
        const int current = e.currentSymbolIndex;
        // loadSymbolForEdit is steered by currentSymbolIndex, so the caret's index is lent to it
        // and the old value put back, even if the load fails.
        e.currentSymbolIndex = e.caretSymbol;
        const bool loaded = loadSymbolForEdit(rs);
        e.currentSymbolIndex = current;
        if (loaded) {
            // A single symbol takes its undo step with its own store, unlike the selection above.
            c.storeTakesUndo = true;
            buildKeypadRecord(rs, true, voiceFlag, code, false, input.toggles);
        }
        w.placingArmed = false;
        invalidateScoreView();
        return false;
    }
    // There is no symbol to change, so the press is kept for the next placement, marked as coming
    // from the keypad and with the layout it was made in.
    armSymbolPlacement(rs);
    symbolCommandState().keypadPlacing = true;
    symbolCommandState().newSymbolPlacing = false;
    keypadEntryState().armLayout = input.layout;
    return false;
}

}  // namespace cx
