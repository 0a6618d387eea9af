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
// Starts a Standard MIDI File on the playback port and returns at once; the
// play runs, with the wait cursor, until seconds + 1 s have passed or Escape
// is pressed (continueTestScale), or until stopTestScale. False, after a
// message, when the port did not open (no MIDI output port, or a software
// synthesizer with no sound output device to be heard through) or the file
// could not be loaded or played.
bool playMidiFileWithMci(const std::filesystem::path& path, double seconds);
// "Play Chromatic": writes the scale ("TempMIDI.mid") and starts it.
bool playChromaticScale(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                        double noteLength, int loudness);
// Whether a scale started by playMidiFileWithMci is playing.
bool isTestScalePlaying();
// Called on the user-interface thread while the scale plays (the window that
// started it polls): ends the play when its time has passed or Escape is
// down. True while it plays on.
bool continueTestScale();
// Ends the play now: the port stops and the arrow cursor comes back.
void stopTestScale();

}  // namespace cx
