/*
 * Checks that FT blocks written from a track's in-memory window come back unchanged, and that
 * damaged or misused files are refused. Frame contents are computed from the block number, so a
 * test rebuilds what a block should hold instead of keeping a copy. The usual path is fillWindow,
 * writeAllBlocks, emptyWindow, a load, then expectWindowHolds. File handles and window live in
 * shared state, ftFileState and the current track record, so an open pair has to be closed before
 * the next open. Failures are judged by return value, exact message text and handle state.
 */
#include "trackdoc/ft_block_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/track_temp_files.h"

namespace cx {
namespace {

using test::readBytes;
using test::u32At;
using test::writeBytes;

// The same block and salt give the same frame. The count lies between 0 and 22, so empty lists
// occur too: block 0 with salt 0 has none, block 3 with salt 5 has 26 % 23 = 3. Salt 0 stands for
// the current data and 5 for the original data; their counts differ for any block, so a mix-up of
// the two shows.
PeakFrame peakFrame(std::uint32_t block, std::uint32_t salt) {
    PeakFrame f{};
    f.nEntries = static_cast<std::int32_t>((block * 7 + salt) % 23);
    for (int i = 0; i < f.nEntries; ++i) {
        f.entries[i] = PeakEntry{100.0f * block + i + 0.25f * salt, 0.5f * i - block,
                                 static_cast<std::uint8_t>(i * 11 + block), static_cast<std::uint8_t>(block),
                                 static_cast<std::uint8_t>(salt), static_cast<std::uint8_t>(0x30 | i)};
    }
    return f;
}

// Counts run from 0 to 15 with the block number modulo 16. CorruptCountsAreRefused expects a
// stored 16 to be rejected, so a larger count here would turn valid test files into corrupt ones.
DetectedFrame detectedFrame(std::uint32_t block) {
    DetectedFrame f{};
    f.nEntries = static_cast<std::int32_t>(block % 16 == 15 ? 15 : block % 16);
    for (int i = 0; i < f.nEntries; ++i) f.entries[i] = DetectedEntry{55.0f * (i + 1), 0.125f * block, 7};
    return f;
}

// Slots past nEntries take no part in the comparison. Floats are compared exactly because the
// values are expected back unchanged, not rounded.
bool samePeaks(const PeakFrame& a, const PeakFrame& b) {
    if (a.nEntries != b.nEntries) return false;
    for (int i = 0; i < a.nEntries; ++i) {
        const PeakEntry &x = a.entries[i], &y = b.entries[i];
        if (x.frequency != y.frequency || x.logFrequency != y.logFrequency || x.amplitude != y.amplitude ||
            x.savedAmplitude != y.savedAmplitude || x.thresholdClass != y.thresholdClass || x.peakFlags != y.peakFlags)
            return false;
    }
    return true;
}

bool sameDetected(const DetectedFrame& a, const DetectedFrame& b) {
    if (a.nEntries != b.nEntries) return false;
    for (int i = 0; i < a.nEntries; ++i) {
        if (a.entries[i].frequency != b.entries[i].frequency || a.entries[i].value != b.entries[i].value ||
            a.entries[i].mark != b.entries[i].mark)
            return false;
    }
    return true;
}

// A record is three 4-byte counts plus 12 bytes for each entry of the three lists. Block 1 has 7,
// 12 and 1 entries, so it takes 12 * 20 + 12 = 252 bytes; block 0 has 0, 5 and 0 and takes 72.
std::uint32_t recordSize(std::uint32_t block) {
    return 12u * (peakFrame(block, 0).nEntries + peakFrame(block, 5).nEntries + detectedFrame(block).nEntries) + 12;
}

// Gives each test one track and helpers that work on the current track record, so a helper must
// not be called while another track is current.
class FTBlockFiles : public test::TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        CXAddTrack(0, false, true);
        // Sets how many blocks a load brings in, and so the ranges the tests expect: a request for
        // 10 to 20 ends at 10 + 16 = 26.
        ftFileState().ftWindowBlocks = 16;
    }
    // A window holding blocks [0, blocks) filled with known contents.
    void fillWindow(std::uint32_t blocks) {
        TrackRecord& t = currentTrackRecord();
        // Releases the previous arrays before their pointers are overwritten below.
        freeBlockWindow(t);
        t.windowData = static_cast<PeakFrame*>(std::calloc(blocks, sizeof(PeakFrame)));
        t.windowOrig = static_cast<PeakFrame*>(std::calloc(blocks, sizeof(PeakFrame)));
        t.windowDetected = static_cast<DetectedFrame*>(std::calloc(blocks, sizeof(DetectedFrame)));
        t.windowCapacity = blocks;
        t.windowFirstBlock = 0;
        t.windowEndBlock = blocks;
        // The track is made exactly as long as the window; tests that need a mismatch change
        // blockCount afterwards.
        t.blockCount = blocks;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            t.windowData[b] = peakFrame(b, 0);
            t.windowOrig[b] = peakFrame(b, 5);
            t.windowDetected[b] = detectedFrame(b);
        }
    }
    // The range writer is given no buffers, so the window has to hold blocks 0 up to the given end
    // first. A failing ASSERT here leaves just this helper; the calling test runs on.
    void writeAllBlocks(std::uint32_t blocks) {
        ASSERT_TRUE(openFTFile(kFTOpenWrite));
        writeFTBlockRange(ftFileState().ftData, ftFileState().ftIndex, 0, blocks);
        ASSERT_TRUE(closeFTFile(true));
    }
    // An empty window of one slot, as the view keeps between loads.
    void emptyWindow() {
        TrackRecord& t = currentTrackRecord();
        // The length is saved before the window is freed and put back at the end, because the
        // loads that follow are bounded by it.
        const std::uint32_t blocks = t.blockCount;
        freeBlockWindow(t);
        t.windowData = static_cast<PeakFrame*>(std::calloc(1, sizeof(PeakFrame)));
        t.windowOrig = static_cast<PeakFrame*>(std::calloc(1, sizeof(PeakFrame)));
        t.windowDetected = static_cast<DetectedFrame*>(std::calloc(1, sizeof(DetectedFrame)));
        t.windowCapacity = 1;
        t.blockCount = blocks;
    }
    void expectWindowHolds(std::uint32_t from, std::uint32_t to) {
        const TrackRecord& t = currentTrackRecord();
        ASSERT_EQ(t.windowFirstBlock, from);
        ASSERT_EQ(t.windowEndBlock, to);
        for (std::uint32_t b = from; b < to; ++b) {
            // Slots count from the first held block, so block b sits at index b - from.
            EXPECT_TRUE(samePeaks(t.windowData[b - from], peakFrame(b, 0))) << b;
            EXPECT_TRUE(samePeaks(t.windowOrig[b - from], peakFrame(b, 5))) << b;
            EXPECT_TRUE(sameDetected(t.windowDetected[b - from], detectedFrame(b))) << b;
        }
    }
};

