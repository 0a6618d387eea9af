#include "scoreedit/template_placement.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "scoreedit/column_passes.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/page_margins.h"
#include "scoreedit/pointer_tracking.h"
#include "scoreedit/rest_filling.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_record_edits.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "render/score_page_measure.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_deletion.h"
#include "score/note_groups.h"
#include "score/note_respelling.h"
#include "score/page_store.h"
#include "score/record_predicates.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_model.h"
#include "exchange/score_undo_steps.h"
#include "score/staff_edits.h"
#include "score/staff_record.h"

namespace cx {

namespace {

// How far left of the caret box a new note or rest is put (page units): its
// head is drawn from there.
constexpr double kNoteShift = 4;
constexpr double kNoteShiftTablature = 2;
constexpr double kRestShift = 3;

using Bytes = std::vector<std::uint8_t>;

int drawnCount(RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
const DrawnSymbol& entry(RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }

Bytes templateBytes() {
    const std::uint8_t* t = activeTemplate();
    if (!t) return {};
    const ScoreCaretState& c = scoreCaretState();
    const auto& whole = c.templates[static_cast<std::size_t>(c.activeKind)];
    const int length = symbolRecordLength(t);
    if (length <= 0 || length > static_cast<int>(whole.size())) return {};
    return Bytes(whole.begin(), whole.begin() + length);
}

bool isTablature(int staff) {
    return staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}

int recordLength(int staff, int offset) {
    const ScoreModel& m = scoreModel();
    return recordLengthAt(m.stream(staff), static_cast<std::size_t>(std::max(offset, 0)), m.scoreFileVersion);
}

std::uint8_t* recordAt(int staff, int offset) {
    ScoreModel& m = scoreModel();
    const auto stream = m.stream(staff);
    if (offset < 0 || static_cast<std::size_t>(offset) >= stream.size()) return nullptr;
    return stream.data() + offset;
}

// The classes of records that stand for the same thing on every staff.
enum class RecordClass { None, Barline, Key, Time, BarRest };

RecordClass classOf(const std::uint8_t* r, bool longRestsOnly) {
    switch (recordKind(r)) {
        case SymbolKind::Barline: return r[0] < 0x80 ? RecordClass::Barline : RecordClass::None;
        case SymbolKind::KeySignature: return RecordClass::Key;
        case SymbolKind::TimeSignature: return timeIsMarker(r) ? RecordClass::None : RecordClass::Time;
        case SymbolKind::Rest:
            if (!restIsMultiBar(r)) return RecordClass::None;
            return !longRestsOnly || restBarCount(r) >= 2 ? RecordClass::BarRest : RecordClass::None;
        default: return RecordClass::None;
    }
}

// Where a record stands on its page: its row (system breaks passed since
// the page's start), the barlines before it in the row, and its ordinal
// among the records of its class since the last barline.
struct RecordPlace {
    int row = -1;
    int barlines = 0;
    int ordinal = 0;
    RecordClass cls = RecordClass::None;
};

template <typename Visit>
void walkPagePlaces(int staff, bool longRestsOnly, Visit visit) {
    const ScoreModel& m = scoreModel();
    const auto stream = m.stream(staff);
    const int version = m.scoreFileVersion;
    int at = pageStartOffset(m, m.currentPage, staff);
    const int end = pageEndOffset(m, m.currentPage, staff);
    int row = 0, barlines = 0;
    std::array<int, 5> counts{};
    while (at < end) {
        const int length = recordLengthAt(stream, static_cast<std::size_t>(at), version);
        if (length == 0) break;
        const std::uint8_t* r = stream.data() + at;
        const RecordClass cls = classOf(r, longRestsOnly);
        if (cls != RecordClass::None) {
            const int ordinal = ++counts[static_cast<std::size_t>(cls)];
            if (visit(at, RecordPlace{row, barlines, ordinal, cls})) return;
        }
        if (isSystemBreakByte(r[0])) {
            ++row;
            barlines = 0;
            counts.fill(0);
        } else if (isBarlineByte(r[0])) {
            ++barlines;
            counts.fill(0);
        }
        at += length;
    }
}

RecordPlace placeOf(int staff, int offset, bool longRestsOnly) {
    RecordPlace place;
    walkPagePlaces(staff, longRestsOnly, [&](int at, const RecordPlace& p) {
        if (at != offset) return false;
        place = p;
        return true;
    });
    return place;
}

int findPlace(int staff, const RecordPlace& place, bool longRestsOnly) {
    int found = -1;
    walkPagePlaces(staff, longRestsOnly, [&](int at, const RecordPlace& p) {
        if (p.row == place.row && p.barlines == place.barlines && p.ordinal == place.ordinal && p.cls == place.cls) {
            found = at;
            return true;
        }
        return false;
    });
    return found;
}

// The table row of a staff in the system of another row; -1 none.
int rowOfStaffInSystem(RenderState& rs, int staff, int row) {
    const StaffRowTable& t = rs.staffRows;
    const int rows = std::min(t.count, kPageRowCapacity);
    if (row < 0 || row >= rows) return -1;
    const int system = t.rows[static_cast<std::size_t>(row)].system;
    for (int r = 0; r < rows; ++r)
        if (t.rows[static_cast<std::size_t>(r)].staff == staff && t.rows[static_cast<std::size_t>(r)].system == system)
            return r;
    return -1;
}

// The vertical distance (layout units) from one row to another.
double rowShift(RenderState& rs, int fromRow, int toRow) {
    const StaffRowTable& t = rs.staffRows;
    const int rows = std::min(t.count, kPageRowCapacity);
    if (fromRow < 0 || toRow < 0 || fromRow >= rows || toRow >= rows) return 0;
    return pageToLayoutUnits(rs, t.rows[static_cast<std::size_t>(toRow)].middleY -
                             t.rows[static_cast<std::size_t>(fromRow)].middleY);
}

// The slant of a row of the page (0 for none).
double rowSlant(RenderState& rs, int row) {
    const StaffRowTable& t = rs.staffRows;
    return row >= 0 && row < std::min(t.count, kPageRowCapacity) ? t.rows[static_cast<std::size_t>(row)].slant : 0.0;
}

// The drawn index of the record at the offset of the staff, or of the one a
// record inserted there goes before.
int drawnIndexFor(RenderState& rs, int staff, int offset) {
    int after = -1, before = -1;
    for (int i = 0; i < drawnCount(rs); ++i) {
        const DrawnSymbol& d = entry(rs, i);
        if (d.staff != staff) continue;
        if (d.offset >= offset && after < 0) after = i;
        if (d.offset < offset) before = i;
    }
    if (after >= 0) return after;
    return before >= 0 ? before + 1 : drawnCount(rs);
}

bool attachedToPrevious(const std::uint8_t* r) {
    switch (recordKind(r)) {
        case SymbolKind::Text: return true;
        case SymbolKind::Chord: return chordColumnFlag(r);
        case SymbolKind::Rest: return !restIsMultiBar(r) && restColumnFlag(r);
        default: return false;
    }
}

void finishAllStaves(RenderState& rs) {
    if (!rs.editor.selectionList.empty()) return;
    storeCurrentPageData(false, true);
    invalidateScoreView();
    setScoreSaved(false);
    scoreUndoRing().undoPointTaken = false;
}

void call(const std::function<void()>& f) {
    if (f) f();
}

// Whether a later clef or key signature equals the reference.
bool equalsReference(const std::uint8_t* r, std::uint8_t ref0, std::uint8_t ref1) {
    if (recordKind(r) == SymbolKind::KeySignature) return (r[0] & 0x78) == (ref0 & 0x78);
    return (r[0] & 0x78) == (ref0 & 0x78) && (r[1] & 7) == (ref1 & 7);
}

void stampVoice(RenderState& rs, int staff, int offset, int caretIndex) {
    std::uint8_t* r = recordAt(staff, offset);
    if (!r) return;
    const int voice = scoreCaretState().currentVoice & 3;
    switch (recordKind(r)) {
        case SymbolKind::Group: r[2] = static_cast<std::uint8_t>((r[2] & 0x3F) | (voice << 6)); break;
        case SymbolKind::Chord: {
            r[4] = static_cast<std::uint8_t>((r[4] & ~0x18) | (voice << 3));
            // The lines before it up to the previous note take the voice too.
            for (int i = caretIndex - 1; i >= 0; --i) {
                if (entry(rs, i).staff != staff) continue;
                std::uint8_t* g = drawnSymbolRecord(rs, i);
                if (!g) continue;
                if (recordKind(g) == SymbolKind::Chord) break;
                if (recordKind(g) == SymbolKind::Group && groupSubtype(g) != kGroupSlur)
                    g[2] = static_cast<std::uint8_t>((g[2] & 0x3F) | (voice << 6));
            }
            break;
        }
        case SymbolKind::Rest: r[1] = static_cast<std::uint8_t>((r[1] & 0x3F) | (voice << 6)); break;
        default: break;
    }
}

// Where a time signature goes in the bar that holds the point (a row of the
// page runs from rowStart): after the barline that opens the bar (or at the
// row's start) and after a clef, key signature or time-signature marker that
// stands there, so that it comes before every note of the bar.
int barStartPoint(std::span<const std::uint8_t> stream, int version, int rowStart, int point) {
    int at = rowStart, barStart = rowStart;
    while (at < point) {
        const int length = recordLengthAt(stream, static_cast<std::size_t>(at), version);
        if (length == 0) break;
        at += length;
        if (isBarlineByte(stream[static_cast<std::size_t>(at - length)])) barStart = at;
    }
    at = barStart;
    while (at < static_cast<int>(stream.size())) {
        const std::uint8_t* r = stream.data() + at;
        const SymbolKind kind = recordKind(r);
        const bool skipped = kind == SymbolKind::Clef || kind == SymbolKind::KeySignature ||
                             (kind == SymbolKind::TimeSignature && timeIsMarker(r));
        if (!skipped) break;
        const int length = recordLengthAt(stream, static_cast<std::size_t>(at), version);
        if (length == 0) break;
        at += length;
    }
    return at;
}

// A time signature at the start of the bar that holds the point of a staff's
// row [start, end): a time signature standing there gives way to it, else it
// goes in before the bar's first note with a box of its own left of it.
// Returns where it stands.
int placeTimeSignatureAtBarStart(RenderState& rs, const Bytes& bytes, int staff, int start, int point, int end,
                                  double dx, double dy, bool& inserted) {
    const ScoreCaretState& c = scoreCaretState();
    const ScoreModel& model = scoreModel();
    const auto stream = model.stream(staff);
    const int at = barStartPoint(stream, model.scoreFileVersion, start, point);
    const std::uint8_t* there = at < end ? stream.data() + at : nullptr;
    const int drawnThere = there ? findDrawnSymbol(rs, staff, at) : -1;
    double left = c.caretLeft + dx, right = c.caretRight + dx;
    double top = c.caretTop + dy, bottom = c.caretBottom + dy;
    // It takes the column of the record it goes before (an accidental drawn
    // left of a note is not counted: the staves' columns stay in line).
    if (drawnThere >= 0) {
        const DrawnSymbol& d = entry(rs, drawnThere);
        const auto& boxes = pageStore().currentLayout.boxes;
        left = right = d.recordIndex >= 0 && d.recordIndex < static_cast<int>(boxes.size())
                           ? boxes[static_cast<std::size_t>(d.recordIndex)].left
                           : pageToLayoutUnits(rs, d.left);
    }
    inserted = false;
    if (there && recordKind(there) == SymbolKind::TimeSignature) {
        replaceRecordAt(rs, bytes, staff, at, left, right, top, bottom);
        return at;
    }
    inserted = insertRecordAt(rs, bytes, staff, at, drawnIndexFor(rs, staff, at), left, right, top, bottom, at >= end);
    return at;
}

// The clearance (page units) a clef, key or time signature put in keeps
// from the symbol after it: about a staff space.
constexpr double kPlacedSymbolGap = 8;

bool takesRoomOfItsOwn(const std::uint8_t* r) {
    const SymbolKind kind = recordKind(r);
    return kind == SymbolKind::Clef || kind == SymbolKind::TimeSignature ||
           (kind == SymbolKind::KeySignature && !keyHidden(r[0]));
}

}  // namespace

void makeRoomForPlacedSymbols(RenderState& rs, const std::vector<std::pair<int, int>>& placed) {
    if (placed.empty() || !pageHasRecordBoxes()) return;
    ScoreModel& model = scoreModel();
    // The placed symbols as the page drawing sizes them.
    relayoutScorePage(rs, model, model.currentPage);
    const StaffRowTable& rows = rs.staffRows;
    const int rowCount = std::min(rows.count, kPageRowCapacity);
    std::vector<int> mine;
    double placedRight = 0;
    int system = -1;
    for (const auto& [staff, offset] : placed) {
        const int i = findDrawnSymbol(rs, staff, offset);
        if (i < 0) continue;
        const DrawnSymbol& d = entry(rs, i);
        if (d.row < 0 || d.row >= rowCount) continue;
        mine.push_back(i);
        placedRight = mine.size() == 1 ? d.right : std::max<double>(placedRight, d.right);
        system = rows.rows[static_cast<std::size_t>(d.row)].system;
    }
    if (mine.empty()) return;
    double placedLeft = entry(rs, mine.front()).left;
    for (int i : mine) placedLeft = std::min<double>(placedLeft, entry(rs, i).left);
    // The system's rows and where their lines end.
    std::vector<bool> inSystem(static_cast<std::size_t>(rowCount), false);
    double end = 0;
    for (int r = 0; r < rowCount; ++r) {
        if (rows.rows[static_cast<std::size_t>(r)].system != system) continue;
        inSystem[static_cast<std::size_t>(r)] = true;
        end = std::max(end, rows.rows[static_cast<std::size_t>(r)].lineRight);
    }
    // The symbols from the placed ones on; the nearest of them must clear
    // the placed ones by the gap.
    PageLayout& layout = pageStore().currentLayout;
    const int boxes = static_cast<int>(layout.boxes.size());
    auto boxLeft = [&](const DrawnSymbol& d) {
        return layoutToPageUnits(rs, layout.boxes[static_cast<std::size_t>(d.recordIndex)].left);
    };
    std::vector<int> after;
    double from = end, nearest = end;
    for (int i = 0; i < drawnCount(rs); ++i) {
        const DrawnSymbol& d = entry(rs, i);
        if (d.row < 0 || d.row >= rowCount || !inSystem[static_cast<std::size_t>(d.row)]) continue;
        if (d.recordIndex < 0 || d.recordIndex >= boxes || std::find(mine.begin(), mine.end(), i) != mine.end()) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r || boxLeft(d) < placedLeft) continue;
        after.push_back(i);
        from = std::min(from, boxLeft(d));
        const bool drawnThere = d.left >= 0 && isVisibleSymbol(r);
        if (drawnThere && recordKind(r) != SymbolKind::Group && recordKind(r) != SymbolKind::Text)
            nearest = std::min<double>(nearest, d.left - d.leftReach);
    }
    const double shift = placedRight + kPlacedSymbolGap - nearest;
    if (after.empty() || shift <= 0 || end - from <= shift) return;
    // They move right by the shift, the rest of each row drawn closer
    // together up to its end, which stays.
    auto moved = [&](double v) { return v < from ? v : from + shift + (v - from) * (end - from - shift) / (end - from); };
    auto movedLayout = [&](std::int32_t v) {
        return static_cast<std::int32_t>(std::lround(pageToLayoutUnits(rs, moved(layoutToPageUnits(rs, v)))));
    };
    for (int i : after) {
        DrawnSymbolBox& b = layout.boxes[static_cast<std::size_t>(entry(rs, i).recordIndex)];
        const std::int32_t width = b.right - b.left;
        b.left = movedLayout(b.left);
        b.right = b.left + width;
    }
    relayoutScorePage(rs, model, model.currentPage);
}

TemplatePlacementServices& templatePlacementServices() {
    static TemplatePlacementServices services;
    return services;
}

void placeTemplateAtCaret(RenderState& rs, bool replace, bool stampVoiceFlag, bool takeUndoStep, bool reanchor,
                          bool keyOnThisStaffOnly) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    if (e.caretSymbol < 0 || e.caretSymbol >= drawnCount(rs)) return;
    syncScoreViewOrigin(rs);
    const Bytes bytes = templateBytes();
    if (bytes.empty()) return;
    const int caretStaff = entry(rs, e.caretSymbol).staff;
    const int caretOffset = entry(rs, e.caretSymbol).offset;

