// MIDI output ports: the software synthesizer, the ports of the system's
// MIDI sequencer, the program's own virtual port, and a fake port for tests.
//
// Identifiers: "synth" for the software synthesizer, "alsa:<port name>" for
// a sequencer port. With no sequencer (a machine without sound hardware) the
// list holds the synthesizer only, and nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_status.h"

namespace cx::midi {

enum class MidiPortKind {
    SoftwareSynth,  // plays through the audio output
    External,       // a port of the MIDI sequencer (hardware or another program)
    Virtual,        // the program's own port that other programs read
    Fake,           // records what it is sent (tests)
};

struct MidiPortInfo {
    std::string id;
    std::string name;
    MidiPortKind kind = MidiPortKind::External;
};

constexpr const char* kSynthPortId = "synth";
constexpr const char* kSynthPortName = "Software synthesizer";

class MidiOutPort {
public:
    virtual ~MidiOutPort() = default;
    virtual MidiPortInfo info() const = 0;
    // Sends one complete message: a channel or system message, or a system
    // exclusive message from F0 through F7. True when it went out.
    virtual bool send(const uint8_t* bytes, size_t length) = 0;
    // Sends a short message, as many bytes as its status byte calls for.
    bool sendMessage(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0);
    // On every channel: sustain pedal up and all notes off.
    void allNotesOff();
};

// The software synthesizer (when a SoundFont is found) followed by the
// sequencer's output ports, at most maxEntries.
std::vector<MidiPortInfo> enumerateMidiOutPorts(size_t maxEntries = 256);
// Opens a port of the list; the synthesizer with its default options.
std::unique_ptr<MidiOutPort> openMidiOutPort(const std::string& id, MidiStatus* status = nullptr,
                                             std::string* error = nullptr);
// Creates the program's own output port under the given name, which other
// programs can connect to. NoSequencer when the system has no sequencer.
std::unique_ptr<MidiOutPort> openVirtualMidiOutPort(const std::string& name, MidiStatus* status = nullptr,
                                                    std::string* error = nullptr);
// Whether the system's MIDI sequencer can be opened. Prints nothing.
bool midiSequencerAvailable();

}  // namespace cx::midi
