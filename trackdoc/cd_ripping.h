// Audio CD track ripping: a ".cda" path names one track of a drive or a
// BIN/CUE image as "<device>#<track>.cda". The track's raw sectors (or a
// chosen time range of them) are written as a 44.1 kHz 16-bit stereo wave in
// the shared folder's "TDir", which is then opened as the current track's
// input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cdrom.h"

namespace cx {

class ImportedWaveInput;

constexpr std::int64_t kCdBytesPerSecond = 176400;

struct CdTrackExtent {
    std::int32_t startSector = 0;  // logical block address
    std::int32_t sectorCount = 0;
};

// A ".cda" path split into the device (or image) and the track number: the
// value of the decimal digits of the name after the last "#", read from left
// to right with other characters skipped ("Track05" gives 5).
struct CdTrackPath {
    std::string device;
    int trackNumber = 0;
};
// The disc's tracks from its table of contents: each ends where the next
// one (or the lead-out) begins.
std::vector<CdTrackExtent> trackExtents(const CdromToc& toc);

CdTrackPath parseCdTrackPath(const std::filesystem::path& path);
// "<device>#<track>.cda"
std::filesystem::path makeCdTrackPath(const std::string& device, int trackNumber);

// One drive (or image) opened for one import.
class CdDrive {
public:
    // Opens the device; false when it cannot be opened (the user is told why)
    // or holds no medium (nothing is said). Reads the table of contents.
    bool openDrive(const std::string& device);
    // Fills tracks from the first to the last track of the disc: entry k
    // describes the disc's (k + 1)-th track. False (user told) on failure.
    bool readTableOfContents();
    // Writes track trackNumber (1-based entry of tracks), or the part of it
    // between start and end seconds (each ignored when not above 0), as a
    // wave at output. False on failure; read and write errors are reported.
    bool readCdTrackToWave(int trackNumber, const std::filesystem::path& output, double startSeconds,
                           double endSeconds);
    void close();

    const std::vector<CdTrackExtent>& tracks() const { return tracks_; }
    const CdromDevice& device() const { return device_; }

private:
    CdromDevice device_;
    std::vector<CdTrackExtent> tracks_;
};

// The error box 11567 with the system's text of the error; nothing for 0.
void reportCdError(const CdromError& error);

// The whole import of a ".cda" path. 0 when the wave was opened, or the drive
// could not be opened or held no medium; -1 when the track preparation was
// refused or the reading failed after the drive opened.
int openCdAudioTrack(const std::filesystem::path& path, ImportedWaveInput& input);

}  // namespace cx
