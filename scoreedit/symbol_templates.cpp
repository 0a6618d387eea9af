/*
 * Builds symbol records as bytes, keeps them in one template buffer per record kind, and hands
 * them on to be placed or attached. Fillers encode their arguments, write the buffer and make its
 * kind active; commitActiveTemplate then replaces the caret symbol, inserts before it, or arms
 * placing for the next click. Attaching commands go through loadAttachTarget instead, which finds
 * the note or rest and puts the template back after loading has overwritten it. The buffers and
 * the active kind are shared state in scoreCaretState(), so a template must be written before the
 * caret symbol is loaded and restored afterwards.
 */
#include "scoreedit/symbol_templates.h"

#include <algorithm>
#include <array>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "scoreedit/column_passes.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/page_margins.h"
#include "scoreedit/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/symbol_attach.h"
#include "scoreedit/template_placement.h"
#include "score/note_respelling.h"
#include "score/page_store.h"
#include "score/record_predicates.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "exchange/score_undo_steps.h"
#include "score/staff_record.h"
#include "score/text_encoding.h"
#include "score/text_record.h"

namespace cx {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kNotValidTupletText = 10055;

// Strings of the default texts.
constexpr int kExpressionText = 500;
constexpr int kTechniqueText = 501;
constexpr int kTempoText = 502;
constexpr int kLyricsText = 503;
constexpr int kRehearsalMarkText = 504;
constexpr int kMiscellaneousText = 505;

// The relative texts' vertical offsets as created: 7 mm below or 5 mm above.
constexpr std::uint8_t kBelowOffset = 0x87;
constexpr std::uint8_t kAboveOffset = 0x05;

// Gives the live buffer, not a copy: a write through the reference changes the template, and a
// later resize can move its bytes. The kind is the index into the template array.
std::vector<std::uint8_t>& buffer(SymbolKind kind) {
    return scoreCaretState().templates[static_cast<std::size_t>(kind)];
}

// Writes bytes at the start of a template buffer, keeping what lies beyond.
void writeBuffer(SymbolKind kind, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t>& b = buffer(kind);
    // Only ever grows the buffer, so a two-byte record written over a longer one leaves the old
    // tail behind. Readers therefore cut by the record's own length, as heldRecord does.
    if (b.size() < bytes.size()) b.resize(bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), b.begin());
}

void makeActive(SymbolKind kind) {
    ScoreCaretState& c = scoreCaretState();
    c.activeKind = static_cast<int>(kind);
    c.activeTemplateLength = 0;
}

int version() { return scoreModel().scoreFileVersion; }

// The record a buffer holds, cut to its length (empty when it holds none).
Bytes heldRecord(SymbolKind kind) {
    const std::vector<std::uint8_t>& b = buffer(kind);
    if (b.empty()) return {};
    // The length comes from the bytes themselves, so it is checked against the buffer before the
    // copy; a record that claims more bytes than are held counts as none.
    const int length = symbolRecordLength(b.data());
    if (length <= 0 || length > static_cast<int>(b.size())) return {};
    return Bytes(b.begin(), b.begin() + length);
}

void setLineUnitScaleFromResolution() {
    // A resolution of 0 or less leaves the scale as it was instead of dividing by it. At 254 the
    // result is 50.8 / 254 * 0.5 = 0.1.
    const int r = pageStore().pageResolution;
    if (r > 0) lineUnitScale() = 50.8 / r * 0.5;
}

