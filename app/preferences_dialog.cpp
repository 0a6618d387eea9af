/*
 * Builds the preferences dialog, moves settings between its controls and the stored settings, and
 * decides whether it runs modally or beside the program. The pages made depend on whether the main
 * window is open; the rest of the code finds controls by logical id through the registered pages
 * and passes over those that are null. Opening therefore goes in a fixed order: make the pages,
 * register them, then fill them. Closing reads the controls first and unregisters last. The shared
 * preferences state keeps the current dialog and the kind that blocks a second opening.
 */
#include "app/preferences_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/command_map.h"
#include "common/app_settings.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "interface/option_controls.h"
#include "interface/pointer_dispatch.h"
#include "ui/interface/option_controls_qt.h"
#include "app/main_frame.h"
#include "app/progress_window.h"
#include "playback/playback_port.h"
#include "render/render_state.h"
#include "playback/playback_state.h"
#include "playback/score_playback.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include "trackview/recording_meter.h"
#include "ui/trackdoc/dialog_controls.h"
#include "ui/trackdoc/recording_preference_pages.h"
#include "ui/trackview/recording_meter_window.h"

namespace cx {

namespace {

constexpr int kDevicesTab = 45004;
constexpr int kEditingTab = 45005;
constexpr int kAdvancedTab = 45006;
constexpr int kRecordingTab = 45020;
constexpr int kProcessingTab = 45021;
constexpr int kNoPlaybackDevices = 10686;
constexpr int kPlaybackDeviceControl = 1277;

// Set on installation and null again once the frame is destroyed, which makes the opening
// functions below refuse.
QPointer<MainFrame> gPrefsFrame;

QString res(int id) { return QString::fromStdString(loadResString(id)); }

// Tags a control with its id and hands the same pointer back with its own type, so that creation
// and tagging fit in one expression. The ids are what the lookups later find the controls by.
template <typename W>
W* withId(W* control, int id) {
    tagControl(control, id);
    return control;
}

QCheckBox* checkBox(QWidget* page, int id, const char* text) {
    return withId(new QCheckBox(QString::fromUtf8(text), page), id);
}

// " Editing ": how the views are drawn and what a drag on the score does.
QWidget* editingPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* drawing = new QGroupBox(QStringLiteral("Redrawing"), page);
    auto* d = new QVBoxLayout(drawing);
    d->addWidget(checkBox(drawing, 1210, "Draw &smooth lines"));
    d->addWidget(checkBox(drawing, 1122, "Draw &transparencies"));
    d->addWidget(checkBox(drawing, 1123, "Draw &gradients"));
    auto* dragging = new QGroupBox(QStringLiteral("Dragging on the score"), page);
    auto* g = new QVBoxLayout(dragging);
    auto* hand = withId(new QRadioButton(QStringLiteral("&Drag moves the page"), dragging), 1022);
    auto* marquee = withId(new QRadioButton(QStringLiteral("Drag &selects symbols"), dragging), 1023);
    // The group makes the two choices exclusive; the layout and the ids are handled separately.
    auto* group = new QButtonGroup(dragging);
    group->addButton(hand);
    group->addButton(marquee);
    g->addWidget(hand);
    g->addWidget(marquee);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(drawing);
    layout->addWidget(dragging);
    layout->addStretch();
    return page;
}

// " Advanced ": the backup period, the splash screen and the level meter.
QWidget* advancedPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* backup = new QHBoxLayout;
    auto* periodLabel = new QLabel(QStringLiteral("Automatic &backup every"), page);
    backup->addWidget(periodLabel);
    auto* period = withId(new QLineEdit(page), 1244);
    periodLabel->setBuddy(period);
    period->setMaxLength(6);
    period->setMaximumWidth(60);
    backup->addWidget(period);
    backup->addWidget(new QLabel(QStringLiteral("minutes"), page));
    backup->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(backup);
    layout->addWidget(checkBox(page, 1119, "Show the s&plash screen at start-up"));
    layout->addWidget(checkBox(page, 1239, "Show the recording &level meter"));
    layout->addStretch();
    return page;
}

// A control of the pages by its logical id.
QWidget* pageControl(int logicalId) {
    const OptionControl c = Icon_FindControl(logicalId);
    // A negative page means the logical id has no control, and the result is null. Callers test
    // for null before they read or write, which is how settings of absent controls stay untouched.
    return c.page < 0 ? nullptr : controlOf<QWidget>(preferencesPage(c.page), c.controlId);
}

}  // namespace

PreferencesState& preferencesState() {
    static PreferencesState state;
    return state;
}

