// Opening a picture as the scanned page: read on a thread of its own, a
// header that declares more than a page may take refused before anything is
// decoded, a picture larger than the largest sheet reduced to its pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/page_picture_fuzz_entry.h"
#include "pageimage/page_image_files.h"
#include "pageimage/page_image_ops.h"
#include "pageimage/scanned_page_state.h"
#include "tests/support/byte_mutation.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The headers of an uncompressed Windows bitmap of the given size and depth
// (a two-colour palette for one bit), followed by `pixelBytes` bytes.
Bytes bitmapHeader(std::int32_t width, std::int32_t height, int bits, std::uint64_t pixelBytes) {
    const std::uint32_t palette = bits == 1 ? 8 : 0;
    Bytes b = {'B', 'M'};
    put32(b, std::uint32_t(54 + palette + pixelBytes));
    put32(b, 0);
    put32(b, 54 + palette);
    put32(b, 40);
    put32(b, std::uint32_t(width));
    put32(b, std::uint32_t(height));
    put16(b, 1);
    put16(b, std::uint32_t(bits));
    put32(b, 0);
    put32(b, 0);
    put32(b, 11811);  // 300 dots per inch
    put32(b, 11811);
    put32(b, bits == 1 ? 2 : 0);
    put32(b, 0);
    if (bits == 1) {
        put32(b, 0x000000);  // colour 0 black
        put32(b, 0xFFFFFF);  // colour 1 white
    }
    return b;
}

// A one-bit bitmap whose left `inkColumns` columns are black.
void writeOneBitBitmap(const std::filesystem::path& path, int width, int height, int inkColumns) {
    const std::size_t rowBytes = std::size_t((width + 31) / 32 * 4);
    Bytes file = bitmapHeader(width, height, 1, rowBytes * std::size_t(height));
    Bytes row(rowBytes, 0xFF);
    for (int x = 0; x < inkColumns; ++x) row[std::size_t(x >> 3)] &= std::uint8_t(~(0x80u >> (x & 7)));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    for (int y = 0; y < height; ++y) out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(rowBytes));
}

// A one-bit bitmap of a staff of five lines, two pixels thick and 20 apart,
// its top line at row `top` (counted from the top), running from column 100
// to 100 columns before the right edge.
void writeStaffBitmap(const std::filesystem::path& path, int width, int height, int top) {
    const std::size_t rowBytes = std::size_t((width + 31) / 32 * 4);
    Bytes file = bitmapHeader(width, height, 1, rowBytes * std::size_t(height));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const int y = height - 1 - fileRow;  // the rows are stored from the bottom up
        Bytes row(rowBytes, 0xFF);
        const bool line = y >= top && y < top + 4 * 20 + 2 && (y - top) % 20 < 2;
        if (line)
            for (int x = 100; x < width - 100; ++x) row[std::size_t(x >> 3)] &= std::uint8_t(~(0x80u >> (x & 7)));
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(rowBytes));
    }
}

// A little-endian TIFF holding only its first directory: RGB samples of
// eight bits in strips, or in tiles where a tile size is given.
Bytes tiffHeader(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip, std::uint32_t tileSide) {
    Bytes b = {'I', 'I', 42, 0};
    put32(b, 8);
    std::vector<std::array<std::uint32_t, 4>> entries = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2}, {277, 3, 1, 3},
    };
    if (tileSide > 0) {
        entries.push_back({322, 4, 1, tileSide});
        entries.push_back({323, 4, 1, tileSide});
        entries.push_back({324, 4, 1, 200});
        entries.push_back({325, 4, 1, 16});
    } else {
        entries.push_back({273, 4, 1, 200});
        entries.push_back({278, 4, 1, rowsPerStrip});
        entries.push_back({279, 4, 1, 16});
    }
    put16(b, std::uint32_t(entries.size()));
    for (const auto& e : entries) {
        put16(b, e[0]);
        put16(b, e[1]);
        put32(b, e[2]);
        if (e[1] == 3) {
            put16(b, e[3]);
            put16(b, 0);
        } else {
            put32(b, e[3]);
        }
    }
    put32(b, 0);
    b.resize(216, 0);
    return b;
}

void writeBytes(const std::filesystem::path& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(PicturePageOpen, AHeaderDeclaringMoreThanAPageMayTakeIsRefusedBeforeDecoding) {
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"short.bmp", bitmapHeader(8000, 8000, 24, 64), "shorter than the picture"},
        {"wide.bmp", bitmapHeader(40000, 10, 1, 0), "shorter than the picture"},
        {"strip.tif", tiffHeader(30000, 30000, 30000, 0), "MB of memory"},
        {"tile.tif", tiffHeader(100, 100, 0, 60000), "MB of memory"},
        {"colour.tif", tiffHeader(20000, 20000, 1, 0), "MB of memory"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingUiBridge ui;
        scannedPagesState().imageDocumentPath.clear();
        writeBytes(dir / c.name, c.bytes);
        EXPECT_FALSE(openImageDocument(dir / c.name));
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_NE(ui.boxes()[0].text.find(c.reason), std::string::npos) << ui.boxes()[0].text;
        EXPECT_TRUE(scannedPagesState().imageDocumentPath.empty());
        const auto progress = ui.progressLog();
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), std::string("show(esc):Opening file - press Esc to stop|") + c.name);
        EXPECT_EQ(progress.back(), "close");
    }

    // The limit follows the most pixels the page may hold: asked for a page
    // of 512 x 512 pixels, a picture that would take 12 MB is refused.
    test::RecordingUiBridge ui;
    writeBytes(dir / "small-page.tif", tiffHeader(2000, 2000, 2000, 0));
    EXPECT_FALSE(openImageDocument(dir / "small-page.tif", 512.0 * 512.0));
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_NE(ui.boxes()[0].text.find("more than 4 MB of memory"), std::string::npos) << ui.boxes()[0].text;
}

