// The fuzz entry of the local socket's decoders over its seeds and
// deterministic damage to them; the long run is the libFuzzer target.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/dde_packet_fuzz_entry.h"
#include "tests/support/byte_mutation.h"
#include "tests/support/fuzz_seeds.h"

namespace cx {
namespace {

TEST(DdePacketFuzz, SeedsAndDamagedSeedsDecodeSoundlyOrAreRefused) {
    const auto seeds = test::fuzzSeeds("dde_packet");
    ASSERT_FALSE(seeds.empty());
    std::mt19937 random(59);
    for (const auto& seed : seeds) {
        EXPECT_EQ(fuzzDdePacketDecoder(seed.bytes.data(), seed.bytes.size()), 0);
        for (int i = 0; i < 500; ++i) {
            const auto damaged = test::mutatedBytes(seed.bytes, random);
            EXPECT_EQ(fuzzDdePacketDecoder(damaged.data(), damaged.size()), 0);
        }
    }
}

}  // namespace
}  // namespace cx