// The attaching commands' common first steps: with nothing selected placing
// is armed; else the first selected symbol becomes the caret, and the kind
// of its record decides whether the command goes on. The filled template
// stays in its buffer either way.
bool loadAttachTarget(RenderState& rs, bool notesOnly, const Bytes& filled) {
    ScoreEditorView& e = rs.editor;
    if (!scoreHasCaretOrSelection(rs)) {
        armPlacingForCommand(rs);
        return false;
    }
    // The load works on currentSymbolIndex, so the index is pointed at the first selected symbol
    // just for the call and put back before any return, also when the load fails.
    const int remembered = e.currentSymbolIndex;
    e.currentSymbolIndex = firstSelectedSymbol(rs);
    const bool loaded = loadSymbolForEdit(rs);
    e.currentSymbolIndex = remembered;
    // Loading a record of the template's own kind wrote over the buffer.
    if (!filled.empty()) writeBuffer(recordKind(filled.data()), filled);
    // This return stands after the buffer is written back, so that even a failed load leaves the
    // command's own template in place.
    if (!loaded) return false;
    const std::uint8_t* r = drawnSymbolRecord(rs, e.caretSymbol);
    if (!r) return false;
    e.currentStaffRow = rs.drawnSymbols.entries[static_cast<std::size_t>(e.caretSymbol)].row;
    const SymbolKind kind = recordKind(r);
    // A chord is accepted by each command, a rest only when notesOnly is false. Over any other
    // symbol, a clef for instance, the command ends here without attaching and without arming
    // placing.
    return kind == SymbolKind::Chord || (!notesOnly && kind == SymbolKind::Rest);
}

// An attaching command over a selection stores its record with the
// selection still there, so the placement takes no undo step and leaves the
// page alone: the command takes its own step and refreshes the page once
// (unless a key command over the selection does so for all its symbols).
class SelectionEdit {
public:
    explicit SelectionEdit(RenderState& rs) : rs_(rs) {
        // Without a selection, or inside a key command that runs over the selection, own_ stays
        // false and the destructor does nothing, so the undo step and the refresh are not doubled.
        if (rs.editor.selectionList.empty() || symbolCommandState().selectionCommandRunning) return;
        // The undo step is pushed on construction, while the records are still unchanged; the
        // guard must therefore be made before the attach call.
        pushScoreUndo(currentScoreViewSlot(rs));
        scoreUndoRing().undoPointTaken = true;
        own_ = true;
    }
    ~SelectionEdit() {
        if (!own_) return;
        // The margins are adjusted on the current layout before the page is stored, so the stored
        // page already has them.
        applyAutomaticPageMargins(rs_, pageStore().currentLayout, true);
        invalidateScoreView();
        trackScoreViewPointer(rs_, false);
        storeCurrentPageData(false, true);
        setScoreSaved(false);
        endScoreCommand();
    }
    // A copy would carry own_ along and run the closing steps a second time.
    SelectionEdit(const SelectionEdit&) = delete;
    SelectionEdit& operator=(const SelectionEdit&) = delete;

private:
    RenderState& rs_;
    bool own_ = false;
};

// The text, chord, palette and fingering commands attach with placing armed,
// so that the symbol dialog takes the symbol as new.
template <typename Attach>
void attachAsNew(Attach attach) {
    // Cleared first because a set flag keeps the attach routines from opening their dialog.
    symbolCommandState().skipSymbolDialog = false;
    ScoreWindowState& w = scoreWindowState();
    w.placingArmed = true;
    attach();
    w.placingArmed = false;
}

void fillAndAttachText(RenderState& rs, const Bytes& record, bool notesOnly,
                       int (*attach)(RenderState&, std::span<const std::uint8_t>)) {
    // The template becomes active before the target is looked for: when nothing is selected,
    // loadAttachTarget arms placing and the next click needs this record.
    setActiveTemplate(record);
    if (!loadAttachTarget(rs, notesOnly, record)) return;
    // Made only once the target is accepted, so a refused command takes no undo step. It needs a
    // name: an unnamed temporary would be destroyed, and the page refreshed, before the attach.
    const SelectionEdit edit(rs);
    attachAsNew([&] { attach(rs, record); });
}

// Five bytes with the second and third zero; b3 and b4 are cut to their low eight bits.
Bytes lineRecord(std::uint8_t first, int b3, int b4) {
    return {first, 0, 0, static_cast<std::uint8_t>(b3), static_cast<std::uint8_t>(b4)};
}

}  // namespace

