// The preferences dialog: a tabbed frame whose pages hold the program's
// options. With the main window in use it shows " Devices ", " Editing "
// and " Advanced " (only " Devices " for Select Devices); in the tray mode
// " Recording " and " Processing ". OK reads the pages back into the
// settings and saves them; Cancel leaves the settings as they were.
//
// Opened from the menu it runs modally. Opened while audio is recorded (or
// from the recording meter) it runs beside the program, which goes on
// working: widgets live on the user-interface thread, so a dialog "on its
// own thread" is a modeless one here.
#pragma once

#include <QDialog>
#include <QPointer>
#include <array>

class QComboBox;
class QTabWidget;

namespace cx {

class MainFrame;
struct RenderState;

struct PreferencesState {
    // The open dialog, if any.
    QPointer<QDialog> prefsDialog;
    // 0 opened directly from the menu, 10 the devices dialog, 20 the full
    // dialog through openPreferences; 0 while none is open.
    int preferencesKind = 0;
    // The dialog runs beside the program (modeless).
    bool preferencesOnThread = false;
};
PreferencesState& preferencesState();

class PreferencesDialog : public QDialog {
public:
    PreferencesDialog(QWidget* parent, int kind);
    int pageShown() const { return pageShown_; }
    QTabWidget* tabs() const { return tabs_; }
    void accept() override;
    void reject() override;

private:
    void close(bool ok);
    QTabWidget* tabs_ = nullptr;
    int kind_ = 0;
    int pageShown_ = 0;
};

// Fills and reads the general options of the pages (and the recording
// switches of the track side), then saves "General settings".
void showGeneralOptions(QWidget* dialog);
void applyGeneralOptions(QWidget* dialog);
// The drawing state takes the drawing switches of the settings: its
// translucent fills are the setting "CX Draw transparencies" in every
// window that draws by hand. Called after the settings are read at start-up
// and whenever the preferences change them.
void takeDrawingSettings(RenderState& rs);
// On Cancel: the instrument-name language goes back to the remembered one.
void restoreLanguageChoice();
// The MIDI playback device list; a choice there opens that port at once.
void fillPlaybackDeviceList(QComboBox* combo);
void selectPlaybackDevice(int index);

// Opens the dialog of kind 10 or 20, modal or beside the program; false
// when one opened this way is still open.
bool openPreferences(int kind, bool onThread);
// Closes an open dialog as Cancel does.
void closePreferences();

void installPreferencesDialog(MainFrame& frame);

}  // namespace cx
