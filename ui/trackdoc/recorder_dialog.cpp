/*
 * Shows the recorder and the instrument learning tools in one modal dialog. A button press goes to
 * form_, which does the work, and show() then copies the form's view into the controls; a timer
 * repeats this while the recorder state asks for it. The learning tools read their fields through
 * learningParameters() or open the file and options dialogs. A shared guarded pointer remembers
 * the open dialog, so a second request raises it instead of building another. The file choosers
 * come from a replaceable set of services shared by all callers.
 */
#include "ui/trackdoc/recorder_dialog.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/analysis/recognition_settings.h"
#include "playback/instrument_test_scale.h"
#include "ui/engine/definitions_window.h"
#include "render/render_state.h"
#include "ui/trackdoc/dialog_controls.h"
#include "ui/trackdoc/recognition_options_dialog.h"

namespace cx {

namespace {

// The interval at which timerTick() refreshes the recorder's status.
constexpr int kTimerMs = 54;
// How often the playing chromatic scale looks at its time and at Escape.
constexpr int kScalePollMs = 20;

RecorderDialogServices dialogServices;
// QPointer turns null by itself when the dialog is destroyed, so this cannot dangle. The closing
// paths still clear it earlier, before done().
QPointer<RecorderDialog>& openDialog() {
    static QPointer<RecorderDialog> dialog;
    return dialog;
}
// The folder of the last learning files chosen. It outlives the dialog, so the next choice starts
// there until the program ends.
std::string& learningFolder() {
    static std::string folder;
    return folder;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Returns the shared object itself: what a caller assigns here is used by the dialog from then on.
RecorderDialogServices& recorderDialogServices() { return dialogServices; }
void resetRecorderDialogServices() { dialogServices = RecorderDialogServices{}; }

RecorderDialog::RecorderDialog(RenderState& rs, QWidget* parent) : QDialog(parent), rs_(rs) {
    setWindowTitle(QStringLiteral("Cantorixon Recorder"));
    openDialog() = this;
    auto* layout = new QVBoxLayout(this);

    scroll_ = new QScrollBar(Qt::Horizontal, this);
    tagControl(scroll_, kRecorderScrollBar);
    scroll_->setRange(0, 0);
    layout->addWidget(scroll_);

    auto* transport = new QHBoxLayout;
    const std::pair<int, const char*> buttons[] = {{kRecorderPlay, "&Play"},   {kRecorderPause, "P&ause"},
                                                   {kRecorderStop, "Sto&p"},   {kRecorderStart, "S&tart"},
                                                   {kRecorderEnd, "&End"},     {kRecorderRecord, "&Record"}};
    for (const auto& [id, text] : buttons) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        tagControl(b, id);
        // Inside a QDialog push buttons are auto-default, so a focused one would take Enter.
        // Turning that off here and on the later buttons leaves Enter to the default button,
        // intoProgram_.
        b->setAutoDefault(false);
        transport_[id] = b;
        transport->addWidget(b);
    }
    layout->addLayout(transport);

    status_ = new QLabel(this);
    tagControl(status_, kRecorderStatusLine);
    status_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(status_);

    auto* devices = new QGridLayout;
    rate_ = new QComboBox(this);
    tagControl(rate_, kRecorderRateList);
    // The row number is all the form later receives from these four lists, so items must stay in
    // the order the row functions give them.
    for (const std::string& r : recorderRateRows()) rate_->addItem(q(r));
    size_ = new QComboBox(this);
    tagControl(size_, kRecorderSizeList);
    for (const std::string& r : recorderSizeRows()) size_->addItem(q(r));
    input_ = new QComboBox(this);
    tagControl(input_, kRecorderInputList);
    for (const std::string& r : recorderInputRows()) input_->addItem(q(r));
    output_ = new QComboBox(this);
    tagControl(output_, kRecorderOutputList);
    for (const std::string& r : recorderOutputRows()) output_->addItem(q(r));
    devices->addWidget(new QLabel(QStringLiteral("Sample rate"), this), 0, 0);
    devices->addWidget(rate_, 0, 1);
    devices->addWidget(new QLabel(QStringLiteral("Sample size"), this), 0, 2);
    devices->addWidget(size_, 0, 3);
    devices->addWidget(new QLabel(QStringLiteral("Input Device"), this), 1, 0);
    devices->addWidget(input_, 1, 1);
    devices->addWidget(new QLabel(QStringLiteral("Output Device"), this), 1, 2);
    devices->addWidget(output_, 1, 3);
    layout->addLayout(devices);

    auto* commandRow = new QHBoxLayout;
    auto* commandLabel = new QLabel(QStringLiteral("&Command:"), this);
    commandRow->addWidget(commandLabel);
    command_ = new QComboBox(this);
    commandLabel->setBuddy(command_);
    tagControl(command_, kRecorderCommandBox);
    command_->setEditable(true);
    command_->setMinimumWidth(260);
    commandRow->addWidget(command_, 1);
    auto* send = new QPushButton(QStringLiteral("&Send"), this);
    tagControl(send, kRecorderSend);
    send->setAutoDefault(false);
    commandRow->addWidget(send);
    layout->addLayout(commandRow);
    reply_ = new QPlainTextEdit(this);
    tagControl(reply_, kRecorderReply);
    reply_->setMaximumHeight(60);
    layout->addWidget(reply_);

    auto* learning = new QGroupBox(this);
    auto* lg = new QGridLayout(learning);
    auto edit = [learning](int id, const char* text) {
        auto* e = new QLineEdit(QString::fromUtf8(text), learning);
        tagControl(e, id);
        return e;
    };
    instrument_ = edit(kLearnInstrumentName, "Voice");
    from_ = edit(kLearnFrom, "A0");
    to_ = edit(kLearnTo, "C8");
    noteLength_ = edit(kLearnNoteLength, "0.7");
    loudness_ = edit(kLearnLoudness, "127");
    // The labels start with the MIDI numbers of A0 and C8 written out, because the handlers that
    // work them out run only when a text changes. Change the starting notes and these together.
    fromLabel_ = new QLabel(QStringLiteral("(21)"), learning);
    tagControl(fromLabel_, kLearnFromLabel);
    toLabel_ = new QLabel(QStringLiteral("(108)"), learning);
    tagControl(toLabel_, kLearnToLabel);
    lg->addWidget(new QLabel(QStringLiteral("Instrument"), learning), 0, 0);
    lg->addWidget(instrument_, 0, 1, 1, 3);
    lg->addWidget(new QLabel(QStringLiteral("From"), learning), 1, 0);
    lg->addWidget(from_, 1, 1);
    lg->addWidget(fromLabel_, 1, 2);
    lg->addWidget(new QLabel(QStringLiteral("To"), learning), 2, 0);
    lg->addWidget(to_, 2, 1);
    lg->addWidget(toLabel_, 2, 2);
    lg->addWidget(new QLabel(QStringLiteral("Note length"), learning), 3, 0);
    lg->addWidget(noteLength_, 3, 1);
    lg->addWidget(new QLabel(QStringLiteral("secs"), learning), 3, 2);
    lg->addWidget(new QLabel(QStringLiteral("Loudness (0-127)"), learning), 4, 0);
    lg->addWidget(loudness_, 4, 1);
    const std::pair<int, const char*> tools[] = {{kLearnInstruments, "&Learn Instruments"},
                                                 {kLearnSinglePitch, "Learn &single pitch"},
                                                 {kDisplayInstruments, "&Display Instruments"},
                                                 {kPlayChromatic, "Play Chromatic"},
                                                 {kMakeChromatic, "Make Chromatic"}};
    int toolRow = 0;
    // Needed only while the signals are connected below; the buttons themselves belong to the
    // learning group.
    std::map<int, QPushButton*> toolButtons;
    for (const auto& [id, text] : tools) {
        auto* b = new QPushButton(QString::fromUtf8(text), learning);
        tagControl(b, id);
        b->setAutoDefault(false);
        toolButtons[id] = b;
        lg->addWidget(b, toolRow++, 4);
    }
    layout->addWidget(learning);

    auto* closing = new QHBoxLayout;
    auto* saveClose = new QPushButton(QStringLiteral("Save and &Close"), this);
    tagControl(saveClose, kRecorderSaveAndClose);
    saveClose->setAutoDefault(false);
    intoProgram_ = new QPushButton(QStringLiteral("&Cantorixon"), this);
    tagControl(intoProgram_, kRecorderIntoProgram);
    intoProgram_->setDefault(true);
    closing->addStretch();
    closing->addWidget(saveClose);
    closing->addWidget(intoProgram_);
    layout->addLayout(closing);

    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, &RecorderDialog::timerTick);

