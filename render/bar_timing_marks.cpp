/*
 * Checks whether the voices of each bar add up to the time signature and draws marks on the page
 * where they do not. For each staff a StaffMarker walks the records, sums note values per voice in
 * ticks, and at a barline compares the sums with the bar length. Walking starts a page early so
 * that the time signature, open tuplets and a bar begun there are known when the drawn page is
 * reached. Marks are placed with the drawn symbol table and the staff rows, so those must already
 * be filled for the page.
 */
#include "render/bar_timing_marks.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <string>

#include "common/string_table.h"
#include "playback/performance_walk.h"
#include "playback/voice_alignment.h"
#include "render/colour_tables.h"
#include "render/display_switches.h"
#include "render/drawing_state.h"
#include "render/drawn_symbol_table.h"
#include "render/glyph_drawing.h"
#include "render/page_record_view.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "render/rich_text.h"
#include "render/staff_row_table.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

// When voice 1 fills the bar and no other voice overfills it, the other
// voices that hold anything count as full. (Score generation keeps its own
// copy; this one stays inside the page drawing.)
void evenVoiceDurations(std::array<int, 4>& lengths, int barTicks) {
    // With a bar of 1024 ticks, sums of 1024, 512, 0 and 0 become 1024, 1024, 0 and 0. If another
    // voice held 1280, nothing would change and the error would stay visible.
    if (lengths[0] != barTicks) return;
    for (int v = 1; v < 4; ++v)
        if (lengths[std::size_t(v)] > barTicks) return;
    for (int v = 1; v < 4; ++v)
        if (lengths[std::size_t(v)] > 0) lengths[std::size_t(v)] = barTicks;
}

constexpr std::uint32_t kMarkColour = 0x4000FF;
constexpr int kPlusText = 10190;
constexpr int kMinusText = 10191;
constexpr int kStartRepeatStyle = 2;
constexpr int kCodaGapStyle = 9;
// A voice whose sum reaches this is treated as exactly full when marks are drawn, so it gets no
// sign or note values of its own.
constexpr int kOverflowSum = 0x40000;

// Code 5 is 256 ticks; one dot makes it 256 + 128 = 384 and a second dot 448. The clamp keeps the
// shift in range for an odd code.
int ticksOf(int code, int dots) {
    const int unit = 8 << std::clamp(code, 0, 15);
    int length = unit;
    for (int i = 1; i <= dots; ++i) length += unit >> i;
    return length;
}

std::u16string resText(int id) { return QString::fromStdString(loadResString(id)).toStdU16String(); }

// The size of one screen pixel in page units, so that lines offset by it stay a pixel apart at any
// zoom.
double pixel(const RenderState& rs) { return 1.0 / rs.view.zoom; }

// A horizontal line one pixel wide from x1 to x2 at y (y up), solid or dotted.
void markLine(RenderState& rs, double x1, double x2, double y, bool solid) {
    if (x2 <= x1) return;
    if (solid)
        lineSegmentPU(rs, x1, y, x2 - x1, 0, 0);
    else
        dottedSegmentPU(rs, x1, y, x2 - x1, 0, 0);
}

// A tuplet's progress in one voice, in ticks: count adds up the members' written values until it
// reaches written, and played / written is the factor that each member is scaled by.
struct OpenTuplet {
    bool open = false;
    int played = 0;
    int written = 0;
    int count = 0;
};

// What the walk of one staff keeps.
struct StaffWalk {
    std::array<int, 4> sums{};
    // Kept apart from the sums so that evenVoiceDurations sees note values alone; markBar adds
    // them in afterwards.
    std::array<int, 4> barRests{};
    std::array<OpenTuplet, 4> tuplets{};
    std::array<bool, 4> tupletFlags{};
    VoiceAlignmentState alignment;
    // The start values agree with each other: 4 x (8 << 5) = 1024 ticks.
    int numerator = 4;
    int code = 5;
    int barLength = 1024;
    int systems = 0;
    double barStartX = 0;
    double rowX = 0;
    // Record offsets, with -1 for none yet. A barline is checked when it differs from lastChecked;
    // lastOther serves to find a row's position on the page while no barline has been met.
    int lastBarline = -1;
    int lastChecked = -1;
    int lastOther = -1;
    bool noteSeen = false;
    bool plainBarlineSeen = false;
    // Set while the bar length was taken from another staff; markBar then leaves the bar
    // unchecked.
    bool otherStaff = false;

