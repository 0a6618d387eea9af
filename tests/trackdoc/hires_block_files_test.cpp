/*
 * Checks the compact high-resolution records: spectrum rows go out through the index and data
 * files and come back as one value per bin. A record has a 10-byte header, then a 2-byte code for
 * each stored bin, then a 1-byte gap for each, so its length is 10 + 3 * count. Codes scale
 * log10(1 + value) against the row's largest level, and gaps say how many bins were skipped. Tests
 * add rows to the fixture's spectrum, may change upperFrequency, and call roundTrip; those on
 * single buffers or damaged counts use a file of their own.
 */
#include "trackdoc/hires_block_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/track_temp_files.h"

namespace cx {
namespace {

using test::readBytes;
using test::u32At;

// Row length of the grid, and therefore also the largest count a record may carry.
constexpr std::uint32_t kBins = 600;

// Supplies a made-up spectrum through the analysisGrid service, with bins 10 units wide starting
// at 0.
class HiresBlockFiles : public test::TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        CXAddTrack(0, false, true);
        TrackRecord& t = currentTrackRecord();
        t.binBaseFrequency = 0.0f;
        t.binStep = 10.0f;
        upperFrequency = 5000.0f;  // bins 0..499 are kept
        // The grid is built anew on each call, so rows added or a limit changed after SetUp take
        // effect, and the data pointer is fetched again after the vector has grown.
        trackDocumentServices().analysisGrid = [this] {
            AnalysisGrid g;
            g.fineBinCount = kBins;
            g.upperAnalysisFrequency = upperFrequency;
            g.combinedSpectrum = spectrum.data();
            g.combinedSpectrumRows = static_cast<std::uint32_t>(spectrum.size() / kBins);
            return g;
        };
    }
    void addRow(const std::vector<double>& row) { spectrum.insert(spectrum.end(), row.begin(), row.end()); }
    // Writes every row as blocks 0.. and reads block `block` back.
    std::vector<double> roundTrip(std::uint32_t block, std::uint32_t* recordBytes = nullptr) {
        const auto rows = static_cast<std::uint32_t>(spectrum.size() / kBins);
        // The track has to be as long as the spectrum has rows, since each row is written as one
        // block.
        currentTrackRecord().blockCount = rows;
        EXPECT_TRUE(openHiresFTFile(kFTOpenWrite, false));
        EXPECT_TRUE(writeHiresFTBlockRange(ftFileState().hiresData, ftFileState().hiresIndex, 0, rows));
        EXPECT_TRUE(closeHiresFTFile(true));
        EXPECT_TRUE(openHiresFTFile(kFTOpenRead, false));
        std::uint32_t size = 0;
        // Places the data file at the start of the wanted record; the read below continues from
        // there.
        EXPECT_GT(seekToFTBlock(ftFileState().hiresData, ftFileState().hiresIndex, block, false, false), 0u);
        // The filler -7 is a value no test expects, so a bin the reader leaves untouched is
        // noticed. Bins without a stored entry must come back as 0.
        std::vector<double> values(kBins, -7.0);
        size = readHiresFTBlock(ftFileState().hiresData, 0, block, nullptr, values.data(), nullptr);
        closeHiresFTFile(false);
        if (recordBytes) *recordBytes = size;
        return values;
    }

    std::vector<double> spectrum;
    float upperFrequency = 0.0f;
};

