/*
 * Holds the state behind the CD track window: the sources, the chosen index, its listing and the
 * texts made from it. Choosing a source, at the start, by index or as an image, leads to read,
 * which replaces listing, rows and message together, so the three describe the same source.
 */
#include "ui/trackdoc/forms/cd_track_chooser_form.h"

#include <cstdio>

namespace cx {

namespace {

constexpr const char* kNoDriveText =
    "No CD drive was found. Choose a CD image file (.cue) to open one of its tracks.";
constexpr const char* kNoDiscText = "There is no disc in the drive.";
constexpr const char* kUnreadableText = "The disc cannot be read: ";
constexpr const char* kNoTracksText = "No audio tracks were found on the disc.";

std::string trackRow(const CdTrackChoice& choice) {
    // Seconds are padded to two digits: 185 gives 185 / 60 = 3 and 185 % 60 = 5, shown as 3:05.
    char text[64];
    std::snprintf(text, sizeof text, "Track %d   %d:%02d", choice.trackNumber, choice.seconds / 60,
                  choice.seconds % 60);
    return text;
}

}  // namespace

CdTrackChooserForm::CdTrackChooserForm(std::vector<std::string> drives) {
    for (std::string& d : drives) sources_.push_back({d, d, false});
    if (!sources_.empty()) chooseSource(0);
    else message_ = kNoDriveText;
}

void CdTrackChooserForm::chooseSource(int index) {
    if (index < 0 || index >= static_cast<int>(sources_.size())) return;
    current_ = index;
    read();
}

void CdTrackChooserForm::addImage(const std::filesystem::path& cue) {
    const std::string device = cue.string();
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        // A known device is read again instead of getting a second entry.
        if (sources_[i].device == device) {
            chooseSource(static_cast<int>(i));
            return;
        }
    }
    sources_.push_back({device, cue.filename().string() + " (image)", true});
    chooseSource(static_cast<int>(sources_.size()) - 1);
}

void CdTrackChooserForm::read() {
    rows_.clear();
    message_.clear();
    // current_ must be a valid index here; chooseSource checks it before calling.
    listing_ = listCdTracks(sources_[static_cast<std::size_t>(current_)].device);
    if (listing_.noMedium) {
        message_ = kNoDiscText;
    } else if (listing_.error.code != 0) {
        message_ = kUnreadableText + listing_.error.text;
    } else if (listing_.tracks.empty()) {
        message_ = kNoTracksText;
    }
    for (const CdTrackChoice& c : listing_.tracks) rows_.push_back(trackRow(c));
}

std::optional<std::filesystem::path> CdTrackChooserForm::pathOfRow(int row) const {
    // rows_ follows listing_.tracks one for one, so a row of the window is an index into the
    // tracks.
    if (row < 0 || row >= static_cast<int>(listing_.tracks.size())) return std::nullopt;
    return listing_.tracks[static_cast<std::size_t>(row)].cdaPath;
}

}  // namespace cx