    // The open tuplets are left as they are, so one that is unfinished at a barline goes on
    // counting in the next bar.
    void clearSums() {
        sums.fill(0);
        barRests.fill(0);
        tupletFlags.fill(false);
        alignment = VoiceAlignmentState{};
    }
    // Both lengths are in ticks. A span of 32 gives 256 played; a number of 3 with a base value of
    // 15 gives 3 x 16 x 8 = 384 written, so three values of 128 share the time of two.
    void openTuplet(const std::uint8_t* r) {
        const int voice = groupVoice(r);
        const int played = groupSpan(r) * 8;
        const int written = tupletNumber(r) * (tupletBaseValue(r) + 1) * 8;
        // A tuplet of no notes or no length is no tuplet.
        if (played == 0 || written == 0) return;
        tuplets[std::size_t(voice)] = OpenTuplet{true, played, written, 0};
        tupletFlags[std::size_t(voice)] = true;
    }
};

// Null means that the record has no entry in the table, and callers then draw nothing for it. The
// count is limited to the table's capacity before it is used as a bound.
const DrawnSymbol* findEntry(const DrawnSymbolTable& t, int staff, int offset) {
    if (offset < 0) return nullptr;
    for (int i = 0; i < std::min<int>(t.count, kDrawnSymbolCapacity); ++i) {
        const DrawnSymbol& e = t.entries[std::size_t(i)];
        if (e.staff == staff && e.offset == offset) return &e;
    }
    return nullptr;
}

bool isRowStart(const std::uint8_t* r) { return r[0] == 0x87; }

// The walk of one staff from the page before the drawn one to the drawn
// page's end: the note values of each voice are summed between barlines, a
// tuplet's members scaled to their played length, and each bar on the drawn
// page is checked at its barline (or marked at the end of a row that has
// none).
class StaffMarker {
public:
    StaffMarker(RenderState& state, const ScoreModel& model, int staffIndex, int pageIndex,
                const PageRecordView& pageView)
        : rs(state), m(model), staff(staffIndex), page(pageIndex), view(pageView), version(m.scoreFileVersion),
          stream(m.stream(staff)),
          walkStart(std::clamp(pageStartOffset(m, std::max(1, page - 1), staff), 0, int(stream.size()))),
          currentStart(std::clamp(pageStartOffset(m, page, staff), 0, int(stream.size()))),
          end(std::clamp(pageEndOffset(m, page, staff), walkStart, int(stream.size()))),
          part(stream.first(std::size_t(end))), rows(state.staffRows) {}

    void run() {
        startWalk();
        at = walkStart;
        while (at < end) {
            // A length of 0 ends the walk, which could otherwise stay on the same record for good.
            const int length = lengthAt(at);
            if (length == 0) break;
            const std::uint8_t* r = part.data() + at;
            const SymbolKind kind = recordKind(r);
            const int offset = at;
            // The position moves past the record before a handler runs, because the handlers look
            // ahead from it and may take further records with them.
            at += length;
            if (kind == SymbolKind::Chord || kind == SymbolKind::Rest) sumColumnGroup(offset, r);
            else if (kind == SymbolKind::Group || kind == SymbolKind::Text || kind == SymbolKind::TimeSignature ||
                     kind == SymbolKind::Clef || kind == SymbolKind::KeySignature)
                readPassingRecord(kind, offset, r, length);
            else closeBar(offset, r);
        }
    }

private:
    RenderState& rs;
    const ScoreModel& m;
    const int staff;
    const int page;
    const PageRecordView& view;
    const int version;
    const std::span<const std::uint8_t> stream;
    // Members are initialised in the order they are declared: end is clamped against walkStart,
    // and part is cut at end. Reordering these declarations would make one read another before it
    // is set.
    const int walkStart;
    const int currentStart;
    const int end;
    const std::span<const std::uint8_t> part;
    const StaffRowTable& rows;
    StaffWalk w;
    int at = 0;

    // Gives 0 at or past the end of the walked part, so a caller that tests for a length above 0
    // may then read the record there.
    int lengthAt(int offset) const { return offset < end ? recordLengthAt(part, std::size_t(offset), version) : 0; }

    // A text record that starts a row gives the row's x, where its first bar
    // starts.
    void readRowStartX(const std::uint8_t* r, int length) {
        const int header = textHeaderOffset(version);
        // A record too short to hold the position keeps the x of the row before.
        if (length < header + 4) return;
        w.rowX = std::trunc((r[header] | (r[header + 1] << 8)) * view.positionScale);
        w.barStartX = w.rowX;
    }

