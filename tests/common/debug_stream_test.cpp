/*
 * Checks that a flushed debug stream writes to stderr only while the output switch is on, that
 * destruction hands on leftover text, and that a timer starts at its counter divided by its
 * frequency.
 */
#include "common/debug_stream.h"

#include <gtest/gtest.h>

#include "common/high_resolution_timer.h"

namespace cx {
namespace {

class DebugStream : public ::testing::Test {
protected:
    // The switch outlives each stream, so it is turned off here lest one test's setting reach the
    // next.
    void TearDown() override { setDebugOutputEnabled(false); }
};

TEST_F(DebugStream, AFlushEmptiesTheBufferWithTheSwitchOnOrOff) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        setDebugOutputEnabled(on);
        dostream stream;
        ::testing::internal::CaptureStderr();
        stream << "Calculated stave " << 3 << " positions" << std::endl;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Text is dropped, not kept, when the switch is off.
        EXPECT_EQ(stream.buffer()->str(), "");
        EXPECT_EQ(err, on ? "Calculated stave 3 positions\n" : "");
    }
}

TEST_F(DebugStream, DestroyingTheStreamHandsOnTextNotYetFlushed) {
    setDebugOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    {
        // The inner scope ends before the capture is read, because without std::endl only the
        // destructor passes the text on.
        dostream stream;
        stream << "Time Gap 0.5 secs";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Time Gap 0.5 secs");
    ::testing::internal::CaptureStderr();
    // U+00E9 comes out as the two UTF-8 bytes C3 A9.
    outputDebugString(std::u16string_view(u"caf\u00E9\n"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "caf\xC3\xA9\n");
}

TEST(HighResolutionTimer, StartsAtTheCounterOverTheFrequency) {
    // 3000000 / 1000000.0 is exactly 3.0, so exact comparison works.
    const CTimer t(3000000, 1000000.0);
    EXPECT_EQ(t.startTime(), 3.0);
    EXPECT_EQ(t.lastTime(), 3.0);
    EXPECT_EQ(t.currentTime(), 3.0);
    EXPECT_EQ(t.frequency(), 1000000.0);
    EXPECT_EQ(t.state(), 0);
    EXPECT_THROW(CTimer(1, 0.0), CTimer::timer_exception);
    EXPECT_STREQ(CTimer::timer_exception().what(), " ");
    const CTimer now;
    EXPECT_GT(now.frequency(), 0.0);
    // Equality is allowed since both timers may read the same tick.
    EXPECT_GE(CTimer().startTime(), now.startTime());
}

}  // namespace
}  // namespace cx
