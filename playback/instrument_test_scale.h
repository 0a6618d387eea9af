// The chromatic scale an instrument is learned from, written as a Standard
// MIDI File for the synthesizer to play or render.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace cx {

// Writes the chromatic test scale of an instrument (a catalogue name or a
// General MIDI program number counted from 1) for pitches first..last as a
// format-1 Standard MIDI File. Returns the scale's duration in seconds, or a
// negative value when the file could not be written.
double writeTestMidiFile(const std::filesystem::path& path, const std::u16string& name, std::uint8_t firstPitch,
                         std::uint8_t lastPitch, double noteLength, int loudness);
// Writes the scale as "TempMIDI.mid" in the shared folder; its duration in
// seconds, negative on failure.
double generateTestMidiFiles(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                             double noteLength, int loudness);

}  // namespace cx
