/*
 * Decodes a byte packet into a typed command: the name is read and checked first, then selects the
 * payload layout. Numbers are put together byte by byte as little-endian, so neither the alignment
 * of the data nor the host's byte order matters. The session and audio layouts have their length
 * checked before their fields are read, and a packet that fails a check gives nullopt, not a
 * partly filled result.
 */
#include "trackdoc/vst_dde_packet.h"

#include <bit>

#include "common/text_helpers.h"

namespace cx {

namespace {

constexpr std::size_t kNewSessionPayloadBytes = 80;   // 64 unread, numerator, denominator, tempo
constexpr std::size_t kAudioPayloadBytes = 532;       // path field, start time, byte count

// Does no bounds check: the caller must make sure that four bytes from at exist.
std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
           (static_cast<std::uint32_t>(d[at + 2]) << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

double le64(std::span<const std::uint8_t> d, std::size_t at) {
    const std::uint64_t bits = le32(d, at) | (std::uint64_t{le32(d, at + 4)} << 32);
    return std::bit_cast<double>(bits);
}

// A NUL-terminated UTF-16LE text that must end inside the field.
std::optional<std::u16string> fieldText(std::span<const std::uint8_t> field) {
    std::u16string text;
    // Stops before an odd last byte, which cannot hold a whole unit.
    for (std::size_t i = 0; i + 1 < field.size(); i += 2) {
        const auto unit = static_cast<char16_t>(field[i] | (field[i + 1] << 8));
        if (unit == 0) return text;
        text.push_back(unit);
    }
    return std::nullopt;
}

bool usablePath(const std::u16string& text) { return !text.empty() && text.size() <= kVstMaxPathUnits; }

}  // namespace

std::optional<std::u16string> vstPacketCommandName(std::span<const std::uint8_t> data) {
    // The subspans taken here and in readVstDdePacket rely on this minimum length.
    if (data.size() < kVstPayloadOffset) return std::nullopt;
    auto name = fieldText(data.subspan(0, kVstCommandBytes));
    // This prefix must match in case, though the full name is later compared without regard to it.
    if (!name || name->size() < 3 || name->compare(0, 3, u"Vst") != 0) return std::nullopt;
    return name;
}

std::optional<VstDdePacket> readVstDdePacket(std::span<const std::uint8_t> data) {
    const auto name = vstPacketCommandName(data);
    if (!name) return std::nullopt;
    VstDdePacket packet;
    // Both are needed: a non-zero word after the name and at least one byte past the payload
    // offset.
    packet.hasPayload = le32(data, kVstCommandBytes) != 0 && data.size() > kVstPayloadOffset;
    const auto payload = data.subspan(kVstPayloadOffset);
    auto is = [&](std::u16string_view word) { return compareNoCase(std::u16string_view(*name), word) == 0; };
    if (is(u"VstConnect")) {
        packet.command = VstCommand::Connect;
    } else if (is(u"VstEndSession")) {
        packet.command = VstCommand::EndSession;
    } else if (is(u"VstDisconnect")) {
        packet.command = VstCommand::Disconnect;
    } else if (is(u"VstNewSession")) {
        packet.command = VstCommand::NewSession;
        // The last field, the tempo, takes bytes 72 to 79, hence the minimum of 80.
        if (!packet.hasPayload || payload.size() < kNewSessionPayloadBytes) return std::nullopt;
        packet.session.numerator = static_cast<std::int32_t>(le32(payload, 64));
        packet.session.denominator = static_cast<std::int32_t>(le32(payload, 68));
        packet.session.tempo = le64(payload, 72);
    } else if (is(u"VstAudioDataWritten")) {
        packet.command = VstCommand::AudioDataWritten;
        if (!packet.hasPayload || payload.size() < kAudioPayloadBytes) return std::nullopt;
        auto path = fieldText(payload.subspan(0, kVstAudioPathBytes));
        if (!path || !usablePath(*path)) return std::nullopt;
        packet.audio.wavePath = std::move(*path);
        packet.audio.startTime = le64(payload, 520);
        packet.audio.bytesWritten = static_cast<std::int32_t>(le32(payload, 528));
    } else if (is(u"VstMidiFinalised")) {
        packet.command = VstCommand::MidiFinalised;
        if (!packet.hasPayload) return std::nullopt;
        // This path has no fixed field, so the search covers what was sent, up to the longest path
        // and its terminator. A longer text has no NUL within that range and is refused.
        auto path = fieldText(payload.subspan(0, std::min(payload.size(), (kVstMaxPathUnits + 1) * 2)));
        if (!path || !usablePath(*path)) return std::nullopt;
        packet.notesPath = std::move(*path);
    } else {
        // A name with the right prefix but no known command ends here.
        return std::nullopt;
    }
    return packet;
}

}  // namespace cx
