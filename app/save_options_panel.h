// The controls the save dialogs show under their file lists: the track
// document's options panel (timing, tracks and "Selected time only" of a
// MIDI file) and the score's two MIDI options. Each keeps its choices where
// the writers read them: saveOptions() of the track document and the
// "Optimise MIDI" and "One voice per MIDI track" settings.
#pragma once

#include <QCheckBox>
#include <QRadioButton>
#include <map>

#include "app/file_dialogs.h"
#include "interface/save_option_panel.h"

namespace cx {

class TrackSaveOptionsPanel : public FileDialogPanel {
    Q_OBJECT
public:
    explicit TrackSaveOptionsPanel(const SaveOptionContext& context, QWidget* parent = nullptr);
    void fileTypeChanged(int filterIndex) override;
    // The control of an id (1022 ... 1027, 1206), for tests.
    QAbstractButton* control(int id) const;

private:
    void show(const SaveOptionPanel& panel);

    SaveOptionContext context_;
    std::map<int, QAbstractButton*> controls_;
};

class ScoreSaveOptionsPanel : public FileDialogPanel {
    Q_OBJECT
public:
    explicit ScoreSaveOptionsPanel(QWidget* parent = nullptr);
    void fileTypeChanged(int filterIndex) override;
    QCheckBox* optimizeForPlayback() const { return optimize_; }
    QCheckBox* trackPerVoice() const { return perVoice_; }

private:
    QCheckBox* optimize_;
    QCheckBox* perVoice_;
};

// What the track document's panel starts from: the wave view's edit range
// and time selection, the selected tracks and the view mode.
SaveOptionContext currentSaveOptionContext();

}  // namespace cx
