/*
 * Checks that the training database survives saving and loading, refuses damaged files, and
 * answers the queries of chain linking. Samples are stored in one global list, written to a
 * temporary folder, sometimes altered byte by byte, and read back. The base fixture empties that
 * list around each test and records the messages shown, so tests can count them. A refused load
 * must show one message and leave the list as it was.
 */
#include "engine/instruments/training_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "common/app_state.h"
#include "common/file_helpers.h"
#include "engine/groups/chain_linking.h"
#include "engine/groups/group_records.h"
#include "engine/groups/group_store.h"
#include "platform/ui_bridge.h"
#include "tests/engine/timbre_fixture.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx::test {
namespace {

using Bytes = std::vector<unsigned char>;

// Adds three known samples and raw access to the database file, so that tests can compare or
// damage its bytes.
class TrainingDatabaseTest : public TrainingDatabaseFixture {
protected:
    // Three samples of two instruments, one with an unnumbered harmonic.
    void storeSamples() {
        // The groups start at frames 300, 40 and 7, so that the move to frame 0 on storing has
        // something to do.
        HarmonicGroup a = makeProfileGroup(60, inverseN, 5, 1, 0.1, 300);
        HarmonicGroup b = makeProfileGroup(64, oddHarmonicsOnly, 3, 2, 0.1, 40);
        HarmonicGroup c = makeProfileGroup(67, inverseN, 4, 3, 0.1, 7);
        c.harmonics[5]->number = 0;
        c.harmonics[5]->ratio = 5.5f;
        // A negative low bin and a high bin above 255 make the round trip cover the sign and both
        // bytes of a bin.
        c.harmonics[2]->lowBins[1] = -7;
        c.harmonics[2]->highBins[3] = 1234;
        // After the label come family, type, pitch and style bits. Ids are given in order from 1,
        // so these samples get 1, 2 and 3.
        ASSERT_TRUE(storeGroupAsTrainingSample(a, {u"piano (1.0-1.5s)", 7, 5, 60, 0x3}));
        ASSERT_TRUE(storeGroupAsTrainingSample(b, {u"clarinet (0.4-0.6s)", 0, 16, 64, 0x400000}));
        ASSERT_TRUE(storeGroupAsTrainingSample(c, {u"piano (2.0-2.2s)", 7, 5, 67, 0}));
        // Set on the stored descriptor because the call above takes no calibration. Index 29 is
        // the last of the 30 entries, so a table read too short would lose it.
        trainingGroups()[1].sampleDescriptor->calibration[29] = {0.5f, 1.25f};
    }

    // Binary mode and stream buffer iterators keep every byte, including whitespace and line ends.
    Bytes fileBytes() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Truncating drops the tail of a longer earlier file, and the stream closes on return, so the
    // loader sees the complete content.
    void writeBytes(const Bytes& bytes) const {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::path file() const { return dir / "Default.ihg"; }

    TempDir dir;
};

// Saving, loading and saving again must give identical bytes, which also covers fields that are
// not compared one by one.
TEST_F(TrainingDatabaseTest, SavedDatabaseLoadsBackAndSavesByteForByte) {
    storeSamples();
    ASSERT_EQ(trainingGroups().size(), 3u);
    const TrainingGroupInfo& stored = *trainingGroups()[0].sampleDescriptor;
    EXPECT_EQ(stored.id, 1);
    EXPECT_EQ(trainingDatabaseState().nextTrainingGroupId, 4);
    EXPECT_EQ(trainingGroups()[0].startFrame, 0);  // frames moved to start at 0
    EXPECT_EQ(trainingGroups()[0].endFrame, 5);
    EXPECT_NE(stored.harmonicProfileByMax[0], 0.0f);  // the summary was computed
    ASSERT_TRUE(saveTrainingDatabaseTo(file()));
    const Bytes first = fileBytes();
    // Header, then per group its record; the descriptor of the database form
    // is 4 + 128 + 2 + 4 + 1 + 256 + 4 + 232 + 4 + 240 bytes.
    EXPECT_EQ(first[0], 4);
    // The low byte of the group count, which is the second 32-bit value of the header.
    EXPECT_EQ(first[4], 3);

    freeTrainingDatabase();
    // A wrong value that loading must replace: with ids 1 to 3 in the file, the next one is 4.
    trainingDatabaseState().nextTrainingGroupId = 99;
    ASSERT_TRUE(loadTrainingDatabaseFrom(file()));
    EXPECT_TRUE(ui.texts().empty());
    ASSERT_EQ(trainingGroups().size(), 3u);
    EXPECT_EQ(trainingDatabaseState().nextTrainingGroupId, 4);
    const TrainingGroupInfo& b = *trainingGroups()[1].sampleDescriptor;
    EXPECT_EQ(trainingLabelText(b), u"clarinet (0.4-0.6s)");
    EXPECT_EQ(b.family, 0);
    EXPECT_EQ(b.type, 16);
    EXPECT_EQ(b.pitch, 64);
    EXPECT_EQ(b.styleBits, 0x400000u);
    EXPECT_EQ(b.calibration[29].threshold, 1.25f);
    const HarmonicGroup& c = trainingGroups()[2];
    EXPECT_EQ(c.harmonics[5]->ratio, 5.5f);
    EXPECT_EQ(c.harmonics[2]->highBins[3], 1234);

    const std::filesystem::path again = dir / "again.ihg";
    ASSERT_TRUE(saveTrainingDatabaseTo(again));
    std::ifstream in(again, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), first);
}

// The loop stops short of the full length, so each file tried lacks at least one byte. The third
// group's four frames show that the old contents remain, not just the old count.
TEST_F(TrainingDatabaseTest, EveryTruncationIsRefusedAndTheDatabaseStays) {
    storeSamples();
    ASSERT_TRUE(saveTrainingDatabaseTo(file()));
    const Bytes bytes = fileBytes();
    // Every length through the header and the first fields, then a spread.
    for (std::size_t length = 0; length < bytes.size(); length += (length < 96 ? 1 : 29)) {
        writeBytes({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)});
        // Cleared each round so that the one message counted belongs to this load.
        ui.clear();
        EXPECT_FALSE(loadTrainingDatabaseFrom(file())) << length;
        EXPECT_EQ(ui.texts().size(), 1u) << length;
        ASSERT_EQ(trainingGroups().size(), 3u) << length;
        EXPECT_EQ(trainingGroups()[2].frameCount(), 4) << length;
    }
}

