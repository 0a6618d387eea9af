/*
 * Owns the score model and the separate work streams, and turns the staff streams into a table of
 * page offsets. The table is built by walking the records of each staff; the page start and end
 * functions then read it, so it must be rebuilt after page breaks or record positions change.
 * Growing a stream or allocating a block reports a failure to the user and returns false, leaving
 * the caller to stop. The model and the work streams are function-local statics, created on first
 * use.
 */
#include "score/score_model.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "common/message_boxes.h"
#include "common/string_table.h"

namespace cx {

namespace {
constexpr int kTooManyPages = 10178;
constexpr int kNoMemoryForStreams = 10060;
constexpr int kNeed = 10056;
constexpr int kBytesMore = 10057;
constexpr int kKMore = 10058;
constexpr int kWillExit = 10059;
constexpr int kDash = 10182;
constexpr int kSpace = 10183;
// The application core reports a fixed amount of available memory.
constexpr std::int64_t kReportedAvailableMemory = std::int64_t{1} << 30;

ScoreModel& documentModel() {
    static ScoreModel model;
    return model;
}
}  // namespace

void StaffProperties::clearStaff(int staff) {
    const auto i = static_cast<std::size_t>(staff);
    staffNames.at(i).clear();
    staffTabFlags.at(i) = 0;
    staffTabTypes.at(i) = 0;
    staffAttrA.at(i) = staffAttrB.at(i) = staffAttrC.at(i) = staffAttrD.at(i) = staffAttrE.at(i) = 0;
}

void StaffProperties::clear() {
    for (int s = 0; s < kStaffSlots; ++s) clearStaff(s);
}

// Exchanges names and attributes only; the two staff streams stay where they are, so a caller that
// moves a whole staff must swap those too.
void StaffProperties::swapStaves(int a, int b) {
    const auto i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
    std::swap(staffNames.at(i), staffNames.at(j));
    std::swap(staffTabFlags.at(i), staffTabFlags.at(j));
    std::swap(staffTabTypes.at(i), staffTabTypes.at(j));
    std::swap(staffAttrA.at(i), staffAttrA.at(j));
    std::swap(staffAttrB.at(i), staffAttrB.at(j));
    std::swap(staffAttrC.at(i), staffAttrC.at(j));
    std::swap(staffAttrD.at(i), staffAttrD.at(j));
    std::swap(staffAttrE.at(i), staffAttrE.at(j));
}

// Leaves the model with no pages, whereas buildPageStartTable counts at least one page even for
// empty streams. The work streams are not touched.
void ScoreModel::clear() {
    staffStreams.freeAll();
    staves.clear();
    staffCount = 0;
    pageCount = 0;
    currentPage = 0;
    scoreFileVersion = kLatestScoreFileVersion;
    pageStarts.clear();
    pageEntries.fill(ScorePageEntry{});
    // -1 marks a page slot without an id, since 0 could be taken for a real one.
    pageIds.fill(-1);
    pageAuxValues.fill(-1);
    scorePageWidth = scorePageHeight = 0;
    gPageWidth = gPageHeight = 0;
    gStaffHeight = 1;
    gStaffWidth = 1;
}

ScoreModel& scoreModel() { return documentModel(); }

StaffStreamSet& workStaffStreams() {
    static StaffStreamSet work;
    return work;
}

// Pages count from 1, and page 1 starts at offset 0 on every staff. A break record of 4 bytes at
// offset 40 makes the next page start at 44, the first byte after it. The model's file version
// must already match its streams, because the walker uses it to step through the records.
void buildPageStartTable(ScoreModel& model) {
    model.pageCount = 1;
    bool overflow = false;
    for (int staff = 0; staff < kStaffSlots; ++staff) {
        const auto bytes = model.stream(staff);
        model.pageStarts.at(1, staff) = 0;
        int j = 1;
        RecordWalker w(bytes, model.scoreFileVersion);
        for (; !w.atEnd(); w.next()) {
            if (!isPageBreakByte(*w.record())) continue;
            const std::size_t after = w.offset() + static_cast<std::size_t>(w.length());
            // A page break followed by the end of the score (or by nothing)
            // closes the last page and opens none.
            if (after >= bytes.size() || isEndOfScoreByte(bytes[after])) continue;
            // The break ends the walk of this staff only. What follows stays in its last page,
            // which pageEndOffset runs to the end of the stream.
            if (j >= kMaxPages) {
                overflow = true;
                break;
            }
            ++j;
            model.pageStarts.at(j, staff) = static_cast<int>(after);
        }
        // The staff with the most pages sets the count; a shorter staff never lowers it.
        model.pageCount = std::max(model.pageCount, j);
        // Pages this staff does not have start at its end, never at a stale
        // offset of an earlier score.
        for (int p = j + 1; p <= kMaxPages; ++p) model.pageStarts.at(p, staff) = static_cast<int>(bytes.size());
    }
    // Reported once after the loop, however many staves ran over.
    if (overflow) showInfoMessage(kTooManyPages);
}

void buildPageStartTable() { buildPageStartTable(scoreModel()); }

int pageStartOffset(const ScoreModel& model, int page, int staff) {
    if (page < 1 || page > kMaxPages) return model.staffStreams.length(staff);
    // The minimum keeps the offset inside a stream that has become shorter since the table was
    // built.
    return std::min(model.pageStarts.at(page, staff), model.staffStreams.length(staff));
}

// The end is exclusive and equals the next page's start, so a page's closing break belongs to that
// page. For a page the staff does not have, start and end are both the stream's length and the
// range is empty.
int pageEndOffset(const ScoreModel& model, int page, int staff) {
    if (page >= model.pageCount || page >= kMaxPages) return model.staffStreams.length(staff);
    return pageStartOffset(model, page + 1, staff);
}

std::string outOfMemoryText(int messageId, std::int64_t size, bool fatal) {
    std::string text = loadResString(messageId);
    const std::int64_t shortfall = size - kReportedAvailableMemory;
    // The shortfall is told only when it is a real amount.
    if (shortfall > 0) {
        text += loadResString(kDash) + loadResString(kNeed) + loadResString(kSpace);
        // A shortfall of 512 is told in bytes; one of 3000 is divided down to 2 K.
        if (shortfall < 1024)
            text += std::to_string(shortfall) + loadResString(kSpace) + loadResString(kBytesMore);
        else
            text += std::to_string(shortfall / 1024) + loadResString(kKMore);
    }
    if (fatal) text += loadResString(kDash) + loadResString(kWillExit);
    return text;
}

void reportNoMemory(int messageId, std::int64_t size, bool fatal) {
    // A message id of 0 makes the failure silent.
    if (messageId != 0) showErrorText(outOfMemoryText(messageId, size, fatal));
}

// On failure the slot keeps its old block; on success that block is freed and replaced by a zeroed
// one, so its contents are not carried over.
bool allocOrReportNoMemory(std::unique_ptr<std::uint8_t[]>& slot, std::size_t size, int messageId, bool fatal) {
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[std::max<std::size_t>(size, 1)]);
    if (!block) {
        // Limits the size before the signed conversion, which could otherwise turn a huge request
        // into a negative number.
        const std::size_t most = std::numeric_limits<std::int64_t>::max();
        reportNoMemory(messageId, static_cast<std::int64_t>(std::min(size, most)), fatal);
        return false;
    }
    std::memset(block.get(), 0, size);
    slot = std::move(block);
    return true;
}

bool growStaffStream(ScoreModel& model, int staff, int extra) {
    // Must come before the conversion to an unsigned size, where a negative extra would become an
    // enormous request.
    if (extra <= 0) return true;
    if (model.staffStreams.reserveExtra(staff, static_cast<std::size_t>(extra))) return true;
    reportNoMemory(kNoMemoryForStreams, extra, false);
    return false;
}

bool growStaffStream(int staff, int extra) { return growStaffStream(scoreModel(), staff, extra); }

// Does for the work streams what growStaffStream does for a model, with the same message on
// failure.
bool growWorkStaffStream(int staff, int extra) {
    if (extra <= 0) return true;
    if (workStaffStreams().reserveExtra(staff, static_cast<std::size_t>(extra))) return true;
    reportNoMemory(kNoMemoryForStreams, extra, false);
    return false;
}

int maxInt(int a, int b) { return a > b ? a : b; }
unsigned maxUnsigned(unsigned a, unsigned b) { return a > b ? a : b; }

}  // namespace cx
