#include "trackdoc/track_temp_files.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "trackdoc/track_record.h"
#include "trackdoc/wave_undo_journal.h"

namespace cx {

namespace {

// Deletes a file of the shared folder by its name: a link there goes itself,
// never what it leads to; a folder of that name is not the program's file.
void deleteOwnFile(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return;
    fileDelete(path);
}

}  // namespace

std::string trackTempFileName(std::int32_t number, std::string_view extension) {
    const int n = std::clamp<std::int32_t>(number, 0, 65535);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04x", n);
    std::string name(digits);
    name += '.';
    name += extension;
    return name;
}

std::filesystem::path trackTempFilePath(std::int32_t number, std::string_view extension) {
    return makeSharedPath(trackTempFileName(number, extension));
}

void deleteTrackTempFiles(std::int32_t number) {
    // Under an undo step the files are kept for Undo; when they cannot be,
    // the step gives up its Undo and they are deleted as without one.
    const TrackFilesKept kept = keepTrackFilesForUndo(number);
    if (kept == TrackFilesKept::Kept) return;
    if (kept == TrackFilesKept::NotKept) giveUpWaveUndoJournal();
    noteTrackFilesDeleted(number);
    for (std::string_view ext : kTrackTempExtensions) deleteOwnFile(trackTempFilePath(number, ext));
}

int renameTrackTempFiles(std::int32_t from, std::int32_t to) {
    // Undo renames them back.
    noteTrackFilesRenamed(from, to);
    int result = 0;
    for (std::string_view ext : kTrackTempExtensions) {
        const auto source = trackTempFilePath(from, ext);
        if (!fileExists(source)) continue;
        std::error_code ec;
        std::filesystem::rename(source, trackTempFilePath(to, ext), ec);
        result = ec ? -1 : 0;
    }
    return result;
}

void deleteAllTempFiles() {
    for (std::int32_t n = 0; n < static_cast<std::int32_t>(kMaxTracks); ++n) deleteTrackTempFiles(n);
    for (const char* name : {"CX.fp", "_CX.fw", "_CX.ft", "_CX.fi", "_CX.ft+", "_CX.fi+", "TEMP.fw", "TEMP.ft+",
                             "TEMP.fi+", "w16.wav"}) {
        deleteOwnFile(makeSharedPath(name));
    }
}

}  // namespace cx
