/*
 * Fills the Transpose dialog's controls from the caller's target list and the remembered interval,
 * and turns them back into a choice when the user confirms. The combo boxes work by position: a
 * selected index, not its text, is what gets remembered and returned. Confirming writes both the
 * shared memory and the dialog's own result, while cancelling leaves both as they were, so an
 * opener must expect an empty result.
 */
#include "ui/score/transpose_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/string_table.h"

namespace cx {

namespace {

QString res(int id) { return QString::fromStdString(loadResString(id)); }

}  // namespace

TransposeDialog::TransposeDialog(QWidget* parent, const std::vector<std::u16string>& targets, int selected,
                                 bool fromTrackView)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Transpose"));
    const TransposeChoice& memory = transposeMemory();

    target_ = new QComboBox(this);
    target_->setObjectName(QStringLiteral("target"));
    for (const std::u16string& item : targets) target_->addItem(QString::fromStdU16String(item));
    // The inner max keeps the upper bound at 0 for an empty list, since clamp needs its low bound
    // not to exceed its high one. With three targets, a selected value of 7 becomes 2.
    target_->setCurrentIndex(std::clamp(selected, 0, std::max(0, target_->count() - 1)));

    size_ = new QComboBox(this);
    size_->setObjectName(QStringLiteral("size"));
    // The fifteen consecutive string ids give indexes 0 to 14, so id 705 sits at index 2. The
    // clamp below and the remembered size both depend on this order.
    for (int id = 703; id <= 717; ++id) size_->addItem(res(id));
    size_->setCurrentIndex(std::clamp(memory.size, 0, 14));

    quality_ = new QComboBox(this);
    quality_->setObjectName(QStringLiteral("quality"));
    for (int id = 700; id <= 702; ++id) quality_->addItem(res(id));
    quality_->setCurrentIndex(std::clamp(memory.quality, 0, 2));

    auto* up = new QRadioButton(QStringLiteral("&Up"), this);
    up->setObjectName(QStringLiteral("up"));
    auto* down = new QRadioButton(QStringLiteral("&Down"), this);
    down->setObjectName(QStringLiteral("down"));
    direction_ = new QButtonGroup(this);
    // These ids are what accept() reads back: 1 means down.
    direction_->addButton(up, 0);
    direction_->addButton(down, 1);
    (memory.down ? down : up)->setChecked(true);

    keys_ = new QCheckBox(QStringLiteral("&Transpose key signatures"), this);
    keys_->setObjectName(QStringLiteral("transposeKeys"));
    keys_->setChecked(memory.transposeKeys);
    keys_->setEnabled(!fromTrackView);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Transpose:"), target_);
    auto* interval = new QGroupBox(QStringLiteral("Interval"), this);
    auto* intervalRow = new QHBoxLayout(interval);
    intervalRow->addWidget(quality_);
    intervalRow->addWidget(size_);
    auto* directionRow = new QHBoxLayout;
    directionRow->addWidget(up);
    directionRow->addWidget(down);
    directionRow->addStretch();

    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = box->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    cancel->setObjectName(QStringLiteral("cancel"));
    // accept() is virtual, so this connection reaches the override below, which stores the answer
    // before the dialog closes.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(interval);
    layout->addLayout(directionRow);
    layout->addWidget(keys_);
    layout->addWidget(box);
    target_->setFocus();
}

// Reads the controls into a fresh choice, then publishes it. The remembered key signature state
// has to be read before the memory is overwritten.
void TransposeDialog::accept() {
    TransposeChoice choice;
    choice.size = size_->currentIndex();
    choice.quality = quality_->currentIndex();
    choice.down = direction_->checkedId() == 1;
    // The greyed box of the track view keeps the remembered state.
    choice.transposeKeys = keys_->isEnabled() ? keys_->isChecked() : transposeMemory().transposeKeys;
    transposeMemory() = choice;
    result_ = Result{target_->currentIndex(), choice};
    // The base call comes last because it ends the dialog and emits its signals, and by then
    // result() must already hold the answer.
    QDialog::accept();
}

}  // namespace cx