// Refills the list from the playback ports and selects the stored device. With no devices it shows
// a single explanatory entry and disables the list.
void fillPlaybackDeviceList(QComboBox* combo) {
    if (!combo) return;
    combo->clear();
    // The ports are enumerated afresh only while nothing plays; during playback the list found
    // earlier is shown.
    if (!isScorePlaying(true) && !isPlaybackActive(true)) enumeratePlaybackPorts();
    const auto& devices = playbackPortState().playbackDevices;
    if (devices.empty()) {
        combo->addItem(res(kNoPlaybackDevices));
        combo->setCurrentIndex(0);
        combo->setEnabled(false);
        return;
    }
    combo->setEnabled(true);
    for (const PlaybackDevice& d : devices) combo->addItem(QString::fromStdU16String(d.name));
    // A stored index beyond the list is brought back into range for display: 3 with two devices
    // selects entry 1. The setting itself is not changed here.
    combo->setCurrentIndex(std::clamp(appSettings().midiPlaybackDevice, 0, int(devices.size()) - 1));
}

void selectPlaybackDevice(int index) {
    // This also refuses entry 0 of a list that holds only the "no devices" text, since the device
    // table is then empty.
    if (index < 0 || index >= int(playbackPortState().playbackDevices.size())) return;
    appSettings().midiPlaybackDevice = index;
    openPlaybackPort(true);
}

// Fills the controls from the settings. The pages must already be registered, because pageControl
// finds the controls through them.
void showGeneralOptions(QWidget* dialog) {
    const AppSettings& s = appSettings();
    if (inputAssistantState().mainWindowOpen)
        if (auto* combo = controlOf<QComboBox>(dialog, kPlaybackDeviceControl)) fillPlaybackDeviceList(combo);
    setRecordingPreferenceControls();
    // Drag mode 1 selects control 28 and any other value selects 27, so one of the two buttons is
    // always the target.
    if (auto* b = qobject_cast<QRadioButton*>(pageControl(s.outputDragMode == 1 ? 28 : 27))) b->setChecked(true);
    if (pageControl(31)) Icon_SetSelect(dialog, 31, s.splashScreen);
    if (auto* e = qobject_cast<QLineEdit*>(pageControl(37))) e->setText(QString::number(s.autoSavePeriod));
}

// The reverse of showGeneralOptions: it takes over what the controls show and then writes the
// settings once, after all of them are read. A setting whose control was not made keeps its value.
void applyGeneralOptions(QWidget* dialog) {
    getRecordingPreferenceControls();
    AppSettings& s = appSettings();
    if (pageControl(31)) s.splashScreen = Icon_GetSelect(dialog, 31) != 0;
    if (auto* a = qobject_cast<QRadioButton*>(pageControl(27)); a && a->isChecked()) s.outputDragMode = 0;
    if (auto* b = qobject_cast<QRadioButton*>(pageControl(28)); b && b->isChecked()) s.outputDragMode = 1;
    if (auto* e = qobject_cast<QLineEdit*>(pageControl(37)))
        s.autoSavePeriod = normaliseAutoSavePeriod(leadingDecimal(e->text().toStdString()));
    writeGeneralSettings();
}

// Carries the transparency choice into the drawing state. It reads the stored settings and not the
// check box, so it has to run after applyGeneralOptions.
void takeDrawingSettings(RenderState& rs) { rs.drawing.translucentFills = trackAudioSettings().drawTransparencies; }

void restoreLanguageChoice() {
    // The pages hold no instrument-name language choice: nothing to put back.
}

