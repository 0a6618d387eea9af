/*
 * Changes staff streams in place and keeps the page-start table in step with them. Insertions and
 * removals go through spliceStaffStream, which moves the tail, sets the length and shifts the
 * starts of later pages. A row move finds its byte ranges with barRangeOnPage, pads the target
 * page if the row is absent, inserts the copy and then cuts the source. Offsets found before a
 * splice hold afterwards only for bytes ahead of the edit or in another staff.
 */
#include "score/staff_edits.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/message_boxes.h"
#include "score/staff_record.h"

namespace cx {

namespace {

// Streams grow by at least this much at a time.
constexpr int kMinimumGrowth = 4;
// Room a row move asks for beyond the row's bytes.
constexpr int kMoveSpare = 16;

bool validStaff(int staff) { return staff >= 0 && staff < kStaffSlots; }

void shiftLaterPageStarts(ScoreModel& model, int staff, int page, int delta) {
    if (delta == 0) return;
    const int last = std::min(model.pageCount, kMaxPages);
    // Row 1 stays 0 whatever page is passed, so the shift begins at row 2 at the earliest.
    for (int p = std::max(page + 1, 2); p <= last; ++p) model.pageStarts.at(p, staff) += delta;
}

// Gives the staff's part of the page at least n + 1 system breaks, adding the
// missing ones before the page's break (or the score's end), so that row n
// exists to take records. A staff added after the score was made has only
// its page structure. False when the stream cannot grow.
bool padPageRows(ScoreModel& model, int staff, int page, int n) {
    const std::span<const std::uint8_t> stream = model.stream(staff);
    const int version = model.scoreFileVersion;
    const int start = std::clamp(pageStartOffset(model, page, staff), 0, int(stream.size()));
    const int pageEnd = std::clamp(pageEndOffset(model, page, staff), start, int(stream.size()));
    int breaks = 0;
    int at = start;
    while (at < pageEnd) {
        const std::uint8_t b = stream[std::size_t(at)];
        if (isPageBreakByte(b) || isEndOfScoreByte(b)) break;
        const int step = recordLengthAt(stream, std::size_t(at), version);
        // A step of 0 means the record does not fit in the stream; stopping here also prevents an
        // endless loop.
        if (step <= 0) return false;
        if (isSystemBreakByte(b)) ++breaks;
        at += step;
    }
    if (breaks > n) return true;
    // Row n needs n + 1 breaks: for n = 2 on a page with one break, two are added.
    const std::vector<std::uint8_t> added(std::size_t(n + 1 - breaks), kSystemBreak);
    return spliceStaffStream(model, staff, at, 0, added, page);
}

}  // namespace

// The bytes must not lie in the stream being edited, because its tail moves before they are
// copied.
bool spliceStaffStream(ScoreModel& model, int staff, int offset, int removed, std::span<const std::uint8_t> bytes,
                       int page) {
    if (!validStaff(staff)) return false;
    StaffStreamSet& set = model.staffStreams;
    const int length = set.length(staff);
    if (offset < 0 || removed < 0 || offset + removed > length) return false;
    const int added = static_cast<int>(bytes.size());
    const int delta = added - removed;
    // Room is reserved before anything is changed, so a failure leaves the stream, its length and
    // the table as they were. The stream pointer is fetched only afterwards, in case growing moves
    // the block.
    if (delta > 0 && !set.reserveExtra(staff, static_cast<std::size_t>(std::max(delta, kMinimumGrowth)))) return false;
    std::uint8_t* s = set.stream(staff);
    if (!s && added > 0) return false;
    if (s) {
        // The tail moves first, or the new bytes would overwrite it. Replacing 2 bytes at offset 5
        // of 20 by 6 moves 13 bytes from 7 to 11 and makes the length 24.
        std::memmove(s + offset + added, s + offset + removed, static_cast<std::size_t>(length - offset - removed));
        if (added > 0) std::memcpy(s + offset, bytes.data(), static_cast<std::size_t>(added));
    }
    set.setLength(staff, length + delta);
    shiftLaterPageStarts(model, staff, page, delta);
    return true;
}

void barRangeOnPage(const ScoreModel& model, int page, int n, int staff, int& start, int& end) {
    const int length = validStaff(staff) ? model.staffStreams.length(staff) : 0;
    // Each early return below leaves this empty range, which is how callers recognise a row the
    // page lacks.
    start = end = length;
    if (!validStaff(staff) || n < 0) return;
    const std::span<const std::uint8_t> stream = model.stream(staff);
    const int version = model.scoreFileVersion;
    int at = pageStartOffset(model, page, staff);
    const int pageEnd = pageEndOffset(model, page, staff);
    // Counts system breaks, not records. With breaks at offsets 2 and 5 and a page break at 6, row
    // 1 is [3, 5) and row 2 is missing.
    for (int passed = 0; passed < n;) {
        if (at >= pageEnd) return;
        const int step = recordLengthAt(stream, static_cast<std::size_t>(at), version);
        if (step == 0) return;
        if (isPageBreakByte(stream[static_cast<std::size_t>(at)])) return;
        if (isSystemBreakByte(stream[static_cast<std::size_t>(at)])) ++passed;
        at += step;
    }
    if (at >= pageEnd || isPageBreakByte(stream[static_cast<std::size_t>(at)])) return;
    start = at;
    end = length;
    // The closing break stays outside the range, so moving a row keeps the system count of both
    // staves. The walker starts at the row, hence at is added to its offset.
    for (RecordWalker w(stream.subspan(static_cast<std::size_t>(at)), version); !w.atEnd(); w.next()) {
        if (isSystemBreakByte(*w.record())) {
            end = at + static_cast<int>(w.offset());
            return;
        }
    }
}

void rebuildStaffPageStarts(ScoreModel& model, int staff) {
    if (!validStaff(staff)) return;
    const std::span<const std::uint8_t> stream = model.stream(staff);
    model.pageStarts.at(1, staff) = 0;
    int page = 1;
    for (RecordWalker w(stream, model.scoreFileVersion); !w.atEnd(); w.next()) {
        if (!isPageBreakByte(*w.record())) continue;
        const std::size_t after = w.offset() + static_cast<std::size_t>(w.length());
        // The page break before the end mark closes the last page and opens none. A page break at
        // 40 starts a page at 41 only if another record follows there.
        if (after >= stream.size() || isEndOfScoreByte(stream[after])) continue;
        if (page >= kMaxPages) break;
        model.pageStarts.at(++page, staff) = static_cast<int>(after);
    }
    // Pages this staff does not reach start at its end.
    for (int p = page + 1; p <= std::min(model.pageCount, kMaxPages); ++p)
        model.pageStarts.at(p, staff) = static_cast<int>(stream.size());
}

bool moveBarToStaff(ScoreModel& model, int from, int to, int n) {
    if (!validStaff(from) || !validStaff(to) || from == to) return false;
    const int page = model.currentPage;
    int s = 0, e = 0, ts = 0, te = 0;
    barRangeOnPage(model, page, n, from, s, e);
    barRangeOnPage(model, page, n, to, ts, te);
    const int count = e - s;
    // A missing or empty source row counts as success, with nothing to move.
    if (count <= 0) return true;
    // The target's row must exist on the page to receive the records.
    if (ts >= model.staffStreams.length(to) || ts == te) {
        // A row that exists but is empty also comes here; padPageRows then finds enough breaks and
        // adds none.
        if (!padPageRows(model, to, page, n)) {
            showInfoMessage(kNoMemoryToTransferStaves);
            return false;
        }
        barRangeOnPage(model, page, n, to, ts, te);
        if (ts >= model.staffStreams.length(to)) return true;
    }
    if (!model.staffStreams.reserveExtra(to, static_cast<std::size_t>(count + kMoveSpare))) {
        showInfoMessage(kNoMemoryToTransferStaves);
        return false;
    }
    const std::span<const std::uint8_t> source = model.stream(from);
    const std::vector<std::uint8_t> bytes(source.begin() + s, source.begin() + e);
    // The insertion comes before the removal, so a failure here leaves the records in the source
    // staff.
    if (!spliceStaffStream(model, to, ts, 0, bytes, page)) {
        showInfoMessage(kNoMemoryToTransferStaves);
        return false;
    }
    // The range s, count is still valid because only the other stream has changed. Removing bytes
    // needs no room, so this step cannot fail for lack of memory.
    spliceStaffStream(model, from, s, count, {}, page);
    return true;
}

bool isStaffEmpty(const ScoreModel& model, int staff) {
    if (staff <= 0 || staff >= model.staffCount || staff >= kStaffSlots) return false;
    RecordWalker w(model.stream(staff), model.scoreFileVersion);
    for (; !w.atEnd(); w.next()) {
        const std::uint8_t b = *w.record();
        if (!isSystemBreakByte(b) && !isPageBreakByte(b) && !isEndOfScoreByte(b)) return false;
    }
    // A walk cut short by a record that does not fit has not seen the whole stream, so the staff
    // is not reported as empty.
    return !w.truncated();
}

}  // namespace cx