SymbolCommandState& symbolCommandState() {
    static SymbolCommandState state;
    return state;
}

// Puts every field back to its default member value, so tupletBracket becomes true again and
// unitValue 24.
void resetSymbolCommandState() { symbolCommandState() = SymbolCommandState{}; }

ScoreEditorServices& scoreEditorServices() {
    static ScoreEditorServices services;
    return services;
}

void initSymbolTemplateBuffers() {
    writeBuffer(SymbolKind::Barline, std::array<std::uint8_t, 1>{0x00});
    writeBuffer(SymbolKind::Clef, std::array<std::uint8_t, 2>{0x09, 0x00});
    writeBuffer(SymbolKind::KeySignature, std::array<std::uint8_t, 1>{0x12});
    // The same two bytes setTimeSignatureTemplate makes from numerator 4, note value code 5 and
    // symbol set: (4 << 3) | 3 = 0x23 and 5 | 0x20 = 0x25.
    writeBuffer(SymbolKind::TimeSignature, std::array<std::uint8_t, 2>{0x23, 0x25});
    // A first byte of 4 is a note without heads. placeTemplateAtCaret inserts nothing for it, and
    // in a replacement deletes the caret symbol instead.
    writeBuffer(SymbolKind::Chord, std::array<std::uint8_t, 5>{0x04, 0x14, 0x00, 0x00, 0x00});
    writeBuffer(SymbolKind::Rest, std::array<std::uint8_t, 2>{0x55, 0x00});
    writeBuffer(SymbolKind::Group, std::array<std::uint8_t, 5>{0x86, 0x60, 0x00, 0x03, 0x02});
    writeBuffer(SymbolKind::Text, std::array<std::uint8_t, 4>{0x07, 0x00, 0x00, 0x00});
    clearUndoHistory();
}

void setActiveTemplate(std::span<const std::uint8_t> record) {
    // The kind is read from the first byte, so an empty record is ignored and the template active
    // before stays active.
    if (record.empty()) return;
    const SymbolKind kind = recordKind(record.data());
    writeBuffer(kind, record);
    makeActive(kind);
}

std::vector<std::uint8_t> activeTemplateRecord() {
    const ScoreCaretState& c = scoreCaretState();
    // The kind is used as an array index, and a value outside 0..7 means no template is active.
    if (c.activeKind < 0 || c.activeKind > 7) return {};
    return heldRecord(static_cast<SymbolKind>(c.activeKind));
}

std::vector<std::uint8_t> makeHeaderTextRecord(int subtype, std::span<const std::uint8_t> header,
                                               const std::u16string& text, int recordVersion) {
    Bytes r;
    // Five bits of subtype sit above the text kind 7: subtype 12 gives (12 << 3) | 7 = 0x67.
    r.push_back(static_cast<std::uint8_t>(((subtype & 0x1F) << 3) | 7));
    if (recordVersion >= 3) {
        // Counts the header and two bytes per character, but not the type byte or the two length
        // bytes. A three-byte header with "1." gives 3 + 4 = 7, in a record of 10 bytes.
        const int length = static_cast<int>(header.size() + 2 * text.size());
        r.push_back(static_cast<std::uint8_t>(length & 0xFF));
        r.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
        r.insert(r.end(), header.begin(), header.end());
        for (char16_t ch : text) {
            r.push_back(static_cast<std::uint8_t>(ch & 0xFF));
            r.push_back(static_cast<std::uint8_t>(ch >> 8));
        }
    } else {
        // The text is converted before the length is taken, because the length byte counts the
        // converted bytes and not the UTF-16 units.
        const std::string narrow = wideToAnsi(text);
        r.push_back(static_cast<std::uint8_t>(header.size() + narrow.size()));
        r.insert(r.end(), header.begin(), header.end());
        for (char ch : narrow) r.push_back(static_cast<std::uint8_t>(ch));
    }
    return r;
}

// ---------------------------------------------------------------- commit