TEST_F(HiresBlockFiles, RowsReadBackWithinTheCodePrecision) {
    std::vector<double> row(kBins);
    for (std::uint32_t c = 0; c < kBins; ++c) row[c] = 1000.0 * std::exp(-0.01 * c) * (1 + (c % 3));
    // A different row is stored first, so reading block 1 also proves that the seek skips block
    // 0's record.
    addRow(std::vector<double>(kBins, 0.5));
    addRow(row);
    std::uint32_t bytes = 0;
    const auto back = roundTrip(1, &bytes);
    EXPECT_EQ(bytes, 10u + 3u * 500u);
    double largest = 0.0;
    // Just the 500 kept bins count towards the maximum. It falls on bin 2, about 2940.6, which
    // gives a top level near 3.469 and a code step near 0.000053.
    for (std::uint32_t c = 0; c < 500; ++c) largest = std::max(largest, row[c]);
    const double maxLevel = std::log10(1.0 + largest);
    for (std::uint32_t c = 0; c < kBins; ++c) {
        if (c >= 500) {
            EXPECT_EQ(back[c], 0.0) << c;  // above the analysed range
            continue;
        }
        // One code step is maxLevel / 65535 in log10(1 + value).
        const double step = maxLevel / 65535.0;
        // Codes are rounded down: the value read back is at most one step below the source and not
        // above it. The factor 1.0001 leaves room for floating-point error.
        EXPECT_LE(std::log10(1.0 + row[c]) - std::log10(1.0 + back[c]), step * 1.0001) << c;
        EXPECT_GE(std::log10(1.0 + row[c]) - std::log10(1.0 + back[c]), 0.0) << c;
    }
    EXPECT_TRUE(ui.boxes().empty());
}

// Zero is not negative, so no bin is skipped and the record is as long as that of a loud row. The
// top level is 0 as well, and decoding has to give plain zeros in spite of it.
TEST_F(HiresBlockFiles, AnAllZeroRowStoresEveryBinWithCodeZero) {
    addRow(std::vector<double>(kBins, 0.0));
    std::uint32_t bytes = 0;
    const auto back = roundTrip(0, &bytes);
    EXPECT_EQ(bytes, 10u + 3u * 500u);
    for (double v : back) EXPECT_EQ(v, 0.0);
    const auto data = readBytes(shared("0000.ft+"));
    ASSERT_EQ(data.size(), bytes);
    // The count is the first two bytes, low byte first; the 4-byte top level follows at offset 2.
    EXPECT_EQ(data[0] | (data[1] << 8), 500);
    EXPECT_EQ(u32At(data, 2), 0u);  // maxLevel 0.0f
}

TEST_F(HiresBlockFiles, NegativeBinsAreStoredOnlyToBoundTheGap) {
    std::vector<double> row(kBins, -1.0);
    row[300] = 5.0;
    addRow(row);
    upperFrequency = 6000.0f;  // every bin of the row
    std::uint32_t bytes = 0;
    const auto back = roundTrip(0, &bytes);
    // Stored: bin 255 (256 after bin -1), bin 300, bin 556 (256 after 300).
    EXPECT_EQ(bytes, 10u + 3u * 3u);
    const auto data = readBytes(shared("0000.ft+"));
    // Three codes take 6 bytes, so the gaps start at 10 + 6. A gap is the distance to the previous
    // stored bin less one: 300 - 255 - 1 = 44. One byte reaches 256 bins at most, hence the extra
    // entries at 255 and 556; the 43 bins after 556 need none.
    EXPECT_EQ(data[10 + 6], 255);  // gaps
    EXPECT_EQ(data[10 + 7], 44);
    EXPECT_EQ(data[10 + 8], 255);
    // The entries that merely bound a gap carry code zero, so the -1 of the source reads back as
    // 0.
    EXPECT_EQ(back[255], 0.0);
    EXPECT_NEAR(back[300], 5.0, 1e-3);
    EXPECT_EQ(back[556], 0.0);
}

// The largest legal count, 600; ACountBeyondTheRowIsRefused covers 601.
TEST_F(HiresBlockFiles, ARowThatStoresEveryBinIsReadable) {
    addRow(std::vector<double>(kBins, 2.0));
    upperFrequency = 1.0e6f;  // beyond the grid: all 600 bins are considered
    std::uint32_t bytes = 0;
    const auto back = roundTrip(0, &bytes);
    EXPECT_EQ(bytes, 10u + 3u * kBins);
    // A step is log10(3) / 65535, about 0.0000073, which near 2.0 amounts to roughly 0.00005 in
    // value.
    for (double v : back) EXPECT_NEAR(v, 2.0, 1e-4);  // within one code step
    EXPECT_TRUE(ui.boxes().empty());
}

