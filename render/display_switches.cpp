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

PrintedSwitchesCleared::PrintedSwitchesCleared() : previous_(renderState().displaySwitches.cleared) {
    renderState().displaySwitches.cleared = true;
}

PrintedSwitchesCleared::~PrintedSwitchesCleared() { renderState().displaySwitches.cleared = previous_; }

}  // namespace cx
