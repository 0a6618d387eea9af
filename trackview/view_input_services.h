// What the wave view hands on of its keyboard and mouse input: the track
// editor's pointer and key handlers and the program's key routing (button
// presses go to the program's pointer dispatch in interface/). The
// start-up composition fills them; an empty entry takes nothing.
#pragma once

#include <functional>

#include "trackview/wave_view_port.h"

namespace cx {

struct WaveViewInputServices {
    // The track editor's pointer handler, at content x (client x plus the
    // horizontal scroll position) and client y.
    std::function<void(int x, int y)> mouseMove;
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
    // Shows the wave view's Notes menu (false) or Composition menu (true)
    // as a pop-up at the pointer; its commands go to the main frame.
    std::function<void(bool composition)> showPopupMenu;
    // Sends a menu command to the main frame (the dialogs the view's keys
    // open: the time signature, the bars to create).
    std::function<void(int command)> sendFrameCommand;
    // Whether a client point lies on the view's strip of buttons and
    // sliders, which takes the point before the labels under it. Empty:
    // nothing lies on a strip.
    std::function<bool(int x, int y)> overButtonStrip;
    // Shows the Key Signature menu of the wave view's Composition menu as a
    // pop-up at the pointer (a right press on the key signature); its
    // commands go to the main frame.
    std::function<void()> showKeySignatureMenu;
};

WaveViewInputServices& waveViewInputServices();
void resetWaveViewInputServices();

}  // namespace cx
