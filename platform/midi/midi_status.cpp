/*
 * Maps a status code to a fixed English sentence.
 */
#include "platform/midi/midi_status.h"

namespace cx::midi {

std::string midiStatusText(MidiStatus status) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a code added without a text.
    switch (status) {
        case MidiStatus::Ok: return "No error.";
        case MidiStatus::NoSequencer: return "The MIDI system is not available.";
        case MidiStatus::PortNotFound: return "The MIDI port does not exist.";
        case MidiStatus::NoSoundFont: return "No General MIDI SoundFont was found.";
        case MidiStatus::SynthError: return "The software synthesizer could not be started.";
        case MidiStatus::PortError: return "The MIDI port reported an error.";
        case MidiStatus::FileError: return "The MIDI file could not be read.";
        case MidiStatus::BadFileFormat: return "The MIDI file is damaged or cannot be played.";
        case MidiStatus::InvalidCall: return "The MIDI call is not allowed in the present state.";
    }
    // Reached only by a value that matches no enumerator, such as an integer cast to the type.
    return "Unknown MIDI error.";
}

}  // namespace cx::midi
