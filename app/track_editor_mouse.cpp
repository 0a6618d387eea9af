/*
 * Fills the service slots through which the pointer dispatch, the press-and-hold code, playback
 * and recording reach the wave view. installTrackEditorMouse only stores functions; the work
 * happens later, when they are called. A press is first tried against the strip of buttons and
 * sliders and otherwise goes to the view's own handler, and a press on a slider leaves callbacks
 * that carry on the drag.
 */
#include <QCursor>
#include <QMenu>
#include <QPointer>

#include "interface/pointer_dispatch.h"
#include "app/main_frame.h"
#include "app/menu_resources.h"
#include "interface/button_bar.h"
#include "interface/press_hold.h"
#include "ui/interface/toolbar_layouts.h"
#include "app/track_editor_commands.h"
#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "trackdoc/recording_commands.h"
#include "trackview/edit_commands.h"
#include "trackview/view_input_services.h"
#include "trackview/view_mouse.h"
#include "trackview/wave_view_layout.h"

namespace cx {

bool pointerOverViewStrip(int x, int y) {
    const ViewStrip& strip = waveViewStrip();
    if (stripSliderAt(strip, x, y) >= 0) return true;
    for (std::size_t i = 0; i < strip.items.size(); ++i) {
        // An item may have no rectangle and is then passed over. Left and top edges count, right
        // and bottom do not: 10 to 30 covers pixels 10 to 29.
        const auto r = stripItemRect(strip, static_cast<int>(i));
        if (r && x >= (*r)[0] && x < (*r)[2] && y >= (*r)[1] && y < (*r)[3]) return true;
    }
    return false;
}

void showWaveKeySignatureMenu(MainFrame& frame) {
    for (QMenu* menu : frame.menuBarMenus(kWaveMenuBar)) {
        // Menus are found by their exact title, ampersand included, so a changed title means that
        // nothing pops up.
        if (menu->title() != QStringLiteral("&Composition")) continue;
        for (QAction* action : menu->actions())
            if (QMenu* keys = action->menu(); keys && keys->title() == QStringLiteral("&Key Signature")) {
                keys->popup(QCursor::pos());
                return;
            }
    }
}

void installTrackEditorMouse(MainFrame& frame) {
    WaveViewInputServices& input = waveViewInputServices();
    input.mouseMove = waveViewMouseMove;
    input.keyCommand = waveViewKeyCommand;
    input.hoverCursor = waveViewHoverCursor;
    // The Notes and Composition menus of the wave view's menu bar, at the
    // pointer; their commands reach the frame as from the menu bar.
    input.sendFrameCommand = [f = QPointer<MainFrame>(&frame)](int command) {
        // The guarded pointer turns null when the frame is destroyed, so a late call does nothing.
        if (f) f->sendCommand(command);
    };
    input.showPopupMenu = [f = QPointer<MainFrame>(&frame)](bool composition) {
        if (!f) return;
        const QString title = composition ? QStringLiteral("&Composition") : QStringLiteral("&Notes");
        for (QMenu* menu : f->menuBarMenus(kWaveMenuBar))
            if (menu->title() == title) menu->popup(QCursor::pos());
    };
    input.hoverItem = [](int& note, int& entry, int& eventId) {
        const WaveViewHover& h = waveViewHover();
        note = h.hoverNote;
        entry = h.hoverEntry;
        eventId = h.hoverPercussion;
        // A note of -1 with an event of 4 is still a hit; the entry alone is not.
        return note >= 0 || eventId >= 0;
    };
    // Presses arrive with y negated, as the dispatcher delivers them.
    pointerDispatchServices().waveViewMouseDown = [](const PointerEvent& e) {
        const int x = e.x, y = -e.y;
        // While a drag runs the strip is not asked, so a press over it still goes to the view's
        // handler.
        if (!waveViewDragRunning() && pointerOverViewStrip(x, y)) {
            // The strip takes its clicks itself; a drag on a slider sets it.
            const int slider = stripSliderAt(waveViewStrip(), x, y);
            if ((e.buttonCode == 64 || e.buttonCode == 16) && slider >= 0) {
                setWaveViewTool(slider);
                setPressHoldCallbacks(
                    [slider] {
                        // Only the slider's index is captured; strip and mouse position are read
                        // anew at each call, so the value follows the pointer.
                        const ViewStrip& strip = waveViewStrip();
                        dragWaveViewSlider(stripSliderValueAt(strip.sliders[static_cast<std::size_t>(slider)],
                                                              waveViewLayout().mouseY));
                    },
                    finishWaveViewDrag);
            }
            return false;
        }
        return waveViewMouseDown(x, y, e.buttonCode);
    };
    pressHoldServices().clearWaveViewDragFlags = clearWaveViewDragFlags;
    trackPlaybackServices().hoverNote = [] { return static_cast<int>(waveViewHover().hoverNote); };
    waveViewPlaybackServices().refreshHover = [] {
        const WaveViewLayout& l = waveViewLayout();
        // The stored x leaves out scrolling: 200 with a scroll position of 1000 is passed as 1200,
        // while y goes unchanged.
        if (!l.mouseOutsideClient) waveViewMouseMove(l.mouseX + horzScrollPos(), l.mouseY);
    };
    // A recording that takes the tail of the song for a punch-in ends a
    // paste that waited for a click.
    recordingServices().clearPendingNotePick = [] { waveEditState().pastePending = 0; };
}

}  // namespace cx
