/*
 * Exercises the storage of page layouts: the naming of page files, the binary layout format, the
 * storing and loading of the current page, page keys, the index file and the clearing of temporary
 * folders. Format tests pass bytes straight to decodePageLayoutFile(), made either by
 * writePageLayoutFile() or by hand for old and damaged files. The other tests go through the
 * shared state of scoreModel(), pageStore() and appState(), with the page entry naming the file
 * and the model's stamp deciding whether it still counts. The fixture resets the application and
 * document state around every test, so none may rely on what another left behind.
 */
#include "score/page_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened reads as empty bytes, so a comparison with expected content fails
// instead of throwing.
Bytes readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the lowest byte first whatever the host's byte order: 1 | (1 << 8) becomes 01 01 00 00.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One flat and one curved row, so that both row forms are covered. In the curved row values[6] has
// to equal the number of lines, here 2; the flat row has 5 there and no lines at all. Boxes and
// symbolValues run in parallel, one of each per symbol. The fractions are exact in binary, which
// lets the round trip be compared with ==.
PageLayout sampleLayout() {
    PageLayout layout;
    StaffRowLayout flat;
    flat.values = {100, 2000, 300, 400, 1, 2, 5, 3, 100, 300, 4, 5};
    flat.rowValue = 1.25;
    StaffRowLayout curved = flat;
    curved.values[6] = 2;
    curved.curved = 1;
    curved.curvedSecond = 7;
    curved.lines.assign(2, std::vector<std::uint16_t>(kCurvePoints));
    for (int i = 0; i < kCurvePoints; ++i) curved.lines[1][static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 3);
    curved.extraA = 9;
    curved.extraB = -4;
    layout.rows = {flat, curved};
    layout.boxes = {{1, 2, 3, 4}, {-5, 6, 70000, 8}};
    layout.symbolValues = {1.5f, -0.25f};
    layout.fileStamp = 1234;
    layout.pageWidth = 2100;
    layout.pageHeight = 2970;
    return layout;
}

class PageStore : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        // Set after the reset and before sharedFolder() is asked for, so that the folders the
        // tests fill and clear lie below the temporary home.
        appState().makerAppDataFolder = home.path() / "Quillmark";
        fs::create_directories(sharedFolder());
        resetScoreDocumentState();
    }
    void TearDown() override {
        resetScoreDocumentState();
        resetAppState();
    }
    Bytes writeLayout(const PageLayout& layout, int dx = 0, int dy = 0) {
        const fs::path p = home / "layout.bin";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        writePageLayoutFile(f, layout, dx, dy);
        // Closing flushes the buffered bytes; reading the file back before this could find it
        // short.
        std::fclose(f);
        return readAll(p);
    }
    test::TempDir home;
    test::RecordingUiBridge bridge;
};

// A folder takes 32 consecutive ids: 31 / 32 gives folder 0, 32 and 0x23 (35) give folder 1. Ids
// that don't fit in four hex digits are named ffff, and -1 goes to folder 0. Passing false selects
// the Dir folders instead of the TDir ones.
TEST_F(PageStore, PageFilesAreNamedByTheirFileId) {
    EXPECT_EQ(formatHex4(0x23), "0023");
    EXPECT_EQ(formatHex4(0xabcd), "abcd");
    EXPECT_EQ(formatHex4(-1), "ffff");
    EXPECT_EQ(formatHex4(0x10000), "ffff");
    const fs::path shared = sharedFolder();
    EXPECT_EQ(pageFilePath(0x23), shared / "TDir0001" / "Data0023");
    EXPECT_EQ(pageFilePath(31), shared / "TDir0000" / "Data001f");
    EXPECT_EQ(pageFilePath(32), shared / "TDir0001" / "Data0020");
    EXPECT_EQ(pageFilePath(-1), shared / "TDir0000" / "Dataffff");
    EXPECT_EQ(pageFilePath(32, false), shared / "Dir0001" / "Data0020");
}

