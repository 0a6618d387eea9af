// One poke of the plug-in session or the MIDI input driver: a command name
// (UTF-16LE, 64 bytes, NUL-terminated, beginning "Vst"), a payload flag and
// the command's payload from byte 68 on. The reader checks the packet before
// anything reads it: the name must end inside its field, a command's fixed
// payload must be wholly present, and every path must end inside its field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cx {

constexpr std::size_t kVstCommandBytes = 64;
constexpr std::size_t kVstPayloadOffset = 68;
constexpr std::size_t kVstAudioPathBytes = 520;
// Longest path a packet may carry, in UTF-16 units (without the terminator).
constexpr std::size_t kVstMaxPathUnits = 259;

enum class VstCommand { Connect, NewSession, AudioDataWritten, EndSession, MidiFinalised, Disconnect };

struct VstNewSessionPayload {
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
    double tempo = 0.0;  // beats per minute
};

struct VstAudioDataPayload {
    std::u16string wavePath;
    double startTime = 0.0;  // seconds
    std::int32_t bytesWritten = 0;
};

struct VstDdePacket {
    VstCommand command = VstCommand::Connect;
    bool hasPayload = false;
    VstNewSessionPayload session;   // NewSession
    VstAudioDataPayload audio;      // AudioDataWritten
    std::u16string notesPath;       // MidiFinalised
};

// The command name of a poke's data (compared without case by the caller);
// nothing when the data is not a well-formed packet.
std::optional<std::u16string> vstPacketCommandName(std::span<const std::uint8_t> data);
// Reads a poke's data; nothing for a packet that is short, does not begin
// with "Vst", names an unknown command, or lacks (part of) the payload its
// command requires.
std::optional<VstDdePacket> readVstDdePacket(std::span<const std::uint8_t> data);

}  // namespace cx