void armPlacingForCommand(RenderState& rs) {
    SymbolCommandState& s = symbolCommandState();
    // The keypad's claim on placing ends here, so the coming click belongs to the Create command.
    s.keypadPlacing = false;
    armSymbolPlacement(rs);
    s.skipSymbolDialog = false;
    invalidateScoreView();
}

void commitActiveTemplate(RenderState& rs) {
    SymbolCommandState& s = symbolCommandState();
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    // When the click handler has set editClickedSymbol, the caret symbol is already chosen, and
    // both the load and the canReplaceWith test are skipped.
    if (!s.editClickedSymbol) {
        if (!scoreHasCaretOrSelection(rs)) {
            armPlacingForCommand(rs);
            return;
        }
        const int keptKind = c.activeKind;
        if (keptKind < 0 || keptKind > 7) return;
        // The whole buffer is copied, with the bytes beyond the record, because loadSymbolForEdit
        // writes the caret's record into the buffer of its kind. keptRecord is taken before the
        // load for the same reason: the comparison needs the new record, not the loaded one.
        const std::vector<std::uint8_t> kept = c.templates[static_cast<std::size_t>(keptKind)];
        const Bytes keptRecord = heldRecord(static_cast<SymbolKind>(keptKind));
        // The caret symbol, or the first selected one, is loaded.
        const int remembered = e.currentSymbolIndex;
        e.currentSymbolIndex = firstSelectedSymbol(rs);
        const bool loaded = loadSymbolForEdit(rs);
        e.currentSymbolIndex = remembered;
        const std::uint8_t* record = loaded ? drawnSymbolRecord(rs, e.caretSymbol) : nullptr;
        if (record) e.currentStaffRow = rs.drawnSymbols.entries[static_cast<std::size_t>(e.caretSymbol)].row;
        if (record && !keptRecord.empty() && canReplaceWith(keptRecord.data(), record)) s.editClickedSymbol = true;
        // The kept template is the one to place; the load only told the
        // caret's record and length.
        c.templates[static_cast<std::size_t>(keptKind)] = kept;
        // The load may have made the caret symbol's kind active; without this line the commit
        // would go on with that kind's buffer.
        c.activeKind = keptKind;
        if (!s.editClickedSymbol) {
            armPlacingForCommand(rs);
            return;
        }
    }
    // Replacement works on a single caret symbol. With a selection list the template waits for a
    // click, even if the first selected symbol could have been replaced.
    if (e.caretSymbol < 0 || !e.selectionList.empty()) {
        armPlacingForCommand(rs);
        return;
    }
    // A clef or key signature for a selected note or rest goes before it:
    // the note stays.
    const std::uint8_t* t = activeTemplate();
    const std::uint8_t* caret = drawnSymbolRecord(rs, e.caretSymbol);
    if (t && caret && goesBeforeInsteadOfReplacing(t, caret)) {
        c.activeTemplateLength = 0;
        // Makes placeTemplateAtCaret insert at the caret's own offset: for a five-byte note at
        // offset 40 the clef goes in at 40, not at 45. That function clears the flag again.
        c.caretBeforeSymbol = true;
        placeActiveTemplate(rs, false, false, true, false, false);
        s.editClickedSymbol = false;
        return;
    }
    placeActiveTemplate(rs, true, false, true, false, false);
    // The flag holds for one commit; left set, it would let the next one replace its caret symbol
    // without the test.
    s.editClickedSymbol = false;
}

bool goesBeforeInsteadOfReplacing(const std::uint8_t* templateRecord, const std::uint8_t* record) {
    const SymbolKind placed = recordKind(templateRecord), there = recordKind(record);
    return (placed == SymbolKind::Clef || placed == SymbolKind::KeySignature) &&
           (there == SymbolKind::Chord || there == SymbolKind::Rest);
}

// ---------------------------------------------------------------- fillers

