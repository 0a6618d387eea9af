// The window that opens a track of an audio CD: the drives (and CD images
// added with "Image File...") in a list above, the chosen one's tracks with
// their lengths below. Open (or a double-click on a track) gives the track's
// ".cda" path for the open queue. Its logic is CdTrackChooserForm
// (ui/trackdoc/forms/cd_track_chooser_form.h).
#pragma once

#include <QDialog>
#include <filesystem>
#include <optional>

#include "ui/trackdoc/forms/cd_track_chooser_form.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace cx {

class CdTrackChooser : public QDialog {
public:
    // Offers the drives given (the system's when none is given).
    explicit CdTrackChooser(QWidget* parent = nullptr, std::optional<std::vector<std::string>> drives = std::nullopt);

    const CdTrackChooserForm& form() const { return form_; }
    // Adds a CD image by its CUE file and shows its tracks.
    void addImage(const std::filesystem::path& cue);
    // The ".cda" path of the track chosen (after Open).
    const std::optional<std::filesystem::path>& chosenPath() const { return chosen_; }

private:
    void showForm();
    void chooseImageFile();
    void openRow(int row);

    CdTrackChooserForm form_;
    QComboBox* sources_ = nullptr;
    QLabel* message_ = nullptr;
    QListWidget* tracks_ = nullptr;
    QPushButton* open_ = nullptr;
    std::optional<std::filesystem::path> chosen_;
    bool updating_ = false;
};

// Runs the chooser over the main window: the ".cda" path of the track chosen,
// none when it was cancelled.
std::optional<std::filesystem::path> runCdTrackChooser(QWidget* parent);

}  // namespace cx
