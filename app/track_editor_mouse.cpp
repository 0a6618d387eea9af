#include "app/interface/pointer_dispatch.h"
#include "app/interface/press_hold.h"
#include "app/track_editor_commands.h"
#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "trackdoc/recording_commands.h"
#include "trackview/edit_commands.h"
#include "trackview/view_input_services.h"
#include "trackview/view_mouse.h"
#include "trackview/wave_view_layout.h"

namespace cx {

void installTrackEditorMouse() {
    WaveViewInputServices& input = waveViewInputServices();
    input.mouseMove = waveViewMouseMove;
    input.keyCommand = waveViewKeyCommand;
    input.hoverCursor = waveViewHoverCursor;
    input.hoverItem = [](int& note, int& entry, int& eventId) {
        const WaveViewHover& h = waveViewHover();
        note = h.hoverNote;
        entry = h.hoverEntry;
        eventId = h.hoverPercussion;
        return note >= 0 || eventId >= 0;
    };
    // Presses arrive with y negated, as the dispatcher delivers them.
    pointerDispatchServices().waveViewMouseDown = [](const PointerEvent& e) {
        return waveViewMouseDown(e.x, -e.y, e.buttonCode);
    };
    pressHoldServices().clearWaveViewDragFlags = clearWaveViewDragFlags;
    trackPlaybackServices().hoverNote = [] { return static_cast<int>(waveViewHover().hoverNote); };
    waveViewPlaybackServices().refreshHover = [] {
        const WaveViewLayout& l = waveViewLayout();
        if (!l.mouseOutsideClient) waveViewMouseMove(l.mouseX + horzScrollPos(), l.mouseY);
    };
    // A recording that takes the tail of the song for a punch-in ends a
    // paste that waited for a click.
    recordingServices().clearPendingNotePick = [] { waveEditState().pastePending = 0; };
}

}  // namespace cx