TEST_F(FTBlockFiles, WrittenBlocksReloadIntoTheWindowUnchanged) {
    fillWindow(40);
    writeAllBlocks(40);

    const auto index = readBytes(shared("0000.fi"));
    // The index is a 4-byte block count followed by an offset and a size, 4 bytes each, for each
    // block: 324 bytes for 40 blocks.
    ASSERT_EQ(index.size(), 4u + 8u * 40);
    EXPECT_EQ(u32At(index, 0), 40u);
    std::uint32_t offset = 0;
    for (std::uint32_t b = 0; b < 40; ++b) {
        EXPECT_EQ(u32At(index, 4 + 8 * b), offset) << b;
        EXPECT_EQ(u32At(index, 8 + 8 * b), recordSize(b)) << b;
        offset += recordSize(b);
    }
    // Records lie back to back from offset 0 with no header, so the sum of the sizes is also the
    // length of the data file.
    EXPECT_EQ(readBytes(shared("0000.ft")).size(), offset);

    emptyWindow();
    ASSERT_TRUE(loadFTBlockWindow(10, 20));  // a short range is widened to the window's capacity
    expectWindowHolds(10, 26);
    EXPECT_FALSE(loadFTBlockWindow(12, 20));  // already held
    // Sixteen blocks from 30 would end at 46, so the window stops at the track's last block, 40.
    ASSERT_TRUE(loadFTBlockWindow(30, 40));
    expectWindowHolds(30, 40);
    ASSERT_TRUE(loadFTBlockWindow(0, 0));  // the current range again
    expectWindowHolds(30, 40);
    // A load opens the files for itself and has closed them again by the time it returns.
    EXPECT_EQ(ftFileState().ftData.load(), nullptr);
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(FTBlockFiles, IndexEntriesAreAppendedTruncatedAndClipped) {
    fillWindow(10);
    ASSERT_TRUE(openFTFile(kFTOpenWrite));
    // The index is still empty, so block 0 is appended as its first entry; the return value is the
    // number of bytes written.
    ASSERT_EQ(writeFTBlockChecked(ftFileState().ftData, ftFileState().ftIndex, 0, true), recordSize(0));
    ASSERT_TRUE(closeFTFile(false));
    auto index = readBytes(shared("0000.fi"));
    ASSERT_EQ(index.size(), 12u);
    EXPECT_EQ(u32At(index, 0), 1u);
    EXPECT_EQ(u32At(index, 4), 0u);
    EXPECT_EQ(u32At(index, 8), recordSize(0));

    writeAllBlocks(10);
    ASSERT_TRUE(openFTFile(kFTOpenWrite));
    // Rewriting block 5 with the last argument true drops the entries after it, which leaves
    // blocks 0 to 5, a count of 6.
    ASSERT_GT(writeFTBlockChecked(ftFileState().ftData, ftFileState().ftIndex, 5, true), 0u);
    ASSERT_TRUE(closeFTFile(false));
    EXPECT_EQ(u32At(readBytes(shared("0000.fi")), 0), 6u);

    // An index that announces more blocks than the track has is clipped on
    // opening (for writing: a pair opened for reading is left as it is).
    writeAllBlocks(10);
    // Shortens the track behind the file's back. The read-only open is tried first because the
    // open for writing cuts the index from 10 to 4.
    currentTrackRecord().blockCount = 4;
    ASSERT_TRUE(openFTFile(kFTOpenRead));
    ASSERT_TRUE(closeFTFile(false));
    EXPECT_EQ(u32At(readBytes(shared("0000.fi")), 0), 10u);
    ASSERT_TRUE(openFTFile(kFTOpenWrite));
    ASSERT_TRUE(closeFTFile(false));
    EXPECT_EQ(u32At(readBytes(shared("0000.fi")), 0), 4u);
}

TEST_F(FTBlockFiles, ABlockBeyondTheIndexIsNotWritten) {
    fillWindow(10);
    writeAllBlocks(1);
    const auto before = readBytes(shared("0000.ft"));
    ASSERT_TRUE(openFTFile(kFTOpenWrite));
    // With one entry in the index, block 1 is the next that can be appended. Block 3 would leave a
    // gap, so nothing is written and the result is 0.
    EXPECT_EQ(writeFTBlockChecked(ftFileState().ftData, ftFileState().ftIndex, 3, true), 0u);
    ASSERT_TRUE(closeFTFile(true));
    EXPECT_TRUE(ui.sawText(
        "Frequency data cannot be written to FT file in seekToFTBlock (1). Data will probably be corrupted."));
    EXPECT_EQ(readBytes(shared("0000.ft")), before);
}

TEST_F(FTBlockFiles, ARewriteOfAnotherSizeIsAFaultThatClosesTheFiles) {
    fillWindow(6);
    writeAllBlocks(6);
    // Block 2 grows from 14 to 15 data entries, so its record would need 444 bytes where the index
    // says 432. Written in place, it would run into block 3.
    currentTrackRecord().windowData[2].nEntries += 1;
    EXPECT_FALSE(flushFTBlocksToFile(0, 6));
    EXPECT_TRUE(ui.sawText("Data size written to FT file is inconsistent with current value - writeFTBlock (1)"));
    EXPECT_EQ(ftFileState().ftData.load(), nullptr);
    EXPECT_EQ(ftFileState().ftIndex.load(), nullptr);
    EXPECT_TRUE(openFTFile(kFTOpenRead));  // the next job can open them again
    // The pair opened on the line above is still open, and a second open is refused rather than
    // replacing the handles.
    EXPECT_FALSE(openFTFile(kFTOpenRead));
    EXPECT_TRUE(ui.sawText("FT File(s) already open - openFTFile (1)"));
}

// Each case is a raw record given as 32-bit words, with the expected result and message. The
// result is the number of bytes taken by the lists that were read before the bad one: two empty
// lists and a bad third give 4 + 4 = 8. A count is bad when it is too large or when the file ends
// before its entries do.
TEST_F(FTBlockFiles, CorruptCountsAreRefused) {
    fillWindow(1);
    struct Case {
        std::vector<std::uint32_t> words;
        std::uint32_t result;
        const char* text;
    } cases[] = {
        {{256}, 0, "dataBuffer->nEntries is corrupt so cannot read FT block - readFTBlock (3)"},
        {{3, 0}, 0, "dataBuffer->nEntries is corrupt so cannot read FT block - readFTBlock (3)"},  // cut off
        {{0, 256}, 4, "origDataBuffer->nEntries is corrupt so cannot read FT block - readFTBlock (5)"},
        {{0, 0, 16}, 8, "detectedFrequenciesBuffer->nEntries is corrupt so cannot read FT block - readFTBlock (7)"},
        {{0, 0, 2, 0, 0, 0}, 8,
         "detectedFrequenciesBuffer->nEntries is corrupt so cannot read FT block - readFTBlock (7)"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes;
        // Words are laid out low byte first, the order in which the record's counts are read.
        for (std::uint32_t w : c.words)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(w >> (8 * i)));
        writeBytes(dir / "record.ft", bytes);
        std::FILE* f = std::fopen((dir / "record.ft").c_str(), "rb");
        ui.clear();
        // With null buffers the record goes to the window slot of the block, which is why
        // fillWindow(1) has to provide block 0.
        EXPECT_EQ(readFTBlock(f, 0, nullptr, nullptr, nullptr), c.result) << c.text;
        EXPECT_EQ(ui.texts(), std::vector<std::string>{c.text});
        std::fclose(f);
    }
    ui.clear();
    EXPECT_EQ(readFTBlock(nullptr, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(writeFTBlock(nullptr, 0, nullptr, nullptr, nullptr), 0u);
    std::FILE* f = std::fopen((dir / "record.ft").c_str(), "rb");
    // Block 7 lies outside the one-block window and no buffers are passed, so there is nowhere to
    // put the data. The file itself still holds the last case.
    EXPECT_EQ(readFTBlock(f, 7, nullptr, nullptr, nullptr), 0u);
    std::fclose(f);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"File handle not valid so cannot read data - readFTBlock (1)",
                                                    "File handle not valid so cannot write data - writeFTBlock (1)",
                                                    "Block to read not in memory so cannot read data - readFTBlock (2)"}));
}

TEST_F(FTBlockFiles, ACutOffDataFileLoadsOnlyTheBlocksItHolds) {
    fillWindow(20);
    writeAllBlocks(20);
    auto data = readBytes(shared("0000.ft"));
    std::uint32_t keep = 0;
    for (std::uint32_t b = 0; b < 5; ++b) keep += recordSize(b);
    // Blocks 0 to 4 take 72 + 252 + 432 + 336 + 240 = 1332 bytes. The 6 bytes more hold block 5's
    // first count and two bytes of its first entry, while the index still lists 20 blocks.
    data.resize(keep + 6);  // block 5 is cut off in its middle
    writeBytes(shared("0000.ft"), data);

    emptyWindow();
    // The load reports failure, yet the blocks read before the cut stay in the window and its end
    // is set to match.
    EXPECT_FALSE(loadFTBlockWindow(0, 16));
    EXPECT_EQ(currentTrackRecord().windowFirstBlock, 0u);
    EXPECT_EQ(currentTrackRecord().windowEndBlock, 5u);
    expectWindowHolds(0, 5);
    EXPECT_EQ(ftFileState().ftData.load(), nullptr);
}

}  // namespace
}  // namespace cx
