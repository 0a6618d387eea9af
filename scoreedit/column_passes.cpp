/*
 * Tidies the staff streams by the boxes of the drawn symbols: each pass reads where symbols were
 * drawn, then moves records or rewrites bits in them. adjustNotesOnPage drives the passes bar by
 * bar by lending the caret to a note, since the two column passes find their bar through the
 * caret. The order matters: notes go in front of rests, marks are set on that order, and
 * re-anchoring follows. Moves shift table indexes, so an index that must survive is handed to
 * moveDrawnRecord. Re-anchoring can also empty the table, after which no earlier index holds.
 */
#include "scoreedit/column_passes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_record_edits.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "score/note_groups.h"
#include "score/page_store.h"
#include "score/record_predicates.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoregen/group_completion.h"

namespace cx {

namespace {

constexpr int kVoices = 4;
// Value codes grow with the length, from 0 for a 128th to 8 for a breve, so a test for at most 6
// picks the values that have a stem.
constexpr int kLongestStemmed = 6;  // a half
constexpr int kLongestBeamed = 4;   // an eighth
constexpr int kLongestStoredText = 512;
constexpr std::uint8_t kSlurByte = 0x8E;
constexpr std::uint8_t kPedalByte = 0xD6;
constexpr std::uint8_t kOrnamentByte = 0xE6;

int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
DrawnSymbol& entry(RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }
std::uint8_t* recordOf(RenderState& rs, int i) { return drawnSymbolRecord(rs, i); }

bool isNote(const std::uint8_t* r) { return r && recordKind(r) == SymbolKind::Chord; }
bool isRest(const std::uint8_t* r) { return r && recordKind(r) == SymbolKind::Rest; }
bool isOrdinaryRest(const std::uint8_t* r) { return isRest(r) && !restIsMultiBar(r); }
bool isNoteOrRest(const std::uint8_t* r) { return isNote(r) || isOrdinaryRest(r); }
bool isTablature(int staff) {
    return staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}

double centreX(const DrawnSymbol& d) { return (d.left + d.right) / 2.0; }
double centreY(const DrawnSymbol& d) { return (d.top + d.bottom) / 2.0; }
double centreDistance(const DrawnSymbol& a, const DrawnSymbol& b) {
    return std::hypot(centreX(a) - centreX(b), centreY(a) - centreY(b));
}

// The drawn entries of the caret's bar: back from the caret while the
// entries are of its staff and not barlines, forward up to another staff's
// entry or a kind-0 record.
std::pair<int, int> caretBar(RenderState& rs) {
    const int caret = rs.editor.caretSymbol;
    const int count = drawnCount(rs);
    // Without a caret the range is empty, and the loops of the callers do nothing.
    if (caret < 0 || caret >= count) return {0, 0};
    const int staff = entry(rs, caret).staff;
    auto barRecord = [&rs](int i) {
        const std::uint8_t* r = recordOf(rs, i);
        return !r || recordKind(r) == SymbolKind::Barline;
    };
    // The range is half open. The caret's own entry is taken in untested, so it holds at least one
    // entry.
    int first = caret;
    while (first > 0 && entry(rs, first - 1).staff == staff && !barRecord(first - 1)) --first;
    int end = caret + 1;
    while (end < count && entry(rs, end).staff == staff && !barRecord(end)) ++end;
    return {first, end};
}

void setShifted(std::uint8_t* r, bool shifted) {
    // The mark is bit 0 of byte 1 for a note and the top bit of byte 0 for a rest; other records
    // stay as they are.
    if (isNote(r)) r[1] = static_cast<std::uint8_t>(shifted ? r[1] | 1 : r[1] & ~1);
    else if (isRest(r)) r[0] = static_cast<std::uint8_t>(shifted ? r[0] | 0x80 : r[0] & 0x7F);
}

// The properties of a note or rest the collision rules compare.
struct ColumnSymbol {
    bool note = false;
    int value = 15;
    bool stemDown = false;
    bool beamed = false;
    bool beamBreak = false;
    int highest = -1;
    int lowest = -1;
    int cross = 0;
};

ColumnSymbol columnSymbolOf(const std::uint8_t* r, bool tablature) {
    ColumnSymbol s;
    s.note = isNote(r);
    // A rest counts as value 0, so it passes the short-value tests. The rules that compare heads
    // ask for two notes and leave rests out.
    if (!s.note) {
        s.value = 0;
        return s;
    }
    s.value = chordValueCode(r);
    s.stemDown = chordStemDown(r);
    s.beamed = chordBeamed(r);
    s.beamBreak = chordBeamBreak(r);
    const int heads = chordHeadCount(r);
    // A note without heads gets an inverted range, 0 and 32. On tablature both ends stay at -1,
    // and markColumnCollisions asks for no tolerance there.
    if (heads == 0) {
        s.highest = 0;
        s.lowest = 32;
    } else if (!tablature) {
        s.highest = -1;
        s.lowest = 32;
        for (int h = 0; h < heads; ++h) {
            s.highest = std::max(s.highest, chordHeadPosition(r, h));
            s.lowest = std::min(s.lowest, chordHeadPosition(r, h));
        }
    }
    const int cross = chordCrossStaff(r);
    s.cross = cross == 1 ? -1 : cross == 2 ? 1 : 0;
    return s;
}

// The tolerance by which a symbol of another voice still joins the column.
int columnTolerance(const ColumnSymbol& prev, const ColumnSymbol& cur, int L, int R) {
    // The tolerance starts at two thirds of the column's width, and the rules below can cut it to
    // 0. A column from 100 to 112 gives 8, so a symbol that starts before 120 still joins; at 0 it
    // has to start before 112.
    int e = (2 * R - 2 * L) / 3;
    const bool bothNotes = prev.note && cur.note;
    const bool shortValues = prev.value <= kLongestStemmed && cur.value <= kLongestStemmed;
    // False just for two stemmed notes with opposite stems. They skip the cuts that follow and are
    // judged by their head positions further down.
    const bool ruleA = !(prev.stemDown != cur.stemDown && shortValues && bothNotes);
    if (ruleA) {
        if (prev.note && prev.value <= kLongestBeamed && (!prev.beamed || prev.beamBreak)) e = 0;
        if (cur.note && cur.value <= kLongestBeamed && cur.beamed && !cur.beamBreak) e = 0;
        if (bothNotes && prev.value <= kLongestBeamed && cur.value <= kLongestBeamed && prev.beamed && cur.beamed)
            e = 0;
        if (bothNotes && prev.highest == cur.highest && prev.lowest == cur.lowest) e = 0;
    }
    auto ruleC = [&] {
        // Applies to an earlier note that is stem-down or stemless and lies at least two positions
        // below the later one: a highest head of 14 against a lowest of 16 ends the tolerance.
        if ((prev.stemDown || prev.value > kLongestStemmed) && cur.lowest >= prev.highest + 2) e = 0;
    };
    const bool ruleB = !(prev.stemDown == cur.stemDown && shortValues);
    if (ruleB && bothNotes) {
        if (cur.stemDown || cur.value > kLongestStemmed) {
            // With a stem-up note before a stemmed stem-down one, a lowest head at 20 and a
            // highest at 18 are clear of each other, so the tolerance goes. With 19 instead of 18
            // it stays.
            if ((prev.stemDown && prev.value <= kLongestStemmed) || prev.lowest - 2 < cur.highest) {
                if (cur.value > kLongestStemmed) ruleC();
            } else {
                e = 0;
            }
        } else {
            ruleC();
        }
    }
    return e;
}

// The row's index range in the table: its first entry up to the next row's first.
std::pair<int, int> rowRange(RenderState& rs, int row) {
    const int count = drawnCount(rs);
    int first = -1;
    for (int i = 0; i < count; ++i)
        if (entry(rs, i).row == row) {
            first = i;
            break;
        }
    if (first < 0) return {0, 0};
    int end = count;
    // Entries with a negative row do not end the range, and inRow counts them as part of it.
    for (int i = first + 1; i < count; ++i)
        if (entry(rs, i).row >= 0 && entry(rs, i).row != row) {
            end = i;
            break;
        }
    return {first, end};
}

bool inRow(RenderState& rs, int i, int staff, int row) {
    const DrawnSymbol& d = entry(rs, i);
    return d.staff == staff && (d.row == row || d.row < 0);
}

// Slur distance from a point (x, y) to a note's box.
double slurDistance(double x, double y, const DrawnSymbol& n) {
    const double width = n.right - n.left;
    double dx = x < centreX(n) ? n.left - x : x - n.right;
    dx = std::max(0.0, dx);
    double dy = y < (n.top + n.bottom) / 2.0 ? n.top - y : y - n.bottom;
    // A third of the note's width is added to the vertical distance. For a note 12 wide, a point 6
    // above the top counts 6 + 4 = 10, and a point 2 below the top edge, inside the box, counts -2
    // + 4 = 2.
    dy = std::max(0.0, dy + width / 3.0);
    return std::sqrt(dx * dx + dy * dy);
}

int symbolVoiceOf(RenderState& rs, int i) {
    const std::uint8_t* r = recordOf(rs, i);
    return r ? symbolVoice(r) : -1;
}

// Text subtypes anchored to the note or rest before them, and to the note
// after them.
bool anchorsBefore(int subtype) {
    switch (subtype) {
        case 0: case 1: case 4: case 9: case 10: case 12: case 14: case 21: case 22: case 23: case 24: return true;
        default: return false;
    }
}
bool anchorsAfter(int subtype) { return subtype == 15 || subtype == 18 || subtype == 19; }
bool measuresByCentre(int subtype) {
    return subtype == 0 || subtype == 4 || subtype == 14 || subtype == 15 || subtype == 24;
}

// Writes the slur's note count into its second byte and its duration from
// the notes that follow, without touching other groups.
void fillSlurDuration(int staff, int offset) {
    ScoreModel& m = scoreModel();
    const auto stream = m.stream(staff);
    // fillGroupDurations works on a copy, and just bytes 1 and 2 of this slur come back, so what
    // it writes to other groups is dropped. The caller must have set the note count in the stream
    // first, since the copy is taken from there.
    std::vector<std::uint8_t> copy(stream.begin(), stream.end());
    const int end = pageEndOffset(m, m.currentPage, staff);
    fillGroupDurations(copy, offset, end, m.scoreFileVersion);
    stream[static_cast<std::size_t>(offset) + 1] = copy[static_cast<std::size_t>(offset) + 1];
    stream[static_cast<std::size_t>(offset) + 2] = copy[static_cast<std::size_t>(offset) + 2];
}

}  // namespace

double& lineUnitScale() {
    // Equals 25.4 / 300, about 0.085 millimetres for a dot at 300 dots per inch. The value is
    // shared: a write through the reference holds for later calls as well.
    static double scale = 50.8 / 300 * 0.5;
    return scale;
}

bool reorderColumnVoices(RenderState& rs, int* keep) {
    auto [first, end] = caretBar(rs);
    int L = -1, R = -1, E = -1;
    bool moved = false;
    for (int i = first; i < end; ++i) {
        const std::uint8_t* r = recordOf(rs, i);
        if (!isNoteOrRest(r)) continue;
        const int l = entry(rs, i).left, rr = entry(rs, i).right;
        // A symbol joins when the column's middle falls strictly inside its box. For a column from
        // 100 to 112 the middle is 106, so a box from 104 to 116 joins. R then grows to 116, and
        // the next symbol is tested against 108.
        const bool sameColumn = L >= 0 && R >= 0 && l < (L + R) / 2 && (L + R) / 2 < rr;
        if (sameColumn) {
            R = std::max(R, rr);
            if (isNote(r) && E >= 0) {
                int* extra[] = {keep};
                if (moveDrawnRecord(rs, i, E, false, extra) >= 0) {
                    // The note took the rest's slot and pushed the rest one place on. The move
                    // stays within the bar, so first and end still hold, and the entry now at i
                    // has been visited.
                    ++E;
                    moved = true;
                }
            } else if (isRest(r)) {
                E = i;
            }
        } else {
            L = l;
            R = rr;
            // A new column forgets the rest of the one before it, so no note is moved across
            // columns.
            E = isRest(r) ? i : -1;
        }
    }
    return moved;
}

void markColumnCollisions(RenderState& rs) {
    auto [first, end] = caretBar(rs);
    if (first >= end) return;
    const bool tablature = isTablature(entry(rs, first).staff);
    // The latest entry of each voice in the current column, or -1 for a voice not met yet.
    std::array<int, kVoices> lastOfVoice{};
    lastOfVoice.fill(-1);
    bool column = false;
    int L = 0, R = 0, lastVoice = -1;
    ColumnSymbol prev;
    auto startColumn = [&](int i, int voice, std::uint8_t* r) {
        column = true;
        L = entry(rs, i).left;
        R = entry(rs, i).right;
        // The symbol that opens a column stands in its normal place, so a mark left by an earlier
        // run is taken off.
        setShifted(r, false);
        lastOfVoice.fill(-1);
        if (voice >= 0 && voice < kVoices) lastOfVoice[static_cast<std::size_t>(voice)] = i;
        lastVoice = voice;
    };
    for (int i = first; i < end; ++i) {
        std::uint8_t* r = recordOf(rs, i);
        if (!isNoteOrRest(r)) continue;
        const int voice = symbolVoice(r) & 3;
        const int l = entry(rs, i).left, rr = entry(rs, i).right;
        const ColumnSymbol cur = columnSymbolOf(r, tablature);
        const int mid = (L + R) / 2;
        const bool overlap = cur.note && prev.note && l <= mid && mid <= rr;
        int e = 0;
        // A tolerance is asked for just between different voices on an ordinary staff with the
        // same cross-staff state. Otherwise e stays 0 and the boxes themselves decide.
        if (voice != lastVoice && !tablature && cur.cross == prev.cross) e = columnTolerance(prev, cur, L, R);
        // prev is the note or rest just before this one in the bar, whichever column it went to,
        // so it is updated before the column is decided.
        prev = cur;
        if (!column || l >= R + e || rr < L - e) {
            startColumn(i, voice, r);
            continue;
        }
        int& earlier = lastOfVoice[static_cast<std::size_t>(voice)];
        // When a voice turns up twice, either this symbol opens the next column or the earlier one
        // belongs to the column before. A note that directly follows another note and covers the
        // column's middle skips this choice.
        if (earlier >= 0 && !overlap) {
            double S = 0, H = 0;
            for (int w = 0; w < kVoices; ++w) {
                const int other = lastOfVoice[static_cast<std::size_t>(w)];
                if (w == voice || other < 0) continue;
                S += centreDistance(entry(rs, earlier), entry(rs, other));
                H += centreDistance(entry(rs, i), entry(rs, other));
            }
            // S measures how far the earlier symbol lies from the other voices, H how far this one
            // does. With S = 10 and H = 14 this symbol is the outsider and opens a column. Without
            // other voices both are 0, and it opens one too.
            if (H >= S) {
                startColumn(i, voice, r);
                continue;
            }
            // Here the earlier symbol is the outsider. The note or rest after it now leads this
            // column and loses its mark, and voices last seen before the earlier symbol are
            // forgotten.
            for (int k = earlier + 1; k < i; ++k) {
                std::uint8_t* next = recordOf(rs, k);
                if (isNoteOrRest(next)) {
                    setShifted(next, false);
                    break;
                }
            }
            for (int& other : lastOfVoice)
                if (other >= 0 && other < earlier) other = -1;
        }
        // Has to be worked out before R grows. 1 means that the symbol came in through the
        // tolerance alone, its box lying beside the column; such a note also loses bit 2 of byte
        // 2.
        const int b = l >= R || rr < L ? 1 : 2;
        R = std::max(R, rr);
        setShifted(r, true);
        if (isNote(r) && b == 1) r[2] = static_cast<std::uint8_t>(r[2] & ~0x04);
        earlier = i;
        lastVoice = voice;
    }
}

void reanchorAttachedSymbols(RenderState& rs, int staff, int row) {
    ScoreModel& m = scoreModel();
    if (staff < 0 || staff >= kStaffSlots) return;
    auto [first, end] = rowRange(rs, row);
    if (end > drawnCount(rs)) {
        std::fputs("Found overloaded dstaveptr\n", stderr);
        end = drawnCount(rs);
    }
    // The table must still describe the stream; a stale one is emptied (the
    // next drawing rebuilds it). Just after a score file was read, a record
    // of 512 bytes or more, which no symbol is, also shows the table of
    // another score.
    ScoreDocumentState& doc = scoreDocument();
    for (int i = first; i < end && inRow(rs, i, staff, row); ++i) {
        const int offset = entry(rs, i).offset;
        const auto stream = m.stream(staff);
        const int length =
            offset < 0 ? 0 : recordLengthAt(stream, static_cast<std::size_t>(offset), m.scoreFileVersion);
        if (length == 0 || (doc.scoreFileJustRead && length >= kLongestStoredText)) {
            // A caller has to read the count again after this pass, since the indexes it holds now
            // lie past the end of the table.
            rs.drawnSymbols.count = 0;
            doc.scoreFileJustRead = false;
            return;
        }
    }
    PageStoreState& store = pageStore();
    // Set on each run, so the stored offsets follow the resolution of the current page store;
    // without one, 300 dots per inch is assumed.
    lineUnitScale() = store.pageResolution > 0 ? 50.8 / store.pageResolution * 0.5 : 50.8 / 300 * 0.5;

    // Pass 1: slurs, pedal marks and ornaments.
    for (int i = first; i < end; ++i) {
        if (!inRow(rs, i, staff, row)) continue;
        const std::uint8_t* line = recordOf(rs, i);
        if (!line || (line[0] != kSlurByte && line[0] != kPedalByte && line[0] != kOrnamentByte)) continue;
        const std::uint8_t kind = line[0];
        // The box is copied because slot i can hold another symbol after the move, while the
        // slur's right edge and top are still needed to find its end.
        const DrawnSymbol box = entry(rs, i);
        const double P = box.left, P2 = box.right, T = box.top;
        int nearest = -1;
        double best = std::numeric_limits<double>::max();
        for (int k = first; k < end; ++k) {
            // Entries without a row number are in the row but cannot serve as an anchor.
            if (!inRow(rs, k, staff, row) || entry(rs, k).row != row) continue;
            const std::uint8_t* r = recordOf(rs, k);
            const DrawnSymbol& n = entry(rs, k);
            double distance = 0;
            if (kind == kSlurByte) {
                if (!isNote(r)) continue;
                // The last note of a voice in the row cannot start a slur, because no later note
                // could end it.
                bool later = false;
                for (int j = k + 1; j < end && !later; ++j)
                    later = inRow(rs, j, staff, row) && isNote(recordOf(rs, j)) && symbolVoiceOf(rs, j) == chordVoice(r);
                if (!later) continue;
                const double width = n.right - n.left;
                // A note 12 wide that ends at 100 can take a slur starting at 118 or before;
                // beyond that it is too far to the left.
                if (P - n.right > 1.5 * width) continue;
                distance = slurDistance(P, T, n);
            } else if (kind == kPedalByte) {
                if (!isNoteOrRest(r)) continue;
                distance = std::abs(P - centreX(n));
            } else {
                if (!isNoteOrRest(r)) continue;
                distance = std::abs((P + P2) / 2 - centreX(n));
            }
            if (distance < best) {
                best = distance;
                nearest = k;
            }
        }
        if (nearest < 0) continue;
        const int v = symbolVoiceOf(rs, nearest);
        int following = -1;
        for (int k = i + 1; k < end; ++k) {
            if (!inRow(rs, k, staff, row)) continue;
            const std::uint8_t* r = recordOf(rs, k);
            if (kind == kSlurByte ? isNote(r) : isNoteOrRest(r)) {
                following = k;
                break;
            }
        }
        if (following < 0) continue;
        const int x = symbolVoiceOf(rs, following);
        const DrawnSymbol& f = entry(rs, following);
        const DrawnSymbol& n = entry(rs, nearest);
        // The next note is at least as wide as the gap between the two centres, so both stand in
        // one column and a line in front of either is close enough.
        const bool overlaps = (f.right - f.left) >= std::abs(centreX(f) - centreX(n));
        int at = i;
        // A line already in front of its note, or of that note's column, stays put if the voices
        // agree. After a move f and n may name slots of other symbols, so neither may be read;
        // nearest is kept current through extra.
        if (!((nearest == i + 1 || overlaps) && v == x)) {
            int* extra[] = {&nearest};
            const int moved = moveDrawnRecord(rs, i, nearest, false, extra);
            if (moved >= 0) at = moved;
            // The voice sits in the top two bits of byte 2. The line takes it over from the note
            // it now stands before.
            if (std::uint8_t* r = recordOf(rs, at)) r[2] = static_cast<std::uint8_t>((r[2] & 0x3F) | ((v & 3) << 6));
        }
        // A line moved forward leaves an entry not yet seen at i.
        const bool revisit = at > i;
        if (kind == kSlurByte) {
            const double ex = P2;
            // k counts the notes of the slur's voice behind it, and chosen is the count at the
            // note nearest to the slur's right end.
            int k = 0, chosen = 0;
            double closest = std::numeric_limits<double>::max();
            for (int j = at + 1; j < end; ++j) {
                if (!inRow(rs, j, staff, row) || !isNote(recordOf(rs, j)) || symbolVoiceOf(rs, j) != v) continue;
                ++k;
                const double d = slurDistance(ex, T, entry(rs, j));
                if (d < closest) {
                    closest = d;
                    chosen = k;
                }
            }
            if (std::uint8_t* r = recordOf(rs, at)) {
                // The first note counted is the slur's start, so a slur that ends at the third
                // stores 3 - 2 = 1, and one to the very next note stores 0.
                r[1] = static_cast<std::uint8_t>(chosen > 1 ? chosen - 2 : 0);
                fillSlurDuration(staff, entry(rs, at).offset);
            }
        }
        if (revisit) --i;
    }

    // Pass 2: texts anchored to notes.
    const int version = m.scoreFileVersion;
    for (int i = first; i < end; ++i) {
        if (!inRow(rs, i, staff, row)) continue;
        const std::uint8_t* t = recordOf(rs, i);
        if (!t || recordKind(t) != SymbolKind::Text) continue;
        const int length = recordLengthAt(m.stream(staff), static_cast<std::size_t>(entry(rs, i).offset), version);
        if (length == 0 || length >= kLongestStoredText) continue;
        const int subtype = textSubtype(t);
        const bool before = anchorsBefore(subtype);
        if (!before && !anchorsAfter(subtype)) continue;
        auto candidate = [&](int k) {
            if (!inRow(rs, k, staff, row) || entry(rs, k).row != row) return false;
            const std::uint8_t* r = recordOf(rs, k);
            return before ? isNoteOrRest(r) : isNote(r);
        };
        // A text needs a candidate on its own side to be moved at all. The search below then
        // covers the whole row, so the anchor may still lie on the other side.
        bool sideHasOne = false;
        for (int k = before ? first : i + 1; k < (before ? i : end) && !sideHasOne; ++k) sideHasOne = candidate(k);
        if (!sideHasOne) continue;
        const DrawnSymbol& box = entry(rs, i);
        int anchor = -1;
        double best = std::numeric_limits<double>::max();
        for (int k = first; k < end; ++k) {
            if (!candidate(k)) continue;
            const DrawnSymbol& n = entry(rs, k);
            const double d = measuresByCentre(subtype) ? std::abs(centreX(box) - centreX(n)) : std::abs(box.left - n.left);
            if (d < best) {
                best = d;
                anchor = k;
            }
        }
        if (anchor < 0) continue;
        // Measured before the move, after which box may name another symbol's slot. Left edges are
        // used here for each subtype, even where the search went by centres.
        const double J = box.left - entry(rs, anchor).left;
        int* extra[] = {&anchor};
        const int moved = moveDrawnRecord(rs, i, anchor, before, extra);
        const int at = moved >= 0 ? moved : i;
        if (at > i) --i;  // the entry now at i is not seen yet
        std::uint8_t* r = recordOf(rs, at);
        if (!r) continue;
        const int stored = static_cast<int>(std::trunc(pageToLayoutUnits(rs, J) * lineUnitScale()));
        const int header = textHeaderOffset(version);
        if (subtype == 18 || subtype == 19) {
            // The wedge's offset: two bytes after the length field, never
            // over the length or the start's height.
            const int magnitude = std::min(std::abs(stored), 0x7FFF);
            // Sign and magnitude: -5 becomes 0x8005, stored as the bytes 05 80.
            const int value = magnitude | (stored < 0 ? 0x8000 : 0);
            if (length > header + 1) {
                r[header] = static_cast<std::uint8_t>(value & 0xFF);
                r[header + 1] = static_cast<std::uint8_t>(value >> 8);
            }
        } else if (subtype != 15 && length > header) {
            // The other anchored texts keep their offset in one signed byte. Subtype 15 moves with
            // its note, but its bytes are left alone.
            r[header] = toSignMagnitude8(stored);
        }
    }
}

bool adjustNotesOnPage(RenderState& rs) {
    if (drawnCount(rs) == 0) return false;
    ScoreEditorView& editor = rs.editor;
    int saved = editor.caretSymbol;
    bool moved = false;
    for (int i = 0; i < drawnCount(rs); ++i) {
        if (!isNote(recordOf(rs, i))) continue;
        // The column passes look for their bar around the caret, so the note in hand borrows it
        // until the saved one is put back after the loop.
        editor.caretSymbol = i;
        int keep = saved;
        // The caret index itself follows the moves; the saved caret is kept
        // in step through keep.
        if (reorderColumnVoices(rs, &keep)) moved = true;
        saved = keep;
        markColumnCollisions(rs);
        const int note = editor.caretSymbol;
        if (note >= 0 && note < drawnCount(rs))
            reanchorAttachedSymbols(rs, entry(rs, note).staff, entry(rs, note).row);
        // Re-anchoring found the table stale and emptied it, so there is no index to go on from.
        if (drawnCount(rs) == 0) break;
        // On to the next barline.
        int k = std::max(note, i);
        // The note may have moved to a lower index, so k starts at i or beyond and the walk cannot
        // go back over a finished bar.
        while (k < drawnCount(rs)) {
            const std::uint8_t* r = recordOf(rs, k);
            if (r && isBarlineByte(r[0])) break;
            ++k;
        }
        i = k;
    }
    editor.caretSymbol = saved;
    storeCurrentPageData(false, true);
    return moved;
}

}  // namespace cx