    connect(transport_[kRecorderPlay], &QPushButton::clicked, this, [this] {
        form_.play();
        show(form_.view());
    });
    connect(transport_[kRecorderPause], &QPushButton::clicked, this, [this] {
        form_.pauseOrResume();
        show(form_.view());
    });
    connect(transport_[kRecorderStop], &QPushButton::clicked, this, [this] {
        form_.stop();
        show(form_.view());
    });
    connect(transport_[kRecorderStart], &QPushButton::clicked, this, [this] {
        form_.seekStart();
        show(form_.view());
    });
    connect(transport_[kRecorderEnd], &QPushButton::clicked, this, [this] {
        form_.seekEnd();
        show(form_.view());
    });
    connect(transport_[kRecorderRecord], &QPushButton::clicked, this, [this] {
        form_.record();
        show(form_.view());
    });
    connect(scroll_, &QScrollBar::actionTriggered, this, [this](int action) {
        // An action that matches no case is reported as the end of scrolling.
        int code = kScrollEnd;
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub: code = kScrollLineUp; break;
            case QAbstractSlider::SliderSingleStepAdd: code = kScrollLineDown; break;
            case QAbstractSlider::SliderPageStepSub: code = kScrollPageUp; break;
            case QAbstractSlider::SliderPageStepAdd: code = kScrollPageDown; break;
            case QAbstractSlider::SliderMove: code = kScrollThumbTrack; break;
            case QAbstractSlider::SliderToMinimum: code = kScrollTop; break;
            case QAbstractSlider::SliderToMaximum: code = kScrollBottom; break;
            default: break;
        }
        // Actions raised while show() is writing the controls do not come from the user and must
        // not move the recorder.
        if (updating_) return;
        // Qt emits actionTriggered once the slider position has moved but before value() follows,
        // so value() would still give the old place here.
        form_.scrollPosition(code, scroll_->sliderPosition());
        show(form_.view());
    });
    // activated reports a choice made by the user, not setCurrentIndex(), so selecting the
    // starting rows further down does not call the form.
    connect(input_, &QComboBox::activated, this, [this](int row) {
        form_.inputChanged(row);
        show(form_.view());
    });
    connect(output_, &QComboBox::activated, this, [this](int row) {
        form_.outputChanged(row);
        show(form_.view());
    });
    connect(rate_, &QComboBox::activated, this, [this](int row) { form_.rateChanged(row); });
    connect(size_, &QComboBox::activated, this, [this](int row) { form_.sizeChanged(row); });
    connect(send, &QPushButton::clicked, this, [this] {
        // Selects the command so that the next one typed replaces it; the text stays in the box
        // and is still read in full on the next line.
        command_->lineEdit()->selectAll();
        reply_->setPlainText(q(form_.sendFromCommandBox(command_->currentText().toStdString())));
        show(form_.view());
    });
    connect(saveClose, &QPushButton::clicked, this, [this] {
        const int code = form_.saveAndClose(dialogServices.askRecordingFile);
        // Cleared before done(), so from here on openRecorderDialog() no longer offers a dialog
        // that is closing.
        openDialog() = nullptr;
        done(code);
    });
    connect(intoProgram_, &QPushButton::clicked, this, [this] {
        form_.openInProgram();
        show(form_.view());
    });
    connect(toolButtons[kLearnInstruments], &QPushButton::clicked, this, [this] { learn(false); });
    connect(toolButtons[kLearnSinglePitch], &QPushButton::clicked, this, [this] { learn(true); });
    connect(toolButtons[kDisplayInstruments], &QPushButton::clicked, this,
            [this] { showInstrumentDefinitionsWindow(rs_); });
    // The number beside the note follows each change of the text, including changes made by code.
    connect(from_, &QLineEdit::textChanged, this,
            [this](const QString& t) { fromLabel_->setText(q(learningPitchLabel(t.toStdString()))); });
    connect(to_, &QLineEdit::textChanged, this,
            [this](const QString& t) { toLabel_->setText(q(learningPitchLabel(t.toStdString()))); });
    // The scale plays on while the program goes on taking input; the timer
    // ends it when its time has passed or Escape is down.
    scaleTimer_ = new QTimer(this);
    scaleTimer_->setInterval(kScalePollMs);
    connect(scaleTimer_, &QTimer::timeout, this, [this] {
        // The timer ends itself once the scale reports that it is over, so it does not go on
        // polling.
        if (!continueTestScale()) scaleTimer_->stop();
    });
    connect(toolButtons[kPlayChromatic], &QPushButton::clicked, this, [this] {
        const LearningParameters p = learningParameters();
        // The polling starts only if the scale really began to play.
        if (playChromatic(p)) scaleTimer_->start();
    });
    connect(toolButtons[kMakeChromatic], &QPushButton::clicked, this, [this] {
        const LearningParameters p = learningParameters();
        if (makeChromatic(p)) showInstrumentDefinitionsWindow(rs_);
    });

