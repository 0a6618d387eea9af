#include "render/display_switches.h"

#include "common/app_settings.h"
#include "render/render_state.h"

namespace cx {

namespace {
bool cleared() { return renderState().displaySwitches.cleared; }
}  // namespace

bool showVoiceNumbers() { return !cleared() && appSettings().showVoiceNumbers; }
bool showAttachment() { return !cleared() && appSettings().showAttachment; }
bool showBadTiming() { return !cleared() && appSettings().showBadTiming; }

bool shadeUnhighlightedMusic() {
    if (cleared()) return false;
    const auto& hook = scoreViewServices().shadeUnhighlightedMusic;
    return hook ? hook() : appSettings().shadeUnhighlightedMusic;
}

PrintedSwitchesCleared::PrintedSwitchesCleared(DisplaySwitchState& switches)
    : switches_(switches), previous_(switches.cleared) {
    switches.cleared = true;
}

PrintedSwitchesCleared::~PrintedSwitchesCleared() { switches_.cleared = previous_; }

}  // namespace cx
