/*
 * Ties the notification-area icon, its menu and the main window to the service tables through
 * which other code reaches them. installInputAssistantSetup makes the tray object and fills the
 * tables, while the icon and menu come into being only when the createTrayIcon entry runs create.
 * Menu clicks and double clicks leave as command numbers through the frame's sendCommand, and the
 * command map takes three of those numbers to runTrayCommand. The entries that use the tray hold a
 * QPointer to it, so they test for a tray that is already gone.
 */
#include "app/tray_icon.h"

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QCoreApplication>
#include <QTimer>

#include "app/app_icons.h"
#include "app/command_map.h"
#include "common/message_boxes.h"
#include "ui/interface/option_controls_qt.h"
#include "app/main_frame.h"
#include "app/tray_services.h"
#include "app/frame_services.h"
#include "platform/ui_bridge.h"
#include "trackdoc/input_assistant.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/midi_device_recording.h"

namespace cx {

namespace {

// Tooltips hold at most 127 characters.
constexpr qsizetype kTooltipCapacity = 127;

std::function<bool()> trayQuery;
// A weak pointer: it reads null by itself once the frame has deleted its tray child.
QPointer<InputAssistantTray> currentTray;

}  // namespace

const char* const kNoTrayStatusText =
    "This desktop has no notification area: Quillmark Cantorixon stays in this window while it serves its plug-in "
    "or MIDI input.";

bool systemTrayAvailable() { return trayQuery ? trayQuery() : QSystemTrayIcon::isSystemTrayAvailable(); }
void setSystemTrayAvailability(std::function<bool()> query) { trayQuery = std::move(query); }

InputAssistantTray* inputAssistantTray() { return currentTray.data(); }

InputAssistantTray::InputAssistantTray(MainFrame& frame) : QObject(&frame), frame_(&frame) {}

InputAssistantTray::~InputAssistantTray() {
    if (icon_) icon_->hide();
    // setContextMenu does not take ownership and the menu has no parent, so it must be deleted
    // here. The icon is a child of this object and goes with it afterwards.
    delete menu_;
}

bool InputAssistantTray::create() {
    // The parts are built once. A call after a false return skips this block and only tries again
    // to show the icon, so isCreated can be true while nothing is visible.
    if (!icon_) {
        menu_ = new QMenu;
        const struct {
            int id;
            const char* text;
        } items[] = {{kTrayMidiInputCommand, "Enable Quillmark Cantorixon MIDI Input"},
                     {kTrayPreferencesCommand, "Preferences..."},
                     {0, nullptr},
                     {kTrayApplicationCommand, "Open Quillmark Cantorixon"},
                     {0, nullptr},
                     {kTrayExitCommand, "Exit"}};
        for (const auto& item : items) {
            // Id 0 marks a separator in the table, so it cannot serve as a command number here.
            if (item.id == 0) {
                menu_->addSeparator();
                continue;
            }
            QAction* a = menu_->addAction(QString::fromUtf8(item.text));
            a->setData(item.id);
            // The id is captured by value because the loop's item no longer exists when the click
            // arrives.
            connect(a, &QAction::triggered, this, [this, id = item.id] {
                if (frame_) frame_->sendCommand(id);
            });
        }
        // The default item shows in bold and runs on a double click.
        defaultItem_ = kTrayMidiInputCommand;
        if (QAction* d = action(defaultItem_)) {
            QFont bold = d->font();
            bold.setBold(true);
            d->setFont(bold);
        }
        connect(menu_, &QMenu::aboutToShow, this, &InputAssistantTray::updateMenu);
        icon_ = new QSystemTrayIcon(this);
        icon_->setContextMenu(menu_);
        // Other activations, such as a single click (Trigger), do nothing here.
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) doubleClicked();
        });
        // Must follow the creation of icon_, since setIcon returns at once without it.
        setIcon(kTrayIconApplication, {});
    }
    if (!systemTrayAvailable()) return false;
    icon_->show();
    return true;
}

// Finds an item by the id stored in its data. The result is null before create and for an unknown
// id, so callers test it.
QAction* InputAssistantTray::action(int id) const {
    if (!menu_) return nullptr;
    for (QAction* a : menu_->actions())
        if (!a->isSeparator() && a->data().toInt() == id) return a;
    return nullptr;
}

void InputAssistantTray::setIcon(int iconId, const std::string& tooltip) {
    // A call before create is dropped, not remembered: iconId_ keeps its old value too.
    if (!icon_) return;
    iconId_ = iconId;
    icon_->setIcon(loadAppIcon(iconId));
    // A tooltip of 200 characters loses its last 73.
    icon_->setToolTip(QString::fromStdString(tooltip).left(kTooltipCapacity));
}

