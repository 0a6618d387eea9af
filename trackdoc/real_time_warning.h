// The real-time warning of a recording: when the analysis of a capture falls
// five seconds or more behind the audio, the user is offered, once per
// input, to record at the low recording quality with boosted speed from the
// next song on, or to turn the warning off.
#pragma once

namespace cx {

// Lag at which the warning is offered, seconds.
constexpr float kRealTimeWarningLag = 5.0f;
// The recording quality index that "Maximize speed" selects (22050 Hz,
// 8 bits, one channel).
constexpr unsigned kLowRecordingQuality = 8;

// Called by the wave-feed driver after a recognition pass. Offers the
// dialog when a capture runs, its setting is on, it was not offered during
// this input, the speed is not already at its most, and the analysis lags
// five seconds or more. The dialog runs on the user-interface thread; the
// caller does not wait for it.
void offerRealTimeWarning();

}  // namespace cx
