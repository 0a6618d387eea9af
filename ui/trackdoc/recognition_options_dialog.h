// The "Recognition options" dialog: the settings that steer the
// transcription engine (RecognitionOptionsForm, ui/trackdoc/forms). Modal;
// 1 for OK, 0 for cancel.
#pragma once

#include <QDialog>
#include <map>

#include "ui/trackdoc/forms/recognition_options_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace cx {

class RecognitionOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecognitionOptionsDialog(QWidget* parent = nullptr);

    const RecognitionOptionsForm& form() const { return form_; }

protected:
    // The close box and Escape: as Cancel.
    void reject() override;

private:
    QWidget* editRow(int control, QWidget* parent);

    RecognitionOptionsForm form_;
    std::map<int, QLineEdit*> edits_;
    std::map<int, QCheckBox*> switches_;
    QLabel* blockRate_ = nullptr;
};

// Runs the dialog over the main window; 1 for OK, 0 for cancel.
int runRecognitionOptionsDialog();

}  // namespace cx