    // A note without heads holds nothing to place: a replacement removes the
    // caret symbol as the Delete key does (its undo step, the page stored,
    // the score marked unsaved).
    if (bytes[0] == 4) {
        if (replace) {
            deleteCaretSymbol(rs, takeUndoStep, reanchor, false);
            compactSelection(rs);
        }
        return;
    }
    if (takeUndoStep && e.selectionList.empty()) {
        const int caret = e.caretSymbol;
        pushScoreUndo(currentScoreViewSlot(rs));
        scoreUndoRing().undoPointTaken = true;
        c.storeTakesUndo = false;
        e.caretSymbol = caret;
    }

    const int caretLength = recordLength(caretStaff, caretOffset);
    if (caretLength <= 0) return;
    int point = caretOffset;
    if (!replace && !c.caretBeforeSymbol) {
        point = caretOffset + caretLength;
        ++e.caretSymbol;
    }
    c.caretBeforeSymbol = false;
    const int index = e.caretSymbol;
    const std::uint8_t* t = bytes.data();
    const SymbolKind kind = recordKind(t);

    // Barlines, time signatures, bar rests of two bars or more (a bar rest
    // replaced by one) and, with Ctrl, key signatures go to every staff. A
    // bar rest that takes the place of a note or an ordinary rest has no
    // match on the other staves: it stays on the caret's.
    const bool ctrl = templatePlacementServices().controlKeyDown && templatePlacementServices().controlKeyDown();
    const std::uint8_t* replaced = recordAt(caretStaff, caretOffset);
    const bool replacesBarRest = replaced && recordKind(replaced) == SymbolKind::Rest && restIsMultiBar(replaced);
    const bool everyStaff =
        kind == SymbolKind::Barline || kind == SymbolKind::TimeSignature ||
        (kind == SymbolKind::Rest && restIsMultiBar(t) && (replace ? replacesBarRest : restBarCount(t) >= 2)) ||
        (kind == SymbolKind::KeySignature && !keyOnThisStaffOnly && ctrl);
    if (everyStaff) {
        placeOnAllStaves(rs, replace, point);
        call(templatePlacementServices().invalidatePageImagePane);
        trackScoreViewPointer(rs, false);
        return;
    }

