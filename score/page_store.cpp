/*
 * Keeps each page's layout in a binary file of its own and brings it back when the page is shown.
 * storeCurrentPageData stamps a copy of the layout, notes the stamp in the model and writes the
 * file; loadPageStaffLayout reads it back and trusts the symbol boxes only while the two stamps
 * agree. writePageLayoutFile and decodePageLayoutFile must keep the same field order, and the
 * decoder also accepts earlier versions. The current layout and the replaceable clocks live in the
 * one state that pageStore returns.
 */
#include "score/page_store.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <ctime>
#include <system_error>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "platform/disk_space.h"
#include "score/byte_buffer.h"
#include "score/score_model.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
constexpr int kLowDiskSpace = 10017;
constexpr std::uint64_t kFourMegabytes = 4194304;
// Larger page files are not read, and the page then counts as having no layout.
constexpr std::size_t kMaxPageFileBytes = 64u * 1024 * 1024;

void warnWhenDiscIsLow() {
    const auto space = freeDiskSpace(sharedFolder());
    // This only warns; the save goes on. When the free space cannot be found out, nothing is
    // shown.
    if (space && *space < kFourMegabytes) showInfoMessage(kLowDiskSpace);
}

// 32-bit addition that wraps like the file's values do, never overflows.
void addWrapping(std::int32_t& value, std::int32_t offset) {
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(offset));
}

void shiftRows(PageLayout& layout) {
    for (StaffRowLayout& row : layout.rows) {
        // Values 0, 1 and 8 are x positions, 2, 3 and 9 are y positions; the others do not depend
        // on where the page lies.
        for (std::size_t i : {0u, 1u, 8u}) addWrapping(row.values[i], layout.offsetX);
        for (std::size_t i : {2u, 3u, 9u}) addWrapping(row.values[i], layout.offsetY);
    }
}

ScoreModel& model() { return scoreModel(); }
}  // namespace

PageStoreState& pageStore() {
    static PageStoreState state;
    return state;
}

// This also drops replaced clocks, so page keys come from the system clocks again.
void resetPageStore() { pageStore() = PageStoreState{}; }

std::string formatHex4(long value) {
    if (value < 0 || value > 0xFFFF) return "ffff";
    static const char* digits = "0123456789abcdef";
    std::string s(4, '0');
    // Digits are filled in from the right, lowest four bits first: 300 is 0x12c and gives "012c".
    for (int i = 3; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return s;
}

fs::path pageFolderPath(int fileId, bool temporary) {
    // A folder takes 32 consecutive ids: file id 70 goes to folder number 2, so its temporary path
    // is "TDir0002" with the file "Data0046".
    return makeSharedPath((temporary ? "TDir" : "Dir") + formatHex4(fileId / 32));
}

fs::path pageFilePath(int fileId, bool temporary) {
    return pageFolderPath(fileId, temporary) / ("Data" + formatHex4(fileId));
}

void writePageLayoutFile(std::FILE* f, const PageLayout& layout, std::int32_t offsetX, std::int32_t offsetY) {
    const std::size_t rows = std::min<std::size_t>(layout.rows.size(), kMaxLayoutRows);
    // The first word holds the row count in its low byte and the version in the next: three rows
    // in version 6 give 0x603. The limit of 64 rows keeps the count within its byte.
    fileWriteInt32(f, static_cast<std::uint32_t>(rows | (kPageLayoutFileVersion << 8)));
    for (std::size_t r = 0; r < rows; ++r) {
        const StaffRowLayout& row = layout.rows[r];
        for (std::int32_t v : row.values) fileWriteInt32(f, static_cast<std::uint32_t>(v));
        fileWriteDouble(f, row.rowValue);
        fileWriteInt32(f, static_cast<std::uint32_t>(row.curved));
        // The second value and the samples exist only for a curved row; the decoder decides by the
        // same flag, so both sides must test it alike.
        if (row.curved != 0) {
            fileWriteInt32(f, static_cast<std::uint32_t>(row.curvedSecond));
            // The number of lines is not written separately; the decoder takes it from the row's
            // line count.
            const int lines = std::clamp(row.lineCount(), 0, kMaxRowLines);
            for (int l = 0; l < lines; ++l) {
                const std::vector<std::uint16_t>* samples =
                    static_cast<std::size_t>(l) < row.lines.size() ? &row.lines[static_cast<std::size_t>(l)] : nullptr;
                // Each line takes exactly 1024 points in the file, zeros where the row has no
                // samples for it, because the decoder relies on that fixed size.
                for (int i = 0; i < kCurvePoints; ++i) {
                    std::uint16_t y = 0;
                    if (samples && !samples->empty()) {
                        // Lines read from older files hold fewer points.
                        const std::size_t k = static_cast<std::size_t>(i) * samples->size() / kCurvePoints;
                        // With 256 samples each one is written four times: i = 4 to 7 all give k =
                        // 1.
                        y = (*samples)[k];
                    }
                    // Samples are stored high byte first, as the decoder's u16be reads them.
                    fileWriteByte(f, y >> 8);
                    fileWriteByte(f, y & 0xFF);
                }
            }
        }
        fileWriteInt32(f, static_cast<std::uint32_t>(row.extraA));
        fileWriteInt32(f, static_cast<std::uint32_t>(row.extraB));
    }
    // This count governs both the boxes and the symbol values further down, which have no count of
    // their own.
    const std::size_t n = std::min<std::size_t>(layout.boxes.size(), kMaxDrawnSymbols);
    fileWriteInt32(f, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const DrawnSymbolBox& b = layout.boxes[i];
        for (std::int32_t v : {b.left, b.top, b.right, b.bottom}) fileWriteInt32(f, static_cast<std::uint32_t>(v));
    }
    fileWriteInt32(f, static_cast<std::uint32_t>(layout.fileStamp));
    for (std::size_t i = 0; i < n; ++i) {
        // A box without a value gets 0, so that the two lists stay equally long in the file.
        const float v = i < layout.symbolValues.size() ? layout.symbolValues[i] : 0.0f;
        // Values are kept as whole thousandths, the rest cut off: 2.5 is stored as 2500 and
        // divided by 1000 on reading.
        fileWriteInt32(f, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::trunc(v * 1000.0))));
    }
    fileWriteInt32(f, static_cast<std::uint32_t>(layout.pageWidth));
    fileWriteInt32(f, static_cast<std::uint32_t>(layout.pageHeight));
    fileWriteInt32(f, static_cast<std::uint32_t>(offsetX));
    fileWriteInt32(f, static_cast<std::uint32_t>(offsetY));
}

