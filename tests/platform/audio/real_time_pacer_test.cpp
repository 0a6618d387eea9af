// A device that runs faster than real time waits until real time catches
// up; one that keeps time never waits.
#include "platform/audio/real_time_pacer.h"

#include <gtest/gtest.h>

namespace cx::audio {
namespace {

using namespace std::chrono_literals;

class PacerTest : public ::testing::Test {
protected:
    // Waits as the device's callback does: the clock moves on by each wait,
    // none longer than the longest; returns the time waited.
    std::chrono::nanoseconds waitOut(size_t frames) {
        std::chrono::nanoseconds total{0};
        for (auto w = pacer.waitBefore(frames); w > 0ns; w = pacer.waitBefore(0)) {
            EXPECT_LE(w, RealTimePacer::kLongestWait);
            now += w;
            total += w;
        }
        return total;
    }

    std::chrono::steady_clock::time_point now{};
    RealTimePacer pacer{1000, [this] { return now; }};  // 1000 frames a second
};

TEST_F(PacerTest, ADeviceThatKeepsTimeNeverWaits) {
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(pacer.waitBefore(100), 0ns);
        now += 100ms;
    }
    // A burst of hardware within the allowance passes too.
    EXPECT_EQ(pacer.waitBefore(400), 0ns);
}

TEST_F(PacerTest, ADeviceAheadOfRealTimeWaitsUntilItIsBackWithinTheAllowance) {
    // Two seconds of frames at once run 1.5 s beyond the allowance.
    EXPECT_EQ(waitOut(2000), 1500ms);
    // Held there, a device that hands over a second of frames at once waits
    // a second each time: it runs at real time.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(waitOut(1000), 1s);
}

TEST_F(PacerTest, ARestartCountsAfresh) {
    pacer.waitBefore(5000);
    pacer.restart();
    now += 1s;
    EXPECT_EQ(pacer.waitBefore(500), 0ns);
}

}  // namespace
}  // namespace cx::audio
