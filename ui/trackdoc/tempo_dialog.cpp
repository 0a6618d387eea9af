/*
 * Shows the tempo and time signature dialog as a view over TempoDialogForm, which holds the
 * choices and decides what they mean. The constructor builds and tags the widgets and connects
 * them, so that user input goes to the form. After a radio click or a tempo edit, show copies the
 * form's view back into the widgets, with updating_ set so that its own writes are not taken for
 * edits. Finishing, cancelling and closing end in done, whose code runTempoDialog returns; a
 * finish for which the form gives no result leaves the dialog open.
 */
#include "ui/trackdoc/tempo_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "trackdoc/track_store.h"
#include "ui/trackdoc/dialog_controls.h"

namespace cx {

namespace {

// The picture of a time signature beside its radio: the two numbers one
// above the other, or the common-time and cut-time signs.
class SignatureIcon : public QWidget {
public:
    SignatureIcon(const SignatureChoice& choice, QWidget* parent) : QWidget(parent), choice_(choice) {
        // paintEvent uses fixed positions that fit this size, so the two must be changed together.
        setFixedSize(22, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(palette().color(QPalette::WindowText));
        // Five staff lines, 4 pixels apart, at y = 7, 11, 15, 19 and 23.
        for (int i = 0; i < 5; ++i) p.drawLine(1, 7 + i * 4, width() - 2, 7 + i * 4);
        QFont f = font();
        f.setBold(true);
        // A type other than 0 is drawn as a sign instead of numbers: a C, with a vertical stroke
        // through it when the numerator is 2.
        if (choice_.type != 0) {
            f.setPixelSize(16);
            p.setFont(f);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("C"));
            if (choice_.numerator == 2) p.drawLine(width() / 2, 3, width() / 2, height() - 4);
            return;
        }
        f.setPixelSize(10);
        p.setFont(f);
        // The two boxes of 10 pixels meet at y = 15, the middle staff line, so one number stands
        // in the upper half of the staff and the other in the lower.
        p.drawText(QRect(0, 5, width(), 10), Qt::AlignCenter, QString::number(choice_.numerator));
        p.drawText(QRect(0, 15, width(), 10), Qt::AlignCenter, QString::number(choice_.denominator));
    }

private:
    // Held by value, so the icon does not depend on the lifetime of the choice it was given.
    SignatureChoice choice_;
};

// Ids and texts are matched by index, and the index is also the grid row of the radio. The custom
// tempo is entry 3, and the constructor puts the tempo field in row 3; a new order must change all
// three places.
const int kTempoRadioIds[] = {kTempoAdagio, kTempoModerato, kTempoAllegro, kTempoCustom, kTempoCalculated};
const char* const kTempoRadioTexts[] = {"&Adagio (slow)", "&Moderato (medium)", "A&llegro (fast)", "C&ustom:",
                                        "Calcula&ted from performance"};
// Each id must be one that signatureChoice knows, since the constructor dereferences its result.
const int kSignatureIds[] = {kSignatureTwoTwo,   kSignatureTwoFour,    kSignatureThreeFour, kSignatureFourFour,
                             kSignatureSixEight, kSignatureCommonTime, kSignatureCutTime};

}  // namespace

// The form is made before the widgets, because the signature note and the instrument note read its
// view while the dialog is being built.
TempoDialog::TempoDialog(QWidget* parent) : QDialog(parent), form_(std::make_unique<TempoDialogForm>()) {
    setWindowTitle(QStringLiteral("Please choose the Tempo and Time Signature"));
    auto* layout = new QVBoxLayout(this);

    auto* tempoBox = new QGroupBox(QStringLiteral("Tempo"), this);
    auto* tempoGrid = new QGridLayout(tempoBox);
    // The group makes the radios exclusive and reports the clicked one by the id given to
    // addButton. That is the control id, so it can go to the form without a lookup.
    auto* tempoGroup = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(kTempoRadioTexts[i]), tempoBox);
        tagControl(radio, kTempoRadioIds[i]);
        tempoGroup->addButton(radio, kTempoRadioIds[i]);
        tempoRadios_[kTempoRadioIds[i]] = radio;
        tempoGrid->addWidget(radio, i, 0);
    }
    tempoEdit_ = new QLineEdit(tempoBox);
    tagControl(tempoEdit_, kTempoEdit);
    // Lets the user type up to five digits, such as 120 but not 120.5. An empty field passes too,
    // so the form can receive an empty text, and limits on the tempo itself are not checked here.
    tempoEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), tempoEdit_));
    tempoEdit_->setMaximumWidth(60);
    bpmLabel_ = new QLabel(QStringLiteral("BPM"), tempoBox);
    tagControl(bpmLabel_, kTempoBpmLabel);
    auto* custom = new QHBoxLayout;
    custom->addWidget(tempoEdit_);
    custom->addWidget(bpmLabel_);
    custom->addStretch();
    tempoGrid->addLayout(custom, 3, 1);
    afterFirst_ = new QCheckBox(QStringLiteral("U&se metronome after first track"), tempoBox);
    tagControl(afterFirst_, kTempoMetronomeAfterFirst);
    tempoGrid->addWidget(afterFirst_, 5, 0, 1, 2);
    note_ = new QLabel(tempoBox);
    tagControl(note_, kTempoNoteLabel);
    note_->setWordWrap(true);
    tempoGrid->addWidget(note_, 6, 0, 1, 2);
    layout->addWidget(tempoBox);

    auto* sigBox = new QGroupBox(QStringLiteral("Time Signature"), this);
    auto* sigGrid = new QGridLayout(sigBox);
    auto* sigGroup = new QButtonGroup(this);
    for (int i = 0; i < 7; ++i) {
        const SignatureChoice& c = *signatureChoice(kSignatureIds[i]);
        auto* radio = new QRadioButton(sigBox);
        tagControl(radio, c.control);
        sigGroup->addButton(radio, c.control);
        signatureRadios_[c.control] = radio;
        // Each radio takes an even column and its picture the odd one after it. Seven pairs fill
        // columns 0 to 13, which is why the rows below span 14 columns.
        sigGrid->addWidget(radio, 0, 2 * i);
        sigGrid->addWidget(new SignatureIcon(c, sigBox), 0, 2 * i + 1);
    }
    auto* other = new QRadioButton(QStringLiteral("&Other:"), sigBox);
    tagControl(other, kSignatureOther);
    // Placed in another row but in the same group, so choosing it clears the seven fixed
    // signatures and the other way round.
    sigGroup->addButton(other, kSignatureOther);
    signatureRadios_[kSignatureOther] = other;
    numerator_ = new QComboBox(sigBox);
    tagControl(numerator_, kSignatureNumeratorList);
    // The items are suggestions: a numerator such as 5 can be typed, and the form gets it as text.
    numerator_->setEditable(true);
    numerator_->addItems({"2", "3", "4", "6", "9"});
    denominator_ = new QComboBox(sigBox);
    tagControl(denominator_, kSignatureDenominatorList);
    denominator_->setEditable(true);
    denominator_->addItems({"2", "4", "8"});
    auto* otherRow = new QHBoxLayout;
    otherRow->addWidget(other);
    otherRow->addWidget(numerator_);
    otherRow->addWidget(new QLabel(QStringLiteral("/"), sigBox));
    otherRow->addWidget(denominator_);
    otherRow->addStretch();
    sigGrid->addLayout(otherRow, 1, 0, 1, 14);
    // The signature of the last track is taken again; one other than 4/4 is
    // said in words, so that it is not missed for a recording in another.
    rememberedSignature_ = new QLabel(sigBox);
    rememberedSignature_->setObjectName(QStringLiteral("rememberedSignature"));
    rememberedSignature_->setWordWrap(true);
    {
        QFont bold = rememberedSignature_->font();
        bold.setBold(true);
        rememberedSignature_->setFont(bold);
    }
    // The note is worded once from the starting view. Later choices in the dialog neither change
    // nor hide it.
    const TempoDialogView& start = form_->view();
    const QString signature =
        QString::fromStdString(start.numeratorText) + QLatin1Char('/') + QString::fromStdString(start.denominatorText);
    rememberedSignature_->setText(QStringLiteral("Set to %1 as for the last track: please check that it fits this one.")
                                      .arg(signature));
    rememberedSignature_->setVisible(signature != QStringLiteral("4/4"));
    sigGrid->addWidget(rememberedSignature_, 2, 0, 1, 14);
    layout->addWidget(sigBox);

    preview_ = new QPushButton(QStringLiteral("&Play metronome preview"), this);
    tagControl(preview_, kTempoPreview);
    layout->addWidget(preview_);

    openFromRow_ = new QWidget(this);
    auto* openRow = new QHBoxLayout(openFromRow_);
    openRow->setContentsMargins(0, 0, 0, 0);
    openRow->addWidget(tagControl(new QLabel(QStringLiteral("Open from:"), openFromRow_), kOpenFromLabel));
    minutes_ = new QLineEdit(openFromRow_);
    tagControl(minutes_, kOpenFromMinutes);
    minutes_->setMaximumWidth(50);
    openRow->addWidget(minutes_);
    openRow->addWidget(tagControl(new QLabel(QStringLiteral("min"), openFromRow_), kOpenFromMinutesLabel));
    seconds_ = new QLineEdit(openFromRow_);
    tagControl(seconds_, kOpenFromSeconds);
    seconds_->setMaximumWidth(50);
    openRow->addWidget(seconds_);
    openRow->addWidget(tagControl(new QLabel(QStringLiteral("sec"), openFromRow_), kOpenFromSecondsLabel));
    openRow->addStretch();
    layout->addWidget(openFromRow_);

    // The default button skips the instrument page: the page says which
    // instrument the track (and the ones after it, which are not asked)
    // then gets.
    {
        const char16_t* name = trackDocument().defaultInstrumentName;
        // The name ends at its first zero or, when the array is full and has none, at
        // kInstrumentNameLength, because std::find then returns the end.
        const auto length = std::find(name, name + kInstrumentNameLength, u'\0') - name;
        QString finish = QString::fromStdString(start.finishButtonText);
        // The ampersand marks the button's shortcut letter and would show up as a plain character
        // in the sentence.
        finish.remove(QLatin1Char('&'));
        // Both texts go into one arg call, which replaces the markers in a single pass; with
        // chained calls, a %1 or %2 inside the first text would be replaced as well.
        auto* instrumentNote = new QLabel(
            QStringLiteral("%1 gives this track and the next ones the instrument %2; Instrument > chooses another.")
                .arg(finish, QString::fromStdU16String(std::u16string(name, static_cast<std::size_t>(length)))),
            this);
        instrumentNote->setObjectName(QStringLiteral("instrumentNote"));
        instrumentNote->setWordWrap(true);
        layout->addWidget(instrumentNote);
    }

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    tagControl(cancel, kTempoCancel);
    auto* instrument = new QPushButton(QStringLiteral("&Instrument >"), this);
    tagControl(instrument, kTempoInstrumentPage);
    finishButton_ = new QPushButton(this);
    tagControl(finishButton_, kTempoFinish);
    finishButton_->setDefault(true);
    // Without this, keyboard focus on either button would make it the default in place of the
    // finish button.
    for (QPushButton* b : {cancel, instrument}) b->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(instrument);
    buttons->addWidget(finishButton_);
    layout->addLayout(buttons);

    // idClicked comes from clicks, not from setChecked, so this handler needs no updating_ test. A
    // choice can change what other controls show or allow, hence the full show.
    connect(tempoGroup, &QButtonGroup::idClicked, this, [this](int id) {
        form_->chooseTempo(id);
        show(form_->view());
    });
    // textChanged also fires for setText, so the flag is what stops show from calling back into
    // the form and into itself.
    connect(tempoEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (updating_) return;
        form_->tempoTextChanged(text.toStdString());
        show(form_->view());
    });
    connect(afterFirst_, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_) form_->setMetronomeAfterFirst(on);
    });
    connect(sigGroup, &QButtonGroup::idClicked, this, [this](int id) {
        form_->chooseSignature(id);
        show(form_->view());
    });
    // Both texts are sent whichever list changed, since the form takes the signature as a pair.
    // The view is not copied back here.
    auto listsChanged = [this] {
        if (updating_) return;
        form_->signatureTextChanged(numerator_->currentText().toStdString(), denominator_->currentText().toStdString());
    };
    connect(numerator_, &QComboBox::currentTextChanged, this, listsChanged);
    connect(denominator_, &QComboBox::currentTextChanged, this, listsChanged);
    auto openChanged = [this] {
        if (!updating_) form_->openFromTextChanged(minutes_->text().toStdString(), seconds_->text().toStdString());
    };
    connect(minutes_, &QLineEdit::textChanged, this, openChanged);
    connect(seconds_, &QLineEdit::textChanged, this, openChanged);
    connect(preview_, &QPushButton::clicked, this, [this] { form_->playPreview(); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(form_->cancel()); });
    connect(instrument, &QPushButton::clicked, this, [this] { finish(true); });
    connect(finishButton_, &QPushButton::clicked, this, [this] { finish(false); });

    // The signals are already connected at this first fill; updating_ keeps it from reaching the
    // form as edits.
    show(form_->view());
    centreOverMainWindow(this);
}

