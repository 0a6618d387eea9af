/*
 * Finds text in the score's text symbols page by page, and replaces it or changes its style. A
 * search leaves its match in the shared FindReplaceState as a symbol index with first and end
 * character offsets; replaceMatch acts on that position and moves it on, so the next search
 * continues behind the change. Replacing loads the symbol as the caret through loadSymbolForEdit,
 * then puts a new record in the active template and places it. Texts bound to a note and texts
 * bound to the page have different headers, so changing between the two deletes the old text and
 * places a new one.
 */
#include "scoreedit/score_text_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/message_boxes.h"
#include "common/text_helpers.h"
#include "common/ui_state.h"
#include "scoreedit/column_passes.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_attach.h"
#include "scoreedit/symbol_deletion.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/page_store.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"
#include "score/text_record.h"
#include "score/text_style_list.h"

namespace cx {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kNoMoreMatchesText = 11582;
constexpr int kNoMatchesText = 11583;
constexpr int kSearchFromStartQuestion = 11584;
constexpr int kReplacementsMadeText = 11587;
constexpr int kReplacementMadeText = 11588;
// This bounds the replacement string itself, while kMaxTextLength bounds the text that results
// from it.
constexpr std::size_t kMaxReplacementLength = 512;
constexpr std::size_t kMaxTextLength = 160;
constexpr int kFreeTextSymbolLimit = 4095;

int drawnCount(RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
DrawnSymbol& entry(RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }
int version() { return scoreModel().scoreFileVersion; }

std::optional<std::u16string> textOfDrawn(RenderState& rs, int i) {
    int available = 0;
    const std::uint8_t* r = drawnSymbolRecord(rs, i, &available);
    // No value means that the record could not be reached; findTextInScore ends the whole search
    // on it instead of going on to the next symbol.
    if (!r || available <= 0) return std::nullopt;
    return textOfRecord(r, static_cast<std::size_t>(available));
}

// Makes drawn symbol i the caret (its record into its template).
bool loadCaret(RenderState& rs, int i) {
    ScoreEditorView& e = rs.editor;
    // loadSymbolForEdit takes its symbol from currentSymbolIndex, so the field is borrowed for the
    // call and put back. The index must not be negative, as that would ask for an insertion caret
    // at the pointer.
    const int remembered = e.currentSymbolIndex;
    e.currentSymbolIndex = i;
    const bool loaded = loadSymbolForEdit(rs);
    e.currentSymbolIndex = remembered;
    // The current staff row has to follow the caret, because the placement code works with the row
    // as well as the symbol.
    if (loaded && e.caretSymbol >= 0 && e.caretSymbol < drawnCount(rs))
        e.currentStaffRow = entry(rs, e.caretSymbol).row;
    return loaded;
}

// The header bytes of a text record (after its length field).
Bytes headerOf(const std::uint8_t* r) {
    const int subtype = textSubtype(r);
    // Texts placed relative to a note have two header bytes, or three for subtype 12; the others
    // have four.
    const int size = isRelativeTextSubtype(subtype) ? (subtype == 12 ? 3 : 2) : 4;
    // Where the header starts depends on the version of the score file, so the offset cannot be a
    // constant.
    const std::uint8_t* h = r + textHeaderOffset(version());
    return Bytes(h, h + size);
}

// The caret's drawn box in layout units.
struct LayoutBox {
    double left = 0, right = 0, top = 0, bottom = 0;
};
LayoutBox layoutBoxOf(RenderState& rs, int i) {
    const DrawnSymbol& d = entry(rs, i);
    return {pageToLayoutUnits(rs, d.left), pageToLayoutUnits(rs, d.right), pageToLayoutUnits(rs, d.top),
            pageToLayoutUnits(rs, d.bottom)};
}

// A relative text's offset in millimetres from page units.
std::uint8_t millimetres(RenderState& rs, double pageUnits) {
    return toSignMagnitude8(static_cast<int>(std::trunc(pageToLayoutUnits(rs, pageUnits) * lineUnitScale())));
}

// The staff row nearest to a text: its top (below-staff types) or bottom
// (the others) against the rows' middle lines, rows at or below that edge
// first, then any row. -1 without rows.
int nearestStaffRow(RenderState& rs, const DrawnSymbol& text, int type) {
    const StaffRowTable& rows = rs.staffRows;
    // For these types the text's top edge is compared with the staff lines, for the others its
    // bottom edge; pageToRelative uses the same choice for the vertical offset, and the two must
    // stay in step.
    const bool byTop = type == 0 || type == 1 || type == 21 || type == 22;
    const double edge = byTop ? text.top : text.bottom;
    for (int pass = 0; pass < 2; ++pass) {
        int best = -1;
        double bestDistance = 0;
        for (int r = 0; r < std::min(rows.count, kPageRowCapacity); ++r) {
            const double y = rows.rows[static_cast<std::size_t>(r)].middleY;
            // The first pass looks only at rows at or below the edge, even if one above is nearer.
            // With middle lines at 100, 300 and 500, an edge at 320 selects the row at 500. An
            // edge at 600 finds none in the first pass, and the second takes 500 as the nearest.
            if (pass == 0 && y < edge) continue;
            const double d = std::abs(y - edge);
            if (best < 0 || d < bestDistance) best = r, bestDistance = d;
        }
        if (best >= 0) return best;
    }
    return -1;
}

bool relativeToPage(RenderState& rs, const std::u16string& text, int type, bool takeUndo) {
    ScoreEditorView& e = rs.editor;
    // A copy, not a reference: the deletion below changes the drawn-symbol table, and the box is
    // still needed for placing the new text.
    const DrawnSymbol box = entry(rs, e.caretSymbol);
    // Tested before the deletion, so a refusal leaves the old text in the score.
    if (drawnCount(rs) > kFreeTextSymbolLimit) return false;
    deleteCaretSymbol(rs, takeUndo, false, false);
    e.caretSymbol = -1;
    e.selectionList.clear();
    // A page text belongs to no staff row, which -2 expresses for both the pointer and the editor.
    scoreWindowState().pointerStaffRow = -2;
    e.currentStaffRow = -2;
    // The old header held offsets from a note and means nothing for a page text, so the new one
    // starts from zeros; the position is passed to placeFreeText as the left and bottom of the old
    // box.
    const std::array<std::uint8_t, 4> header{};
    setActiveTemplate(makeHeaderTextRecord(type, header, text, version()));
    return placeFreeText(rs, box.left, box.bottom, false, false);
}

bool pageToRelative(RenderState& rs, const std::u16string& text, int type, bool takeUndo) {
    ScoreEditorView& e = rs.editor;
    const int caret = e.caretSymbol;
    // The text's box is copied in page units for the offsets and in layout units for the caret,
    // because after the deletion this index may name another symbol.
    const DrawnSymbol textBox = entry(rs, caret);
    const LayoutBox caretBox = layoutBoxOf(rs, caret);
    const int row = nearestStaffRow(rs, textBox, type);
    // Both the row and a note to hold on to must be found before anything is deleted; otherwise
    // the text would be lost with nowhere to put it.
    if (row < 0) return false;
    int note = -1;
    // The anchor is the first chord or rest of the row in table order, not the one nearest to the
    // text.
    for (int i = 0; i < drawnCount(rs) && note < 0; ++i) {
        if (entry(rs, i).row != row) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (r && (recordKind(r) == SymbolKind::Chord || recordKind(r) == SymbolKind::Rest)) note = i;
    }
    if (note < 0) return false;
    const double noteRight = entry(rs, note).right;
    const double reference = rs.staffRows.rows[static_cast<std::size_t>(row)].middleY;
    const bool byTop = type == 0 || type == 1 || type == 21 || type == 22;
    const double edge = byTop ? textBox.top : textBox.bottom;

    deleteCaretSymbol(rs, takeUndo, false, false);
    // Removing the text moves later symbols down by one: with the text at 5 and the note at 8, the
    // note is now at 7. An index below the text's is unaffected.
    if (note > caret) --note;
    scoreWindowState().pointerStaffRow = row;
    e.currentStaffRow = row;
    // The first offset runs from the note's right edge to the text's left edge. The second is the
    // middle line minus the text's edge, so it is positive for a text above the line, since y
    // grows down the page: 500 - 450 gives 50 page units before the conversion.
    Bytes header = {millimetres(rs, textBox.left - noteRight), millimetres(rs, reference - edge)};
    if (type == 12) header.push_back(1);
    const Bytes record = makeHeaderTextRecord(type, header, text, version());
    e.selectionList.clear();
    e.caretSymbol = note;
    setActiveTemplate(record);
    ScoreCaretState& c = scoreCaretState();
    // The caret names the note itself and carries the old text's box, so the new text is placed
    // after that note.
    c.caretBeforeSymbol = false;
    c.caretLeft = caretBox.left;
    c.caretRight = caretBox.right;
    c.caretTop = caretBox.top;
    c.caretBottom = caretBox.bottom;
    const int staff = entry(rs, note).staff;
    // Success is judged by the staff's stream: if its length is the same after the placement,
    // nothing was inserted.
    const int before = scoreModel().staffStreams.length(staff);
    placeActiveTemplate(rs, false, false, false, false, false);
    return scoreModel().staffStreams.length(staff) != before;
}

}  // namespace

FindReplaceState& findReplaceState() {
    static FindReplaceState state;
    return state;
}

// Only the position is reset; searchWrapped and matchFound keep their values, and the closing
// message of a search depends on the latter.
void resetFindPosition() { findReplaceState().position = FindPosition{}; }

bool textTypeMatchesFindStyle(int type, int style) {
    // Styles 0 and 1 accept the same set of text types. From 2 on, a style stands for the one type
    // that textTypeForFindStyle gives for style - 2.
    if (style == 0 || style == 1) {
        return (type >= 0 && type <= 10) || type == 12 || type == 17 || type == 20 || type == 21 || type == 22 ||
               type == 23 || type == 25;
    }
    return type >= 0 && type == textTypeForFindStyle(style - 2);
}

bool changeTextStyle(RenderState& rs, const std::u16string& text, int type, bool takeUndo) {
    ScoreEditorView& e = rs.editor;
    const std::uint8_t* r = drawnSymbolRecord(rs, e.caretSymbol);
    if (!r || recordKind(r) != SymbolKind::Text || type < 0) return false;
    const int old = textSubtype(r);
    const bool oldRelative = isRelativeTextSubtype(old);
    const bool newRelative = isRelativeTextSubtype(type);
    // A type that is neither relative nor bound to the page cannot be converted, so both the old
    // and the new type are checked before anything is changed.
    if (!oldRelative && !isPageTextSubtype(old)) return false;
    if (!newRelative && !isPageTextSubtype(type)) return false;
    if (oldRelative && !newRelative) return relativeToPage(rs, text, type, takeUndo);
    if (!oldRelative && newRelative) return pageToRelative(rs, text, type, takeUndo);

    // From here on, both types are relative or both are page types, so the header can be carried
    // over and the text keeps its position.
    Bytes header = headerOf(r);
    if (newRelative) {
        // Cutting to two bytes drops the extra byte of subtype 12. It is added again if the new
        // type is 12, with its old value if there was one and 1 otherwise.
        header.resize(2);
        if (type == 12) header.push_back(old == 12 ? headerOf(r)[2] : 1);
    }
    const Bytes record = makeHeaderTextRecord(type, header, text, version());
    // Read before the placement, which may change the table entry of the caret symbol.
    const LayoutBox box = layoutBoxOf(rs, e.caretSymbol);
    ScoreCaretState& c = scoreCaretState();
    setActiveTemplate(record);
    c.caretLeft = box.left;
    c.caretRight = box.right;
    c.caretTop = box.top;
    c.caretBottom = box.bottom;
    placeActiveTemplate(rs, true, false, takeUndo, false, false);
    // The record is fetched again because the placement may have moved bytes in the stream, which
    // would leave the earlier pointer stale. A first byte equal to the new record's is taken as
    // proof that the change was made.
    const std::uint8_t* now = drawnSymbolRecord(rs, e.caretSymbol);
    return now && now[0] == record[0];
}

bool findTextInScore(RenderState& rs, const FindDialogHooks* dialog, int style, const std::u16string& search,
                     bool matchCase, bool wholeWords) {
    FindReplaceState& s = findReplaceState();
    ScoreModel& m = scoreModel();
    if (m.pageCount <= 0) return false;
    const int startPage = m.currentPage;
    int symbol = s.position.symbol;
    int from = s.position.end;
    int start = symbol;
    if (symbol < 0) {
        // A new search begins at the first selected symbol, or at 0 when nothing is selected and
        // the function gives -1.
        start = std::max(0, firstSelectedSymbol(rs));
        // Starting at the first symbol of page 1 already covers the whole score, so the question
        // about searching from the start is not asked at the end.
        s.searchWrapped = start == 0 && m.currentPage == 1;
        s.position.first = s.position.end = 0;
        from = 0;
    }
    bool answeredNo = false;
    for (;;) {
        for (int i = start; i < drawnCount(rs); ++i) {
            const std::uint8_t* r = drawnSymbolRecord(rs, i);
            if (!r || recordKind(r) != SymbolKind::Text || !textTypeMatchesFindStyle(textSubtype(r), style)) continue;
            const std::optional<std::u16string> text = textOfDrawn(rs, i);
            if (!text) {
                resetFindPosition();
                return false;
            }
            // Only the symbol of the last match is resumed in mid-text. Searching for "la" in "la
            // la" first gives 0 to 2, then continues from 2 and gives 3 to 5; the third call
            // starts at 5, the end of the text, and moves on to the next symbol.
            const std::size_t at = i == symbol ? static_cast<std::size_t>(std::max(0, from)) : 0;
            std::size_t first = at, end = at;
            bool match = false;
            if (at < text->size()) {
                // An empty search string matches a whole text, which lets a search go by style
                // alone.
                if (search.empty()) {
                    match = true;
                    first = 0;
                    end = text->size();
                } else if (findText(*text, search, matchCase, wholeWords, &first)) {
                    match = true;
                    end = first + search.size();
                }
            }
            if (match) {
                // The match is stored before returning, as replaceMatch and the next search both
                // start from it.
                s.position = {i, static_cast<int>(first), static_cast<int>(end)};
                s.matchFound = true;
                if (dialog) {
                    if (dialog->enableReplace) dialog->enableReplace(true);
                    scrollSymbolIntoView(rs, i, false);
                    invalidateScoreView();
                    if (dialog->uncoverSymbol) dialog->uncoverSymbol(i);
                }
                return true;
            }
            s.position.first = s.position.end = 0;
        }
        // The end of the page.
        const int page = m.currentPage;
        if (page >= m.pageCount) {
            // Without a dialog, as in Replace All, nothing is asked and the last page ends the
            // search. With one, the user may continue from page 1 once.
            if (!dialog || s.searchWrapped) break;
            if (askYesNoString(kSearchFromStartQuestion) != 1) {
                answeredNo = true;
                break;
            }
            s.searchWrapped = true;
            goToPage(rs, 1, false, true);
        } else {
            goToPage(rs, page + 1, false, true);
            // A page that cannot be shown ends the search.
            if (m.currentPage == page) break;
        }
        start = 0;
        // Without this, a symbol on the new page with the same index as the last match would be
        // searched from the old offset instead of its beginning.
        symbol = -1;
    }
    if (dialog) {
        // A failed search with a dialog puts the user back on the page where it began; without a
        // dialog, the caller takes care of the page.
        if (m.currentPage != startPage) goToPage(rs, startPage, false, true);
        if (dialog->enableReplace) dialog->enableReplace(false);
        // A user who declined to continue gets no further message. Otherwise the text depends on
        // whether a match has been found before.
        if (!answeredNo) showInfoMessage(s.matchFound ? kNoMoreMatchesText : kNoMatchesText);
    }
    resetFindPosition();
    return false;
}

bool replaceMatch(RenderState& rs, int style, const std::u16string& replacement, bool takeUndo) {
    FindReplaceState& s = findReplaceState();
    // A negative symbol means that there is no current match to replace.
    if (replacement.size() > kMaxReplacementLength || s.position.symbol < 0) return false;
    const std::optional<std::u16string> read = textOfDrawn(rs, s.position.symbol);
    if (!read) return false;
    std::u16string text = *read;
    const int oldType = textSubtype(drawnSymbolRecord(rs, s.position.symbol));
    // An empty replacement with a specific style changes the style and keeps the text; with style
    // 0 or 1 it removes the matched characters.
    if (!replacement.empty() || style == 0 || style == 1) {
        // The offsets are limited to the text as it is now, since it may have changed since the
        // match was found.
        const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(s.position.first), text.size());
        const std::size_t end = std::clamp<std::size_t>(static_cast<std::size_t>(s.position.end), first, text.size());
        // A text grows no longer than the Text dialog takes (a text already
        // longer may only shrink or keep its length).
        const std::size_t length = text.size() - (end - first) + replacement.size();
        // A text of 150 characters with 4 replaced by 20 would reach 166 and is refused. One of
        // 170 with 10 replaced by 10 stays at 170 and is allowed.
        if (length > kMaxTextLength && length > text.size()) return false;
        text.replace(first, end - first, replacement);
        // The next search starts behind the inserted text. Otherwise replacing "la" by "lala"
        // would find its own result again and never finish in Replace All.
        s.position.end = static_cast<int>(first + replacement.size());
    }
    // changeTextStyle and deleteCaretSymbol act on the caret symbol, so the matched text has to
    // become the caret first.
    if (!loadCaret(rs, s.position.symbol)) return false;
    if (!text.empty()) {
        const int type = style >= 2 ? textTypeForFindStyle(style - 2) : oldType;
        if (!changeTextStyle(rs, text, type, takeUndo)) return false;
        // The text was deleted and placed anew as a page text, so this index may now name another
        // symbol, which has to be searched from its beginning.
        if (isPageTextSubtype(type) && isRelativeTextSubtype(oldType)) s.position.first = s.position.end = 0;
    } else {
        // With no characters left, the symbol itself is removed. The following one takes over its
        // index, so the offsets return to 0.
        deleteCaretSymbol(rs, takeUndo, true, true);
        s.position.first = s.position.end = 0;
    }
    rs.editor.noteFixupRequest = true;
    updateScoreViewNow();
    return true;
}

