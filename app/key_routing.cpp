/*
 * Sends a key code to the pane the target names and tells the caller whether it was used. A score
 * or wave key counts as used only when that view exists and its command routine accepts the code.
 */
#include "app/key_routing.h"

#include "playback/score_playback.h"
#include "render/render_state.h"
#include "scoreedit/score_editor_keys.h"
#include "scoreedit/score_window_state.h"
#include "trackview/view_input_services.h"
#include "trackview/wave_view_port.h"
#include "ui/interface/option_controls_qt.h"

namespace cx {

namespace {

constexpr int kReturnCode = 13;
// The page-number field of the score toolbar.
constexpr int kPageNumberField = 11;

}  // namespace

bool dispatchKeyToFocusedPane(RenderState& rs, KeyTarget target, int code) {
    switch (target) {
        case KeyTarget::ScoreView: {
            const ScorePlaybackServices& s = scorePlaybackServices();
            // The entry is tested before it is called, because calling an empty std::function
            // throws.
            return s.scoreWindowExists && s.scoreWindowExists() && scoreKeyCommand(rs, code);
        }
        case KeyTarget::WaveView: {
            const auto& command = waveViewInputServices().keyCommand;
            // An empty handler leaves the key unused, as a missing view does.
            return waveViewExists() && command && command(code);
        }
        case KeyTarget::PageNumberField:
            // Return goes to the page typed in the field; the field keeps
            // the key.
            if (code == kReturnCode) {
                goToPage(rs, Icon_GetInt(optionWindow(OptionWindow::ScoreToolbar), kPageNumberField), false, true);
                refreshScorePageFields();
            }
            return false;
        case KeyTarget::Other: return false;
    }
    // Reached only by a value outside the enumeration, since each case returns.
    return false;
}

}  // namespace cx