TempoDialog::~TempoDialog() = default;

// Shares its name with QWidget::show but opens no window; it fills the controls, and exec does the
// opening. The flag must cover the whole pass, because the setters emit their signals at once:
// going from 4/4 to 6/8, writing the numerator would otherwise report 6/4 to the form while v is
// still being read.
void TempoDialog::show(const TempoDialogView& v) {
    updating_ = true;
    for (auto& [id, radio] : tempoRadios_) {
        // In an exclusive group, unchecking the checked radio has no effect; checking the new one
        // clears it. The order of the map therefore does not matter.
        radio->setChecked(id == v.tempoRadio);
        radio->setEnabled(id == kTempoCalculated ? v.calculatedEnabled : v.tempoRadiosEnabled);
    }
    // setText moves the cursor to the end, so an unchanged text is left alone; otherwise typing in
    // the middle of a number would lose its place after each key.
    if (tempoEdit_->text().toStdString() != v.tempoText) tempoEdit_->setText(QString::fromStdString(v.tempoText));
    tempoEdit_->setEnabled(v.tempoEditEnabled);
    bpmLabel_->setEnabled(v.bpmLabelEnabled);
    afterFirst_->setChecked(v.metronomeAfterFirstChecked);
    afterFirst_->setEnabled(v.metronomeAfterFirstEnabled);
    note_->setText(QString::fromStdString(v.noteText));
    note_->setEnabled(v.noteEnabled);
    for (auto& [id, radio] : signatureRadios_) radio->setChecked(id == v.signatureRadio);
    if (numerator_->currentText().toStdString() != v.numeratorText)
        numerator_->setCurrentText(QString::fromStdString(v.numeratorText));
    if (denominator_->currentText().toStdString() != v.denominatorText)
        denominator_->setCurrentText(QString::fromStdString(v.denominatorText));
    numerator_->setEnabled(v.listsEnabled);
    denominator_->setEnabled(v.listsEnabled);
    preview_->setVisible(v.previewShown);
    preview_->setEnabled(v.previewEnabled);
    openFromRow_->setVisible(v.openFromShown);
    openFromRow_->setEnabled(v.openFromEnabled);
    // Written without a comparison, unlike the tempo: the handler of these fields does not call
    // show, so typing in them does not lead here.
    minutes_->setText(QString::fromStdString(v.minutesText));
    seconds_->setText(QString::fromStdString(v.secondsText));
    finishButton_->setText(QString::fromStdString(v.finishButtonText));
    updating_ = false;
}

// The form decides whether the dialog may end. With an empty result nothing is closed and the
// entries stay as they are; otherwise the value becomes the dialog's result code.
void TempoDialog::finish(bool instrumentPage) {
    if (const auto result = form_->finish(instrumentPage)) done(*result);
}

// QDialog sends the closing of the window here. Escape and the Cancel button do not pass through
// it, as both call done with the form's cancel code.
void TempoDialog::reject() {
    // A closed window goes on to the instrument page and applies nothing.
    done(kTempoDialogInstrumentPage);
}

void TempoDialog::keyPressEvent(QKeyEvent* event) {
    // Must be caught before QDialog sees the key, which would turn it into reject and so into the
    // result for the instrument page.
    if (event->key() == Qt::Key_Escape) {
        done(form_->cancel());
        return;
    }
    // Return and the keypad's Enter finish without the instrument page, whichever button is the
    // default, when the focused control has not used the key itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        finish(false);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Blocks until done is called and returns its code. The dialog and its form are destroyed on
// return, so whatever the caller needs must be in that code or already applied by the form.
int runTempoDialog() {
    TempoDialog dialog(programMainWindow());
    return dialog.exec();
}

}  // namespace cx