    // The dialog opens: the command list, the device, its state and format.
    form_.initialise();
    command_->addItems([this] {
        QStringList items;
        for (const std::string& t : form_.commandList()) items << q(t);
        return items;
    }());
    command_->setCurrentIndex(0);
    rate_->setCurrentIndex(recorderRateRow(recorderState().recorderSampleRate));
    // Rows stand for whole bytes: 8 bits give row 0 and 16 bits give row 1.
    size_->setCurrentIndex(recorderState().recorderSampleBits / 8 - 1);
    show(form_.view());
    centreOverMainWindow(this);
}

RecorderDialog::~RecorderDialog() {
    // Save and Close does not stop the scale itself, so it is ended here at the latest.
    stopTestScale();
    if (openDialog() == this) openDialog() = nullptr;
}

LearningParameters RecorderDialog::learningParameters() const {
    // The texts go over as typed; turning them into notes, seconds and loudness is left to
    // readLearningParameters().
    return readLearningParameters(instrument_->text().toStdString(), from_->text().toStdString(),
                                  to_->text().toStdString(), noteLength_->text().toStdString(),
                                  loudness_->text().toStdString());
}

void RecorderDialog::learn(bool singlePitch) { learnInstrumentsWithDialogs(rs_, singlePitch); }

bool RecorderDialog::timerRunning() const { return timer_->isActive(); }

