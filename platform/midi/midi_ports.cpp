// The list of MIDI output ports and the choice of a port by identifier.
#include "platform/midi/sequencer_ports.h"
#include "platform/midi/soundfont.h"
#include "platform/midi/synth_port.h"

namespace cx::midi {

std::vector<MidiPortInfo> enumerateMidiOutPorts(size_t maxEntries) {
    std::vector<MidiPortInfo> list;
    // The synthesizer is listed only when there is a SoundFont to play with, and it takes one of
    // the maxEntries places.
    if (maxEntries > 0 && !findSoundFont().empty())
        list.push_back({kSynthPortId, kSynthPortName, MidiPortKind::SoftwareSynth});
    // The limit counts the whole list: with maxEntries 1 and a SoundFont found, no sequencer port
    // is added.
    detail::appendSequencerOutPorts(list, maxEntries);
    return list;
}

std::unique_ptr<MidiOutPort> openMidiOutPort(const std::string& id, MidiStatus* status, std::string* error) {
    if (id == kSynthPortId) return SynthPort::open({}, status, error);
    if (detail::isSequencerPortId(id)) return detail::openSequencerOutPort(id, status, error);
    // Reached by identifiers that are neither the synthesizer's nor carry the sequencer prefix,
    // such as the "virtual:" ones.
    if (status) *status = MidiStatus::PortNotFound;
    if (error) *error = "The MIDI port " + id + " does not exist.";
    return nullptr;
}

std::unique_ptr<MidiOutPort> openVirtualMidiOutPort(const std::string& name, MidiStatus* status, std::string* error) {
    return detail::openVirtualOutPort(name, status, error);
}

}  // namespace cx::midi
