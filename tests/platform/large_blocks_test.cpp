/*
 * Checks that a vector using the large-block allocator moves from a small heap block to one
 * aligned to 2 MiB without losing its values, and that an impossible size throws.
 */
#include "platform/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace cx {
namespace {

TEST(LargeBlocksTest, LargeArraysStartOnHugePageBoundariesAndKeepTheirValuesAcrossGrowth) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    LargeBlockVector<double> v;
    v.reserve(100);  // a small block from the ordinary heap
    v.resize(100);
    std::iota(v.begin(), v.end(), 0.0);
    // 2 MiB hold 262144 doubles; the 7 more need 56 bytes of a second page.
    v.resize(kHuge / sizeof(double) + 7);  // grows into a large block, 2 pages
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % kHuge, 0u);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(v[i], static_cast<double>(i));
    for (std::size_t i = 100; i < v.size(); ++i) ASSERT_EQ(v[i], 0.0);
    v.back() = 1.5;
    LargeBlockVector<double> copy = v;
    EXPECT_EQ(copy.back(), 1.5);
    v = {};
    EXPECT_TRUE(v.empty());
    // Two below 2^64 on a 64-bit machine, where rounding up to whole pages would wrap around to a
    // tiny size.
    EXPECT_THROW(allocateLargeBlock(static_cast<std::size_t>(-1) - 1), std::bad_alloc);
}

}  // namespace
}  // namespace cx
