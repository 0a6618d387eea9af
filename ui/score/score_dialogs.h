// The score editor's modal dialogs: time signature, key signature, clef,
// multirest, tuplet, fingering, reverb, text, chord symbol and diagram, and
// find and replace. Each shows the remembered values or the template's
// record, checks what the user typed (ui/score/score_dialog_forms.h) and
// hands its result to the editing core, which writes the score with one
// undo step. The opener places each dialog (near the pointer or over the
// main frame) and runs it. Controls carry object names for tests.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <optional>

#include "score/chord_symbol.h"
#include "ui/score/score_dialog_forms.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace cx {

struct RenderState;

// Opened from the score window it places the time signature there; opened
// from the track view (fromTrackView) it only answers the choice (the hide
// box greyed), which the opener gives the song.
class TimeSignatureDialog : public QDialog {
public:
    TimeSignatureDialog(RenderState& rs, QWidget* parent, bool fromTrackView = false);
    const std::optional<TimeSignatureChoice>& choice() const { return choice_; }

protected:
    void accept() override;

private:
    void enableOther();
    RenderState& rs_;
    bool fromTrackView_ = false;
    std::optional<TimeSignatureChoice> choice_;
    QButtonGroup* choices_ = nullptr;
    QComboBox* numerator_ = nullptr;
    QComboBox* denominator_ = nullptr;
    QCheckBox* hide_ = nullptr;
};

// The same for the key: from the track view it answers the key index
// (0..14) for the current track.
class KeySignatureDialog : public QDialog {
public:
    KeySignatureDialog(RenderState& rs, QWidget* parent, bool fromTrackView = false);
    const std::optional<int>& keyIndex() const { return keyIndex_; }

protected:
    void accept() override;

private:
    RenderState& rs_;
    bool fromTrackView_ = false;
    std::optional<int> keyIndex_;
    QRadioButton* sharps_ = nullptr;
    QComboBox* number_ = nullptr;
};

class ClefDialog : public QDialog {
public:
    ClefDialog(RenderState& rs, QWidget* parent);

protected:
    void accept() override;

private:
    RenderState& rs_;
    QListWidget* list_ = nullptr;
    QCheckBox* rewrite_ = nullptr;
};

// A count typed into an edit with up and down buttons beside it (and the
// Up and Down keys).
class MultirestDialog : public QDialog {
public:
    MultirestDialog(RenderState& rs, QWidget* parent);

protected:
    void accept() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void step(int direction);
    RenderState& rs_;
    QLineEdit* count_ = nullptr;
};

// Bars inserted into the tracks (the track view's Multirest command in the
// Transcription mode): the count, the tracks and whether they are filled
// with notes, answered to the opener.
class CreateBarsDialog : public QDialog {
public:
    // anyTrackSelected: "Selected tracks" can be chosen.
    CreateBarsDialog(QWidget* parent, bool anyTrackSelected);
    struct Result {
        int count = 0;
        int target = 0;  // 0 current, 1 selected, 2 all tracks
        bool fill = true;
    };
    const std::optional<Result>& result() const { return result_; }

protected:
    void accept() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void step(int direction);
    QLineEdit* count_ = nullptr;
    QButtonGroup* target_ = nullptr;
    QCheckBox* fill_ = nullptr;
    std::optional<Result> result_;
};

class TupletDialog : public QDialog {
public:
    TupletDialog(RenderState& rs, QWidget* parent);

protected:
    void accept() override;

private:
    void applyToAll();
    RenderState& rs_;
    QLineEdit* number_ = nullptr;
    QCheckBox* bracket_ = nullptr;
};

class FingeringDialog : public QDialog {
public:
    FingeringDialog(RenderState& rs, QWidget* parent);
    void reject() override;

protected:
    void accept() override;

private:
    RenderState& rs_;
    std::array<QComboBox*, 5> digits_{};
    // Opened for a fingering just placed: Esc takes it back.
    bool placedFingering_ = false;
};

class ReverbDialog : public QDialog {
public:
    explicit ReverbDialog(QWidget* parent);

protected:
    void accept() override;

private:
    QButtonGroup* choices_ = nullptr;
    QLineEdit* custom_ = nullptr;
    QCheckBox* use_ = nullptr;
};

class TextDialog : public QDialog {
public:
    TextDialog(RenderState& rs, QWidget* parent);
    // Esc and the close box: a text placed for this dialog is taken back.
    void reject() override;

protected:
    void accept() override;

private:
    void showEffect();
    void insertTag(const std::u16string& tag);
    RenderState& rs_;
    // The dialog was opened for a text just placed (placing armed).
    bool placedText_ = false;
    QComboBox* style_ = nullptr;
    QLineEdit* text_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QCheckBox* underline_ = nullptr;
    QCheckBox* hide_ = nullptr;
    QLabel* effect_ = nullptr;
};

// The fret grid of the chord dialog: paints the working diagram and takes
// clicks while it is enabled.
class FretDiagramView : public QWidget {
public:
    FretDiagramView(RenderState& rs, FretDiagram& diagram, QWidget* parent);
    void setShown(bool shown);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    RenderState& rs_;
    FretDiagram& diagram_;
    bool shown_ = true;
};

class ChordDialog : public QDialog {
public:
    ChordDialog(RenderState& rs, QWidget* parent);
    const FretDiagram& diagram() const { return diagram_; }
    // Esc and the close box: a chord placed for this dialog is taken back.
    void reject() override;

protected:
    void accept() override;

private:
    void enableControls();
    void boxClicked(bool symbolBox);
    RenderState& rs_;
    // The dialog was opened for a chord just placed (placing armed).
    bool placedChord_ = false;
    FretDiagram diagram_;
    QComboBox* root_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* bass_ = nullptr;
    QCheckBox* symbol_ = nullptr;
    QCheckBox* showDiagram_ = nullptr;
    FretDiagramView* view_ = nullptr;
    QScrollBar* fret_ = nullptr;
};

class FindReplaceDialog : public QDialog {
public:
    FindReplaceDialog(RenderState& rs, QWidget* parent);

protected:
    void done(int result) override;

private:
    void press(int button);
    // Moves the dialog off the matched symbol (a drawn index).
    void uncover(int symbol);
    RenderState& rs_;
    QComboBox* findStyle_ = nullptr;
    QComboBox* replaceStyle_ = nullptr;
    QLineEdit* find_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWords_ = nullptr;
    QPushButton* replaceButton_ = nullptr;
};

// The picture of a clef of the Clef dialog's list (0..16), drawn with the
// music font on five staff lines into the rectangle.
void drawClefPicture(RenderState& rs, QPainter& painter, const QRect& rect, int clefIndex, const QColor& colour);

}  // namespace cx
