/*
 * Connects live MIDI input to the main frame's timers and to a test of whether the preferences
 * dialog is in front.
 */
#include "app/midi_input_setup.h"

#include <QPointer>
#include <QWidget>

#include "ui/interface/option_controls_qt.h"
#include "app/main_frame.h"
#include "trackdoc/midi_device_recording.h"

namespace cx {

void installMidiInputSetup(MainFrame& frame) {
    LiveMidiServices& live = liveMidiServices();
    // QPointer turns null when the frame is destroyed, so a later timer request does nothing
    // instead of reaching a dead window.
    live.startFrameTimer = [f = QPointer<MainFrame>(&frame)](int id, int intervalMs, std::function<void()> proc) {
        if (f) f->startFrameTimer(id, intervalMs, std::move(proc));
    };
    live.stopFrameTimer = [f = QPointer<MainFrame>(&frame)](int id) {
        if (f) f->stopFrameTimer(id);
    };
    live.preferencesInFront = [] {
        const QWidget* dialog = optionWindow(OptionWindow::PreferencesDialog);
        return dialog && dialog->isVisible() && dialog->isActiveWindow();
    };
}

}  // namespace cx
