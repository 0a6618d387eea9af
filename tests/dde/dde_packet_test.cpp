/*
 * Checks the wire format of the local socket in both directions. A frame is a 32-bit little-endian
 * length followed by a body, and a body is a type byte followed by that type's fields. The
 * encoders return whole frames, FrameAssembler cuts a byte stream back into bodies, and
 * decodePacket reads one body. The tests join the three in a round trip, then feed each stage
 * sizes at and beyond its limits.
 */
#include "dde/dde_packet.h"

#include <gtest/gtest.h>

namespace cx::dde {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the one frame out of encoded bytes and decodes its body.
std::optional<Packet> roundTrip(const Bytes& frame) {
    FrameAssembler frames;
    frames.append(frame);
    Bytes body;
    // Bytes left over after the frame also count as failure, so an encoder must write a length
    // that matches its body exactly.
    if (frames.take(body) != FrameAssembler::Status::Frame || frames.pending() != 0) return std::nullopt;
    return decodePacket(body);
}

// Lowest byte first: 0x31445844 becomes 44 58 44 31.
Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DdePacket, EveryPacketSurvivesEncodingAndDecoding) {
    auto connect = roundTrip(encodeConnect("Activate"));
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->type, PacketType::Connect);
    EXPECT_EQ(connect->name, "Activate");

    // The last character of the file name before the dot lies beyond the BMP and takes two units,
    // so a count in characters instead of units would cut the text.
    const std::u16string text = u"[open(\"/m\u00fcsic/\U0001D11E.wav\")]";
    auto execute = roundTrip(encodeExecute(text));
    ASSERT_TRUE(execute);
    EXPECT_EQ(execute->type, PacketType::Execute);
    EXPECT_EQ(execute->text, text);

    // Zeros at the start, in the middle and at the end show that the data is carried by its
    // length, not by a terminator.
    const Bytes data = {0, 'V', 0, 's', 0xff, 0, 0};
    auto poke = roundTrip(encodePoke("VstItem", data));
    ASSERT_TRUE(poke);
    EXPECT_EQ(poke->type, PacketType::Poke);
    EXPECT_EQ(poke->name, "VstItem");
    EXPECT_EQ(poke->data, data);

    auto refused = roundTrip(encodeConnectReply(false));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->type, PacketType::ConnectReply);
    EXPECT_FALSE(refused->accepted);

    auto ack = roundTrip(encodeTransactionReply(DdeResult::Ack));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->result, DdeResult::Ack);

    auto empty = roundTrip(encodeExecute(u""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->text.empty());
}

TEST(DdePacket, EncodersRefuseWhatDoesNotFit) {
    // An encoder reports refusal with an empty vector. The limit itself is still accepted.
    EXPECT_TRUE(encodeConnect(std::string(kDdeMaxTopicBytes + 1, 'x')).empty());
    EXPECT_FALSE(encodeConnect(std::string(kDdeMaxTopicBytes, 'x')).empty());
    EXPECT_TRUE(encodeExecute(std::u16string(kMaxExecuteUnits + 1, u'x')).empty());
    // An execute body is 1 type byte, 4 count bytes and 2 bytes a unit, so its size is odd. The
    // longest one stays a byte below the limit, and with the 4 length bytes the frame is the limit
    // plus 3.
    EXPECT_EQ(encodeExecute(std::u16string(kMaxExecuteUnits, u'x')).size(), kDdeMaxFrameBody + 3);
    EXPECT_TRUE(encodePoke(std::string(kDdeMaxItemBytes + 1, 'i'), {}).empty());
    // The room for data depends on the item's length, 1 here. Type, item length, item and data
    // length take 1 + 2 + 1 + 4 bytes, and the largest data fills the body exactly.
    EXPECT_TRUE(encodePoke("i", Bytes(maxPokeDataBytes(1) + 1)).empty());
    EXPECT_EQ(encodePoke("i", Bytes(maxPokeDataBytes(1))).size(), kDdeMaxFrameBody + 4);
}

