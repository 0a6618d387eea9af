// Result codes of the MIDI layer. Zero is success, every failure negative.
#pragma once

#include <string>

namespace cx::midi {

enum class MidiStatus : int {
    Ok = 0,
    NoSequencer = -1,    // the system has no MIDI sequencer
    PortNotFound = -2,   // no port with this identifier
    NoSoundFont = -3,    // no General MIDI SoundFont was found
    SynthError = -4,     // the software synthesizer failed
    PortError = -5,      // the MIDI system refused the port or a message
    FileError = -6,      // a MIDI file could not be read
    BadFileFormat = -7,  // a MIDI file is damaged or of an unsupported kind
    InvalidCall = -8,    // not allowed in the present state
};

inline bool failed(MidiStatus s) { return static_cast<int>(s) < 0; }

std::string midiStatusText(MidiStatus status);

}  // namespace cx::midi
