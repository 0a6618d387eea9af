/*
 * Builds the recognition options page from the tables of edits and switches and passes each user
 * change on to form_, which holds the values. editRow() and the addSwitch lambda create one
 * control per id, load it from the form, connect it and record it in a map. The constructor groups
 * these rows inside a scroll area, then sizes the dialog to the screen. OK closes the dialog when
 * the form accepts, and Cancel, Escape and the close box all end through form_.reject().
 */
#include "ui/trackdoc/recognition_options_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/trackdoc/dialog_controls.h"

namespace cx {

namespace {

// The least height the options keep on a very low screen.
constexpr int kLeastOptionsHeight = 120;

// Null for an id that is not in the table. The callers dereference the result directly, so each id
// used in the layout below must have a table row.
const RecognitionEditInfo* editInfo(int control) {
    for (const RecognitionEditInfo& e : recognitionEdits())
        if (e.control == control) return &e;
    return nullptr;
}
const RecognitionSwitchInfo* switchInfo(int control) {
    for (const RecognitionSwitchInfo& s : recognitionSwitches())
        if (s.control == control) return &s;
    return nullptr;
}

}  // namespace

QWidget* RecognitionOptionsDialog::editRow(int control, QWidget* parent) {
    const RecognitionEditInfo& info = *editInfo(control);
    auto* edit = new QLineEdit(parent);
    tagControl(edit, control);
    edit->setMaximumWidth(80);
    // The pattern also matches an empty text, so the form can be handed an empty string from a
    // digits-only edit.
    if (info.digitsOnly)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setText(QString::fromStdString(form_.editText(control)));
    // textEdited comes from the user's typing and not from setText(), so loading the value does
    // not report it back as a change. The block duration also refreshes the rate label; that label
    // is created after this edit, but before anyone can type.
    connect(edit, &QLineEdit::textEdited, this, [this, control](const QString& text) {
        form_.editChanged(control, text.toStdString());
        if (control == kBlockDurationEdit) blockRate_->setText(QString::fromStdString(form_.blockRate()));
    });
    edits_[control] = edit;
    // A hidden edit is still created and entered in edits_, so it can be found by its id like the
    // others.
    if (info.hidden) {
        edit->setEnabled(false);
        edit->hide();
    }
    return edit;
}

RecognitionOptionsDialog::RecognitionOptionsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Recognition options"));
    // The options scroll when the screen is lower than they are tall; OK
    // and Cancel stay in view below them.
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With no horizontal bar, the width set further down has to fit the options completely.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* options = new QWidget(scroll);
    auto* layout = new QVBoxLayout(options);
    layout->setContentsMargins(0, 0, 0, 0);
    auto label = [](const char* text, QWidget* parent) { return new QLabel(QString::fromUtf8(text), parent); };

    // Frequency table creation.
    auto* table = new QGroupBox(QStringLiteral("Frequency table creation"), options);
    auto* tg = new QGridLayout(table);
    int row = 0;
    auto* blockRow = new QHBoxLayout;
    blockRow->addWidget(label("1 /", table));
    blockRow->addWidget(editRow(1027, table));
    blockRow->addWidget(label("secs", table));
    blockRate_ = new QLabel(QString::fromStdString(form_.blockRate()), table);
    tagControl(blockRate_, kBlockRateLabel);
    blockRow->addWidget(blockRate_);
    blockRow->addStretch();
    tg->addWidget(label("Block duration", table), row, 0);
    tg->addLayout(blockRow, row++, 1);
    auto* range = new QHBoxLayout;
    range->addWidget(editRow(1028, table));
    range->addWidget(label("to", table));
    range->addWidget(editRow(1032, table));
    range->addWidget(label("Hz", table));
    range->addStretch();
    tg->addLayout(range, row++, 1);
    for (int control : {1030, 1038, 1037, 1036, 1034}) {
        const RecognitionEditInfo& info = *editInfo(control);
        tg->addWidget(label(info.label, table), row, 0);
        auto* r = new QHBoxLayout;
        r->addWidget(editRow(control, table));
        // An empty unit gets no label. The test reads the first character, so unit must not be a
        // null pointer.
        if (*info.unit) r->addWidget(label(info.unit, table));
        r->addStretch();
        tg->addLayout(r, row++, 1);
    }
    layout->addWidget(table);

    auto addSwitch = [this](int control, QWidget* parent, QLayout* into) {
        const RecognitionSwitchInfo& info = *switchInfo(control);
        auto* box = new QCheckBox(QString::fromUtf8(info.text), parent);
        tagControl(box, control);
        // Set before the signal is connected, since toggled also fires for changes made by code
        // and would write the starting state back to the form.
        box->setChecked(form_.switchChecked(control));
        connect(box, &QCheckBox::toggled, this, [this, control](bool on) { form_.setSwitch(control, on); });
        switches_[control] = box;
        if (info.disabled) box->setEnabled(false);
        if (info.hidden) box->hide();
        into->addWidget(box);
    };