    // The systems before the walk's start, and the time signature that holds
    // at it.
    void startWalk() {
        // A walk from the start of the stream needs no search: it begins with the default
        // signature and reads the staff's own time signatures as they come.
        if (walkStart <= 0) return;
        for (RecordWalker r(part, version); !r.atEnd() && int(r.offset()) < walkStart; r.next())
            if (isSystemBreakByte(r.record()[0])) ++w.systems;
        int n = 0, c = 0, ticks = 0;
        if (findTimeSignatureInStaves(m, w.systems, n, c, ticks)) {
            w.numerator = n;
            w.code = c;
            w.barLength = ticks;
        }
    }

    // Records between the columns: a time signature sets the bar length, a
    // tuplet group opens, a text may start a row.
    void readPassingRecord(SymbolKind kind, int offset, const std::uint8_t* r, int length) {
        if (kind == SymbolKind::TimeSignature) {
            if (!timeIsMarker(r)) {
                w.numerator = timeNumerator(r);
                w.code = timeDenominatorCode(r);
                w.barLength = w.numerator * (8 << w.code);
            }
            w.lastOther = offset;
        } else if (kind == SymbolKind::Clef || kind == SymbolKind::KeySignature) {
            w.lastOther = offset;
        } else if (kind == SymbolKind::Group) {
            if (groupSubtype(r) == kGroupTuplet) w.openTuplet(r);
        } else if (isRowStart(r)) {
            readRowStartX(r, length);
        }
    }

    // The next member of a column group, past texts and the group records of
    // other voices (a group record of a voice the column already holds ends
    // it); null when none follows. Moves at to it.
    const std::uint8_t* nextColumnMember(const std::array<bool, 4>& has) {
        int next = at;
        const std::uint8_t* nr = nullptr;
        while (next < end) {
            const int nl = lengthAt(next);
            if (nl == 0) break;
            const std::uint8_t* q = part.data() + next;
            const SymbolKind k = recordKind(q);
            if (k == SymbolKind::Text) {
                if (isRowStart(q)) readRowStartX(q, nl);
                next += nl;
                continue;
            }
            if (k == SymbolKind::Group) {
                const int voice = groupVoice(q);
                // Stopping in front of this record leaves it for run(), so a tuplet that it opens
                // applies to the notes after this column and not to the ones already gathered.
                if (has[std::size_t(voice)]) break;
                if (groupSubtype(q) == kGroupTuplet) w.openTuplet(q);
                next += nl;
                continue;
            }
            nr = q;
            break;
        }
        // The texts and groups passed over have been dealt with, so the position moves on even
        // when no member was found; run() would otherwise open the same tuplet again.
        at = next;
        return nr;
    }

    // A note or rest and those that share its column: each voice's longest
    // value is added to the voice's sum, a multi-bar rest to its bar rests.
    void sumColumnGroup(int offset, const std::uint8_t* r) {
        // Notes and rests are gathered apart, since the alignment step takes them separately, and
        // each voice keeps its longest value of either sort.
        std::array<int, 4> notes{}, rests{};
        std::array<bool, 4> has{};
        bool counts = false;
        int member = offset;
        const std::uint8_t* m0 = r;
        for (;;) {
            w.lastOther = member;
            bool endsGroup = false;
            if (recordKind(m0) == SymbolKind::Rest) {
                const int voice = restVoice(m0);
                if (restIsMultiBar(m0)) {
                    // The rest stands for one bar length here, however many bars it covers, and it
                    // ends the column at once.
                    w.barRests[std::size_t(voice)] += w.barLength;
                    endsGroup = true;
                } else {
                    rests[std::size_t(voice)] = std::max(rests[std::size_t(voice)], ticksOf(restValueCode(m0), restDots(m0)));
                    has[std::size_t(voice)] = counts = true;
                }
            } else {
                const int voice = chordVoice(m0);
                // An appoggiatura takes no time. A column that holds nothing else leaves the sums
                // untouched, as counts stays false.
                const int len = chordAppoggiatura(m0) ? 0 : ticksOf(chordValueCode(m0), chordDots(m0));
                notes[std::size_t(voice)] = std::max(notes[std::size_t(voice)], len);
                if (len > 0) counts = true;
                has[std::size_t(voice)] = true;
            }
            if (endsGroup) break;
            const std::uint8_t* nr = nextColumnMember(has);
            const bool continues =
                nr && ((recordKind(nr) == SymbolKind::Rest && (nr[0] & 0x80) && !(nr[0] & 0x08)) ||
                       (recordKind(nr) == SymbolKind::Chord && chordColumnFlag(nr)));
            // A record joins the column through its own flag bits. Without them the position stays
            // on it, and run() starts the next column there.
            if (!continues) break;
            member = at;
            m0 = nr;
            at += lengthAt(at);
        }
        w.noteSeen = true;
        if (!counts) return;
        // Scaling comes first because alignment and summing both work with played lengths. The
        // alignment then gets the sums as they stood before this column.
        scaleTupletMembers(notes, rests, has);
        syncVoiceStartTimes(w.alignment, w.sums, notes, rests, nullptr);
        for (int v = 0; v < 4; ++v) w.sums[std::size_t(v)] += std::max(notes[std::size_t(v)], rests[std::size_t(v)]);
    }

