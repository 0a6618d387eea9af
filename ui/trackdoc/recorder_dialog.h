// The "Cantorixon Recorder" dialog (RecorderForm, ui/trackdoc/forms): a small
// sound recorder with a free command box, and the instrument-learning tools.
// Modal; showRecorderDialog runs it, or brings an open one to the top.
#pragma once

#include <QDialog>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/trackdoc/forms/recorder_form.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QTimer;

namespace cx {

struct RenderState;

// What the dialog takes from the program around it.
struct RecorderDialogServices {
    // The save dialog of a recording ("sample", "*.wav", starting in the
    // folder given); nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(const std::string& folder)> askRecordingFile;
    // The open dialog of instrument learning ("*.wav;*.ftb", several files,
    // starting in the folder given); empty when cancelled.
    std::function<std::vector<std::filesystem::path>(const std::string& folder)> chooseLearningFiles;
};
RecorderDialogServices& recorderDialogServices();
void resetRecorderDialogServices();

class RecorderDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecorderDialog(RenderState& rs, QWidget* parent = nullptr);
    ~RecorderDialog() override;

    RecorderForm& form() { return form_; }
    // The refresh of the 54 ms timer (tests call it in place of the timer).
    void timerTick();
    bool timerRunning() const;

protected:
    void reject() override;
    // Escape while the chromatic scale plays ends the scale, not the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh(bool scrollFocus = false);
    void show(const RecorderView& view);
    LearningParameters learningParameters() const;
    void learn(bool singlePitch);

    // The state the instrument definitions window draws with after learning.
    RenderState& rs_;
    RecorderForm form_;
    QScrollBar* scroll_ = nullptr;
    std::map<int, QPushButton*> transport_;
    QLabel* status_ = nullptr;
    QComboBox* rate_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* input_ = nullptr;
    QComboBox* output_ = nullptr;
    QComboBox* command_ = nullptr;
    QPlainTextEdit* reply_ = nullptr;
    QLineEdit* instrument_ = nullptr;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLabel* fromLabel_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QLineEdit* noteLength_ = nullptr;
    QLineEdit* loudness_ = nullptr;
    QPushButton* intoProgram_ = nullptr;
    QTimer* timer_ = nullptr;
    // Runs while the chromatic scale plays, until its time has passed or
    // Escape is pressed.
    QTimer* scaleTimer_ = nullptr;
    bool updating_ = false;
};

// Runs the dialog over the main window, or brings the open one to the top.
void showRecorderDialog(RenderState& rs);
// The open dialog, or null.
RecorderDialog* openRecorderDialog();

// Instrument learning from files: asks for the files (and, before wave
// files, shows the "Recognition options" dialog, whose cancel stops), learns
// them and shows the definitions. The number of files learned.
std::size_t learnInstrumentsWithDialogs(RenderState& rs, bool singlePitch);

}  // namespace cx