bool findReplaceCommand(RenderState& rs, const FindDialogHooks* dialog, int button, int findStyle,
                        const std::u16string& findText, int replaceStyle, const std::u16string& replaceText,
                        bool matchCase, bool wholeWords) {
    FindReplaceState& s = findReplaceState();
    ScoreModel& m = scoreModel();
    switch (button) {
        case kReplaceAllButton: {
            if (m.pageCount <= 0) return false;
            // One undo step is taken for the whole run; the replacements are then made with
            // takeUndo false, so a single undo covers them all.
            pushScoreUndo(currentScoreViewSlot(rs));
            scoreUndoRing().undoPointTaken = true;
            const int page = m.currentPage;
            goToPage(rs, 1, false, true);
            // Symbol 0 instead of a negative one makes the search begin at the first symbol of
            // page 1 whatever is selected, and keeps findTextInScore from setting searchWrapped
            // anew.
            s.position = {0, 0, 0};
            s.searchWrapped = true;
            int count = 0;
            // Escape is tested between matches, so stopping leaves the replacements already made
            // in place. A refused replacement is not counted, and the search goes on from the
            // stored position.
            while (!isEscapePressed() && findTextInScore(rs, nullptr, findStyle, findText, matchCase, wholeWords))
                if (replaceMatch(rs, replaceStyle, replaceText, false)) ++count;
            if (count == 0) scoreUndoRing().undoPointTaken = true;
            else endScoreCommand();
            if (m.currentPage != page) goToPage(rs, page, false, true);
            showInfoMessage(count == 1 ? kReplacementMadeText : kReplacementsMadeText, count);
            return true;
        }
        case kReplaceButton:
            if (m.pageCount <= 0) return false;
            pushScoreUndo(currentScoreViewSlot(rs));
            scoreUndoRing().undoPointTaken = true;
            // Needs a match from an earlier search; without one, replaceMatch refuses and no
            // further search is made.
            if (!replaceMatch(rs, replaceStyle, replaceText, false)) {
                scoreUndoRing().undoPointTaken = true;
                return false;
            }
            endScoreCommand();
            // The result tells whether there is another match, not whether the replacement
            // succeeded.
            return findTextInScore(rs, dialog, findStyle, findText, matchCase, wholeWords);
        case kFindNextButton: return findTextInScore(rs, dialog, findStyle, findText, matchCase, wholeWords);
        default: return true;
    }
}

}  // namespace cx
