// The page store: each page's layout (its staff rows, the boxes of the
// symbols drawn on it and a few page values) in a small file of its own in
// the shared folder, "TDir" + hex(file id / 32) / "Data" + hex(file id), so
// that a page can be shown, edited, printed and saved without laying it out
// again. Also the page index "!Index" and the unique page keys.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cx {

struct ScoreModel;

constexpr int kPageLayoutFileVersion = 6;
constexpr int kMaxLayoutRows = 64;
constexpr int kMaxDrawnSymbols = 4096;
constexpr int kMaxRowLines = 6;
constexpr int kCurvePoints = 1024;

// One staff row of a page layout.
struct StaffRowLayout {
    // left x, right x, first-line y, last-line y, two layout values, the
    // number of staff lines, one layout value, reference x and y, two layout
    // values (page layout units).
    std::array<std::int32_t, 12> values{};
    double rowValue = 0.0;
    std::int32_t curved = 0;
    std::int32_t curvedSecond = 0;
    // Per staff line of a curved row: its y at equally spaced points from
    // left x to right x (1024 points; 256 in files before version 5).
    std::vector<std::vector<std::uint16_t>> lines;
    std::int32_t extraA = -1;
    std::int32_t extraB = -1;

    int leftX() const { return values[0]; }
    int rightX() const { return values[1]; }
    int firstLineY() const { return values[2]; }
    int lastLineY() const { return values[3]; }
    int lineCount() const { return values[6]; }
    // A scanned staff's drift: y change per 4096 units of x (0 on a page
    // laid out by the program).
    int slope() const { return values[5]; }
    bool operator==(const StaffRowLayout&) const = default;
};

struct DrawnSymbolBox {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const DrawnSymbolBox&) const = default;
};

// The layout of one page as the renderer fills it and the page store keeps it.
struct PageLayout {
    std::vector<StaffRowLayout> rows;       // at most 64
    std::vector<DrawnSymbolBox> boxes;      // at most 4096
    std::vector<float> symbolValues;        // one per box
    std::int32_t fileStamp = 0;
    std::int32_t pageWidth = 0;
    std::int32_t pageHeight = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    bool operator==(const PageLayout&) const = default;
};

// Writes a layout as a page file of the current version; the offset written
// is the one given (the current page's own, 0 and 0 for others).
void writePageLayoutFile(std::FILE* file, const PageLayout& layout, std::int32_t offsetX, std::int32_t offsetY);
// Reads a whole file of at most maxBytes; nothing when it is missing, larger
// or unreadable.
std::optional<std::vector<std::uint8_t>> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes);
// Decodes a page file of version 0 to 6. Nothing for a short or damaged file
// (more than 4096 symbols, a curved row with more than 6 lines, an unknown
// version): the page then has no layout. The offset is applied to the rows.
std::optional<PageLayout> decodePageLayoutFile(std::span<const std::uint8_t> bytes);

// Four lower-case hexadecimal digits; "ffff" outside 0..0xffff.
std::string formatHex4(long value);
// The page file of a file id; temporary selects "TDir", otherwise "Dir".
std::filesystem::path pageFolderPath(int fileId, bool temporary = true);
std::filesystem::path pageFilePath(int fileId, bool temporary = true);

// A page of the scanned-page list (the page index's entries).
struct ScannedPage {
    std::int16_t storeId = -1;
    std::int16_t value = 0;
    std::int32_t uniqueId = 0;
    std::uint8_t status = 0;  // 4: saved
    // Bit 1: its staff outlines are drawn over the page image; bit 12: its
    // staff lines are tracked leniently.
    std::uint32_t flags = 0;
};

// Process-wide state of the page store and of the current page's layout.
struct PageStoreState {
    PageLayout currentLayout;
    bool pageHasLayout = false;
    bool pageModified = false;
    int pageResolution = 0;
    double pageScalePercent = 100.0;
    int scoreScaleNumerator = 1;
    int scoreScaleDenominator = 1;
    std::vector<ScannedPage> scannedPages;
    // Clock of the page keys: seconds of calendar time and process
    // milliseconds. Replaceable for tests.
    std::function<std::int64_t()> calendarSeconds;
    std::function<std::int64_t()> processMilliseconds;
};
PageStoreState& pageStore();
void resetPageStore();

// A page key that no page of the model (the document's when none is given)
// uses as its key or stored key.
std::int32_t newUniquePageId();
std::int32_t newUniquePageId(const ScoreModel& model);
// Writes a layout (the current page's when none is given) to the file of the
// model's current page (the document's model when none is given).
void storeCurrentPageData(bool newStamp, bool temporaryFolder, const PageLayout* layout = nullptr);
void storeCurrentPageData(ScoreModel& model, bool newStamp, bool temporaryFolder, const PageLayout* layout = nullptr);
// Reads the current page's file into the current layout.
void loadPageStaffLayout();
// Removes the page folders "TDir*" and the "ScanData" and "Transfer" folders.
void clearPageTempDirs();
// Writes "!Index" (13 bytes: 0x0ffffffe, version 3, no entries, 0).
bool writePageIndex();

}  // namespace cx