void setKeySignatureTemplate(RenderState& rs, int index) {
    if (index < 0 || index > 14) return;
    int byte = 2;
    // The count stands in the bits from 16 up, and sharps add 8, over the kind 2. Index 0 gives
    // 114 (7 * 16 + 2), index 6 gives 18, index 7 keeps the 2 for no accidentals, index 8 gives 26
    // (16 + 8 + 2) and index 14 gives 122.
    if (index < 7) byte = 114 - 16 * index;
    else if (index > 7) byte = 16 * index - 102;
    setActiveTemplate(std::array<std::uint8_t, 1>{static_cast<std::uint8_t>(byte)});
    commitActiveTemplate(rs);
}

void createKeySignatureFromMenu(RenderState& rs, int index) { setKeySignatureTemplate(rs, index); }

void setTimeSignatureTemplate(RenderState& rs, int numerator, int noteValueCode, bool symbol, bool hidden) {
    // The numerator has five bits, so 0 to 31 fit. Numerator 3 with note value code 2, neither
    // hidden nor a symbol, gives 0x1B and 0x02.
    const std::uint8_t b0 = static_cast<std::uint8_t>(((numerator & 0x1F) << 3) | 3);
    const std::uint8_t b1 = static_cast<std::uint8_t>((noteValueCode & 7) | (hidden ? 0x08 : 0) | (symbol ? 0x20 : 0));
    setActiveTemplate(std::array<std::uint8_t, 2>{b0, b1});
    commitActiveTemplate(rs);
}

void createBarRest(RenderState& rs, int bars) {
    // The bar count has ten bits, hence the limit of 1023: the low four go above the rest's low
    // nibble, the upper six into the second byte under the two voice bits. 20 bars in voice 1 give
    // 4 * 16 + 13 = 77 and 1 + 64 = 65.
    if (bars < 1 || bars > 1023) return;
    const int voice = scoreCaretState().currentVoice & 3;
    setActiveTemplate(std::array<std::uint8_t, 2>{static_cast<std::uint8_t>((bars % 16) * 16 + 13),
                                                  static_cast<std::uint8_t>(bars / 16 + voice * 64)});
    commitActiveTemplate(rs);
}

void createBarline(RenderState& rs, int index) {
    static constexpr std::array<std::uint8_t, 7> kBarlines = {0x00, 0x30, 0x38, 0x48, 0x10, 0x18, 0x20};
    if (index >= 0 && index < static_cast<int>(kBarlines.size()))
        writeBuffer(SymbolKind::Barline, std::array<std::uint8_t, 1>{kBarlines[static_cast<std::size_t>(index)]});
    // An index outside the table commits the template as it was.
    if (heldRecord(SymbolKind::Barline).empty()) writeBuffer(SymbolKind::Barline, std::array<std::uint8_t, 1>{0x00});
    // Activated directly, not through setActiveTemplate, since the buffer may hold an earlier
    // barline that is to be used again.
    makeActive(SymbolKind::Barline);
    commitActiveTemplate(rs);
}

void createClef(RenderState& rs, int index) {
    static constexpr std::array<std::array<std::uint8_t, 2>, 17> kClefs = {{
        {0x09, 0x00}, {0x21, 0x00}, {0x29, 0x00}, {0x39, 0x00}, {0x09, 0x04}, {0x09, 0x02},
        {0x09, 0x01}, {0x01, 0x00}, {0x11, 0x00}, {0x19, 0x00}, {0x29, 0x01}, {0x39, 0x02},
        {0x39, 0x01}, {0x31, 0x00}, {0x49, 0x00}, {0x41, 0x00}, {0x51, 0x00},
    }};
    if (index >= 0 && index < static_cast<int>(kClefs.size()))
        writeBuffer(SymbolKind::Clef, kClefs[static_cast<std::size_t>(index)]);
    // An index outside the table reuses the clef held in the buffer; only when that holds no
    // complete record does the first table entry stand in.
    if (heldRecord(SymbolKind::Clef).empty()) writeBuffer(SymbolKind::Clef, kClefs[0]);
    makeActive(SymbolKind::Clef);
    commitActiveTemplate(rs);
}

