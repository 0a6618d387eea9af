// Used inside the MIDI layer only: ports of the system's MIDI sequencer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_in_port.h"
#include "platform/midi/midi_port.h"

namespace cx::midi::detail {

// Appends the sequencer's output ports; nothing without a sequencer.
void appendSequencerOutPorts(std::vector<MidiPortInfo>& list, size_t maxEntries);
bool isSequencerPortId(const std::string& id);
std::unique_ptr<MidiOutPort> openSequencerOutPort(const std::string& id, MidiStatus* status, std::string* error);
std::unique_ptr<MidiOutPort> openVirtualOutPort(const std::string& name, MidiStatus* status, std::string* error);
// Appends the sequencer's sources (ports that can be read); nothing without
// a sequencer.
void appendSequencerInPorts(std::vector<MidiPortInfo>& list, size_t maxEntries);
std::unique_ptr<MidiInPort> openSequencerInPort(const std::string& id, MidiStatus* status, std::string* error);

}  // namespace cx::midi::detail
