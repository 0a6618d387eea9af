// The program's input modes: ordinary application, plug-in back end or MIDI
// driver back end, and whether the main window is shown. Written on the
// user-interface thread only (the start-up, the conversation server, the
// tray menu); read by the track document, the engine and the views.
#pragma once

#include <cstdint>

namespace cx {

struct InputAssistantState {
    // The MIDI-input back end runs: the main window is hidden and the tray
    // input timer watches the program's MIDI port.
    bool midiInputActive = false;
    // A plug-in is connected ("VstConnect", or the "VSTPlugin" start).
    bool vstSession = false;
    // The user switched MIDI input off ("CX MIDI Driver Disabled").
    bool midiDriverDisabled = false;
    // The program is in use as an application with its main window shown.
    bool mainWindowOpen = true;
    // Started without a mode: no tray icon until a plug-in connects.
    bool startedAsApplication = true;
    // MIDI input is switched on for this run.
    bool midiInputEnabled = false;
    // midiInputEnabled as it was when the plug-in connected.
    bool rememberedMidiInput = false;
    // Set while a connection is being made.
    bool vstConnecting = false;
    // The "already running as an application" message is on the screen.
    bool vstWarningShown = false;
    // Plug-in sessions begun minus sessions ended.
    std::int32_t vstSessionCount = 0;
};

InputAssistantState& inputAssistantState();
void resetInputAssistantState();

}  // namespace cx