// Each case damages one field of a good file. The counts must be checked against fixed limits and
// against what the file can hold, since some are far too large to allocate or loop over.
TEST_F(TrainingDatabaseTest, HostileCountsAreRefused) {
    storeSamples();
    ASSERT_TRUE(saveTrainingDatabaseTo(file()));
    const Bytes good = fileBytes();
    // Writes the value with its lowest byte first, as the file stores it.
    const auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    // Offsets in the first record (after the 8-byte header): tag, start, end.
    const std::size_t record = 8;
    // For the first sample the descriptor starts at byte 99, its pair count is at 494 and the
    // harmonic count at 974. A change to the record layout must be carried over into these sums.
    const std::size_t descriptor = record + 12 + 5 * 8 + 32 + 1 + 2 + 4;
    const std::size_t pairCount = descriptor + 4 + 128 + 2 + 4 + 1 + 256;
    const std::size_t harmonicCount = pairCount + 4 + 232 + 4 + 240;
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
        bool byte;
    };
    // 40 groups fit the slots but not the file. The first group starts at frame 0, so the end
    // 0xFFFFFFF0, read as signed, is -16 and lies before it. 0x10000000 pairs of 8 bytes come to 2
    // GiB, just beyond a signed 32-bit size.
    const Case cases[] = {
        {"more groups than slots", 4, 4097, false},
        {"more groups than the file holds", 4, 40, false},
        {"end before start", record + 8, 0xFFFFFFF0u, false},
        {"frames beyond the file", record + 8, 0x7FFFFFF0u, false},
        {"characteristic pairs beyond the file", pairCount, 0x10000000u, false},
        {"negative pair count", pairCount, 0xFFFFFFFFu, false},
        {"33 harmonics", harmonicCount, 33, true},
        {"an absent group", record, 0, false},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        // The harmonic count is a single byte; writing four would damage the fields behind it as
        // well.
        if (c.byte)
            b[c.at] = static_cast<unsigned char>(c.value);
        else
            put32(b, c.at, c.value);
        writeBytes(b);
        ui.clear();
        EXPECT_FALSE(loadTrainingDatabaseFrom(file())) << c.name;
        EXPECT_EQ(ui.texts().size(), 1u) << c.name;
        EXPECT_EQ(trainingGroups().size(), 3u) << c.name;
    }
}