    // The notes after a new clef or key signature keep their pitches.
    ScoreModel& model = scoreModel();
    if (rewriteNotesOption() && (kind == SymbolKind::Clef || kind == SymbolKind::KeySignature)) {
        const int from = replace ? caretOffset + caretLength : point;
        if (kind == SymbolKind::Clef) {
            respellStaffFrom(model, caretStaff, from, true, kKeepCurrent, clefType(t), clefOctave(t), kKeepCurrent);
        } else {
            const int key = keyHidden(t[0]) ? keyAtPosition(model, caretStaff, caretOffset).key : keySignedCount(t[0]);
            respellStaffFrom(model, caretStaff, from, true, kKeepCurrent, kKeepCurrent, kKeepCurrent, key);
        }
    }

    int placedAt = replace ? caretOffset : point;
    if (replace) {
        if (!replaceRecordAt(rs, bytes, caretStaff, caretOffset, c.caretLeft, c.caretRight, c.caretTop, c.caretBottom,
                             false))
            return;
    } else {
        double bottom = kind == SymbolKind::Group && groupSubtype(t) == kGroupSlur ? c.caretBottom : c.caretTop;
        double shift = 0;
        if (kind == SymbolKind::Chord) {
            if (isTablature(caretStaff)) {
                shift = kNoteShiftTablature;
            } else {
                shift = kNoteShift;
                if ((t[4] & 3) == 1 && (t[4] & 0x20) == 0) shift += 1;
            }
        } else if (kind == SymbolKind::Rest) {
            shift = kRestShift;
        }
        const double left = pageToLayoutUnits(rs, shift);
        if (!insertRecordAt(rs, bytes, caretStaff, point, index, c.caretLeft - left, c.caretRight - left, c.caretTop,
                            bottom, false, false))
            return;
        placedAt = point;
    }

