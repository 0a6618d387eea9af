// What the wave view hands on of its keyboard and mouse input: the track
// editor's pointer and key handlers and the program's dispatchers. The
// start-up composition fills them; an empty entry takes nothing.
#pragma once

#include <functional>

#include "trackview/wave_view_port.h"

namespace cx {

// A button press of the inner view: client x, the negated client y (y grows
// upwards here), the button code (1024 left, 256 Alt+left or middle, 1026
// right, 4 double-click, 1 Alt+double-click) and the control kind (0).
struct ViewPointerEvent {
    int x = 0;
    int negatedY = 0;
    int buttonCode = 0;
    int controlKind = 0;
};

struct WaveViewInputServices {
    // The track editor's pointer handler, at content x (client x plus the
    // horizontal scroll position) and client y.
    std::function<void(int x, int y)> mouseMove;
    // The program's dispatcher of button presses, which hands them to the
    // track editor's button-down handler; true when taken.
    std::function<bool(const ViewPointerEvent& event)> dispatchPointerEvent;
    // The key routing of the program's panes: hands a key code to the pane
    // of the wave view; true when the key was used.
    std::function<bool(int code)> dispatchKey;
    // The track editor's key handler (the key routing calls it).
    std::function<bool(int code)> keyCommand;
    // The chord entry and the percussion event under the pointer (-1 none);
    // false when nothing is under it.
    std::function<bool(int& note, int& entry, int& eventId)> hoverItem;
    // The cursor the pointer handling asks for over the item it points at.
    std::function<ViewCursor()> hoverCursor;
};

WaveViewInputServices& waveViewInputServices();
void resetWaveViewInputServices();

}  // namespace cx
