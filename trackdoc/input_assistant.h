// The Input Assistant: besides running as an ordinary application, the
// program serves as the back end of its own plug-in and of its MIDI input
// driver. Then the main window stays hidden and an icon in the desktop's
// notification area shows what the back end does and offers a small menu.
// This is the logic of those modes: the switching between application use,
// MIDI input and a connected plug-in, the icon and tooltip of each state, the
// texts of the tray menu and its commands, and the plug-in's connection and
// disconnection. The notification-area icon itself and the main window are
// the user interface's; it installs them in InputAssistantServices.
//
// Everything here runs on the user-interface thread; updateTrayState may be
// called from any thread (it is run there).
#pragma once

#include <functional>
#include <string>

namespace cx {

// Icon resources of the states.
constexpr int kTrayIconApplication = 184;
constexpr int kTrayIconRecording = 219;
constexpr int kTrayIconWaiting = 10416;
constexpr int kTrayIconOff = 10417;

// Commands of the tray menu.
constexpr int kTrayMidiInputCommand = 42223;
constexpr int kTrayPreferencesCommand = 42220;
constexpr int kTrayApplicationCommand = 42225;
constexpr int kTrayExitCommand = 42229;

struct InputAssistantServices {
    // Creates the notification-area icon (icon 184, an empty tooltip, the
    // tray menu with 42223 as its default item); false when the desktop has
    // no notification area.
    std::function<bool()> createTrayIcon;
    // Sets the icon and its tooltip.
    std::function<void(int iconId, const std::string& tooltip)> setTrayIcon;
    // Hides the main window to the notification area (where there is none
    // it stays visible and says so) and brings it back.
    std::function<void()> hideMainWindowToTray;
    std::function<void()> restoreMainWindowFromTray;
    // Closes the preferences when they are open.
    std::function<void()> closePreferences;
    // Runs the command on the user-interface thread after the delay.
    std::function<void(int milliseconds, std::function<void()> command)> runLater;
    // Closes the program as the immediate exit does (its refusals while
    // recording or opening and its save questions still apply).
    std::function<void()> exitProgram;
};

InputAssistantServices& inputAssistantServices();
void resetInputAssistantServices();

// What the tooltip and icon show now.
struct TrayAppearance {
    int iconId = kTrayIconApplication;
    int tooltipId = 0;
    std::string tooltip;
};
TrayAppearance trayAppearance();

// The tray menu's items as they show when it opens.
struct TrayMenuState {
    std::string midiInputText;
    bool midiInputEnabled = true;
    bool preferencesEnabled = true;
    std::string applicationText;
    bool applicationEnabled = true;
};
TrayMenuState updateTrayMenu();

// The icon and tooltip of the present state (nothing in plain application use).
void updateTrayState();
// Unless the program runs as a plain application: the icon, then its state.
void showTrayIcon();
// The modes.
void startMidiInputMode();
void stopMidiInputMode();
// Hides the main window to the tray after closing the documents with their
// save questions; false when an input could not be stopped, a MIDI-device
// recording had to be stopped, or the user cancelled.
bool closeMainWindowToTray();
void openMainWindowFromTray();
void toggleTrayMainWindow();
void trayToggleMidiInput();
// The plug-in's "VstConnect" (true when a plug-in is connected afterwards)
// and "VstDisconnect" (false when ignored: the program is in use as an
// application).
bool trayVstConnect();
bool trayVstDisconnect();

// The tray menu's commands (42223, 42225, 42229); true when handled.
bool runTrayCommand(int id);

// The module's start-up: the icon, its state, and the MIDI-input mode when
// it is enabled; in the plug-in mode the session folder is made.
void startInputAssistant();
// Makes the session folder (the user's own) when it is missing.
void prepareVstSessionFolder();

}  // namespace cx
