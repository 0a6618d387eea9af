/*
 * Builds small block files in memory, runs them through loadFTBlockFile and checks what reaches
 * the current track record. A BlockFileSpec holds the values a test may bend, blockFile turns it
 * into bytes, and the fixture's load writes those to disk and calls the loader. The loader reaches
 * the rest of the program through global hooks, which the fixture replaces so that a test can see
 * which wave was asked for and how often recognition was rerun.
 */
#include "engine/analysis/block_file_loader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/analysis/ft_analysis_state.h"
#include "tests/trackdoc/track_document_fixture.h"
#include "tests/trackdoc/wave_test_files.h"

namespace cx {
namespace {

using test::appendU32;

// Copies the bit pattern with memcpy, since reading a float through an integer pointer would break
// the aliasing rules.
void appendFloat(std::vector<unsigned char>& b, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    appendU32(b, v);
}

// The low 32 bits go first, then the high 32 bits.
void appendDouble(std::vector<unsigned char>& b, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    appendU32(b, static_cast<std::uint32_t>(v));
    appendU32(b, static_cast<std::uint32_t>(v >> 32));
}

// The defaults describe a file that loads, so a test that changes one value knows what caused a
// refusal.
struct BlockFileSpec {
    std::u16string wavePath = u"/music/scale.wav";
    std::uint32_t firstBlock = 0;
    std::uint32_t endBlock = 3;
    std::uint32_t blockCount = 3;  // as stated; the file holds lists for 3 blocks
    std::uint32_t peakCount = 2;  // peaks of block 1's cleaned list
    std::uint32_t detectedCount = 1;
    std::size_t cutTo = 0;        // keep only this many bytes (0: all)
};

// The order of the appends is the file layout: a field added or moved here shifts everything
// behind it.
std::vector<unsigned char> blockFile(const BlockFileSpec& s) {
    std::vector<unsigned char> b;
    // The terminator follows a path of whatever length, so the 300-character path of the refusal
    // test does end, only far too late.
    for (char16_t c : s.wavePath) test::appendU16(b, static_cast<std::uint16_t>(c));
    test::appendU16(b, 0);
    appendU32(b, 7);  // levelSpan
    for (int i = 0; i < 3; ++i) appendU32(b, 0xDEADBEEF);  // array references, ignored
    appendU32(b, s.firstBlock);
    appendU32(b, s.endBlock);
    appendU32(b, 0);
    appendDouble(b, 0.0058);
    appendU32(b, 256);
    appendU32(b, s.blockCount);
    appendFloat(b, 20.0f);
    appendFloat(b, 2.7f);
    appendFloat(b, 30.0f);
    appendFloat(b, 4000.0f);
    appendU32(b, 256);
    appendU32(b, 1);
    const auto format = test::pcmFormat(1, 44100, 16, 2);
    b.insert(b.end(), format.begin(), format.end());
    test::appendU16(b, 0);  // cbSize
    b.insert(b.end(), 6, 0);
    // List 0 is the cleaned list and list 1 the original one; the amplitude byte, 10 or 11, tells
    // them apart after loading.
    for (int list = 0; list < 2; ++list) {
        for (std::uint32_t block = 0; block < 3; ++block) {
            // The entries are really written, however many the count states, so a file with 300
            // peaks is consistent in itself and can only be refused for the count.
            const std::uint32_t n = block == 1 && list == 0 ? s.peakCount : 1;
            appendU32(b, n);
            for (std::uint32_t i = 0; i < n; ++i) {
                // Each entry gets its own frequency: entry 1 of block 1 has 100 * 2 + 1 = 201.
                appendFloat(b, 100.0f * (block + 1) + i);
                appendFloat(b, 1.5f);
                b.insert(b.end(), {static_cast<unsigned char>(10 + list), 9, 2, 0x10});
            }
        }
    }
    // Only block 2 has detected frequencies; the other blocks store a bare count of 0.
    for (std::uint32_t block = 0; block < 3; ++block) {
        const std::uint32_t n = block == 2 ? s.detectedCount : 0;
        appendU32(b, n);
        for (std::uint32_t i = 0; i < n; ++i) {
            appendFloat(b, 220.0f);
            appendFloat(b, 0.5f);
            b.insert(b.end(), {3, 0, 0, 0});
        }
    }
    if (s.cutTo) b.resize(s.cutTo);
    return b;
}

class BlockFileLoader : public test::TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        resetFTAnalysisState();
        resetFTBlockFileHooks();
        FTBlockFileHooks& h = ftBlockFileHooks();
        // Stands in for the program's track set-up: it adds a track and makes it current, so that
        // currentTrackRecord() is the one the loader fills.
        h.prepareNewInputTrack = [this](std::uint8_t newTrack) {
            EXPECT_EQ(newTrack, 1);
            CXAddTrack(trackDocument().trackCount, false, true);
            trackDocument().currentTrack = trackDocument().trackCount - 1;
            return true;
        };
        h.openWaveFile = [this](const std::filesystem::path& p) {
            openedWave = p;
            return waveOpens;
        };
        h.instrumentLearning = [this] { return learning; };
        h.rerunRecognition = [this] { ++reruns; };
    }
    void TearDown() override {
        // The hooks capture this fixture, so they must be gone before it is destroyed.
        resetFTBlockFileHooks();
        resetFTAnalysisState();
        TrackDocumentTest::TearDown();
    }
    void load(const BlockFileSpec& spec) {
        test::writeBytes(dir / "notes.ftb", blockFile(spec));
        loadFTBlockFile(dir / "notes.ftb");
    }

