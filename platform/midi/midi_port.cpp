/*
 * Builds short messages on top of a port's own send, cut to the length that their status byte
 * calls for.
 */
#include "platform/midi/midi_port.h"

#include "platform/midi/midi_sequence.h"

namespace cx::midi {

bool MidiOutPort::sendMessage(uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t bytes[3] = {status, data1, data2};
    const size_t length = midiMessageLength(status);
    // A length of 0, as for F0 or a data byte, gives false without reaching send.
    return length > 0 && send(bytes, length);
}

void MidiOutPort::allNotesOff() {
    for (uint8_t channel = 0; channel < 16; ++channel) {
        sendMessage(static_cast<uint8_t>(0xB0 | channel), 64, 0);
        sendMessage(static_cast<uint8_t>(0xB0 | channel), 123, 0);
    }
}

}  // namespace cx::midi