    // Pre-processing of the frequency table.
    auto* pre = new QGroupBox(QStringLiteral("Pre-processing of Frequency table"), options);
    auto* pl = new QHBoxLayout(pre);
    auto* mono = new QGroupBox(QStringLiteral("Monophonic recognition only"), pre);
    auto* ml = new QVBoxLayout(mono);
    for (int c : {1163, 1171, 1174, 1175, 1177, 1178, 1179, 1180}) addSwitch(c, mono, ml);
    auto* poly = new QGroupBox(QStringLiteral("Polyphonic recognition only"), pre);
    auto* ply = new QVBoxLayout(poly);
    for (int c : {1165, 1167, 1169, 1164, 1168, 1166}) addSwitch(c, poly, ply);
    auto* cut = new QHBoxLayout;
    cut->addWidget(label("Secondary auto cut off level", poly));
    cut->addWidget(editRow(1033, poly));
    cut->addWidget(label("%", poly));
    ply->addLayout(cut);
    auto* initial = new QHBoxLayout;
    auto* initialLabel = label("Initial auto cut off level", poly);
    // The caption is hidden separately because the hidden flag in the table reaches only the edit
    // made by editRow().
    initialLabel->hide();
    initial->addWidget(initialLabel);
    initial->addWidget(editRow(1029, poly));
    ply->addLayout(initial);
    pl->addWidget(mono);
    pl->addWidget(poly);
    layout->addWidget(pre);

    // Recognition.
    auto* rec = new QGroupBox(QStringLiteral("Recognition"), options);
    auto* rl = new QVBoxLayout(rec);
    addSwitch(1173, rec, rl);
    addSwitch(1170, rec, rl);
    addSwitch(1159, rec, rl);
    auto* bpm = new QHBoxLayout;
    QLabel* bpmLabel = label("&Beats Per Minute", rec);
    QWidget* bpmEdit = editRow(1135, rec);
    // The buddy is what makes the label's Alt+B shortcut move the focus to the edit.
    bpmLabel->setBuddy(bpmEdit);
    bpm->addWidget(bpmLabel);
    bpm->addWidget(bpmEdit);
    bpm->addStretch();
    rl->addLayout(bpm);
    auto* noteText = label("Note: The following options may need setting independently for different instruments", rec);
    noteText->setAlignment(Qt::AlignCenter);
    rl->addWidget(noteText);
    for (int c : {1151, 1152, 1154, 1155, 1156, 1157, 1158, 1161}) addSwitch(c, rec, rl);
    for (int control : {1153, 1162}) {
        const RecognitionEditInfo& info = *editInfo(control);
        auto* r = new QHBoxLayout;
        r->addWidget(label(info.label, rec));
        r->addWidget(editRow(control, rec));
        r->addWidget(label(info.unit, rec));
        r->addStretch();
        rl->addLayout(r);
    }
    addSwitch(1136, rec, rl);
    addSwitch(1172, rec, rl);
    layout->addWidget(rec);
    scroll->setWidget(options);
    outer->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    tagControl(ok, kRecognitionOk);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("C&ancel"), this);
    tagControl(cancel, kRecognitionCancel);
    // Without this, Cancel would take over as the default button when it has the focus, and Enter
    // would press it instead of OK.
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        const int result = form_.accept();
        // A negative result means the form did not accept the values; the dialog then stays open.
        if (result >= 0) done(result);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(form_.reject()); });

    // The whole of the options in view, unless the screen is lower.
    const QSize whole = options->sizeHint();
    // Room for the vertical bar is added so that it does not cover the options when it appears.
    scroll->setMinimumWidth(whole.width() + scroll->verticalScrollBar()->sizeHint().width());
    scroll->setMinimumHeight(whole.height());
    const int room = dialogClientRoom(this).height();
    // A room of 0 counts as no limit. With options 900 high, a dialog of 960 and room for 700, the
    // excess is 260 and the scroll area gets 640. With room for 100 the excess is 860, and the
    // least height of 120 applies instead of 40.
    const int over = room > 0 ? sizeHint().height() - room : 0;
    if (over > 0) scroll->setMinimumHeight(std::max(kLeastOptionsHeight, whole.height() - over));
    centreOverMainWindow(this);
    keepDialogOnScreen(this);
    // The lookup adds a null entry when the id has no edit, hence the test.
    if (QLineEdit* block = edits_[kBlockDurationEdit]) {
        block->setFocus();
        block->selectAll();
    }
}

// QDialog sends Escape and the close box here, so they give the form the same chance to react as
// the Cancel button does.
void RecognitionOptionsDialog::reject() { done(form_.reject()); }

int runRecognitionOptionsDialog() {
    RecognitionOptionsDialog dialog(programMainWindow());
    // Any result other than 1 is reported as 0, so callers can test for a plain cancel.
    return dialog.exec() == 1 ? 1 : 0;
}

}  // namespace cx
