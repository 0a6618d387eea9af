// The CD track chooser without a display: the drives the system has and any
// CD image (a CUE sheet with its BIN file) the user adds, and for the one
// chosen its audio tracks with their lengths. Choosing a track gives the
// ".cda" path "<device>#<track>.cda" that the open queue hands to the CD
// ripper. Its window is ui/trackdoc/cd_track_chooser.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trackdoc/cd_track_list.h"

namespace cx {

struct CdTrackSource {
    std::string device;  // the drive's device path or the image's CUE file
    std::string label;   // as the list of sources shows it
    bool image = false;
};

class CdTrackChooserForm {
public:
    // The drives to offer; the first is chosen and read.
    explicit CdTrackChooserForm(std::vector<std::string> drives);

    const std::vector<CdTrackSource>& sources() const { return sources_; }
    // The source shown (-1: none).
    int currentSource() const { return current_; }
    // Shows the tracks of a source, read afresh.
    void chooseSource(int index);
    // Adds an image (its CUE file) as a source, or finds it when it is
    // there already, and shows its tracks.
    void addImage(const std::filesystem::path& cue);

    // The tracks of the source shown, one text a row ("Track 2   3:05").
    const std::vector<std::string>& trackRows() const { return rows_; }
    // What the window says instead of tracks; empty while tracks are listed.
    const std::string& message() const { return message_; }
    // The ".cda" path of a row for the open queue; none for no row.
    std::optional<std::filesystem::path> pathOfRow(int row) const;

private:
    void read();

    std::vector<CdTrackSource> sources_;
    int current_ = -1;
    CdTrackListing listing_;
    std::vector<std::string> rows_;
    std::string message_;
};

}  // namespace cx
