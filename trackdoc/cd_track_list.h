// What the CD track chooser lists: the drives the system knows and, for a
// drive or a BIN/CUE image, its tracks with the ".cda" path that opens each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cdrom.h"

namespace cx {

struct CdTrackChoice {
    int trackNumber = 0;  // the number the ripper reads it by (1 for the first)
    std::int32_t sectorCount = 0;
    int seconds = 0;  // whole seconds of audio
    std::filesystem::path cdaPath;  // "<device>#<track>.cda", for the open queue
};

struct CdTrackListing {
    std::vector<CdTrackChoice> tracks;
    bool noMedium = false;  // the drive holds no disc
    CdromError error;       // code 0 unless the device or its contents could not be read
};

// Device paths of the drives to offer.
std::vector<std::string> listCdDrives();
// The tracks of a drive or an image, numbered as the ripper numbers them.
CdTrackListing listCdTracks(const std::string& device);

}  // namespace cx