TEST(PicturePageOpen, ALargeOneBitPictureIsReducedToThePixelsOfTheLargestSheet) {
    // 20,000 pixels square at 300 dots per inch: 400 million pixels, 50 MB.
    test::TempDir dir;
    const std::filesystem::path file = dir / "large.bmp";
    writeOneBitBitmap(file, 20000, 20000, 5000);
    test::RecordingUiBridge ui;
    ASSERT_TRUE(openImageDocument(file)) << (ui.boxes().empty() ? "" : ui.boxes()[0].text);
    EXPECT_TRUE(ui.boxes().empty());
    const PageImageRecord& page = scannedPagesState().view;
    EXPECT_LE(double(page.width) * page.height, 11.7 * 16.6 * 300 * 300);
    EXPECT_GT(double(page.width) * page.height, 11.7 * 16.6 * 300 * 300 * 0.99);
    EXPECT_EQ(page.width, page.height);
    EXPECT_NEAR(page.resolution, 300.0 * page.width / 20000, 1.0);
    // The ink stays in the left quarter.
    int stride = 0;
    const std::uint8_t* rows = getPageImageBits(page, stride);
    ASSERT_NE(rows, nullptr);
    const auto ink = [&](int x, int y) { return (rows[std::size_t(y) * std::size_t(stride) + std::size_t(x >> 3)] >> (x & 7)) & 1; };
    const int y = page.height / 2;
    EXPECT_EQ(ink(page.width / 8, y), 1);
    EXPECT_EQ(ink(page.width / 2, y), 0);
    EXPECT_EQ(ink(page.width - 1, y), 0);
    EXPECT_EQ(scannedPagesState().imageDocumentPath, file);
}

TEST(PicturePageOpen, APictureOpensWithTheStavesFoundWhereItWasRead) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "staff.bmp";
    writeStaffBitmap(file, 1200, 600, 200);
    test::RecordingUiBridge ui;
    ASSERT_TRUE(openImageDocument(file)) << (ui.boxes().empty() ? "" : ui.boxes()[0].text);
    const PageImageRecord& page = scannedPagesState().view;
    ASSERT_EQ(page.outlines.count, 1);
    const StaffOutline& staff = page.outlines.outlines[0];
    EXPECT_EQ(staff.lineCount, 5);
    EXPECT_NEAR(staff.yTopLeft, 200.5, 1.0);
    EXPECT_NEAR(staff.xLeft, 100, 4);
    EXPECT_NEAR(staff.xRight, 1099, 4);
    EXPECT_EQ(page.firstStaffTop, staff.yTopLeft);
    EXPECT_EQ(page.firstStaffBottom, staff.yBottomLeft);
    // Found again on the view's own image, the staff is the same.
    const StaffOutlineSet found = page.outlines;
    locatePageStaves();
    EXPECT_EQ(scannedPagesState().view.outlines.outlines[0].yTopLeft, found.outlines[0].yTopLeft);
    EXPECT_EQ(scannedPagesState().view.outlines.outlines[0].xRight, found.outlines[0].xRight);

    // Asked for a quarter of its pixels, the picture is reduced to half its
    // sides and half its resolution, its staff with it.
    const int resolution = page.resolution;
    ASSERT_TRUE(openImageDocument(file, 600.0 * 300.0)) << (ui.boxes().empty() ? "" : ui.boxes()[0].text);
    const PageImageRecord& half = scannedPagesState().view;
    EXPECT_EQ(half.width, 600);
    EXPECT_EQ(half.height, 300);
    EXPECT_NEAR(half.resolution, resolution / 2.0, 1.0);
    ASSERT_EQ(half.outlines.count, 1);
    EXPECT_NEAR(half.outlines.outlines[0].yTopLeft, 100, 2);
}

// The fuzz entry over its seeds (a bitmap, a TIFF, two PDFs) and damaged
// copies of them.
TEST(PicturePageOpen, FuzzSeeds) {
    const auto seeds = test::fuzzSeeds("page_picture");
    ASSERT_EQ(seeds.size(), 4u);
    test::TempDir dir;
    test::RecordingUiBridge ui;
    preparePagePictureFuzzing(dir.path());
    std::mt19937 random(61);
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        ui.clear();
        EXPECT_EQ(fuzzPagePictureReader(seed.bytes.data(), seed.bytes.size()), 0);
        EXPECT_TRUE(ui.boxes().empty()) << ui.boxes()[0].text;
        for (int i = 0; i < 40; ++i) {
            const auto damaged = test::mutatedBytes(seed.bytes, random);
            EXPECT_EQ(fuzzPagePictureReader(damaged.data(), damaged.size()), 0);
        }
    }
}

}  // namespace
}  // namespace cx