    // A voice inside an open tuplet counts its value at the played length;
    // the tuplet closes when its written length is reached or overrun.
    void scaleTupletMembers(std::array<int, 4>& notes, std::array<int, 4>& rests, const std::array<bool, 4>& has) {
        for (int v = 0; v < 4; ++v) {
            if (!has[std::size_t(v)]) continue;
            const bool restLonger = rests[std::size_t(v)] > notes[std::size_t(v)];
            int L = restLonger ? rests[std::size_t(v)] : notes[std::size_t(v)];
            OpenTuplet& t = w.tuplets[std::size_t(v)];
            if (t.open) {
                t.count += L;
                // A member that overruns the tuplet closes it and counts at its full written
                // value.
                if (t.count > t.written) {
                    t.open = false;
                } else {
                    // The doubled quotient is used to round to the nearest tick. At 256 played for
                    // 384 written, a value of 128 gives 170 and so 85, and a value of 64 gives 85,
                    // which is made even and halved to 43.
                    const long long q = 2LL * L * t.played / t.written;
                    L = int((q + q % 2) / 2);
                    if (t.count >= t.written) t.open = false;
                }
            }
            (restLonger ? rests : notes)[std::size_t(v)] = L;
        }
    }

    // The bar length from the same bar of another staff: for a system that
    // starts a page, and for an empty system.
    void takeBarFromOtherStaff(int takenOffset, bool fromPageStart) {
        int n = w.numerator, c = w.code;
        findSameBarInOtherStaffFromPage(m, staff, takenOffset, fromPageStart, n, c);
        w.numerator = n;
        w.code = c;
        // A numerator of 0 or less gives no usable length, which -1 stands for.
        w.barLength = n > 0 ? n * (8 << c) : -1;
        w.otherStaff = true;
    }

