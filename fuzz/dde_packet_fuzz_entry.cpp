#include "fuzz/dde_packet_fuzz_entry.h"

#include <algorithm>
#include <span>
#include <vector>

#include "fuzz/fuzz_streams.h"
#include "dde/dde_packet.h"
#include "trackdoc/vst_dde_packet.h"

namespace cx {

namespace {

using fuzzing::check;

bool holdsNoTerminator(const std::u16string& text) { return text.find(u'\0') == std::u16string::npos; }

void checkPluginPacket(std::span<const std::uint8_t> data) {
    const auto name = vstPacketCommandName(data);
    const auto packet = readVstDdePacket(data);
    if (!packet) return;
    check(name.has_value() && name->size() < kVstCommandBytes / 2 && holdsNoTerminator(*name));
    check(packet->audio.wavePath.size() <= kVstMaxPathUnits && holdsNoTerminator(packet->audio.wavePath));
    check(packet->notesPath.size() <= kVstMaxPathUnits && holdsNoTerminator(packet->notesPath));
    if (packet->command == VstCommand::AudioDataWritten || packet->command == VstCommand::MidiFinalised ||
        packet->command == VstCommand::NewSession)
        check(packet->hasPayload);
}

// A packet that decodes encodes back to the bytes it came from.
void checkBody(std::span<const std::uint8_t> body) {
    const auto packet = dde::decodePacket(body);
    if (!packet) return;
    check(!body.empty() && body.size() <= kDdeMaxFrameBody);
    std::vector<std::uint8_t> frame;
    switch (packet->type) {
    case dde::PacketType::Connect:
        check(packet->name.size() <= kDdeMaxTopicBytes);
        frame = dde::encodeConnect(packet->name);
        break;
    case dde::PacketType::Execute:
        check(packet->text.size() <= dde::kMaxExecuteUnits);
        frame = dde::encodeExecute(packet->text);
        break;
    case dde::PacketType::Poke:
        check(packet->name.size() <= kDdeMaxItemBytes);
        frame = dde::encodePoke(packet->name, packet->data);
        checkPluginPacket(packet->data);
        break;
    case dde::PacketType::ConnectReply: frame = dde::encodeConnectReply(packet->accepted); break;
    case dde::PacketType::TransactionReply: frame = dde::encodeTransactionReply(packet->result); break;
    }
    check(frame.size() == body.size() + 4 && std::equal(body.begin(), body.end(), frame.begin() + 4));
}

}  // namespace

int fuzzDdePacketDecoder(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The bytes whole: one frame body, one poke's data.
    checkBody(bytes);
    checkPluginPacket(bytes);

    // The bytes as a stream, handed over as a conversation reads them: never
    // more than the assembler wants, so that it holds at most one frame.
    dde::FrameAssembler assembler;
    std::size_t at = 0;
    std::vector<std::uint8_t> body;
    for (;;) {
        const std::size_t wanted = assembler.wanted();
        if (wanted == 0 || at >= size) break;
        // Pieces of every length up to what is wanted, chosen by the bytes.
        const std::size_t piece = std::min({wanted, size - at, std::size_t{1} + data[at] % 97});
        assembler.append(bytes.subspan(at, piece));
        at += piece;
        check(assembler.pending() <= 4 + kDdeMaxFrameBody);
        const auto status = assembler.take(body);
        if (status == dde::FrameAssembler::Status::Bad) {
            // A length out of bounds ends the conversation.
            check(assembler.wanted() == 0 && assembler.pending() == 0);
            break;
        }
        if (status == dde::FrameAssembler::Status::Frame) {
            check(!body.empty() && body.size() <= kDdeMaxFrameBody);
            checkBody(body);
        }
    }
    return 0;
}

}  // namespace cx