std::optional<PageLayout> decodePageLayoutFile(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    const std::uint32_t header = in.u32();
    const int rowCount = static_cast<int>(header & 0xFF);
    const int version = static_cast<int>((header >> 8) & 0xFF);
    // A later version is refused, since its fields could not be told apart.
    if (in.failed() || version > kPageLayoutFileVersion) return std::nullopt;
    PageLayout layout;
    for (int r = 0; r < rowCount; ++r) {
        StaffRowLayout row;
        // Version 0 rows have no twelfth value; it stays 0. Fields added by later versions
        // likewise keep their defaults when absent, such as -1 for extraA and extraB.
        const int valueCount = version >= 1 ? 12 : 11;
        for (int i = 0; i < valueCount; ++i) row.values[static_cast<std::size_t>(i)] = in.i32();
        if (version >= 3) row.rowValue = std::bit_cast<double>(in.u64());
        if (version >= 4) {
            row.curved = in.i32();
            if (row.curved != 0) {
                row.curvedSecond = in.i32();
                const int lines = row.lineCount();
                // The line count comes from the file, so it is checked before it is used in a
                // size.
                if (lines < 0 || lines > kMaxRowLines) return std::nullopt;
                const std::size_t points = version >= 5 ? kCurvePoints : 256;
                // The bytes must be there before any sample memory is taken: five lines of 1024
                // points need 10240 bytes.
                if (in.remaining() < static_cast<std::size_t>(lines) * points * 2) return std::nullopt;
                for (int l = 0; l < lines; ++l) {
                    std::vector<std::uint16_t> samples(points);
                    for (auto& y : samples) y = in.u16be();
                    row.lines.push_back(std::move(samples));
                }
            }
        }
        if (version >= 6) {
            row.extraA = in.i32();
            row.extraB = in.i32();
        }
        if (in.failed()) return std::nullopt;
        // Rows beyond the 64th are read and skipped.
        if (r < kMaxLayoutRows) layout.rows.push_back(std::move(row));
    }
    const std::int32_t n = in.i32();
    // A box takes 16 bytes; checking this before the resize keeps a damaged count from claiming
    // memory for boxes the file does not hold.
    if (in.failed() || n < 0 || n > kMaxDrawnSymbols || in.remaining() < static_cast<std::size_t>(n) * 16)
        return std::nullopt;
    layout.boxes.resize(static_cast<std::size_t>(n));
    for (DrawnSymbolBox& b : layout.boxes) {
        b.left = in.i32();
        b.top = in.i32();
        b.right = in.i32();
        b.bottom = in.i32();
    }
    layout.fileStamp = in.i32();
    layout.symbolValues.assign(static_cast<std::size_t>(n), 0.0f);
    // Version 0 and 1 files end after the stamp, leaving symbol values, page size and offset at 0.
    if (version >= 2) {
        for (float& v : layout.symbolValues) v = static_cast<float>(in.i32()) / 1000.0f;
        layout.pageWidth = in.i32();
        layout.pageHeight = in.i32();
        layout.offsetX = in.i32();
        layout.offsetY = in.i32();
    }
    if (in.failed()) return std::nullopt;
    // The offset stands at the end of the file, so the rows can be moved only now. Boxes are left
    // where they are.
    shiftRows(layout);
    return layout;
}