    if (stampVoiceFlag) stampVoice(rs, caretStaff, placedAt, e.caretSymbol);

    // A percussion clef takes the place of every later shown clef of the page.
    if (kind == SymbolKind::Clef && clefType(t) == kClefPercussion) {
        const auto stream = model.stream(caretStaff);
        for (RecordWalker w(stream.subspan(static_cast<std::size_t>(placedAt)), model.scoreFileVersion); !w.atEnd();
             w.next()) {
            std::uint8_t* r = stream.data() + placedAt + w.offset();
            if (isPageBreakByte(r[0])) break;
            if (w.offset() == 0 || recordKind(r) != SymbolKind::Clef || clefHidden(r)) continue;
            r[0] = t[0];
            r[1] = t[1];
        }
    }
    if (rewriteNotesOption() && kind == SymbolKind::Chord) rebeamNoteGroup(model, caretStaff, placedAt);
    // A signature put in, or one that takes the place of a narrower one (two
    // sharps and the naturals that cancel a flat over a one-flat key),
    // moves what follows it off itself.
    if (takesRoomOfItsOwn(t)) makeRoomForPlacedSymbols(rs, {{caretStaff, placedAt}});

    // The template keeps a copy of what was placed.
    if (const std::uint8_t* placed = recordAt(caretStaff, placedAt)) {
        auto& whole = c.templates[static_cast<std::size_t>(kind)];
        std::copy(placed, placed + std::min<std::size_t>(bytes.size(), whole.size()), whole.begin());
        c.activeTemplateLength = static_cast<int>(bytes.size());
    }