TEST(DdePacket, MalformedBodiesAreRefused) {
    const Bytes magic = le32(kConnectMagic);
    // These are bodies without the frame length, as decodePacket expects them. The counts near
    // 2^32 catch sizes worked out in 32 bits: 5 + 2 * 0xFFFFFFFF would wrap to 3 and seem to fit
    // the 7 bytes present. The 512-byte topic is really there in full, so only the topic limit can
    // refuse it.
    const struct {
        const char* what;
        Bytes body;
    } cases[] = {
        {"empty body", {}},
        {"unknown type", {0x07, 0, 0}},
        {"connect with a wrong magic", cat({{0x01}, le32(0x31445844), {1, 0, 'S'}})},
        {"connect cut inside the magic", {0x01, 'C', 'X'}},
        {"connect topic longer than the body", cat({{0x01}, magic, {10, 0, 'S', 'y'}})},
        {"connect topic above the limit", cat({{0x01}, magic, {0x00, 0x02}, Bytes(512, 'a')})},
        {"connect with a byte left over", cat({{0x01}, magic, {1, 0, 'S', 'x'}})},
        {"execute count beyond the body", cat({{0x02}, le32(4), {'a', 0, 'b', 0}})},
        {"execute count near 2^32", cat({{0x02}, le32(0xFFFFFFFF), {'a', 0}})},
        {"execute with an odd byte left", cat({{0x02}, le32(1), {'a', 0, 'b'}})},
        {"poke item past the end", {0x03, 9, 0, 'V', 's', 't'}},
        {"poke without its data length", {0x03, 1, 0, 'V'}},
        {"poke data length beyond the body", cat({{0x03, 1, 0, 'V'}, le32(100), {1, 2, 3}})},
        {"poke data length near 2^32", cat({{0x03, 1, 0, 'V'}, le32(0xFFFFFFFF), {1}})},
        {"connect reply other than 0 or 1", {0x81, 2}},
        {"transaction reply with unknown flags", {0x82, 0x34, 0x12}},
        {"transaction reply cut short", {0x82, 0x00}},
    };
    for (const auto& c : cases) EXPECT_FALSE(decodePacket(c.body)) << c.what;
}

TEST(DdeFrameAssembler, CutsAStreamIntoFramesWhateverItsChunks) {
    const Bytes a = encodeConnect("System");
    const Bytes b = encodeExecute(u"Activate");
    const Bytes stream = cat({a, b});

    // All at once: both frames come out, in order.
    FrameAssembler whole;
    whole.append(stream);
    Bytes body;
    // The assertion stops the test here, because the next line uses the decoded packet without
    // checking that there is one.
    ASSERT_EQ(whole.take(body), FrameAssembler::Status::Frame);
    EXPECT_EQ(decodePacket(body)->name, "System");
    ASSERT_EQ(whole.take(body), FrameAssembler::Status::Frame);
    EXPECT_EQ(decodePacket(body)->text, u"Activate");
    EXPECT_EQ(whole.take(body), FrameAssembler::Status::NeedMore);

    // Byte by byte, as wanted() asks: never more than one frame is held.
    FrameAssembler bytewise;
    std::size_t pos = 0;
    int frames = 0;
    while (pos < stream.size()) {
        // Zero is what a refused stream reports, so it must not appear while good bytes are still
        // to come.
        ASSERT_GT(bytewise.wanted(), 0u);
        bytewise.append({&stream[pos], 1});
        ++pos;
        EXPECT_LE(bytewise.pending(), std::max(a.size(), b.size()));
        // Taking after each byte removes a frame as soon as its last byte arrives, which keeps the
        // next frame from piling up behind it.
        if (bytewise.take(body) == FrameAssembler::Status::Frame) ++frames;
    }
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(bytewise.pending(), 0u);
}

TEST(DdeFrameAssembler, RefusesZeroAndOversizedLengthsForGood) {
    for (std::uint32_t length : {0u, static_cast<std::uint32_t>(kDdeMaxFrameBody + 1), 0xFFFFFFFFu}) {
        FrameAssembler frames;
        frames.append(le32(length));
        Bytes body;
        // The length alone decides; no byte of the body has been given yet.
        EXPECT_EQ(frames.take(body), FrameAssembler::Status::Bad) << length;
        EXPECT_EQ(frames.wanted(), 0u);
        frames.append(encodeConnect("System"));  // nothing after a bad length is read
        EXPECT_EQ(frames.take(body), FrameAssembler::Status::Bad);
    }
    FrameAssembler largest;
    // The limit itself is accepted, and the assembler then asks for the whole body.
    largest.append(le32(static_cast<std::uint32_t>(kDdeMaxFrameBody)));
    EXPECT_EQ(largest.wanted(), kDdeMaxFrameBody);
}

}  // namespace
}  // namespace cx::dde