    // A record of kind 0: the end of the score, a barline or a break. A
    // barline takes the break after it with it (and a system break the page
    // break after it); the bar that ends here is checked and marked.
    void closeBar(int offset, const std::uint8_t* r) {
        // Whatever was summed since the last barline is dropped without a mark.
        if (isEndOfScoreByte(r[0])) {
            w.clearSums();
            return;
        }
        const bool barline = isBarlineByte(r[0]);
        bool pageStart = isPageBreakByte(r[0]);
        // The first record of either walked page counts as a page start too, even when it is not a
        // page break.
        for (int p = std::max(1, page - 1); p <= page; ++p)
            if (offset == pageStartOffset(m, p, staff)) pageStart = true;
        if (barline) w.lastBarline = offset;
        const bool checkable = w.lastBarline >= 0 && w.lastBarline != w.lastChecked && barline;
        const int style = barline ? barlineStyle(r[0]) : -1;
        if (barline && style != 5) w.lastOther = offset;

        // taken becomes the last record used up by this call, while offset stays on the record
        // that it began with. A barline is looked up among the drawn symbols by its own offset,
        // not by that of the break behind it.
        const std::uint8_t* taken = r;
        int takenOffset = offset;
        bool followedByBreak = false;
        if (barline && at < end && lengthAt(at) > 0 && (part[std::size_t(at)] & 7) == 0 && part[std::size_t(at)] >= 0x80) {
            taken = part.data() + at;
            takenOffset = at;
            at += lengthAt(at);
            followedByBreak = true;
        }
        bool systemBreak = isSystemBreakByte(taken[0]);
        if (systemBreak) {
            ++w.systems;
            int n = 0, c = 0, ticks = 0;
            // The index was raised just before, so the search stops at this very break and gives
            // the signature in force at the end of the system that closes here. The check further
            // down uses that length.
            if (findTimeSignatureInStaves(m, w.systems, n, c, ticks)) {
                w.numerator = n;
                w.code = c;
                w.barLength = ticks;
            }
        }
        const bool resetOnly = (barline && style == kStartRepeatStyle && !w.plainBarlineSeen && !w.noteSeen) ||
                               (systemBreak && !w.noteSeen && !pageStart) || (barline && style == kCodaGapStyle);
        // The row flags are changed after resetOnly has read them. A barline with a break behind
        // it closes its row and does not count as plain, so a start repeat that opens the next row
        // is still recognised.
        if (!resetOnly && barline && !followedByBreak) w.plainBarlineSeen = true;
        if (systemBreak) w.plainBarlineSeen = false;
        w.noteSeen = false;

        if (systemBreak && at < end && lengthAt(at) > 0 && isPageBreakByte(part[std::size_t(at)])) {
            taken = part.data() + at;
            takenOffset = at;
            at += lengthAt(at);
            pageStart = true;
        }
        if (isSystemBreakByte(taken[0]) && pageStart) takeBarFromOtherStaff(takenOffset, true);

        markBar(offset, takenOffset, checkable, resetOnly);

        // An empty system follows: its bar length comes from another staff.
        const bool emptySystemNext =
            isSystemBreakByte(taken[0]) && at < end && lengthAt(at) > 0 &&
            (isSystemBreakByte(part[std::size_t(at)]) ||
             (isPageBreakByte(part[std::size_t(at)]) && at + lengthAt(at) < end &&
              isSystemBreakByte(part[std::size_t(at + lengthAt(at))])));
        // This follows markBar on purpose: the borrowed length and the otherStaff flag are meant
        // for the empty system that comes next, not for the bar just handled. In the other case
        // the flag is taken back.
        if (emptySystemNext) takeBarFromOtherStaff(takenOffset, false);
        else w.otherStaff = false;
        // drawBarTimingError clears the sums as well, but it is not reached for bars before the
        // drawn page, so a checked bar is cleared here in any case.
        if (checkable) w.clearSums();
    }

    // On the drawn page, a checked bar gets its timing marks at its barline;
    // a row that ends without a closing barline is marked at its end. A bar
    // that only starts the count again (a start repeat, an empty system, a
    // coda gap) clears the sums.
    void markBar(int offset, int takenOffset, bool checkable, bool resetOnly) {
        const bool onPage = offset >= currentStart;
        // The barline's own entry is preferred. The last other symbol stands in for it only as
        // long as the walk has met no barline, and it is used to find the row.
        const DrawnSymbol* barEntry = onPage ? findEntry(rs.drawnSymbols, staff, w.lastBarline) : nullptr;
        const DrawnSymbol* entry =
            barEntry ? barEntry
                     : (onPage && w.lastBarline < 0 ? findEntry(rs.drawnSymbols, staff, w.lastOther) : nullptr);
        const int row = entry ? entry->row : -1;
        const bool rowKnown = row >= 0 && row < std::min(rows.count, kPageRowCapacity);

        if (w.otherStaff || resetOnly) {
            if (resetOnly) {
                // The next bar's frame begins just right of the barline's left edge, as it does
                // after a normal check.
                if (barEntry) w.barStartX = barEntry->left + 2;
                w.lastChecked = takenOffset;
                w.clearSums();
            }
            return;
        }
        if (checkable) {
            // Evening must come before the bar rests are added, as it compares the note values
            // alone with one bar length. Bars before the drawn page pass through here too and
            // return below.
            evenVoiceDurations(w.sums, w.barLength);
            for (int v = 0; v < 4; ++v) w.sums[std::size_t(v)] += w.barRests[std::size_t(v)];
        }
        if (!(onPage && rowKnown && entry)) return;
        const StaffRowEntry& rowEntry = rows.rows[std::size_t(row)];
        // The mark goes to the barline's right edge, or to the end of the staff line when the row
        // has no unchecked barline.
        const double x = barEntry && w.lastBarline != w.lastChecked ? barEntry->right - 1 : rowEntry.lineRight;
        if (checkable) {
            // The callback may be unset, so it is tested before it is called; without it the frame
            // is drawn dotted.
            const auto& current = rs.services.isCurrentStaffListEntry;
            drawBarTimingError(rs, w.sums, w.numerator, w.code, x, -entry->top, w.tupletFlags,
                               int(std::trunc(w.barStartX)), entry->bottom - entry->top,
                               current && current(staff, offset));
            w.barStartX = entry->left + 2;
            w.lastChecked = takenOffset;
        } else {
            const int lines = m.staves.staffTabTypes[std::size_t(staff)];
            // A line count outside 1 to 7 is read as 5. With a space unit of 6, five lines are 24
            // high, or 36 with the wider spacing of 9; fewer than four lines are doubled, so three
            // lines also give 24.
            const int n = lines >= 1 && lines <= 7 ? lines : 5;
            const int u = getStaffSpaceUnit(m, staff);
            const double spacing = m.staves.staffTabFlags[std::size_t(staff)] ? std::floor(1.5 * u + 0.5) : u;
            const double height = (n - 1) * spacing * (n < 4 ? 2 : 1);
            drawBadTimingMark(rs, x, -std::trunc(rowEntry.middleY - height / 2), std::trunc(height));
        }
    }
};

