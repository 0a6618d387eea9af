// The fuzz entry of the instrument definitions file over its seeds and
// deterministic damage to them; the long run is the libFuzzer target.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/instrument_definitions_fuzz_entry.h"
#include "tests/support/byte_mutation.h"
#include "tests/support/fuzz_seeds.h"

namespace cx {
namespace {

TEST(InstrumentDefinitionsFuzz, SeedsAndDamagedSeedsReadSoundlyOrAreRefused) {
    const auto seeds = test::fuzzSeeds("instrument_definitions");
    ASSERT_FALSE(seeds.empty());
    std::mt19937 random(59);
    for (const auto& seed : seeds) {
        EXPECT_EQ(fuzzInstrumentDefinitionsReader(seed.bytes.data(), seed.bytes.size()), 0);
        for (int i = 0; i < 300; ++i) {
            const auto damaged = test::mutatedBytes(seed.bytes, random);
            EXPECT_EQ(fuzzInstrumentDefinitionsReader(damaged.data(), damaged.size()), 0);
        }
    }
}

}  // namespace
}  // namespace cx