// ---------------------------------------------------------------- tuplets

void applyTupletToCaret(RenderState& rs, int count, int value, bool bracket) {
    // The count shares its byte with the bracket bit 0x80, so it may not pass 127: a bracketed
    // triplet is stored as 3 + 128 = 131.
    if (count < 2 || count > 127) return;
    const Bytes t = lineRecord(kGroupTupletByte, count | (bracket ? 0x80 : 0), value & 0xFF);
    // Only the group buffer is written; the active template keeps its kind, because the record is
    // handed straight to attachTupletToCaret.
    writeBuffer(SymbolKind::Group, t);
    const SelectionEdit edit(rs);
    attachTupletToCaret(rs, t);
}

void createTupletFromDialog(RenderState& rs, int count, int value, bool bracket) {
    ScoreEditorView& e = rs.editor;
    // A caret with at most one selected symbol takes the tuplet at once. Several selected symbols
    // fall through to placing by click.
    if (e.caretSymbol >= 0 && e.selectionList.size() <= 1) {
        applyTupletToCaret(rs, count, value, bracket);
        return;
    }
    // A typed value below 0 would be stored as a byte above 126.
    if (count >= 2 && count <= 127 && value >= 0 && value <= 126) {
        if (e.caretSymbol >= 0 || !e.selectionList.empty()) {
            // The selection is dropped before the commit, which would otherwise look at the first
            // selected symbol as one to replace instead of just arming placing.
            clearSelection(rs);
            invalidateScoreView();
        }
        setActiveTemplate(lineRecord(kGroupTupletByte, count | (bracket ? 0x80 : 0), value));
        commitActiveTemplate(rs);
        return;
    }
    showInfoMessage(kNotValidTupletText);
}

// ---------------------------------------------------------------- attaching commands

void createLine(RenderState& rs, int type) {
    Bytes record;
    switch (type) {
        case 0:
        case 1: {
            // Start 2 cm (20 mm) below, 4 cm long, closing at 1 cm.
            const std::uint8_t first = type == 0 ? 0x97 : 0x9F;
            // Both layouts carry the same seven bytes after the length; from version 3 on the
            // length takes two bytes, low byte first, which is the extra 0 after the 7.
            record = version() >= 3 ? Bytes{first, 7, 0, 0, 0, 20, 40, 0, 20, 10} : Bytes{first, 7, 0, 0, 20, 40, 0, 20, 10};
            setLineUnitScaleFromResolution();
            break;
        }
        case 2:
        // The two slur directions differ only in the top bit of the last byte, set for the slur
        // above.
        case 3: record = lineRecord(kGroupSlurByte, 64, type == 2 ? 0x88 : 0x08); break;
        case 4: {
            const std::array<std::uint8_t, 3> header = {0, 30, 1};
            record = makeHeaderTextRecord(12, header, u"1.", version());
            break;
        }
        // An unknown type leaves before the template buffer, the active kind or the selection is
        // touched.
        default: return;
    }
    setActiveTemplate(record);
    // Passing true for notesOnly means that a rest takes none of these lines, unlike the texts and
    // palette symbols.
    if (!loadAttachTarget(rs, true, record)) return;
    const SelectionEdit edit(rs);
    if (type == 2 || type == 3) attachSlurToCaret(rs, record);
    // The Text dialog of a repeat ending takes it as new: OK keeps it in the
    // placing's undo step, Esc takes it back.
    else if (type == 4) attachAsNew([&] { attachLineTextToCaret(rs, record); });
    else attachLineTextToCaret(rs, record);
}

