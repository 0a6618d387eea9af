/*
 * Answers whether the optional score markings are drawn: a set cleared flag overrides everything,
 * otherwise the setting decides, or for shading the installed hook.
 */
#include "render/display_switches.h"

#include "common/app_settings.h"
#include "render/render_state.h"

namespace cx {

bool showVoiceNumbers(const RenderState& rs) { return !rs.displaySwitches.cleared && appSettings().showVoiceNumbers; }
bool showAttachment(const RenderState& rs) { return !rs.displaySwitches.cleared && appSettings().showAttachment; }
bool showBadTiming(const RenderState& rs) { return !rs.displaySwitches.cleared && appSettings().showBadTiming; }

bool shadeUnhighlightedMusic(const RenderState& rs) {
    if (rs.displaySwitches.cleared) return false;
    const auto& hook = rs.services.shadeUnhighlightedMusic;
    return hook ? hook() : appSettings().shadeUnhighlightedMusic;
}

PrintedSwitchesCleared::PrintedSwitchesCleared(DisplaySwitchState& switches)
    : switches_(switches), previous_(switches.cleared) {
    switches.cleared = true;
}

// Restores the saved value instead of false, so an inner guard ending leaves the switches cleared
// for the outer one.
PrintedSwitchesCleared::~PrintedSwitchesCleared() { switches_.cleared = previous_; }

}  // namespace cx
