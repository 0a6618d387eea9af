// The packets of a conversation and their framing.
//
// Frame: uint32 body length (little-endian, 1..kDdeMaxFrameBody), then the body.
// Body: one type byte, then the fields of that type, all little-endian:
//
//   Connect          u32 magic "CXD1", u16 topic length, topic bytes
//   Execute          u32 UTF-16 unit count, the units
//   Poke             u16 item length, item bytes, u32 data length, data bytes
//   ConnectReply     u8 accepted (0 or 1)
//   TransactionReply u16 result flags (0 or 0x8000)
//
// The decoder checks every length against what remains of the body and against
// its limit, and refuses a body with bytes left over, so a peer cannot make the
// reader run past its buffer or skip part of a packet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dde/dde_types.h"

namespace cx::dde {

enum class PacketType : std::uint8_t {
    Connect = 0x01,
    Execute = 0x02,
    Poke = 0x03,
    ConnectReply = 0x81,
    TransactionReply = 0x82,
};

constexpr std::uint32_t kConnectMagic = 0x31445843;  // "CXD1"

struct Packet {
    PacketType type = PacketType::Connect;
    std::string name;                // topic of Connect, item of Poke
    std::u16string text;             // Execute
    std::vector<std::uint8_t> data;  // Poke
    bool accepted = false;           // ConnectReply
    DdeResult result = DdeResult::NotProcessed;  // TransactionReply
};

// Whole frames (length prefix included). Names and texts above the limits give
// an empty vector; callers check the limits first.
std::vector<std::uint8_t> encodeConnect(std::string_view topic);
std::vector<std::uint8_t> encodeExecute(std::u16string_view text);
std::vector<std::uint8_t> encodePoke(std::string_view item, std::span<const std::uint8_t> data);
std::vector<std::uint8_t> encodeConnectReply(bool accepted);
std::vector<std::uint8_t> encodeTransactionReply(DdeResult result);

// Largest execute text and poke data that fit in one frame.
constexpr std::size_t kMaxExecuteUnits = (kDdeMaxFrameBody - 1 - 4) / 2;
std::size_t maxPokeDataBytes(std::size_t itemBytes);

// Decodes one frame body; nullopt when it is malformed in any way.
std::optional<Packet> decodePacket(std::span<const std::uint8_t> body);

// Cuts a byte stream into frame bodies. Feed it at most wanted() bytes at a
// time and it never holds more than one frame.
class FrameAssembler {
public:
    enum class Status { NeedMore, Frame, Bad };

    // Bytes still missing from the length prefix or the body (0 once bad).
    std::size_t wanted() const;
    void append(std::span<const std::uint8_t> bytes);
    // Moves the next complete body into body. Bad (and bad from then on) for
    // a length of 0 or above kDdeMaxFrameBody.
    Status take(std::vector<std::uint8_t>& body);
    // Bytes of an incomplete frame held.
    std::size_t pending() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
    bool bad_ = false;
};

}  // namespace cx::dde