void createTextSymbol(RenderState& rs, int type) {
    int subtype = 0;
    int text = 0;
    std::uint8_t offset = kBelowOffset;
    switch (type) {
        case 0: subtype = 21, text = kExpressionText; break;
        case 1: subtype = 22, text = kTechniqueText, offset = kAboveOffset; break;
        case 2: subtype = 23, text = kTempoText, offset = kAboveOffset; break;
        case 3: subtype = 1, text = kLyricsText; break;
        case 4: subtype = 0, text = kMiscellaneousText; break;
        case 256: subtype = 4, text = kRehearsalMarkText, offset = kAboveOffset; break;
        default: return;
    }
    // The offset is the second header byte, after a zero. For an expression the finished record
    // starts with (21 << 3) | 7 = 0xAF, then the length, then these two bytes and the default
    // text.
    const std::array<std::uint8_t, 2> header = {0, offset};
    fillAndAttachText(rs, makeHeaderTextRecord(subtype, header, utf8ToWide(loadResString(text)), version()), false,
                      &attachTextToCaret);
}

void createChordDiagram(RenderState& rs) {
    // A C major grid (strings 6 to 1: not played, 3, 2, open, 1, open) with
    // the diagram shown.
    const std::array<std::uint8_t, 7> header = {0, 7, 0xC1, 0x27, 0x04, 0, 0};
    fillAndAttachText(rs, makeHeaderTextRecord(14, header, u"", version()), false, &attachChordToCaret);
}

void createChordSymbol(RenderState& rs) {
    // Shares subtype 14 and the attach routine with createChordDiagram; only the header bytes tell
    // the two apart. The text starts empty.
    const std::array<std::uint8_t, 7> header = {0, 7, 2, 0, 0, 0, 0};
    fillAndAttachText(rs, makeHeaderTextRecord(14, header, u"", version()), false, &attachChordToCaret);
}

void createSymbolFromPalette(RenderState& rs, int code) {
    Bytes record;
    if (code == 208 || code == 209) {
        // The code's distance from the first of its range is stored: 208 gives 0 and 209 gives 1,
        // and in the same way 211..215 give 0..4 for the ornaments.
        record = lineRecord(kGroupPedalByte, code - 208, 0);
    } else if (code >= 211 && code <= 215) {
        record = lineRecord(kGroupOrnamentByte, code - 211, 0);
    } else if (code == 224 || code == 225) {
        const std::array<std::uint8_t, 2> header = {0, 7};
        // These two codes become text records, not group records, with the wording fixed here
        // instead of read from the string table. Codes between the ranges, such as 210 or 216, do
        // nothing.
        record = makeHeaderTextRecord(code == 224 ? 9 : 10, header, code == 224 ? u"To Coda" : u"D.S. al coda",
                                      version());
    } else {
        return;
    }
    fillAndAttachText(rs, record, false, &attachPaletteSymbolToCaret);
}

void createFingering(RenderState& rs) {
    const std::array<std::uint8_t, 5> header = {1, 0, 0, 0, 0};
    fillAndAttachText(rs, makeHeaderTextRecord(15, header, u"", version()), false, &attachFingeringToCaret);
}

void createTitleText(RenderState& rs, int which) {
    if (which < 5 || which > 9) return;
    // The position the text template holds stays.
    const std::vector<std::uint8_t>& held = buffer(SymbolKind::Text);
    const int v = version();
    // The header starts at a different place in each record layout, so the offset is asked for by
    // score version.
    const std::size_t at = static_cast<std::size_t>(textHeaderOffset(v));
    std::uint16_t x = 0, y = 0;
    // The position takes four header bytes; a shorter buffer leaves both coordinates 0.
    if (held.size() >= at + 4) {
        // Low byte first: 0x2C followed by 0x01 reads as 300. The values are copied out here
        // because setActiveTemplate below overwrites the buffer that held refers to.
        x = static_cast<std::uint16_t>(held[at] | (held[at + 1] << 8));
        y = static_cast<std::uint16_t>(held[at + 2] | (held[at + 3] << 8));
    }
    const auto record = makeTitleTextRecord(which, v, x, y);
    if (!record) return;
    setActiveTemplate(*record);
    // Arms placing directly instead of committing, so a page text never replaces the caret symbol,
    // whatever is selected.
    armPlacingForCommand(rs);
}

}  // namespace cx