PreferencesDialog::PreferencesDialog(QWidget* parent, int kind) : QDialog(parent), kind_(kind) {
    const InputAssistantState& ia = inputAssistantState();
    setWindowTitle(ia.midiInputActive ? QStringLiteral("Cantorixon VST & MIDI Input preferences")
                                      : QStringLiteral("Quillmark Cantorixon preferences"));
    // The dialog is made known before its pages are built; close() takes both entries back.
    preferencesState().prefsDialog = this;
    registerOptionWindow(OptionWindow::PreferencesDialog, this);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    std::array<QWidget*, 3> pages{};
    if (ia.mainWindowOpen) {
        // Select Devices shows the devices page alone: the other two pages
        // are not made, so OK leaves their settings as they are.
        pages[0] = new RecordingDevicesPage(false, tabs_);
        tabs_->addTab(pages[0], res(kDevicesTab));
        if (kind != 10) {
            pages[1] = editingPage(tabs_);
            pages[2] = advancedPage(tabs_);
            tabs_->addTab(pages[1], res(kEditingTab));
            tabs_->addTab(pages[2], res(kAdvancedTab));
        }
    } else {
        // The third place stays null, as this form of the dialog has two pages.
        pages = {new RecordingDevicesPage(true, tabs_), new InputProcessingPage(tabs_), nullptr};
        tabs_->addTab(pages[0], res(kRecordingTab));
        tabs_->addTab(pages[1], res(kProcessingTab));
    }
    // All three places are registered, null ones included, so that no page of an earlier dialog
    // stays behind in an unused place.
    for (int i = 0; i < 3; ++i) registerPreferencesPage(i, pages[std::size_t(i)]);
    // The processing page comes first while input arrives: a plug-in
    // session, or live MIDI input that sent notes in the last ten seconds.
    if (!ia.mainWindowOpen && (ia.vstSession || liveMidiNotesArriving(getTimeCs()))) pageShown_ = 1;
    // The page is selected before the signal is connected, so the handler records only the changes
    // that follow.
    tabs_->setCurrentIndex(pageShown_);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { pageShown_ = index; });

    // The activated signal comes from a choice by the user and not from filling the list, so
    // showing the dialog does not reopen the port. A choice takes effect at once, without waiting
    // for OK.
    if (auto* playback = controlOf<QComboBox>(pages[0], kPlaybackDeviceControl))
        connect(playback, &QComboBox::activated, this, [](int index) { selectPlaybackDevice(index); });
    initRecordingDevicePage();
    showGeneralOptions(this);
    updateLatencyTexts();

    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = box->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Ca&ncel"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(box);
    // During a capture or plug-in session the dialog stays above other windows but does not take
    // activation when it appears. The flag is set before the first show, because changing window
    // flags hides a visible window.
    if (ia.midiInputEnabled && (inputFeedState().captureActive || ia.vstSession)) {
        setWindowFlag(Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    tabs_->setFocus();
}

// The common end of OK and Cancel, called before QDialog finishes the dialog. It is not
// QWidget::close(), which it hides, and it does not close the window itself. With ok the controls
// are read first, while their pages are still registered.
void PreferencesDialog::close(bool ok) {
    if (ok) {
        applyGeneralOptions(this);
        if (gPrefsFrame) takeDrawingSettings(gPrefsFrame->renderStateOfFrame());
    } else {
        restoreLanguageChoice();
    }
    PreferencesState& state = preferencesState();
    // The entry is cleared only if it still names this dialog, so that a newer one is not
    // forgotten.
    if (state.prefsDialog == this) state.prefsDialog = nullptr;
    // A dialog running beside the program outlives the openPreferences call that made it, so the
    // kind that blocks a second opening is released here.
    if (kind_ == 10 || kind_ == 20) state.preferencesKind = 0;
    registerOptionWindow(OptionWindow::PreferencesDialog, nullptr);
    for (int i = 0; i < 3; ++i) registerPreferencesPage(i, nullptr);
}

void PreferencesDialog::accept() {
    close(true);
    QDialog::accept();
}

void PreferencesDialog::reject() {
    close(false);
    QDialog::reject();
}

namespace {

// Runs the dialog of the kind over the frame: modal, or beside the program.
void runPreferencesDialog(int kind, bool beside) {
    if (!gPrefsFrame) return;
    // The dialog deletes itself once closed, so the pointer must not be used after exec() returns.
    auto* dialog = new PreferencesDialog(gPrefsFrame.data(), kind);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->adjustSize();
    centreDialogOnMainWindow(dialog);
    showArrowCursor();
    if (beside) {
        // show() returns at once and leaves the dialog open, whereas exec() below waits until it
        // is closed.
        dialog->setModal(false);
        dialog->show();
        return;
    }
    dialog->exec();
}

}  // namespace

// Opens the dialog unless one of a nonzero kind is open or the frame is gone, and returns false in
// those cases. For a modal dialog, true comes back only after it has ended. The onThread flag is
// passed on as beside; the dialog runs on the calling thread either way.
bool openPreferences(int kind, bool onThread) {
    PreferencesState& state = preferencesState();
    if (state.preferencesKind != 0 || !gPrefsFrame) return false;
    // Set before the dialog runs, because a modal dialog handles events inside exec() and a second
    // request could arrive there.
    state.preferencesKind = kind;
    state.preferencesOnThread = onThread;
    showWaitCursor();
    runPreferencesDialog(kind, onThread);
    if (!onThread) state.preferencesKind = 0;
    return true;
}

void closePreferences() {
    // The virtual call ends in PreferencesDialog::reject, so the dialog goes as if cancelled and
    // its controls are not read.
    if (QDialog* d = preferencesState().prefsDialog) d->reject();
}

void installPreferencesDialog(MainFrame& frame) {
    gPrefsFrame = &frame;
    CommandMap& map = commandMap();
    // Preferences: while audio is recorded the dialog runs beside the
    // program; otherwise modally.
    map.add(42088, [] {
        // Closing an open dialog first also releases its kind; otherwise openPreferences would
        // refuse the new one.
        closePreferences();
        if (inputFeedState().captureActive || inputFeedState().midiDeviceRecording) openPreferences(10, true);
        else runPreferencesDialog(0, false);
    }, {}, CommandItem{{}, CommandHint{50206}});
    map.add(42220, [] {
        closePreferences();
        runPreferencesDialog(0, false);
    });
    // Kind 10 gives the devices page alone while the main window is open. Unlike the two commands
    // above, this one leaves an open dialog in place and may be refused.
    map.add(42119, [] { openPreferences(10, false); });
    // A click on the recording meter in the tray mode: the settings its
    // hint points to open, and the hint, having been followed, goes.
    pointerDispatchServices().openPreferencesFromMeter = [] {
        recordingMeterState().hintDismissed = true;
        invalidateRecordingMeter();
        openPreferences(10, true);
    };
    QObject::connect(&frame, &QObject::destroyed, [] {
        for (int id : {42088, 42220, 42119}) commandMap().remove(id);
    });
}

}  // namespace cx
