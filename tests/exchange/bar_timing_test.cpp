// The bar and voice clock.
#include <gtest/gtest.h>

#include "exchange/bar_timing.h"

namespace cx {
namespace {

using FileExporting::CTimeSig;

bool same(const CBeatCounter& v, int n, int d) { return v.Compare(CBeatCounter(n, d)) == 0; }

TEST(BarTiming, NothingReadYetIsNeverAnOpenBarAndFitsAnything) {
    BarTimingState t;
    EXPECT_TRUE(same(t.barPosition, -1, 1));
    t.RaisePending(0, CBeatCounter(1, 4));
    EXPECT_FALSE(t.IsBarOpen(true));
    EXPECT_TRUE(t.FitsInBar(CBeatCounter(1, 1)));  // -1 + 1 <= 1
    EXPECT_TRUE(t.FitsInBar(CBeatCounter(2, 1)));
    EXPECT_FALSE(t.FitsInBar(CBeatCounter(3, 1)));

    t.barPosition = CBeatCounter();
    EXPECT_TRUE(t.IsBarOpen(true));
    EXPECT_FALSE(t.IsBarOpen(false));
    // Voices 2 and 3 do not open a bar.
    BarTimingState u;
    u.barPosition = CBeatCounter();
    u.RaisePending(2, CBeatCounter(1, 4));
    EXPECT_FALSE(u.IsBarOpen(true));
}

TEST(BarTiming, TheQueueGivesEachBarItsTimeSignature) {
    BarTimingState t;
    t.SetTimeSignatureQueue({CTimeSig(3, 4), CTimeSig::NoChange(), CTimeSig(6, 8, 0), CTimeSig(0, 4)});
    EXPECT_TRUE(t.timeSignature.SameAs(CTimeSig(3, 4)));
    t.NextBar();
    EXPECT_TRUE(same(t.barStart, 3, 4));
    EXPECT_TRUE(t.timeSignature.SameAs(CTimeSig(3, 4)));
    EXPECT_EQ(t.barNumber, 2);
    EXPECT_TRUE(same(t.barPosition, 0, 1));
    t.NextBar();
    EXPECT_TRUE(same(t.barStart, 3, 2));
    EXPECT_TRUE(t.timeSignature.SameAs(CTimeSig(6, 8)));
    t.NextBar();
    // 0/4 is a time signature of its own, not "no change".
    EXPECT_TRUE(same(t.barStart, 9, 4));
    EXPECT_EQ(t.timeSignature.numerator, 0);
    EXPECT_EQ(t.timeSignature.denominator, 4);
    // The queue is used up: no further change.
    t.NextBar();
    EXPECT_EQ(t.timeSignature.denominator, 4);
}

TEST(BarTiming, CommittingWithSyncKeepsOrAlignsTheVoices) {
    // Both voices pending 1/4 at 0: voice 0 ends after the others' elapsed
    // time, so only voice 0 is committed.
    BarTimingState a;
    a.RaisePending(0, CBeatCounter(1, 4));
    a.RaisePending(1, CBeatCounter(1, 4));
    a.CommitVoice(0, true);
    EXPECT_TRUE(same(a.voices[0].elapsed, 1, 4));
    EXPECT_TRUE(same(a.voices[1].elapsed, 0, 1));
    EXPECT_TRUE(same(a.voices[1].pending, 1, 4));

    // Voice 0 has nothing pending, voice 1 a half: everything is committed
    // and aligned.
    BarTimingState b;
    b.RaisePending(1, CBeatCounter(1, 2));
    b.CommitVoice(0, true);
    for (const VoiceTiming& v : b.voices) {
        EXPECT_TRUE(same(v.elapsed, 1, 2));
        EXPECT_TRUE(same(v.pending, 0, 1));
    }

    // A voice that is already past the end of another pending voice stays
    // on its own.
    BarTimingState c;
    c.voices[0].elapsed = CBeatCounter(3, 4);
    c.RaisePending(1, CBeatCounter(1, 4));
    c.CommitVoice(0, true);
    EXPECT_TRUE(same(c.voices[1].elapsed, 0, 1));

    // Without sync only the given voice moves.
    BarTimingState d;
    d.RaisePending(1, CBeatCounter(1, 2));
    d.CommitVoice(0, false);
    EXPECT_TRUE(same(d.voices[1].elapsed, 0, 1));
}

TEST(BarTiming, AllVoicesAndTheLastVoice) {
    BarTimingState t;
    t.RaisePending(-1, CBeatCounter(1, 8));
    EXPECT_EQ(t.lastVoice, -1);
    for (const VoiceTiming& v : t.voices) EXPECT_TRUE(same(v.pending, 1, 8));
    t.voices[0].elapsed = CBeatCounter(1, 4);
    EXPECT_TRUE(same(t.LastVoiceEnd(), 3, 8));  // voice 0 stands for all
    t.RaisePending(2, CBeatCounter(1, 16));    // a smaller value does not lower it
    EXPECT_TRUE(same(t.voices[2].pending, 1, 8));
    EXPECT_EQ(t.lastVoice, 2);

    t.barPosition = CBeatCounter(1, 2);
    t.SnapVoiceToBarPosition(3);
    EXPECT_TRUE(same(t.voices[3].elapsed, 1, 2));
    EXPECT_TRUE(same(t.voices[3].pending, 0, 1));
}

}  // namespace
}  // namespace cx