std::optional<std::vector<std::uint8_t>> readSmallFile(const fs::path& path, std::size_t maxBytes) {
    std::FILE* f = fileOpen(path, kFileRead, false);
    if (!f) return std::nullopt;
    const std::int64_t size = fileSize(f);
    std::optional<std::vector<std::uint8_t>> result;
    // The size is checked before the buffer is made; a negative size counts as unreadable.
    if (size >= 0 && static_cast<std::uint64_t>(size) <= maxBytes) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        // A read that returns anything but 0 leaves the result empty, and the file is still closed
        // below.
        if (fileRead(f, bytes.data(), bytes.size()) == 0) result = std::move(bytes);
    }
    fileClose(f);
    return result;
}

std::int32_t newUniquePageId() { return newUniquePageId(model()); }

std::int32_t newUniquePageId(const ScoreModel& m) {
    PageStoreState& store = pageStore();
    for (;;) {
        const std::int64_t seconds =
            store.calendarSeconds ? store.calendarSeconds() : static_cast<std::int64_t>(std::time(nullptr));
        const std::int64_t ms = store.processMilliseconds
                                    ? store.processMilliseconds()
                                    : std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count();
        // The key is the seconds times 64 plus a slice of 15 milliseconds: ms = 100 adds 6. The
        // seconds are cut to 32 bits, so keys can wrap and come out negative.
        const std::uint32_t key = (static_cast<std::uint32_t>(seconds) << 6) + static_cast<std::uint32_t>((ms / 15) & 63);
        const auto k = static_cast<std::int32_t>(key);
        bool used = false;
        // Both the key and the stored key of each page count as taken. When the key is in use the
        // loop tries again until the clock gives another, so replacement clocks have to move on.
        for (int p = 1; p <= m.pageCount && p <= kMaxPages && !used; ++p)
            used = m.pageEntries[static_cast<std::size_t>(p)].key == k || m.pageIds[static_cast<std::size_t>(p)] == k;
        if (!used) return k;
    }
}

void storeCurrentPageData(bool newStamp, bool temporaryFolder, const PageLayout* given) {
    storeCurrentPageData(model(), newStamp, temporaryFolder, given);
}

void storeCurrentPageData(ScoreModel& m, bool newStamp, bool temporaryFolder, const PageLayout* given) {
    PageStoreState& store = pageStore();
    const PageLayout& layout = given ? *given : store.currentLayout;
    const int page = m.currentPage;
    // Pages are numbered from 1; without a current page there is nothing to store.
    if (page < 1 || page > m.pageCount || page > kMaxPages) return;
    const ScorePageEntry& entry = m.pageEntries[static_cast<std::size_t>(page)];
    // A layout without symbols is not written, so an existing page file stays as it is. A file id
    // of -1 means the page has no file.
    if (layout.boxes.empty() || entry.fileId == -1) return;
    warnWhenDiscIsLow();
    const fs::path folder = pageFolderPath(entry.fileId, temporaryFolder);
    // Only the temporary folder is made on demand. A failure is not reported here; the save is
    // checked for being open before anything is written.
    if (temporaryFolder) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    // The page whose stored key is this page's key takes the stamp.
    int stampPage = page;
    // For example, when the stored key of page 1 equals the key of page 3, storing page 3 uses the
    // stamp of page 1. Without a match the page uses its own.
    for (int p = 1; p <= m.pageCount && p <= kMaxPages; ++p) {
        if (m.pageIds[static_cast<std::size_t>(p)] == entry.key) {
            stampPage = p;
            break;
        }
    }
    if (newStamp) m.pageAuxValues[static_cast<std::size_t>(stampPage)] = newUniquePageId(m);
    // The stamp goes into a copy, so the layout in memory keeps the one it had.
    PageLayout toWrite = layout;
    toWrite.fileStamp = m.pageAuxValues[static_cast<std::size_t>(stampPage)];
    // The page store's files are the program's own: a link in the place of
    // one gives way to the new file.
    SafeSave save(folder / ("Data" + formatHex4(entry.fileId)), SafeSave::Links::Replaced);
    if (!save.isOpen()) return;
    // Only the current page's own layout is written with its offset; a layout from elsewhere gets
    // 0 and 0.
    const bool own = given == nullptr || given == &store.currentLayout;
    writePageLayoutFile(save.file(), toWrite, own ? layout.offsetX : 0, own ? layout.offsetY : 0);
    if (!save.commit()) return;
    // The stored key is updated only after the commit, so it does not name a file that failed to
    // be written.
    m.pageIds[static_cast<std::size_t>(page)] = entry.key;
}

