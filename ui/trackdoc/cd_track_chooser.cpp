/*
 * Puts a form without a display into a window and keeps the widgets in step with it. A choice in
 * the window changes form_ first, and showForm then fills both lists, the message and the Open
 * button from it again. Open and a double-click meet in openRow, which keeps the path in chosen_
 * and accepts; runCdTrackChooser hands that path out once the modal run has ended. updating_ is
 * set during a refill so that the source list's own signals are not taken for the user's choice.
 */
#include "ui/trackdoc/cd_track_chooser.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/trackdoc/dialog_controls.h"

namespace cx {

// No value asks the system for its drives; an empty list is taken as given and leads to the form's
// message that no drive was found.
CdTrackChooser::CdTrackChooser(QWidget* parent, std::optional<std::vector<std::string>> drives)
    : QDialog(parent), form_(drives ? std::move(*drives) : listCdDrives()) {
    setWindowTitle(QStringLiteral("Open CD Track"));
    auto* layout = new QVBoxLayout(this);

    auto* sourceRow = new QHBoxLayout;
    auto* sourceLabel = new QLabel(QStringLiteral("&Drive or image:"), this);
    sources_ = new QComboBox(this);
    sources_->setObjectName(QStringLiteral("sources"));
    sources_->setMinimumWidth(260);
    sourceLabel->setBuddy(sources_);
    auto* imageButton = new QPushButton(QStringLiteral("&Image File..."), this);
    imageButton->setObjectName(QStringLiteral("imageButton"));
    // Buttons in a dialog are auto-default unless told otherwise; with the focus here, Enter would
    // press this button instead of Open.
    imageButton->setAutoDefault(false);
    sourceRow->addWidget(sourceLabel);
    sourceRow->addWidget(sources_, 1);
    sourceRow->addWidget(imageButton);
    layout->addLayout(sourceRow);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    layout->addWidget(message_);

    tracks_ = new QListWidget(this);
    tracks_->setObjectName(QStringLiteral("tracks"));
    tracks_->setMinimumHeight(180);
    layout->addWidget(tracks_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    open_ = new QPushButton(QStringLiteral("&Open"), this);
    open_->setObjectName(QStringLiteral("open"));
    open_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(open_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(sources_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // clear, addItem and setCurrentIndex in showForm can emit this signal too; taking it would
        // read the disc again and call showForm within itself.
        if (updating_) return;
        form_.chooseSource(index);
        showForm();
    });
    connect(imageButton, &QPushButton::clicked, this, [this] { chooseImageFile(); });
    connect(tracks_, &QListWidget::currentRowChanged, this,
            [this](int row) { open_->setEnabled(form_.pathOfRow(row).has_value()); });
    connect(tracks_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { openRow(tracks_->row(item)); });
    connect(open_, &QPushButton::clicked, this, [this] { openRow(tracks_->currentRow()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(460, 340);
    showForm();
}

void CdTrackChooser::showForm() {
    updating_ = true;
    sources_->clear();
    for (const CdTrackSource& s : form_.sources()) sources_->addItem(QString::fromStdString(s.label));
    sources_->setCurrentIndex(form_.currentSource());
    sources_->setEnabled(!form_.sources().empty());
    tracks_->clear();
    for (const std::string& row : form_.trackRows()) tracks_->addItem(QString::fromStdString(row));
    if (tracks_->count() > 0) tracks_->setCurrentRow(0);
    message_->setText(QString::fromStdString(form_.message()));
    message_->setVisible(!form_.message().empty());
    // Set here as well, because a list that was empty and stays empty sends no row change; row -1
    // has no path and turns Open off.
    open_->setEnabled(form_.pathOfRow(tracks_->currentRow()).has_value());
    updating_ = false;
}

void CdTrackChooser::addImage(const std::filesystem::path& cue) {
    form_.addImage(cue);
    showForm();
}

void CdTrackChooser::chooseImageFile() {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open CD Image"), QString(),
                                                      QStringLiteral("CD images (*.cue)"));
    if (!file.isEmpty()) addImage(file.toStdString());
}

void CdTrackChooser::openRow(int row) {
    const auto path = form_.pathOfRow(row);
    if (!path) return;
    // Stored before accept, so that chosenPath has it when exec returns.
    chosen_ = path;
    accept();
}

std::optional<std::filesystem::path> runCdTrackChooser(QWidget* parent) {
    CdTrackChooser chooser(parent ? parent : programMainWindow());
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    return chooser.chosenPath();
}

}  // namespace cx