void markStaff(RenderState& rs, const ScoreModel& m, int staff, int page, const PageRecordView& view) {
    StaffMarker(rs, m, staff, page, view).run();
}

}  // namespace

// Looks for the time signature in force at the end of the system before the given index, across
// the staves from 1 up. The signature from the latest system wins, and on a tie the later record
// or staff does. Index 0 asks for the opening signature instead: the first one met is taken, and a
// record of the barline kind met before it ends the search. When the result is false, the three
// outputs are unchanged.
bool findTimeSignatureInStaves(const ScoreModel& m, int systemIndex, int& numerator, int& valueCode, int& barTicks) {
    const int staves = std::clamp(m.staffCount, 0, kStaffSlots);
    const int version = m.scoreFileVersion;
    bool found = false;
    int best = -1;
    for (int s = 1; s < staves; ++s) {
        int systems = 0;
        for (RecordWalker w(m.stream(s), version); !w.atEnd(); w.next()) {
            const std::uint8_t* r = w.record();
            if (systemIndex == 0) {
                if (recordKind(r) == SymbolKind::Barline) return false;
            } else if (isSystemBreakByte(r[0]) && ++systems >= systemIndex) {
                break;
            }
            if (recordKind(r) != SymbolKind::TimeSignature || timeIsMarker(r)) continue;
            if (systemIndex == 0 || systems >= best) {
                best = systems;
                numerator = timeNumerator(r);
                valueCode = timeDenominatorCode(r);
                // A numerator of 3 with code 5 gives 3 x 8 x 32 = 768 ticks.
                barTicks = numerator * 8 * (1 << valueCode);
                found = true;
                if (systemIndex == 0) return true;
            }
        }
    }
    return found;
}

