#include "platform/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cx {
namespace {

// A cosine of amplitude 1 on bin k gives X_k = n / 2 and nothing elsewhere.
double transformCosine(RealFft& fft, std::size_t k, std::size_t& peak) {
    const std::size_t n = fft.size();
    for (std::size_t j = 0; j < n; ++j) fft.input()[j] = static_cast<float>(std::cos(2.0 * std::numbers::pi * k * j / n));
    fft.execute();
    peak = 0;
    double largest = 0.0;
    double elsewhere = 0.0;
    for (std::size_t b = 0; b <= n / 2; ++b) {
        const double m = std::abs(fft.output()[b]);
        if (m > largest) {
            largest = m;
            peak = b;
        }
    }
    for (std::size_t b = 0; b <= n / 2; ++b) {
        if (b != peak) elsewhere = std::max(elsewhere, static_cast<double>(std::abs(fft.output()[b])));
    }
    EXPECT_LT(elsewhere, 1e-3 * largest);
    return largest;
}

TEST(RealFft, UnnormalisedForwardTransform) {
    RealFft fft(1024);
    std::size_t peak = 0;
    EXPECT_NEAR(transformCosine(fft, 37, peak), 512.0, 1e-2);
    EXPECT_EQ(peak, 37u);
    EXPECT_THROW(RealFft(1000), std::invalid_argument);
    EXPECT_THROW(RealFft(1), std::invalid_argument);
}

TEST(RealFft, TransformsOnManyThreadsAtOnce) {
    // Plans are made on first use of a length while other threads run
    // theirs; every thread must still get exact results.
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &failures] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t n = std::size_t{64} << ((i + round) % 9);
                RealFft fft(n);
                std::size_t peak = 0;
                const std::size_t k = 1 + (i * 7 + round) % (n / 2 - 1);
                const double m = transformCosine(fft, k, peak);
                if (peak != k || std::abs(m - n / 2.0) > 1e-4 * n) ++failures[i];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    EXPECT_GE(cachedFftPlanCount(), 9u);
}

void expectNoPlansLeft() {
    // Runs after the static objects made since it was registered are gone.
    std::_Exit(cachedFftPlanCount() == 0 ? 0 : 3);
}

TEST(RealFftDeathTest, ThePlansAreDestroyedWhenTheProcessEnds) {
    // A fresh process: the cache is made after the check is registered, so
    // it is destroyed before the check runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(expectNoPlansLeft);
            RealFft forward(256);
            InverseRealFft inverse(512);
            forward.execute();
            inverse.execute();
            if (cachedFftPlanCount() != 2) std::_Exit(4);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cx