    std::filesystem::path openedWave;
    bool waveOpens = true;
    bool learning = false;
    int reruns = 0;
};

TEST_F(BlockFileLoader, ABlockFileBecomesTheTracksWindow) {
    load(BlockFileSpec{});
    ASSERT_TRUE(ui.boxes().empty());
    EXPECT_EQ(openedWave, "/music/scale.wav");
    EXPECT_EQ(reruns, 1);
    EXPECT_EQ(ftAnalysisState().levelSpan, 7);
    const TrackRecord& t = currentTrackRecord();
    EXPECT_EQ(t.blockCount, 3u);
    EXPECT_EQ(t.windowFirstBlock, 0u);
    EXPECT_EQ(t.windowEndBlock, 3u);
    EXPECT_EQ(t.windowCapacity, 3u);
    EXPECT_DOUBLE_EQ(t.blockDuration, 0.0058);
    EXPECT_FLOAT_EQ(t.binStep, 2.7f);
    EXPECT_EQ(t.lowAmplitudeRemoval, 1u);
    EXPECT_EQ(t.waveFormat, makePcmFormat(44100, 16, 1));
    ASSERT_EQ(t.windowData[1].nEntries, 2);
    // The second peak of block 1 shows that entries are read one after another at the right
    // stride.
    EXPECT_FLOAT_EQ(t.windowData[1].entries[1].frequency, 201.0f);
    EXPECT_EQ(t.windowData[1].entries[1].amplitude, 10);
    EXPECT_EQ(t.windowOrig[1].entries[0].amplitude, 11);
    EXPECT_EQ(t.windowData[1].entries[1].peakFlags, 0x10);
    ASSERT_EQ(t.windowDetected[2].nEntries, 1);
    EXPECT_FLOAT_EQ(t.windowDetected[2].entries[0].frequency, 220.0f);
    EXPECT_EQ(t.windowDetected[2].entries[0].mark, 3);
}

// The wave stays unopenable for both loads, so the second can succeed only because of the learning
// state.
TEST_F(BlockFileLoader, WhileLearningTheBlocksLoadWithoutTheWaveOrARerun) {
    waveOpens = false;
    load(BlockFileSpec{});
    EXPECT_EQ(currentTrackRecord().blockCount, 0u);  // an unopened wave stops the load
    learning = true;
    load(BlockFileSpec{});
    EXPECT_EQ(currentTrackRecord().blockCount, 3u);
    EXPECT_EQ(reruns, 0);
}

TEST_F(BlockFileLoader, FilesThatDoNotFitTheirRecordsAreRefused) {
    struct Case {
        const char* what;
        BlockFileSpec spec;
    } cases[] = {
        {"first block not 0", [] { BlockFileSpec s; s.firstBlock = 1; return s; }()},
        {"end beyond the blocks", [] { BlockFileSpec s; s.endBlock = 4; return s; }()},
        {"too many peaks", [] { BlockFileSpec s; s.peakCount = 300; return s; }()},
        {"too many detected frequencies", [] { BlockFileSpec s; s.detectedCount = 16; return s; }()},
        {"more blocks than the file holds", [] { BlockFileSpec s; s.blockCount = 100000000; s.endBlock = 0; return s; }()},
        {"one block more than the file holds", [] { BlockFileSpec s; s.blockCount = 4; return s; }()},
        {"cut off", [] { BlockFileSpec s; s.cutTo = 200; return s; }()},
        {"path without end", [] { BlockFileSpec s; s.wavePath = std::u16string(300, u'a'); return s; }()},
    };
    // Messages and the opened path are cleared per case, so each case must give its own single
    // message and be refused before the wave is opened.
    for (const Case& c : cases) {
        ui.clear();
        openedWave.clear();
        load(c.spec);
        EXPECT_EQ(ui.texts(), std::vector<std::string>{"File was not loaded properly"}) << c.what;
        EXPECT_TRUE(openedWave.empty()) << c.what;
        EXPECT_EQ(currentTrackRecord().blockCount, 0u) << c.what;
        EXPECT_EQ(currentTrackRecord().windowData, nullptr) << c.what;
    }
    // Counted over all the cases: no refused file may start a rerun.
    EXPECT_EQ(reruns, 0);
}

}  // namespace
}  // namespace cx
