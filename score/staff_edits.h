// Edits of a staff stream that need only the streams: opening and closing
// bytes inside a stream with the page-start table of the later pages kept in
// step, the byte range of one staff row of a page, rebuilding a staff's page
// starts, moving a staff row's records to another staff and telling whether
// a staff holds anything at all.
//
// A "row" here is a staff's part of one system: the records up to and
// including a system break (0x80); rows are counted from the page's start.
#pragma once

#include <cstdint>
#include <span>

#include "score/score_model.h"

namespace cx {

// Message of a failed insertion or replacement.
constexpr int kNoMemoryToAddObject = 10000;
// Message of a failed row move.
constexpr int kNoMemoryToTransferStaves = 10003;

// Replaces `removed` bytes at the offset of the staff's stream by `bytes`:
// the tail moves, the used length and this staff's start offsets of every
// page after `page` move by the difference. False (nothing changed, no
// message) when the stream cannot grow.
bool spliceStaffStream(ScoreModel& model, int staff, int offset, int removed, std::span<const std::uint8_t> bytes,
                       int page);

// The byte range [start, end) of row n (0 the page's first) of the staff on
// the page: from the record after the n-th system break of the page to the
// next system break (or the stream's end). A row the page does not hold is
// the empty range start = end = the stream's length.
void barRangeOnPage(const ScoreModel& model, int page, int n, int staff, int& start, int& end);

// The staff's page-start column from its page breaks: page 1 at 0, and every
// page break not followed by the end of the score starts the next page.
void rebuildStaffPageStarts(ScoreModel& model, int staff);

// Moves row n of the current page from one staff to the same row of another
// (used by the staff commands). A target that lacks that row on the page
// (a staff added after the score was made holds only page breaks) first gets
// the system breaks it needs. False after message 10003 when the target
// stream cannot grow.
bool moveBarToStaff(ScoreModel& model, int from, int to, int n);

// A music staff that holds nothing but system breaks, page breaks and the
// end mark (an empty stream too). False for the base staff and for staves
// beyond the staff count.
bool isStaffEmpty(const ScoreModel& model, int staff);

}  // namespace cx
