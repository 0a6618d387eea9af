// The play buttons of the views' button strips. Each strip entry carries the
// play-button group it belongs to and the icon it shows; playback changes
// the icon of the play buttons in place (idle, paused or playing) and
// leaves every other button (Stop, Record) alone.
#pragma once

#include <span>

namespace cx {

// Icon resources of the play buttons.
constexpr int kPlayIdleIcon = 180;
constexpr int kPlayPausedIcon = 504;
constexpr int kPlayPlayingIcon = 223;

// The looks a play button can take.
enum PlayButtonLook : int { kPlayLookIdle = 0, kPlayLookPaused = 1, kPlayLookPlaying = 2 };

struct ViewBarButton {
    int command = 0;
    int group = 0;  // play-button group: 0 performance, 1 score preview and metronome, 2 original
    int image = 0;  // icon resource shown
};

bool isPlayIcon(int image);
int playIconForLook(int look);

// Gives every button of the strip that shows a play icon the icon of the
// look; group < 0 means every group. Returns how many buttons changed.
int setPlayButtonLook(std::span<ViewBarButton> strip, int group, int look);

}  // namespace cx
