/*
 * Maps a look to its icon resource and swaps that icon into the matching play buttons of a strip,
 * in place.
 */
#include "playback/play_buttons.h"

namespace cx {

bool isPlayIcon(int image) { return image == kPlayIdleIcon || image == kPlayPausedIcon || image == kPlayPlayingIcon; }

int playIconForLook(int look) {
    switch (look) {
        case kPlayLookPaused: return kPlayPausedIcon;
        case kPlayLookPlaying: return kPlayPlayingIcon;
        default: return kPlayIdleIcon;
    }
}

int setPlayButtonLook(std::span<ViewBarButton> strip, int group, int look) {
    const int icon = playIconForLook(look);
    int changed = 0;
    for (ViewBarButton& b : strip) {
        // Buttons already showing the icon are skipped, so the count covers real changes only and
        // a repeated call returns 0.
        if ((group >= 0 && b.group != group) || !isPlayIcon(b.image) || b.image == icon) continue;
        b.image = icon;
        ++changed;
    }
    return changed;
}

}  // namespace cx
