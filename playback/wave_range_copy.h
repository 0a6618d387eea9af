// Copying a time range of the current track's working wave into a wave file
// of its own, so that the original recording can be played.
#pragma once

#include <filesystem>

namespace cx {

// Writes the samples from start to end seconds (-1: from the beginning, to
// the end) of the current track's working wave to path as a mono RIFF WAVE
// file in the track's format. False while audio is captured, a file is
// opened or a MIDI device records, when the track has no wave file, or when
// the wave cannot be read or the file written (with the file error box when
// it cannot be created). A range past the end writes a valid empty wave.
bool writeWaveRangeFile(const std::filesystem::path& path, double start, double end);

}  // namespace cx
