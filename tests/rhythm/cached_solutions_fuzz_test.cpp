// The fuzz entry of the cached rhythm solutions over its seeds and
// deterministic damage to them; the long run is the libFuzzer target.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/rhythm_cache_fuzz_entry.h"
#include "tests/support/byte_mutation.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

TEST(RhythmCacheFuzz, SeedsAndDamagedSeedsReadSoundlyOrAreRefused) {
    test::RecordingUiBridge ui;
    const auto seeds = test::fuzzSeeds("rhythm_cache");
    ASSERT_FALSE(seeds.empty());
    std::mt19937 random(59);
    for (const auto& seed : seeds) {
        EXPECT_EQ(fuzzRhythmCacheReader(seed.bytes.data(), seed.bytes.size()), 0);
        for (int i = 0; i < 500; ++i) {
            const auto damaged = test::mutatedBytes(seed.bytes, random);
            EXPECT_EQ(fuzzRhythmCacheReader(damaged.data(), damaged.size()), 0);
        }
    }
}

}  // namespace
}  // namespace cx
