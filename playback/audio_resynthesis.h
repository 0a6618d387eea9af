// Turning the analysed sound back into audio for playback: the harmonic
// groups the user selected, or the performance of the tracks (each note's
// chord entries at the note's place and length, with legato joins between
// notes, and the percussion events as shaped noise), rendered at the current
// track's rate into the scratch wave "TEMP.fw".
#pragma once

#include <cstdint>
#include <span>

namespace cx {

// Rendering modes of CXPhaseVocoder_AdjustFrequencies.
constexpr int kRenderSelectedGroups = 1;
constexpr int kRenderPerformance = 2;

// Renders blocks [firstBlock, endBlock) of the current track's time into
// "TEMP.fw" (which the caller has created empty in the format to render
// in). True on success; false when memory is short (with a message), when
// the user pressed Escape, or when the wave could not be written. An empty
// or reversed range writes an empty wave.
bool CXPhaseVocoder_AdjustFrequencies(std::uint32_t firstBlock, std::uint32_t endBlock, int mode, bool selectedOnly,
                                      bool useSelection);

// The selected harmonic groups (of the active group list), chained where one
// continues another at the same pitch. Always true.
bool renderSelectedGroups(std::span<double> out, std::uint32_t firstBlock, std::uint32_t endBlock);
// The notes and percussion events of the tracks: the current track with
// useSelection, else the tracks whose header is selected (all when none is);
// only selected chord entries and events with selectedOnly. False when the
// user pressed Escape.
bool renderPerformance(std::span<double> out, std::uint32_t firstBlock, std::uint32_t endBlock, bool selectedOnly,
                       bool useSelection);

// Writes count samples into the wave temporary file (the scratch "TEMP.fw"
// with toTemp, else the current track's wave) from sample `start` on,
// limited to the file's sample range, and makes the file end after them.
// Holds the working-wave mutex. False when the file cannot be opened or
// written.
bool updateWaveFile(std::span<const double> samples, std::uint32_t start, std::uint32_t end, std::uint32_t count,
                    bool toTemp);

}  // namespace cx
