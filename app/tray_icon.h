// The notification-area icon of the Input Assistant: a QSystemTrayIcon with
// the tray menu (MIDI input, Preferences..., the application, Exit), whose
// texts and greyed items are set just before it opens, whose default item
// (MIDI input) is shown in bold and runs on a double click, and which
// shows balloon messages. It also hides the main window to the notification
// area and brings it back.
//
// Where the desktop has no notification area (the offscreen platform, an X
// display without a tray), hiding the main window would leave the program
// out of reach: the window then stays visible and its status bar says why.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace cx {

class MainFrame;

// Whether the desktop has a notification area: the system's answer unless
// a test puts its own in its place (an empty function restores it).
bool systemTrayAvailable();
void setSystemTrayAvailability(std::function<bool()> query);

// The status text shown when the main window cannot be hidden to the tray.
extern const char* const kNoTrayStatusText;

class InputAssistantTray : public QObject {
    Q_OBJECT
public:
    explicit InputAssistantTray(MainFrame& frame);
    ~InputAssistantTray() override;

    // Creates and shows the icon; false when the desktop has no
    // notification area (the icon is kept for when one appears).
    bool create();
    bool isCreated() const { return icon_ != nullptr; }
    void setIcon(int iconId, const std::string& tooltip);
    // A balloon over the icon; false where none can be shown.
    bool showBalloon(const std::string& text, const std::string& title, int seconds);

    void hideMainWindow();
    void restoreMainWindow();

    // The icon's parts, for the tests of its menu and states.
    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_; }
    QAction* action(int id) const;
    int iconId() const { return iconId_; }
    int defaultItem() const { return defaultItem_; }
    // Fills the menu as it is about to open.
    void updateMenu();
    // A double click on the icon: the default item's command.
    void doubleClicked();

private:
    QPointer<MainFrame> frame_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    int iconId_ = 0;
    int defaultItem_ = 0;
};

// The tray of the running program, or null.
InputAssistantTray* inputAssistantTray();

// Makes the frame's tray and installs the Input Assistant's entries, its
// tray commands and the plug-in session's handlers. Call before the track
// and audio module starts.
void installInputAssistantSetup(MainFrame& frame);

}  // namespace cx
