// A Standard MIDI File read into one time-ordered list of messages with
// their times in seconds (tempo changes applied).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/midi/midi_status.h"

namespace cx::midi {

struct MidiEvent {
    double seconds = 0.0;
    // A channel message (status byte first, two or three bytes) or a system
    // exclusive message (from F0 through F7, or the raw bytes of an F7
    // escape in the file).
    std::vector<uint8_t> bytes;
};

struct MidiSequence {
    std::vector<MidiEvent> events;  // by time; equal times keep file order
    double lengthSeconds = 0.0;     // the latest end of track
};

// Reads a file of format 0 or 1, with either kind of time division. Every
// length is checked against what the file holds: a damaged file gives
// BadFileFormat and error says where.
MidiStatus readStandardMidiFile(const std::filesystem::path& path, MidiSequence& sequence, std::string* error = nullptr);
MidiStatus parseStandardMidiFile(const std::vector<uint8_t>& bytes, MidiSequence& sequence, std::string* error = nullptr);

// The length of a message from its status byte: 1 to 3, or 0 for system
// exclusive (variable) and for a data byte.
size_t midiMessageLength(uint8_t status);

}  // namespace cx::midi
