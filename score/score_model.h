// The score model: the staff streams, the per-staff properties, the page
// counters and page-start table, and the page-store bookkeeping of each page.
// One ScoreModel is the document (scoreModel()); the score reader fills a
// scratch ScoreModel and swaps it in only when the whole file was good.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>

#include "score/staff_record.h"
#include "score/staff_streams.h"

namespace cx {

constexpr int kMaxPages = 400;
// A score file holds fewer staves than this.
constexpr int kMaxFileStaves = 64;
// Staff names hold at most 31 UTF-16 units (32 with the terminator).
constexpr int kStaffNameUnits = 31;

// The per-staff properties. They move together with their staff's stream.
struct StaffProperties {
    std::array<std::u16string, kStaffSlots> staffNames{};
    // Non-zero: a tablature staff.
    std::array<std::int16_t, kStaffSlots> staffTabFlags{};
    // The staff's line count (5 ordinary, 1-3 percussion, 6 guitar and 4 bass
    // tablature; 0 on the base staff).
    std::array<int, kStaffSlots> staffTabTypes{};
    // Symbols of this staff are left out of the editor's hit tests.
    std::array<std::int16_t, kStaffSlots> staffAttrA{};
    // Small (cue-size) staff.
    std::array<std::int16_t, kStaffSlots> staffAttrB{};
    // Three 5-bit values that are only stored and carried with the staff.
    std::array<std::int16_t, kStaffSlots> staffAttrC{};
    std::array<std::int16_t, kStaffSlots> staffAttrD{};
    std::array<std::int16_t, kStaffSlots> staffAttrE{};

    void clearStaff(int staff);
    void clear();
    void swapStaves(int a, int b);
};

// Where each page begins in each stream: row p (1..400), column = staff.
// Row 1 is 0 for every staff.
class PageStartTable {
public:
    int& at(int page, int staff) { return rows_.at(static_cast<std::size_t>(page)).at(static_cast<std::size_t>(staff)); }
    int at(int page, int staff) const {
        return rows_.at(static_cast<std::size_t>(page)).at(static_cast<std::size_t>(staff));
    }
    void clear() { rows_ = {}; }

private:
    std::array<std::array<int, kStaffSlots>, kMaxPages + 1> rows_{};
};

// One page's entry in the page store.
struct ScorePageEntry {
    std::int16_t fileId = -1;     // names the page file; -1 none
    std::int16_t resolution = 0;  // layout units per inch
    std::int32_t key = -1;        // the page's unique key
    bool operator==(const ScorePageEntry&) const = default;
};

struct ScoreModel {
    StaffStreamSet staffStreams;
    StaffProperties staves;
    int staffCount = 0;
    int pageCount = 0;
    int currentPage = 0;
    // Record encoding version of the streams in memory.
    int scoreFileVersion = kLatestScoreFileVersion;
    PageStartTable pageStarts;
    // Indexed by page 1..400 (entry 0 unused).
    std::array<ScorePageEntry, kMaxPages + 1> pageEntries{};
    // The page's key when its file was last written ("stored key").
    std::array<std::int32_t, kMaxPages + 1> pageIds{};
    // The stamp last written into the page's file ("file stamp").
    std::array<std::int32_t, kMaxPages + 1> pageAuxValues{};
    // Page size of the score (the largest over its pages), page units.
    int scorePageWidth = 0;
    int scorePageHeight = 0;
    // The current page's size.
    int gPageWidth = 0;
    int gPageHeight = 0;
    // Staff height in page units and the staff width value paired with it.
    int gStaffHeight = 1;
    int gStaffWidth = 1;
    // Print tablature rhythm (the score file carries it in bit 17 of a
    // tablature staff's word).
    bool gPrintTabRhythm = true;

    // Back to an empty document: no streams, no pages.
    void clear();
    std::span<std::uint8_t> stream(int staff) { return staffStreams.bytes(staff); }
    std::span<const std::uint8_t> stream(int staff) const { return staffStreams.bytes(staff); }
};

// The document's model.
ScoreModel& scoreModel();
// The second set of streams in which score generation builds pages.
StaffStreamSet& workStaffStreams();

// Rebuilds the page-start table and pageCount from the page breaks of all 65
// streams. Walks every staff (a staff with fewer pages gets its stream length
// in its later rows) and stops adding pages at 400 with message 10178.
void buildPageStartTable(ScoreModel& model);
void buildPageStartTable();
// Start of page p of a staff and its end (the start of page p + 1, or the
// stream's length for the last page).
int pageStartOffset(const ScoreModel& model, int page, int staff);
int pageEndOffset(const ScoreModel& model, int page, int staff);

// Makes room for extra bytes after the used length of a document stream, or
// of a work stream; false after the out-of-memory message (string 10060).
bool growStaffStream(ScoreModel& model, int staff, int extra);
bool growStaffStream(int staff, int extra);
bool growWorkStaffStream(int staff, int extra);

// Builds the out-of-memory message for a request of size bytes with the
// caller's text id; fatal adds the exit sentence.
std::string outOfMemoryText(int messageId, std::int64_t size, bool fatal);
// Reports a failed allocation of size bytes (when messageId is not 0).
void reportNoMemory(int messageId, std::int64_t size, bool fatal);
// Puts a new block of size zeroed bytes into slot. When the memory cannot be
// had the slot keeps what it held, the failure is reported with the caller's
// text (when messageId is not 0; fatal adds the exit sentence, ending the
// program is the caller's business) and the result is false.
bool allocOrReportNoMemory(std::unique_ptr<std::uint8_t[]>& slot, std::size_t size, int messageId, bool fatal);

int maxInt(int a, int b);
unsigned maxUnsigned(unsigned a, unsigned b);

}  // namespace cx
