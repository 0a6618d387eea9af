// The real-time warning of a recording whose analysis falls behind: when it
// is offered, and what its buttons and check box change.
#include "trackdoc/real_time_warning.h"

#include <gtest/gtest.h>

#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_audio_settings.h"

namespace cx::test {
namespace {

// The track settings and the input options outlive a single test, so both are put back to their
// defaults before and after each one. The base class sets up first and tears down last, which
// keeps its recorded dialogs and document state around the whole of that work.
class RealTimeWarning : public TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        resetTrackAudioSettings();
        audioInputOptions() = AudioInputOptions{};
    }
    void TearDown() override {
        resetTrackAudioSettings();
        audioInputOptions() = AudioInputOptions{};
        TrackDocumentTest::TearDown();
    }
    // A capture whose analysis lags `lag` seconds behind.
    static void capturing(float lag) {
        // Clearing the shown flag makes each call count as a new input. Without that, the first
        // offer in a loop of cases would silence the later ones.
        InputFeedState& s = inputFeedState();
        s.captureActive = true;
        s.lagSeconds = lag;
        s.realTimeWarningShown = false;
    }
};

TEST_F(RealTimeWarning, ItIsOfferedOnceWhenACaptureLagsFiveSeconds) {
    struct Case {
        const char* name;
        bool capture;
        float lag;
        bool showSetting;
        bool boost;
        unsigned quality;
        // The lag limit includes 5.0 itself, while 4.9 is too little. Only boost together with
        // quality 8 counts as the highest speed: boost with quality 1, or quality 8 without boost,
        // still brings the offer.
        bool offered;
    } cases[] = {
        {"five seconds behind", true, 5.0f, true, false, 1, true},
        {"just under five seconds", true, 4.9f, true, false, 1, false},
        {"opening a file, not capturing", false, 9.0f, true, false, 1, false},
        {"turned off", true, 9.0f, false, false, 1, false},
        {"already at the highest speed", true, 9.0f, true, true, 8, false},
        {"boosted at another quality", true, 9.0f, true, true, 1, true},
        {"low quality without the boost", true, 9.0f, true, false, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        capturing(c.lag);
        // Written after capturing(), which has just set this flag to true for every case.
        inputFeedState().captureActive = c.capture;
        trackAudioSettings().showSpeedWarning = c.showSetting;
        trackAudioSettings().boostSpeed = c.boost;
        audioInputOptions().inputWaveQuality = c.quality;
        offerRealTimeWarning();
        ASSERT_EQ(ui.dialogs().size(), c.offered ? 1u : 0u);
        EXPECT_EQ(inputFeedState().realTimeWarningShown, c.offered);
        // A case without an offer has no dialog, so reading element 0 below would go past the end
        // of the list.
        if (!c.offered) continue;
        const ChoiceDialog d = ui.dialogs()[0];
        EXPECT_EQ(d.caption, "Information for Recording in Real-Time");
        EXPECT_EQ(d.checkBox, "&Show this next time");
        EXPECT_TRUE(d.checked);
        EXPECT_EQ(d.buttons, (std::vector<std::string>{"&Maximize speed", "&Close"}));
        // Not again during the same input, however far it falls behind.
        inputFeedState().lagSeconds = 20.0f;
        offerRealTimeWarning();
        EXPECT_EQ(ui.dialogs().size(), 1u);
    }
}

TEST_F(RealTimeWarning, MaximizeSpeedChoosesTheLowQualityWithBoostedSpeedForTheNextSongs) {
    struct Case {
        const char* name;
        bool checked;
        int button;
        bool boost;
        unsigned quality;
    } cases[] = {
        {"maximize speed", true, 0, true, 8},
        {"close, not next time", false, 1, false, 1},
        {"close box", true, kDialogClosed, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        resetTrackAudioSettings();
        audioInputOptions() = AudioInputOptions{};
        capturing(6.0f);
        // The answer has to be queued before the offer, because the dialog is answered inside that
        // call.
        ui.queueDialogAnswer(c.checked, c.button);
        offerRealTimeWarning();
        // The check box is taken over whichever button ends the dialog: the second case presses
        // Close with the box cleared, and the setting turns false although speed and quality stay
        // as they were.
        EXPECT_EQ(trackAudioSettings().showSpeedWarning, c.checked);
        EXPECT_EQ(trackAudioSettings().boostSpeed, c.boost);
        EXPECT_EQ(audioInputOptions().inputWaveQuality, c.quality);
        EXPECT_EQ(ui.sawText("These preference changes will come into effect after the current song is closed."),
                  c.button == 0);
    }
}

}  // namespace
}  // namespace cx::test