TEST_F(PageStore, LayoutsRoundTripAndTheOffsetShiftsTheRows) {
    const PageLayout layout = sampleLayout();
    const auto back = decodePageLayoutFile(writeLayout(layout));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, layout);

    // Horizontal values 0, 1 and 8 move by dx (2000 + 10 = 2010), the vertical ones by dy (300 -
    // 20 = 280).
    const auto shifted = decodePageLayoutFile(writeLayout(layout, 10, -20));
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->rows[0].leftX(), 110);
    EXPECT_EQ(shifted->rows[0].rightX(), 2010);
    EXPECT_EQ(shifted->rows[0].values[8], 110);
    EXPECT_EQ(shifted->rows[1].firstLineY(), 280);
    EXPECT_EQ(shifted->rows[1].values[9], 280);
    EXPECT_EQ(shifted->rows[1].values[4], 1);  // other values are not moved
}

TEST_F(PageStore, AVersionOneFileLoadsWithTheLaterFieldsAtTheirDefaults) {
    Bytes b;
    // The header's lowest byte is the row count and the next one the version. In version 1 a row
    // ends after its twelve values, a symbol is only its four box numbers, and the stamp closes
    // the file.
    put32(b, 1 | (1 << 8));              // one row, version 1
    for (int i = 0; i < 12; ++i) put32(b, static_cast<std::uint32_t>(i + 1));
    put32(b, 1);                         // one symbol
    for (int v : {10, 20, 30, 40}) put32(b, static_cast<std::uint32_t>(v));
    put32(b, 77);                        // stamp
    const auto layout = decodePageLayoutFile(b);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->rows.size(), 1u);
    EXPECT_EQ(layout->rows[0].values[11], 12);
    EXPECT_EQ(layout->rows[0].rowValue, 0.0);
    EXPECT_EQ(layout->rows[0].curved, 0);
    EXPECT_EQ(layout->rows[0].extraA, -1);
    EXPECT_EQ(layout->rows[0].extraB, -1);
    EXPECT_EQ(layout->symbolValues, std::vector<float>{0.0f});
    EXPECT_EQ(layout->fileStamp, 77);
    // Version 0 rows have eleven values.
    Bytes v0;
    put32(v0, 1);
    for (int i = 0; i < 11; ++i) put32(v0, 5);
    put32(v0, 0);
    put32(v0, 3);
    const auto old = decodePageLayoutFile(v0);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->rows[0].values[10], 5);
    EXPECT_EQ(old->rows[0].values[11], 0);
}

TEST_F(PageStore, RowsBeyondSixtyFourAreSkippedAndDamagedFilesHaveNoLayout) {
    PageLayout many = sampleLayout();
    many.rows.assign(64, many.rows[0]);
    Bytes b = writeLayout(many);
    // Make the header say 70 rows and insert six more flat rows after the 64th.
    b[0] = 70;
    // Size of a flat row as written: 48 + 8 + 4 + 8 = 68 bytes. The copy starts at offset 4,
    // behind the header, and the insertion point is 4 + 64 * 68 = 4356, where the symbol count
    // would otherwise begin.
    const std::size_t rowBytes = 12 * 4 + 8 + 4 + 8;
    Bytes extra(b.begin() + 4, b.begin() + 4 + static_cast<long>(rowBytes));
    extra[0] = 99;  // the skipped rows differ
    for (int i = 0; i < 6; ++i) b.insert(b.begin() + 4 + static_cast<long>(64 * rowBytes), extra.begin(), extra.end());
    const auto skipped = decodePageLayoutFile(b);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->rows.size(), 64u);
    // The boxes follow the rows, so they only come out right if the six surplus rows were read
    // past and not merely left out.
    EXPECT_EQ(skipped->boxes, many.boxes);

    const Bytes good = writeLayout(sampleLayout());
    // Cuts at nothing, inside the header, halfway and one byte before the end: a partly readable
    // file yields no layout rather than a partial one.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, good.size() / 2, good.size() - 1})
        EXPECT_FALSE(decodePageLayoutFile(std::span(good.data(), cut))) << cut;
    Bytes future = good;
    future[1] = 7;
    EXPECT_FALSE(decodePageLayoutFile(future));
    // A symbol count above the table's 4096 entries.
    Bytes huge;
    // Version 6 with no rows, which puts the symbol count directly behind the header.
    put32(huge, 6 << 8);
    put32(huge, 4097);
    EXPECT_FALSE(decodePageLayoutFile(huge));
    // A curved row of 7 lines.
    PageLayout seven = sampleLayout();
    seven.rows[1].values[6] = 7;
    seven.rows[1].lines.assign(7, std::vector<std::uint16_t>(kCurvePoints));
    Bytes sevenBytes = writeLayout(seven);  // the writer keeps to 6 lines
    EXPECT_FALSE(decodePageLayoutFile(sevenBytes));
}