// Compares the four sums with the bar length and, where a voice is off, writes a plus or minus
// sign with the difference in note values, then frames the bar. The sums and tuplet flags are
// cleared on return whether or not something was drawn, so a caller that needs them must read them
// first.
void drawBarTimingError(RenderState& rs, std::array<int, 4>& sums, int numerator, int valueCode, double x, double y,
                        std::array<bool, 4>& tupletFlags, int barStartX, double height, bool currentEntry) {
    const bool draws = showBadTiming(rs) && !rs.drawing.measureOnly;
    const int t = numerator == -1 ? 1024 : numerator * (8 << std::clamp(valueCode, 0, 15));
    // Voice 1 has to fill the bar exactly, while the others may also be empty. A bar length of 0
    // does not count as full.
    bool full = sums[0] == t && t != 0;
    for (int v = 1; v < 4 && full; ++v) full = sums[std::size_t(v)] == 0 || sums[std::size_t(v)] == t;
    bool annotated = false;
    if (draws && !full) {
        const std::uint32_t previous = rs.drawing.drawColour;
        const int style = rs.scoreTextStyles.timingMarks;
        double line = y + 5;
        // Voices are written from the last to the first, and each marked one moves the line up by
        // 12, so voice 1 ends on top.
        for (int v = 3; v >= 0; --v) {
            const int sum = sums[std::size_t(v)] >= kOverflowSum ? t : sums[std::size_t(v)];
            const int d = t - sum;
            // Differences below the shortest undotted value, 8 ticks, are ignored. Tuplets get
            // twice that because their members are rounded: three members of 85 make 255 instead
            // of 256.
            const int tolerance = tupletFlags[std::size_t(v)] ? 16 : 8;
            bool mark = std::abs(d) >= tolerance;
            // A further voice is marked if it holds something and is either too long or stands
            // beside a voice 1 that is off as well. In a bar of 1024 with voice 1 full, a second
            // voice of 512 is therefore left alone.
            if (v > 0) mark = mark && std::abs(sum) >= tolerance && (d <= 0 || std::abs(sums[0] - t) >= tolerance);
            if (!mark) continue;
            annotated = true;
            const int colour = 56 + v;
            selectNotationColour(rs, colour);
            if (d < 0)
                drawMusicGlyph(rs, x - 8, line + 1, resText(kPlusText), colour, style, true, false, true, -1);
            else
                drawMusicGlyph(rs, x - 6, line + 1, resText(kMinusText), colour, style, true, false, true, -1);
            selectNotationColour(rs, colour);
            int rest = std::abs(d);
            double gx = x + 1;
            // The difference is split into the largest values first: 320 ticks become one of 256
            // (k = 5) and one of 64 (k = 3).
            for (int k = 8; k >= 0; --k) {
                const int unit = 8 << k;
                for (int i = rest / unit; i > 0; --i) {
                    const std::string name = "timecount" + std::to_string(k);
                    drawGlyphIfVisible(rs, name.c_str(), gx, line, false, 0);
                    gx += k == 8 ? 11 : k == 7 ? 10 : 8;
                }
                rest %= unit;
            }
            // What is left is below 8 ticks and shown as dots on the shortest value: 4 is its
            // half, 6 adds a quarter and 7 an eighth. Remainders of 1 to 3 are not shown.
            const int dots = rest == 4 || rest == 5 ? 1 : rest == 6 ? 2 : rest == 7 ? 3 : 0;
            for (int i = 0; i < dots; ++i) drawGlyphIfVisible(rs, "rdot", gx + 6 + 3 * i, line, false, -1);
            line += 12;
        }
        if (annotated) {
            // The frame is a pair of lines above the bar and a pair below it. The outer line of a
            // pair lies one pixel further out and one pixel to the left; the lines are solid for
            // the current entry and dotted otherwise.
            setDrawColour(rs.drawing, kMarkColour);
            const double px = pixel(rs);
            const double upper = y + scaleIntForStaff(rs, 4);
            const double lower = y - height + scaleIntForStaff(rs, 2) - 6;
            markLine(rs, barStartX + 2 * px, x, upper, currentEntry);
            markLine(rs, barStartX + px, x - px, upper + px, currentEntry);
            markLine(rs, barStartX + 2 * px, x, lower, currentEntry);
            markLine(rs, barStartX + px, x - px, lower - px, currentEntry);
        }
        setDrawColour(rs.drawing, previous);
    }
    sums.fill(0);
    tupletFlags.fill(false);
}

// Marks a row that ends without a barline by two dotted vertical lines a pixel apart. With y
// pointing up, they start 14 scaled units above the staff and run down to the same distance below
// it.
void drawBadTimingMark(RenderState& rs, double x, double y, double height) {
    if (!showBadTiming(rs) || rs.drawing.measureOnly) return;
    // The colour is saved and put back, since later drawing shares the same drawing state.
    const std::uint32_t previous = rs.drawing.drawColour;
    setDrawColour(rs.drawing, kMarkColour);
    const double px = pixel(rs);
    const double reach = scaleIntForStaff(rs, 14);
    dottedSegmentPU(rs, x - px, y + reach, 0, -(height + 2 * reach), 0);
    dottedSegmentPU(rs, x, y + reach - px, 0, -(height + 2 * reach - px), 0);
    setDrawColour(rs.drawing, previous);
}

bool markBadTimingBars(RenderState& rs, const ScoreModel& m, int page, bool enabled) {
    if (!enabled || !showBadTiming(rs)) return true;
    if (page < 1 || page > m.pageCount || page > kMaxPages) return true;
    // One view of the page is taken here and shared by the staves, so their row positions use the
    // same scale.
    const PageRecordView view = currentPageRecordView(rs.services, rs.view);
    const int staves = std::clamp(m.staffCount, 0, kStaffSlots);
    for (int s = 1; s < staves; ++s) markStaff(rs, m, s, page, view);
    return true;
}

}  // namespace cx