void RecorderDialog::timerTick() {
    // The form is told whether the scroll bar has the focus. show() follows at once and also stops
    // this timer when the recorder no longer wants it.
    form_.refreshRecorderStatus(scroll_->hasFocus());
    show(form_.view());
}

void RecorderDialog::show(const RecorderView& v) {
    // Makes the scroll handler ignore anything the writes below set off; it must be cleared again
    // on every way out.
    updating_ = true;
    status_->setText(q(v.statusText));
    int i = 0;
    // The ids stand in the order of the transportEnabled array: Play is entry 0 and Record entry
    // 5. Reordering one without the other would enable the wrong buttons.
    for (int id : {kRecorderPlay, kRecorderPause, kRecorderStop, kRecorderStart, kRecorderEnd, kRecorderRecord})
        transport_[id]->setEnabled(v.transportEnabled[static_cast<std::size_t>(i++)]);
    transport_[kRecorderPause]->setText(q(v.pauseText));
    // The range goes first because setValue() limits the value to it. Going from a maximum of 0 to
    // 500 with the thumb at 300, the other order would leave the thumb at 0.
    if (scroll_->maximum() != v.scrollMaximum) scroll_->setRange(0, v.scrollMaximum);
    if (scroll_->value() != v.scrollThumb) scroll_->setValue(v.scrollThumb);
    if (v.focusCommandBox) {
        // The default role is taken from the button when the view calls for the command box;
        // show() does not give it back.
        intoProgram_->setDefault(false);
        command_->setFocus();
    }
    // The recorder state decides whether the timer runs. Comparing with isActive() matters because
    // start() on a running timer would restart its interval.
    const bool run = recorderState().recorderTimerRunning;
    if (run && !timer_->isActive()) timer_->start();
    if (!run && timer_->isActive()) timer_->stop();
    updating_ = false;
}

void RecorderDialog::keyPressEvent(QKeyEvent* event) {
    // While a scale plays, Escape ends just the scale and the dialog stays open. Otherwise the key
    // goes on to QDialog, which answers Escape with reject().
    if (event->key() == Qt::Key_Escape && isTestScalePlaying()) {
        stopTestScale();
        scaleTimer_->stop();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RecorderDialog::reject() {
    // Cancel and the close box: the recording is not kept, and a scale that
    // plays ends.
    stopTestScale();
    const int code = form_.cancel();
    openDialog() = nullptr;
    done(code);
}

void showRecorderDialog(RenderState& rs) {
    // A dialog already open is brought to the front, and the call returns at once. Otherwise
    // exec() holds the caller until the new dialog closes.
    if (RecorderDialog* open = openDialog()) {
        open->raise();
        open->activateWindow();
        return;
    }
    RecorderDialog dialog(rs, programMainWindow());
    dialog.exec();
}

RecorderDialog* openRecorderDialog() { return openDialog(); }

// Returns what learnInstrumentFiles() reports, or 0 when no chooser is set, no file is picked or
// the options are cancelled.
std::size_t learnInstrumentsWithDialogs(RenderState& rs, bool singlePitch) {
    if (!dialogServices.chooseLearningFiles) return 0;
    const std::vector<std::filesystem::path> files = dialogServices.chooseLearningFiles(learningFolder());
    if (files.empty()) return 0;
    learningFolder() = files.front().parent_path().string();
    // The first file decides for the whole selection. Lower-casing lets "C4.WAV" match as well,
    // and the cast to unsigned char is needed because tolower is undefined for negative values.
    std::string extension = files.front().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".wav") {
        RecognitionSettings& r = recognitionSettings();
        // Set before the options dialog opens. Selections that do not begin with a .wav file skip
        // both these settings and the dialog.
        r.instrumentLearning = true;
        r.compandInput = false;
        if (runRecognitionOptionsDialog() == 0) return 0;
    }
    const std::size_t learned = learnInstrumentFiles(files, singlePitch);
    // The definitions are shown even if nothing was learned.
    showInstrumentDefinitionsWindow(rs);
    return learned;
}

}  // namespace cx