// A record with another number of pairs stays readable: the reader must step over exactly as many
// pairs as the record states, discard them, and compute the summary again from the harmonics.
TEST_F(TrainingDatabaseTest, OtherPairCountsAreReadToTheEndAndTheSummaryRecomputed) {
    storeSamples();
    HarmonicGroup& g = trainingGroups()[0];
    const TrainingGroupInfo expected = *g.sampleDescriptor;
    // Write the record by hand with 28 characteristic pairs.
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(writeHarmonicGroup(f, &g, true, false));
    Bytes b(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
    // The same sums as in the test above but without the 8-byte file header, as the record is
    // written on its own; the pair count is at 486.
    const std::size_t descriptor = 12 + 5 * 8 + 32 + 1 + 2 + 4;
    const std::size_t pairCount = descriptor + 4 + 128 + 2 + 4 + 1 + 256;
    // Changing the low byte is enough, as the count was 29. Removing the last pair, bytes 714 to
    // 721, keeps the record consistent with its new count.
    b[pairCount] = 28;
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(pairCount + 4 + 28 * 8),
            b.begin() + static_cast<std::ptrdiff_t>(pairCount + 4 + 29 * 8));
    // Garbage in the pairs that are dropped.
    for (std::size_t i = pairCount + 4; i < pairCount + 4 + 28 * 8; ++i) b[i] = 0x41;
    b.push_back(0x55);  // a byte after the record stays unread
    f = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    HarmonicGroup back;
    ASSERT_TRUE(readHarmonicGroup(f, back, kGroupRecordVersion, true, false));
    // Reading the marker next proves that the reader stopped exactly at the end of the record.
    EXPECT_EQ(std::fgetc(f), 0x55);
    std::fclose(f);
    ASSERT_TRUE(back.sampleDescriptor);
    for (int k = 0; k < kCharacteristicPairs; ++k)
        EXPECT_FLOAT_EQ(back.sampleDescriptor->characteristics[static_cast<std::size_t>(k)].mean,
                        expected.characteristics[static_cast<std::size_t>(k)].mean)
            << k;
    EXPECT_EQ(back.sampleDescriptor->id, expected.id);
}

TEST_F(TrainingDatabaseTest, SharedFileFirstThenTheShippedOneThenNone) {
    // The folders belong to the global application state, so they are put back at the end for the
    // tests that follow.
    AppCoreState& app = appState();
    const std::filesystem::path savedMaker = app.makerAppDataFolder;
    const std::filesystem::path savedData = app.dataFolder;
    app.makerAppDataFolder = dir / "maker";
    app.dataFolder = dir / "data";
    std::filesystem::create_directories(app.dataFolder);
    // None: an empty database, no message.
    EXPECT_TRUE(loadTrainingDatabase());
    EXPECT_TRUE(trainingGroups().empty());
    EXPECT_TRUE(ui.texts().empty());
    // The shipped file while the user has none; saving writes the user's.
    storeSamples();
    ASSERT_TRUE(saveTrainingDatabaseTo(shippedTrainingDatabasePath()));
    freeTrainingDatabase();
    EXPECT_TRUE(loadTrainingDatabase());
    EXPECT_EQ(trainingGroups().size(), 3u);
    // Leaves two samples in the user's file and three in the shipped one, so the count after the
    // last load tells which file was read.
    trainingGroups().pop_back();
    ASSERT_TRUE(saveTrainingDatabase());
    EXPECT_TRUE(fileExists(trainingDatabasePath()));
    freeTrainingDatabase();
    EXPECT_TRUE(loadTrainingDatabase());
    EXPECT_EQ(trainingGroups().size(), 2u);
    app.makerAppDataFolder = savedMaker;
    app.dataFolder = savedData;
}

// The list is filled with empty groups, since only its size matters here. The refusal must show
// one message and add nothing.
TEST_F(TrainingDatabaseTest, AFullDatabaseRefusesMore) {
    HarmonicGroup g = makeProfileGroup(60, inverseN, 2);
    trainingGroups().resize(kMaxTrainingGroups);
    EXPECT_FALSE(storeGroupAsTrainingSample(g, {u"x", 7, 5, 60, 0}));
    EXPECT_EQ(ui.texts().size(), 1u);
    EXPECT_EQ(trainingGroups().size(), kMaxTrainingGroups);
}

}  // namespace
}  // namespace cx::test

namespace cx::test {
namespace {

// Queries turn a sample id into an index in the list, so id 3 gives index 2, and then compare
// samples by index. Samples 0 and 2 share family 7 and type 5; sample 1 has 0 and 16. The index
// for "no group" matches whatever it is compared with here, so a slice without a sample does not
// block a link.
TEST_F(TrainingDatabaseTest, ChainLinkingQueriesFindSamplesAndLetUnassignedSlicesJoin) {
    storeSamples();
    const TrainingDatabaseQueries& q = trainingDatabaseQueries();
    ASSERT_TRUE(q.findDatabaseGroup && q.sameInstrumentKind);
    EXPECT_EQ(q.findDatabaseGroup(3), 2);
    EXPECT_EQ(q.findDatabaseGroup(-1), kNoDatabaseGroup);
    EXPECT_TRUE(q.sameInstrumentKind(0, 2));   // both piano
    EXPECT_FALSE(q.sameInstrumentKind(0, 1));  // piano and clarinet
    // A slice without an assigned sample holds no join back.
    EXPECT_TRUE(q.sameInstrumentKind(q.findDatabaseGroup(-1), 1));
    EXPECT_TRUE(q.sameInstrumentKind(kNoDatabaseGroup, kNoDatabaseGroup));
}

}  // namespace
}  // namespace cx::test
