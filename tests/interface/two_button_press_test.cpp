// The two-button press: the first press waits, the other button's press
// pairs with it into one middle press, anything else lets it go as itself.
#include <gtest/gtest.h>

#include "interface/two_button_press.h"

namespace cx {
namespace {

TEST(TwoButtonPress, TheOtherButtonPairsAndTheSameOrNoneLetsThePressGo) {
    struct Case {
        const char* name;
        int first, second;
        bool paired;
    };
    for (const Case& c : {Case{"left, right", kLeftButton, kRightButton, true},
                          Case{"right, left", kRightButton, kLeftButton, true},
                          Case{"left, left", kLeftButton, kLeftButton, false},
                          Case{"left, middle", kLeftButton, 3, false}}) {
        TwoButtonPress pair;
        ASSERT_TRUE(pair.hold(c.first)) << c.name;
        EXPECT_FALSE(pair.hold(c.second)) << c.name << ": one press waits at a time";
        EXPECT_EQ(pair.pairWith(c.second), c.paired) << c.name;
        EXPECT_EQ(pair.firstOfPair(), c.paired ? c.first : 0) << c.name;
        // A paired press leaves nothing to let go; an unpaired one goes as itself.
        EXPECT_EQ(pair.releaseHeld(), c.paired ? 0 : c.first) << c.name;
        EXPECT_FALSE(pair.holding()) << c.name;
    }
    TwoButtonPress none;
    EXPECT_FALSE(none.pairWith(kRightButton));
    EXPECT_EQ(none.releaseHeld(), 0);
    EXPECT_FALSE(none.hold(3));
}

}  // namespace
}  // namespace cx