    reorderColumnVoices(rs);
    markColumnCollisions(rs);
    if (reanchor) reanchorAttachedSymbols(rs, caretStaff, e.currentStaffRow);

    if (!e.selectionList.empty()) return;
    applyAutomaticPageMargins(rs, pageStore().currentLayout, true);
    invalidateScoreView();
    if (takeUndoStep) call(templatePlacementServices().invalidatePageImagePane);
    trackScoreViewPointer(rs, false);
    storeCurrentPageData(false, true);
    setScoreSaved(false);
    if (takeUndoStep) scoreUndoRing().undoPointTaken = false;
}

void placeActiveTemplate(RenderState& rs, bool replace, bool stampVoiceFlag, bool takeUndoStep, bool reanchor,
                         bool keyOnThisStaffOnly) {
    ScoreEditorView& e = rs.editor;
    if (e.caretSymbol < 0 || e.caretSymbol >= drawnCount(rs)) return;
    const Bytes bytes = templateBytes();
    const SymbolKind kind = bytes.empty() ? SymbolKind::Text : recordKind(bytes.data());
    // A note put where rests of its voice stand takes their time.
    if (kind == SymbolKind::Chord && placeNoteIntoRests(rs, replace, stampVoiceFlag, takeUndoStep, reanchor)) {
        scoreDocumentObservers().notify(&ScoreDocumentObserver::rhythmErrorsChanged);
        return;
    }
    if (!rewriteNotesOption() || (kind != SymbolKind::Clef && kind != SymbolKind::KeySignature)) {
        placeTemplateAtCaret(rs, replace, stampVoiceFlag, takeUndoStep, reanchor, keyOnThisStaffOnly);
        scoreDocumentObservers().notify(&ScoreDocumentObserver::rhythmErrorsChanged);
        return;
    }

    // A clef or key signature replacing its like: the later ones of the staff
    // that equal the replaced one follow, each with the notes after it.
    const int staff = entry(rs, e.caretSymbol).staff;
    const std::uint8_t t0 = bytes[0];
    const std::uint8_t t1 = bytes.size() > 1 ? bytes[1] : 0;
    bool haveReference = false;
    std::uint8_t ref0 = 0, ref1 = 0;
    if (replace) {
        if (const std::uint8_t* r = drawnSymbolRecord(rs, e.caretSymbol)) {
            ref0 = r[0];
            ref1 = recordLength(staff, entry(rs, e.caretSymbol).offset) > 1 ? r[1] : 0;
            haveReference = recordKind(r) == kind;
        }
    }
    placeTemplateAtCaret(rs, replace, stampVoiceFlag, takeUndoStep, reanchor, keyOnThisStaffOnly);
    const int placed = e.caretSymbol;
    if (placed < 0 || placed >= drawnCount(rs) || entry(rs, placed).staff != staff) {
        invalidateScoreView();
        scoreDocumentObservers().notify(&ScoreDocumentObserver::rhythmErrorsChanged);
        return;
    }

    ScoreModel& model = scoreModel();
    const int version = model.scoreFileVersion;
    int at = entry(rs, placed).offset + recordLength(staff, entry(rs, placed).offset);
    for (;;) {
        const auto stream = model.stream(staff);
        if (at >= static_cast<int>(stream.size())) break;
        const int length = recordLengthAt(stream, static_cast<std::size_t>(at), version);
        if (length == 0) break;
        std::uint8_t* r = stream.data() + at;
        if (recordKind(r) == kind) {
            if (!haveReference) {
                ref0 = r[0];
                ref1 = length > 1 ? r[1] : 0;
                haveReference = true;
            }
            if (!equalsReference(r, ref0, ref1)) break;
            if (kind == SymbolKind::Clef) {
                respellStaffFrom(model, staff, at + length, true, kKeepCurrent, clefType(bytes.data()),
                                 clefOctave(bytes.data()), kKeepCurrent);
                r = model.stream(staff).data() + at;
                r[0] = t0;
                r[1] = t1;
            } else {
                const int key = keyHidden(t0) ? keyAtPosition(model, staff, at).key : keySignedCount(t0);
                respellStaffFrom(model, staff, at + length, true, kKeepCurrent, kKeepCurrent, kKeepCurrent, key);
                r = model.stream(staff).data() + at;
                r[0] = t0;
            }
        }
        at += length;
    }
    invalidateScoreView();
    scoreDocumentObservers().notify(&ScoreDocumentObserver::rhythmErrorsChanged);
}