// True means that the message was handed to Qt, not that the user has seen it.
bool InputAssistantTray::showBalloon(const std::string& text, const std::string& title, int seconds) {
    if (!icon_ || !systemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) return false;
    // The program's only balloon tells that MIDI input is unavailable: it
    // carries the error icon.
    icon_->showMessage(QString::fromStdString(title), QString::fromStdString(text), QSystemTrayIcon::Critical,
                       seconds * 1000);
    return true;
}

void InputAssistantTray::updateMenu() {
    const TrayMenuState state = updateTrayMenu();
    auto set = [this](int id, const std::string& text, bool enabled) {
        if (QAction* a = action(id)) {
            // An empty text keeps the present wording, which is how Preferences changes only its
            // enabled state. Exit is not passed to this helper and stays as create made it.
            if (!text.empty()) a->setText(QString::fromStdString(text));
            a->setEnabled(enabled);
        }
    };
    set(kTrayMidiInputCommand, state.midiInputText, state.midiInputEnabled);
    set(kTrayPreferencesCommand, {}, state.preferencesEnabled);
    set(kTrayApplicationCommand, state.applicationText, state.applicationEnabled);
}

void InputAssistantTray::doubleClicked() {
    if (!frame_) return;
    // raise only changes the stacking order; it does not show a hidden window.
    frame_->raise();
    frame_->sendCommand(defaultItem_);
}

void InputAssistantTray::hideMainWindow() {
    if (!frame_) return;
    if (systemTrayAvailable()) {
        frame_->hide();
        return;
    }
    // Nothing would bring a hidden window back.
    if (!frame_->isVisible()) frame_->showNormal();
    frame_->setStatusText(QString::fromUtf8(kNoTrayStatusText));
}

void InputAssistantTray::restoreMainWindow() {
    if (!frame_) return;
    // showNormal is kept to minimised or hidden windows, because it would also take a visible
    // maximised window out of that state.
    if (frame_->isMinimized() || !frame_->isVisible()) frame_->showNormal();
    frame_->raise();
    frame_->activateWindow();
}

void installInputAssistantSetup(MainFrame& frame) {
    auto* tray = new InputAssistantTray(frame);
    currentTray = tray;
    const QPointer<InputAssistantTray> t(tray);

    // The notification-area icon and the main window.
    InputAssistantServices& assistant = inputAssistantServices();
    assistant.createTrayIcon = [t] { return t && t->create(); };
    assistant.setTrayIcon = [t](int iconId, const std::string& tooltip) {
        if (t) t->setIcon(iconId, tooltip);
    };
    assistant.hideMainWindowToTray = [t] {
        if (t) t->hideMainWindow();
    };
    assistant.restoreMainWindowFromTray = [t] {
        if (t) t->restoreMainWindow();
    };
    assistant.closePreferences = [] {
        if (QWidget* dialog = optionWindow(OptionWindow::PreferencesDialog)) dialog->close();
    };
    assistant.runLater = [t](int milliseconds, std::function<void()> command) {
        // The tray is the timer's context object, so a command still waiting when the tray is
        // destroyed is not run. With no tray at the time of the call, the application object takes
        // that place.
        QTimer::singleShot(milliseconds, t ? static_cast<QObject*>(t.data()) : qApp, std::move(command));
    };
    assistant.exitProgram = [f = QPointer<MainFrame>(&frame)] {
        if (f) f->requestImmediateExit();
    };

    // The conversation server's "Activate" commands and the frame's close.
    TrayServices& trayEntries = trayServices();
    trayEntries.showTrayIcon = [] { showTrayIcon(); };
    trayEntries.toggleTrayMainWindow = [] { toggleTrayMainWindow(); };
    FrameServices& frameEntries = frameServices();
    frameEntries.closeMainWindowToTray = [] { return closeMainWindowToTray(); };
    frameEntries.startMidiInputMode = [] { startMidiInputMode(); };
    frameEntries.minimiseWindowToTray = [t] {
        if (t) t->hideMainWindow();
    };

    // The balloon of the MIDI-input mode; where the icon cannot show one the
    // text comes as an error box.
    liveMidiServices().showTrayBalloon = [t](const std::string& text, const std::string& caption, int seconds) {
        // The error box gets the text alone; caption and seconds apply only to the balloon.
        if (!(t && t->showBalloon(text, caption, seconds))) showErrorText(text);
    };

    // The tray menu's commands.
    CommandMap& map = commandMap();
    // Each handler captures its own id, so one function serves the three commands. The menu also
    // sends kTrayPreferencesCommand, which is not registered here.
    for (const int id : {kTrayMidiInputCommand, kTrayApplicationCommand, kTrayExitCommand})
        map.add(id, [id] { return runTrayCommand(id); });
}

}  // namespace cx
