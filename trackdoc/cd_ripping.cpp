/*
 * Copies one audio track of a CD into a 16-bit stereo wave file and opens that file as the
 * import's input. The path names both drive and track; openCdAudioTrack splits it, stores the
 * track's length in the shared import range state and lets the input prepare before it reads the
 * wanted range from that state. CdDrive keeps the track extents from the table of contents, so
 * openDrive must succeed before readCdTrackToWave can find a track. Drive and write errors are
 * shown where they occur.
 */
#include "trackdoc/cd_ripping.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/string_table.h"
#include "platform/ui_bridge.h"
#include "trackdoc/import_range.h"
#include "trackdoc/import_wave_path.h"
#include "trackdoc/imported_wave_input.h"

namespace fs = std::filesystem;

namespace cx {

namespace {

constexpr int kProcessingPrefix = 10174;  // "Processing '"
constexpr int kProcessingSuffix = 10175;  // "'..."
constexpr int kCdProblem = 11567;
constexpr int kWaveHeaderBytes = 44;
constexpr int kFrameBytes = 4;  // one 16-bit stereo frame
// Track numbers beyond any disc stop growing here, so that a long run of
// digits cannot overflow.
constexpr int kTrackNumberLimit = 1000000;

// The RIFF size leaves out the first 8 bytes of the file, so 1000 data bytes give 1036. Single
// write results are not examined; the stream check at the end decides.
bool writeWaveHeader(std::FILE* f, std::uint32_t dataBytes) {
    fileWrite(f, "RIFF", 4);
    fileWriteInt32(f, 36 + dataBytes);
    fileWrite(f, "WAVEfmt ", 8);
    fileWriteInt32(f, 16);
    fileWriteInt16(f, 1);
    fileWriteInt16(f, 2);
    fileWriteInt32(f, 44100);
    fileWriteInt32(f, static_cast<std::uint32_t>(kCdBytesPerSecond));
    fileWriteInt16(f, kFrameBytes);
    fileWriteInt16(f, 16);
    fileWrite(f, "data", 4);
    fileWriteInt32(f, dataBytes);
    return fileStreamOk(f);
}

// Must run straight after the failing call, before anything else changes errno. EIO replaces an
// unset errno because reportCdError shows nothing for code 0.
CdromError writeError() {
    const int code = errno != 0 ? errno : EIO;
    return CdromError{code, std::strerror(code)};
}

}  // namespace

// The last entry of startSectors only ends the track before it: starts 0, 15000 and 40000 give two
// tracks of 15000 and 25000 sectors. Fewer than two entries give none.
std::vector<CdTrackExtent> trackExtents(const CdromToc& toc) {
    std::vector<CdTrackExtent> tracks;
    for (std::size_t k = 0; k + 1 < toc.startSectors.size(); ++k) {
        const std::int32_t start = toc.startSectors[k];
        tracks.push_back({start, std::max<std::int32_t>(0, toc.startSectors[k + 1] - start)});
    }
    return tracks;
}

CdTrackPath parseCdTrackPath(const fs::path& path) {
    CdTrackPath parts;
    const std::string text = path.string();
    const std::size_t hash = text.rfind('#');
    if (hash == std::string::npos) return parts;  // no device named
    parts.device = text.substr(0, hash);
    std::string name = text.substr(hash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    int number = 0;
    for (char c : name) {
        // Other characters are skipped, so "Track 07" gives 7; a name without digits gives 0,
        // which readCdTrackToWave refuses.
        if (c < '0' || c > '9') continue;
        number = number * 10 + (c - '0');
        if (number >= kTrackNumberLimit) {
            number = kTrackNumberLimit;
            break;
        }
    }
    parts.trackNumber = number;
    return parts;
}

fs::path makeCdTrackPath(const std::string& device, int trackNumber) {
    return fs::path(device + "#" + std::to_string(trackNumber) + ".cda");
}

void reportCdError(const CdromError& error) {
    if (error.code == 0) return;
    showErrorText(loadResString(kCdProblem) + error.text);
}

bool CdDrive::openDrive(const std::string& device) {
    CdromError error;
    switch (device_.open(device, error)) {
        case CdromOpenResult::Opened:
            return readTableOfContents();
        case CdromOpenResult::NoMedium:
            return false;
        case CdromOpenResult::Failed:
            reportCdError(error);
            return false;
    }
    return false;
}

bool CdDrive::readTableOfContents() {
    // Cleared first, so that after a failed read every track number is refused instead of matching
    // an earlier disc.
    tracks_.clear();
    CdromToc toc;
    CdromError error;
    if (!device_.readToc(toc, error)) {
        reportCdError(error);
        return false;
    }
    tracks_ = trackExtents(toc);
    return true;
}

bool CdDrive::readCdTrackToWave(int trackNumber, const fs::path& output, double startSeconds, double endSeconds) {
    if (trackNumber < 1 || trackNumber > static_cast<int>(tracks_.size())) return false;
    const CdTrackExtent track = tracks_[static_cast<std::size_t>(trackNumber - 1)];
    const std::int64_t total = static_cast<std::int64_t>(track.sectorCount) * kCdRawSectorBytes;

    // Byte range of the wanted audio, on whole stereo frames so that the
    // channels and sample bytes keep their places.
    std::int64_t first = startSeconds > 0 ? static_cast<std::int64_t>(startSeconds * kCdBytesPerSecond) : 0;
    // An end of zero or less means the end of the track, and a later end is cut to it.
    std::int64_t last = total;
    if (endSeconds > 0) last = std::min(total, static_cast<std::int64_t>(endSeconds * kCdBytesPerSecond));
    first -= first % kFrameBytes;
    last -= last % kFrameBytes;
    // A start beyond the end gives an empty range, not a negative length.
    first = std::min(first, last);
    const std::int64_t dataLength = last - first;

    SafeSave wave(output);
    if (!wave.isOpen()) {
        reportCdError(writeError());
        return false;
    }
    std::FILE* f = wave.file();
    if (!writeWaveHeader(f, static_cast<std::uint32_t>(dataLength))) {
        reportCdError(writeError());
        return false;
    }

    CdRawSector sector{};
    std::int64_t written = 0;
    // Sectors wholly before the range are not read at all.
    for (std::int64_t i = first / kCdRawSectorBytes; i < track.sectorCount; ++i) {
        const std::int64_t sectorStart = i * kCdRawSectorBytes;
        if (sectorStart >= last) break;
        CdromError error;
        if (!device_.readRawSector(track.startSector + static_cast<std::int32_t>(i), sector, error)) {
            reportCdError(error);
            return false;
        }
        // Trims the sectors at both ends of the range. With 2352-byte sectors, a range from 1000
        // to 3000 takes bytes 1000 to 2352 of sector 0 and 0 to 648 of sector 1.
        const std::int64_t from = std::max(first, sectorStart) - sectorStart;
        const std::int64_t to = std::min(last, sectorStart + kCdRawSectorBytes) - sectorStart;
        if (fileWrite(f, sector.data() + from, static_cast<std::size_t>(to - from))) {
            reportCdError(writeError());
            return false;
        }
        written += to - from;
        // An empty range inside a sector still gets here, and the check keeps it from dividing by
        // zero.
        if (dataLength > 0) uiBridge().updateProgress(static_cast<int>(written * 100 / dataLength));
    }
    if (!wave.commit()) {
        reportCdError(writeError());
        return false;
    }
    return true;
}

void CdDrive::close() {
    device_.close();
    tracks_.clear();
}

int openCdAudioTrack(const fs::path& path, ImportedWaveInput& input) {
    const CdTrackPath parts = parseCdTrackPath(path);
    CdDrive drive;
    if (!drive.openDrive(parts.device)) return 0;

    const auto& tracks = drive.tracks();
    // An unknown number only makes the length zero here; readCdTrackToWave refuses it later, and
    // the result is then -1.
    const bool known = parts.trackNumber >= 1 && parts.trackNumber <= static_cast<int>(tracks.size());
    importRangeState().songDuration =
        known ? static_cast<float>(tracks[static_cast<std::size_t>(parts.trackNumber - 1)].sectorCount /
                                   kCdSectorsPerSecond)
              : 0.0f;
    resetImportRange();
    if (!input.prepareTrack()) {
        drive.close();
        return -1;
    }

    uiBridge().showProgress(
        loadResString(kProcessingPrefix) + path.filename().string() + loadResString(kProcessingSuffix), "");
    uiBridge().updateProgress(0);

    const fs::path output = importWavePath(path);
    bool ok = createImportWaveFolder();
    if (!ok) reportCdError(writeError());
    if (ok) {
        std::error_code ec;
        // An older file at this path goes first, so that it is not taken for the result if the
        // read fails. With ec a failed removal does not throw, and it is ignored.
        fs::remove(output, ec);
        const ImportRangeState& range = importRangeState();
        ok = drive.readCdTrackToWave(parts.trackNumber, output, range.importRangeStart, range.importRangeEnd);
    }
    // Runs before the result is checked, so that a failed read also ends the progress display and
    // closes the drive.
    uiBridge().closeProgress();
    drive.close();
    if (!ok) return -1;
    input.openWave(output);
    return 0;
}

}  // namespace cx