void placeOnAllStaves(RenderState& rs, bool replace, int insertionOffset) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    if (e.caretSymbol < 0 || e.caretSymbol >= drawnCount(rs)) return;
    const Bytes bytes = templateBytes();
    if (bytes.empty()) return;
    ScoreModel& model = scoreModel();
    const int caretStaff = entry(rs, e.caretSymbol).staff;
    const int caretRow = replace ? staffRowOfDrawnIndex(rs, e.caretSymbol)
                                 : staffRowOfDrawnIndex(rs, std::max(0, e.caretSymbol - 1));
    const bool key = recordKind(bytes.data()) == SymbolKind::KeySignature;

    if (replace) {
        const int caretOffset = entry(rs, e.caretSymbol).offset;
        const RecordPlace place = placeOf(caretStaff, caretOffset, false);
        if (place.cls == RecordClass::None) return;
        for (int staff = 1; staff < std::min(model.staffCount, kStaffSlots); ++staff) {
            if (key && isTablature(staff)) continue;
            const int offset = findPlace(staff, place, false);
            if (offset < 0) continue;
            // Carried down a leaning row, the box moves across with it, as an
            // inserted one does.
            const double dy = rowShift(rs, caretRow, rowOfStaffInSystem(rs, staff, caretRow));
            const double dx = rowSlant(rs, caretRow) * dy / 4096.0;
            replaceRecordAt(rs, bytes, staff, offset, c.caretLeft + dx, c.caretRight + dx, c.caretTop + dy,
                            c.caretBottom + dy);
        }
        finishAllStaves(rs);
        return;
    }

    // The row of the page the caret's insertion point is in.
    const auto caretStream = model.stream(caretStaff);
    const int version = model.scoreFileVersion;
    int row = 0;
    for (int at = pageStartOffset(model, model.currentPage, caretStaff); at < insertionOffset;) {
        const int length = recordLengthAt(caretStream, static_cast<std::size_t>(at), version);
        if (length == 0) break;
        if (isSystemBreakByte(caretStream[static_cast<std::size_t>(at)])) ++row;
        at += length;
    }
    const double pointerX = c.pointerLayoutX;
    // A time signature goes to the start of the bar the place lies in.
    const bool time = recordKind(bytes.data()) == SymbolKind::TimeSignature;
    int caretTimeAt = -1;
    std::vector<std::pair<int, int>> needRoom;
    for (int staff = 1; staff < std::min(model.staffCount, kStaffSlots); ++staff) {
        if (key && isTablature(staff)) continue;
        int start = 0, end = 0;
        barRangeOnPage(model, model.currentPage, row, staff, start, end);
        if (start >= end) continue;
        const auto stream = model.stream(staff);
        // Before the first symbol right of the pointer that is no line or
        // text (the row's last record counts whatever it is); else at the
        // row's end.
        int point = end;
        bool atEnd = true;
        for (int at = start; at < end;) {
            const int length = recordLengthAt(stream, static_cast<std::size_t>(at), version);
            if (length == 0) break;
            const std::uint8_t* r = stream.data() + at;
            const bool last = at + length >= end;
            const bool candidate = last || (recordKind(r) != SymbolKind::Group && recordKind(r) != SymbolKind::Text);
            const int drawn = findDrawnSymbol(rs, staff, at);
            if (candidate && drawn >= 0 && pageToLayoutUnits(rs, entry(rs, drawn).left) > pointerX) {
                point = at;
                atEnd = false;
                break;
            }
            at += length;
        }
        // Past the records attached to the one before.
        while (point < end) {
            const int length = recordLengthAt(stream, static_cast<std::size_t>(point), version);
            if (length == 0 || !attachedToPrevious(stream.data() + point)) break;
            point += length;
        }
        atEnd = atEnd || point >= end;
        const double dy = rowShift(rs, caretRow, rowOfStaffInSystem(rs, staff, caretRow));
        // Carried down a leaning row, the box moves across with it.
        const double dx = rowSlant(rs, caretRow) * dy / 4096.0;
        if (time) {
            bool inserted = false;
            const int placedAt = placeTimeSignatureAtBarStart(rs, bytes, staff, start, point, end, dx, dy, inserted);
            if (staff == caretStaff) caretTimeAt = placedAt;
            if (inserted) needRoom.emplace_back(staff, placedAt);
            continue;
        }
        const int index = drawnIndexFor(rs, staff, point);
        if (insertRecordAt(rs, bytes, staff, point, index, c.caretLeft + dx, c.caretRight + dx, c.caretTop + dy,
                           c.caretBottom + dy, atEnd) &&
            takesRoomOfItsOwn(bytes.data()))
            needRoom.emplace_back(staff, point);
    }
    makeRoomForPlacedSymbols(rs, needRoom);
    // The caret is the time signature placed on its staff.
    if (time && caretTimeAt >= 0)
        if (const int placed = findDrawnSymbol(rs, caretStaff, caretTimeAt); placed >= 0) e.caretSymbol = placed;
    finishAllStaves(rs);
}

void deleteMatchingOnAllStaves(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    if (e.caretSymbol < 0 || e.caretSymbol >= drawnCount(rs)) return;
    ScoreModel& model = scoreModel();
    const RecordPlace place = placeOf(entry(rs, e.caretSymbol).staff, entry(rs, e.caretSymbol).offset, true);
    if (place.cls == RecordClass::None) return;
    std::vector<std::pair<int, int>> targets;
    for (int staff = 1; staff < std::min(model.staffCount, kStaffSlots); ++staff) {
        const int offset = findPlace(staff, place, true);
        if (offset >= 0) targets.emplace_back(staff, offset);
    }
    for (const auto& [staff, offset] : targets) deleteRecordAt(rs, staff, offset);
    // A command over a selection compacts the list and refreshes the page
    // once at its end.
    if (!e.selectionList.empty()) return;
    invalidateScoreView();
    storeCurrentPageData(false, true);
    setScoreSaved(false);
    scoreUndoRing().undoPointTaken = false;
}

}  // namespace cx
