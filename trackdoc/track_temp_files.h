// The temporary files of the tracks in the shared folder. A track's five files
// are named by its number as four lower-case hexadecimal digits and an
// extension: 000a.fw (wave audio), 000a.ft / 000a.fi (frequency-table blocks
// and their index), 000a.ft+ / 000a.fi+ (high-resolution blocks and index).
// When tracks move in the table their files are renamed with them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace cx {

// Extensions of a track's files, in the order in which they are renamed.
constexpr std::string_view kTrackTempExtensions[] = {"fw", "ft", "fi", "ft+", "fi+"};

// The number a track's files are parked under while its row is dragged to
// another place in the table; the other numbers of track files lie below
// kMaxTracks.
constexpr std::int32_t kSpareTrackFileNumber = 0xfeee;

// "%04x.<extension>" of the number clamped to 0..65535. The name is returned
// by value, so threads building names at the same time never share a buffer.
std::string trackTempFileName(std::int32_t number, std::string_view extension);
// The file's path in the shared folder.
std::filesystem::path trackTempFilePath(std::int32_t number, std::string_view extension);

// Deletes each of the number's five files that exists; failures are ignored.
// While an undo step keeps the tracks' files (trackdoc/wave_undo_journal.h)
// they go into its keeping instead, for Undo to put back.
void deleteTrackTempFiles(std::int32_t number);
// Renames each existing file of number `from` to number `to`, in extension
// order; missing files are skipped. Returns the result of the last rename
// attempted (0 success), 0 when none was attempted. An undo step that keeps
// the tracks' files writes the rename down for Undo.
int renameTrackTempFiles(std::int32_t from, std::int32_t to);
// Deletes the files of numbers 0 to 31 and the fixed-name temporary files:
// "CX.fp", the time clipboard "_CX.*", the scratch pair "TEMP.*" and the
// 16-bit copy of an opened wave "w16.wav".
void deleteAllTempFiles();

}  // namespace cx
