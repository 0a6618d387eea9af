// A short, fixed run of the training database fuzz entry over a valid file
// and deterministic mutations of it; the long run is the libFuzzer target.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "engine/groups/group_store.h"
#include "engine/instruments/training_database.h"
#include "fuzz/training_database_fuzz_entry.h"
#include "tests/support/byte_mutation.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/engine/timbre_fixture.h"

namespace cx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes databaseBytes() {
    resetTrainingDatabase();
    installTrainingDatabaseHooks();
    HarmonicGroup a = makeProfileGroup(60, inverseN, 2, 1, 0.1);
    a.harmonicCount = 3;
    HarmonicGroup b = makeProfileGroup(70, oddHarmonicsOnly, 1, 2, 0.1);
    b.harmonicCount = 2;
    EXPECT_TRUE(storeGroupAsTrainingSample(a, {u"a", 1, 2, 60, 0}));
    EXPECT_TRUE(storeGroupAsTrainingSample(b, {u"b", 3, 4, 70, 0}));
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(writeTrainingDatabase(f));
    std::fflush(f);
    Bytes bytes(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    resetTrainingDatabase();
    return bytes;
}

TEST(TrainingDatabaseFuzz, MutatedFilesNeverCrashTheReader) {
    const Bytes seed = databaseBytes();
    EXPECT_EQ(fuzzTrainingDatabaseReader(seed.data(), seed.size()), 0);
    std::mt19937 random(2026);
    for (int round = 0; round < 300; ++round) {
        const Bytes b = mutatedBytes(seed, random);
        EXPECT_EQ(fuzzTrainingDatabaseReader(b.data(), b.size()), 0);
    }
    resetTrainingDatabase();
}

// The libFuzzer target's seeds are databases the reader takes whole, so that
// its runs start past the file's counts and checks.
TEST(TrainingDatabaseFuzz, TheTargetsSeedsAreReadableDatabases) {
    const std::vector<FuzzSeed> seeds = fuzzSeeds("training_database");
    ASSERT_FALSE(seeds.empty()) << "no seeds in fuzz/seeds/training_database";
    installTrainingDatabaseHooks();
    for (const FuzzSeed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        resetTrainingDatabase();
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f), seed.bytes.size());
        std::rewind(f);
        EXPECT_TRUE(readTrainingDatabase(f));
        std::fclose(f);
        EXPECT_FALSE(trainingGroups().empty());
        EXPECT_EQ(fuzzTrainingDatabaseReader(seed.bytes.data(), seed.bytes.size()), 0);
    }
    resetTrainingDatabase();
}

}  // namespace
}  // namespace cx::test
