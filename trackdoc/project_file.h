// The project file (".qcx"): the whole track document in one binary file, as
// version 14 writes it. The same format with the magic "Backup" (and 13
// filler bytes after the version) serves for the crash backup and for the
// snapshots of the track undo ring; backups and snapshots embed no audio,
// which stays in the session's temporary files.
//
// Layout, little-endian throughout: magic and signature texts with their zero
// bytes, the version byte, the track count, one section per track (notes with
// their chord entries and notated values, barlines, analysis parameters, wave
// format, flags, the embedded wave of a saved project, staff count, chord
// counter, float lists) and the document section (time signature, current
// wave and frame state, tempo, view state, scroll and zoom, percussion events,
// note filter, vertical zoom). Versions 4 to 14 are read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace cx {

constexpr std::uint8_t kProjectFileVersion = 14;
constexpr char kProjectMagic[] = "QCXProject";
constexpr char kProjectBackupMagic[] = "Backup";
constexpr char kProjectSignature[] = "Quillmark Cantorixon";
constexpr int kProjectBackupFillerBytes = 13;

// Writes the document to path, through a temporary file that replaces the
// target only when everything was written. quiet: no progress window and no
// message box (the crash backup; a failure shows only in the status bar).
// backupMagic: "Backup" with the filler bytes, no embedded waves.
// undoSnapshot: envelopes as ids, no float lists, no cursor or status.
// A visible save (not quiet, not a snapshot) makes path the document's path
// and marks the document saved. False when refused (input running) or when
// the file could not be written completely (the user has been told).
bool writeProjectFile(const std::filesystem::path& path, bool quiet, bool backupMagic, bool undoSnapshot);

// Reads a project file of version 4 to 14 into the track document.
// expectBackup: the file must carry "Backup" (else "QCXProject").
// keepTempFiles: the session's temporary files stay (crash backup, undo).
// undoSnapshot: the undo ring reloading a snapshot. The whole file is checked
// before the open document is touched: a damaged, truncated or foreign file
// is refused with its message and the document stays as it was. False when
// nothing was done (input running, the open document refused to close, the
// file cannot be opened); true otherwise, also after a reported failure.
bool loadProjectFile(const std::filesystem::path& path, bool expectBackup, bool keepTempFiles, bool undoSnapshot);

// The result of the last loadProjectFile that got as far as reading: true
// when the document now holds the file's content.
bool lastProjectLoadSucceeded();

// What a project file says of a track's wave temporary file: the number that
// names the track's files, whether it has a wave, and the blocks its wave
// holds.
struct ProjectTrackWave {
    std::int32_t fileNumber = -1;  // none: the track has no temporary files
    bool hasWave = false;
    std::uint32_t blockSize = 0;   // samples per block
    std::uint32_t blockCount = 0;
    std::uint32_t frameBytes = 0;  // bytes per sample frame of the wave
};
// The tracks' waves as a project file of version 4 to 14 describes them,
// read without touching the document (the file is checked as
// loadProjectFile checks it first); none when the file cannot be read or is
// not whole.
std::optional<std::vector<ProjectTrackWave>> readProjectTrackWaves(const std::filesystem::path& path,
                                                                   bool expectBackup);

}  // namespace cx
