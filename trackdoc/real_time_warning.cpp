/*
 * The check and the dialog are split: offerRealTimeWarning() tests the capture state and settings,
 * then posts showRealTimeWarning() to the user-interface bridge. The dialog writes its answer into
 * the same settings that the check reads. Clearing the box, or choosing full speed, therefore
 * stops later offers while those settings last.
 */
#include "trackdoc/real_time_warning.h"

#include "app/common/message_boxes.h"
#include "platform/ui_bridge.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_audio_settings.h"

namespace cx {

namespace {

constexpr int kPreferencesLaterText = 10407;

// Index of the button's entry in dialog.buttons; the two must stay in step.
constexpr int kMaximizeSpeedButton = 0;

void showRealTimeWarning() {
    ChoiceDialog dialog;
    dialog.caption = "Information for Recording in Real-Time";
    dialog.text =
        "This computer cannot analyse the recording as fast as it is captured, so the notes appear later than "
        "the music.\n\n"
        "'Maximize speed' records the next songs with the 'Low' recording quality and the boost speed option.";
    dialog.checkBox = "&Show this next time";
    dialog.checked = true;
    dialog.buttons = {"&Maximize speed", "&Close"};
    const int answer = uiBridge().choiceDialog(dialog);
    TrackAudioSettings& settings = trackAudioSettings();
    // The check box counts whichever button closed the dialog.
    settings.showSpeedWarning = dialog.checked;
    if (answer == kMaximizeSpeedButton) {
        settings.boostSpeed = true;
        audioInputOptions().inputWaveQuality = kLowRecordingQuality;
        showInfoMessage(kPreferencesLaterText);
    }
}

}  // namespace

void offerRealTimeWarning() {
    InputFeedState& s = inputFeedState();
    const TrackAudioSettings& settings = trackAudioSettings();
    if (!s.captureActive || !settings.showSpeedWarning || s.realTimeWarningShown) return;
    if (settings.boostSpeed && audioInputOptions().inputWaveQuality == kLowRecordingQuality) return;
    if (s.lagSeconds < kRealTimeWarningLag) return;
    // Set before posting, so a later pass cannot queue a second dialog while the first waits.
    s.realTimeWarningShown = true;
    uiBridge().post(&showRealTimeWarning);
}

}  // namespace cx