TEST_F(PageStore, StoredPagesLoadBackOnlyWithTheirOwnStamp) {
    ScoreModel& m = scoreModel();
    m.pageCount = 1;
    m.currentPage = 1;
    m.pageEntries[1] = {0x23, 254, 555};
    pageStore().currentLayout = sampleLayout();
    storeCurrentPageData(true, true);
    ASSERT_TRUE(fs::exists(pageFilePath(0x23)));
    EXPECT_EQ(m.pageIds[1], 555);
    // Storing gives the page its stamp, and the same number goes into the file; loading compares
    // the two.
    const std::int32_t stamp = m.pageAuxValues[1];

    // Emptied so that the layout checked below can only have come from the file.
    pageStore().currentLayout = PageLayout{};
    loadPageStaffLayout();
    EXPECT_TRUE(pageStore().pageHasLayout);
    EXPECT_EQ(pageStore().currentLayout.boxes.size(), 2u);
    EXPECT_EQ(pageStore().currentLayout.fileStamp, stamp);
    EXPECT_EQ(pageStore().pageResolution, 254);
    EXPECT_DOUBLE_EQ(pageStore().pageScalePercent, 1200.0);

    // A mismatch also empties the current layout, so no rows or boxes of the earlier load remain.
    m.pageAuxValues[1] = stamp + 1;  // the file is stale now
    loadPageStaffLayout();
    EXPECT_FALSE(pageStore().pageHasLayout);
    EXPECT_TRUE(pageStore().currentLayout.boxes.empty());

    // A page without a file id is never stored.
    m.pageEntries[1].fileId = -1;
    fs::remove_all(pageFolderPath(0x23));
    storeCurrentPageData(true, true);
    EXPECT_FALSE(fs::exists(pageFolderPath(0x23)));
}

TEST_F(PageStore, PageKeysAreRetriedUntilTheClockMovesOn) {
    std::int64_t ms = 0;
    pageStore().calendarSeconds = [] { return std::int64_t{1000}; };
    // Each reading advances the clock by 5 ms. With the calendar held at 1000 this is the only
    // thing that changes between tries, so a clock that stood still would give the same key again
    // and again.
    pageStore().processMilliseconds = [&ms] { return ms += 5; };
    const std::int32_t first = newUniquePageId();
    EXPECT_EQ(first, (1000 << 6) + 0);
    ScoreModel& m = scoreModel();
    m.pageCount = 1;
    m.pageEntries[1].key = first;
    // Rewinding makes the second call start from the same reading as the first. Its first
    // candidate is 64000 again, which page 1 now holds, and the retries end at 64001.
    ms = 0;
    const std::int32_t second = newUniquePageId();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, (1000 << 6) + 1);
}

TEST_F(PageStore, TheIndexHasThirteenBytesAndClearingRemovesOnlyPageFolders) {
    ASSERT_TRUE(writePageIndex());
    EXPECT_EQ(readAll(makeSharedPath("!Index")), (Bytes{0xfe, 0xff, 0xff, 0x0f, 3, 0, 0, 0, 0, 0, 0, 0, 0}));

    fs::create_directories(pageFolderPath(0));
    std::ofstream(pageFilePath(0)) << "x";
    // Id 64 with false names a Dir folder (64 / 32 = 2), which clearing must keep, unlike the TDir
    // folder made above.
    fs::create_directories(pageFolderPath(64, false));
    // The nested folder and the file in the TDir folder show that clearing removes folders with
    // their content.
    fs::create_directories(makeSharedPath("ScanData") / "sub");
    fs::create_directories(makeSharedPath("Saved"));
    std::ofstream(makeSharedPath("Transfer")) << "x";
    clearPageTempDirs();
    EXPECT_FALSE(fs::exists(pageFolderPath(0)));
    EXPECT_FALSE(fs::exists(makeSharedPath("ScanData")));
    EXPECT_FALSE(fs::exists(makeSharedPath("Transfer")));
    EXPECT_TRUE(fs::exists(pageFolderPath(64, false)));
    EXPECT_TRUE(fs::exists(makeSharedPath("Saved")));
    EXPECT_TRUE(fs::exists(makeSharedPath("!Index")));
}

}  // namespace
}  // namespace cx