// Writes a hand-made buffer and reads it in two ways: into another buffer, where corrections
// follow the stored entries, and into full rows, where values and corrections are indexed by bin.
TEST_F(HiresBlockFiles, CompressedBuffersCarryTheirTuningAsCorrections) {
    CompressedHiresBuffer* buffer = allocCompressedHiresBuffer(0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->capacity(), kBins);
    buffer->count = 2;
    buffer->maxLevel = 2.0f;
    buffer->tuning = 0.01f;
    buffer->codes[0] = 65535;
    buffer->codes[1] = 0;
    buffer->gaps[0] = 9;    // bin 9
    // Bin 9 plus a gap of 255 plus one gives 265.
    buffer->gaps[1] = 255;  // bin 265
    std::FILE* f = std::fopen((dir / "one.ft+").c_str(), "w+b");
    ASSERT_EQ(writeCompressedHiresFTBlock(f, buffer), 16u);

    // C requires a reposition between writing and reading on one stream, and the read has to start
    // at the record anyway.
    std::rewind(f);
    CompressedHiresBuffer* back = allocCompressedHiresBuffer(0);
    ASSERT_EQ(readHiresFTBlockToBuffer(f, back), 16u);
    EXPECT_EQ(back->codes[0], 65535);
    const float f9 = 95.0f, f265 = 2655.0f;  // bin centres
    // The tuning is a shift in log10 of frequency, turned into a difference at the bin centre: 95
    // * (10^0.01 - 1) is about 2.21.
    EXPECT_NEAR(back->corrections[0], f9 * std::pow(10.0, 0.01) - f9, 1e-3);
    EXPECT_NEAR(back->corrections[1], f265 * std::pow(10.0, 0.01) - f265, 1e-2);

    std::rewind(f);
    std::vector<double> values(kBins), corrections(kBins);
    ASSERT_EQ(readHiresFTBlock(f, 0, 0, back, values.data(), corrections.data()), 16u);
    // Code 65535 stands for the full top level of 2.
    EXPECT_NEAR(values[9], 99.0, 1e-4);  // 10^2 - 1
    EXPECT_NEAR(corrections[265], f265 * std::pow(10.0, 0.01) - f265, 1e-2);
    std::fclose(f);
    freeCompressedHiresBuffer(buffer);
    freeCompressedHiresBuffer(back);
}

TEST_F(HiresBlockFiles, ACountBeyondTheRowIsRefused) {
    std::vector<unsigned char> bytes = {0x59, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};  // 601 bins
    // The file is long enough for 601 entries, so the refusal comes from the count and not from a
    // short read.
    bytes.resize(10 + 3 * 601, 0);
    test::writeBytes(dir / "bad.ft+", bytes);
    std::FILE* f = std::fopen((dir / "bad.ft+").c_str(), "rb");
    std::vector<double> values(kBins);
    EXPECT_EQ(readHiresFTBlock(f, 0, 0, nullptr, values.data(), nullptr), 0u);
    std::fclose(f);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{
                              "Number of freqBlock entries is corrupt so cannot read Hires FT block - readHiresFTBlock (3)"});
}

TEST_F(HiresBlockFiles, ATrackWithoutHighResolutionDataWritesNone) {
    addRow(std::vector<double>(kBins, 1.0));
    // The row above would be writable; this flag alone makes the range write return false.
    currentTrackRecord().flags |= kTrackNoHiresData;
    currentTrackRecord().blockCount = 1;
    ASSERT_TRUE(openHiresFTFile(kFTOpenWrite, true));
    EXPECT_FALSE(writeHiresFTBlockRange(ftFileState().hiresData, ftFileState().hiresIndex, 0, 1));
    closeHiresFTFile(true);
    // Opening with true as the second argument uses the TEMP name, and the open has already
    // created the file, so it exists but stays empty.
    EXPECT_TRUE(exists("TEMP.ft+"));
    EXPECT_TRUE(readBytes(shared("TEMP.ft+")).empty());
}

}  // namespace
}  // namespace cx
