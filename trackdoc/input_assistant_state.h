// The program's input modes: ordinary application, plug-in back end or MIDI
// driver back end, and whether the main window is shown.
#pragma once

namespace cx {

struct InputAssistantState {
    bool midiInputActive = false;
    bool vstSession = false;
    bool midiDriverDisabled = false;
    bool mainWindowOpen = true;
    bool startedAsApplication = true;
    bool midiInputEnabled = false;
};

InputAssistantState& inputAssistantState();
void resetInputAssistantState();

}  // namespace cx