void loadPageStaffLayout() {
    PageStoreState& store = pageStore();
    const ScoreModel& m = model();
    const int page = m.currentPage;
    if (page < 1 || page > m.pageCount || page > kMaxPages) return;
    const ScorePageEntry& entry = m.pageEntries[static_cast<std::size_t>(page)];
    if (entry.fileId == -1) return;
    std::optional<PageLayout> layout;
    fs::path path = pageFilePath(entry.fileId, true);
    // The temporary file goes before the permanent one, which is used only when no temporary file
    // exists.
    if (!fileExists(path)) path = pageFilePath(entry.fileId, false);
    // A missing, oversized or damaged file all end the same way, with no layout.
    if (auto bytes = readSmallFile(path, kMaxPageFileBytes)) layout = decodePageLayoutFile(*bytes);
    store.pageResolution = entry.resolution;
    if (!layout) {
        // The page still gets the model's page size and a scale of 100 percent, so nothing of the
        // page shown before remains.
        store.currentLayout = PageLayout{};
        store.currentLayout.pageWidth = m.gPageWidth;
        store.currentLayout.pageHeight = m.gPageHeight;
        store.pageHasLayout = false;
        store.pageScalePercent = 100.0;
        return;
    }
    // Files before version 2 hold no page size, so the model's is used.
    if (layout->pageWidth == 0 && layout->pageHeight == 0) {
        layout->pageWidth = m.gPageWidth;
        layout->pageHeight = m.gPageHeight;
    }
    const double perStep = store.pageResolution / 254.0 * store.scoreScaleDenominator;
    // A resolution of 300 with a denominator of 1 gives about 1.181 per step and so 1016 percent.
    // Without rows, or with a resolution of 0, the scale is 100, which also avoids a division by
    // zero.
    store.pageScalePercent = !layout->rows.empty() && perStep > 0.0 ? 1200.0 / perStep : 100.0;
    // A stamp that differs from the model's means the file belongs to another state of the page.
    const bool valid = layout->fileStamp == m.pageAuxValues[static_cast<std::size_t>(page)] &&
                       !layout->boxes.empty() && !layout->rows.empty();
    if (!valid) {
        // Only the symbols are dropped; the staff rows and page size stay usable while
        // pageHasLayout is false.
        layout->boxes.clear();
        layout->symbolValues.clear();
    }
    store.currentLayout = std::move(*layout);
    store.pageHasLayout = valid;
}

void clearPageTempDirs() {
    const fs::path shared = sharedFolder();
    // Nothing is removed while this folder is not set.
    if (appState().makerAppDataFolder.empty()) return;
    emptyFolderTree(shared, "TDir");
    // The scan and transfer data go as a whole, through no link.
    removeOwnEntries(
        shared, [](std::string_view name) { return name == "ScanData" || name == "Transfer"; },
        OwnFolders::Emptied);
}

bool writePageIndex() {
    SafeSave save(makeSharedPath("!Index"), SafeSave::Links::Replaced);
    // A failure to open or to commit is reported as false, so callers can tell that no new index
    // was put in place.
    if (!save.isOpen()) return false;
    fileWriteInt32(save.file(), 0x0ffffffe);
    fileWriteByte(save.file(), 3);
    fileWriteInt32(save.file(), 0);
    fileWriteInt32(save.file(), 0);
    return save.commit();
}

}  // namespace cx
