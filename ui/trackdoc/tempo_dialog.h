// The "Please choose the Tempo and Time Signature" page of the new-track flow
// as a dialog over the main window. Its logic is TempoDialogForm
// (ui/trackdoc/forms/tempo_dialog_form.h).
#pragma once

#include <QDialog>
#include <map>
#include <memory>

#include "ui/trackdoc/forms/tempo_dialog_form.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cx {

class TempoDialog : public QDialog {
    Q_OBJECT
public:
    explicit TempoDialog(QWidget* parent = nullptr);
    ~TempoDialog() override;

    const TempoDialogForm& form() const { return *form_; }
    // A closed window goes on to the instrument page.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show(const TempoDialogView& view);
    void finish(bool instrumentPage);

    std::unique_ptr<TempoDialogForm> form_;
    std::map<int, QAbstractButton*> tempoRadios_;
    std::map<int, QAbstractButton*> signatureRadios_;
    QLineEdit* tempoEdit_ = nullptr;
    QLabel* bpmLabel_ = nullptr;
    QCheckBox* afterFirst_ = nullptr;
    QLabel* note_ = nullptr;
    // Says which remembered time signature the dialog starts with.
    QLabel* rememberedSignature_ = nullptr;
    QComboBox* numerator_ = nullptr;
    QComboBox* denominator_ = nullptr;
    QPushButton* preview_ = nullptr;
    QWidget* openFromRow_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QLineEdit* seconds_ = nullptr;
    QPushButton* finishButton_ = nullptr;
    bool updating_ = false;
};

// Runs the page modally over the main window: a TempoDialogResult.
int runTempoDialog();

}  // namespace cx
