#include "app/key_routing.h"

#include "playback/score_playback.h"
#include "trackview/view_input_services.h"
#include "trackview/wave_view_port.h"

namespace cx {

bool dispatchKeyToFocusedPane(KeyTarget target, int code) {
    switch (target) {
        case KeyTarget::ScoreView: {
            const ScorePlaybackServices& s = scorePlaybackServices();
            if (!s.scoreWindowExists || !s.scoreWindowExists() || !s.scoreKeyCommand) return false;
            s.scoreKeyCommand(code);
            return true;
        }
        case KeyTarget::WaveView: {
            const auto& command = waveViewInputServices().keyCommand;
            return waveViewExists() && command && command(code);
        }
        case KeyTarget::PageNumberField:
        case KeyTarget::Other: return false;
    }
    return false;
}

}  // namespace cx
