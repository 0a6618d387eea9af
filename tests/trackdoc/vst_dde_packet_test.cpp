/*
 * Builds command packets byte by byte and checks which ones readVstDdePacket accepts and what it
 * reads from them. A packet is a 64-byte UTF-16 name, a four-byte payload flag and, from byte 68,
 * a payload laid out by command. One table pairs each packet with its expected verdict, then the
 * accepted session, audio and notes packets are read again for their values.
 */
#include "trackdoc/vst_dde_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace cx {
namespace {

// Bytes not written stay zero, and those zeros end a name shorter than 32 units. At 67 bytes the
// flag no longer fits and is left out.
std::vector<std::uint8_t> packet(const std::u16string& name, std::size_t size, std::uint32_t payloadFlag = 1) {
    std::vector<std::uint8_t> d(size, 0);
    for (std::size_t i = 0; i < name.size() && 2 * i + 1 < d.size() && i < 32; ++i) {
        d[2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
        d[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    if (d.size() >= 68) std::memcpy(&d[64], &payloadFlag, 4);
    return d;
}

// Writes no terminator: a path ends only where zeros left by packet() follow it. The caller sizes
// d for two bytes per unit from at.
void putPath(std::vector<std::uint8_t>& d, std::size_t at, const std::u16string& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        d[at + 2 * i] = static_cast<std::uint8_t>(path[i] & 0xFF);
        d[at + 2 * i + 1] = static_cast<std::uint8_t>(path[i] >> 8);
    }
}

TEST(VstDdePacket, CommandsAreReadOnlyWithTheirWholePayload) {
    auto session = packet(u"VstNEWSESSION", 68 + 80);
    const std::int32_t top = 6, bottom = 8;
    const double tempo = 97.5;
    std::memcpy(&session[68 + 64], &top, 4);
    std::memcpy(&session[68 + 68], &bottom, 4);
    std::memcpy(&session[68 + 72], &tempo, 8);
    auto audio = packet(u"VstAudioDataWritten", 68 + 532);
    putPath(audio, 68, u"/vst/take.wav");
    const std::int32_t written = 4096;
    std::memcpy(&audio[68 + 528], &written, 4);
    auto unterminated = packet(u"VstAudioDataWritten", 68 + 532);
    // Fills the 520-byte path field with 260 units and no zero; the zeros after the field must not
    // count as its end.
    for (std::size_t i = 68; i < 68 + 520; i += 2) unterminated[i] = 'a';
    auto notes = packet(u"VstMidiFinalised", 68 + 40);
    putPath(notes, 68, u"/vst/notes.bin");
    // Ten payload bytes hold exactly the five units of the path, leaving no room for a zero.
    auto notesUnterminated = packet(u"VstMidiFinalised", 68 + 10);
    putPath(notesUnterminated, 68, u"/vst/");
    // Of these 33 characters packet() copies 32, so the name has no terminator.
    auto nameUnterminated = packet(u"VstConnectVstConnectVstConnectVst", 68);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        bool valid;
    };
    // Sizes are minimums, so a 200-byte disconnect passes. The "Vst" prefix must match in case,
    // the command after it need not.
    const Case cases[] = {
        {"connect", packet(u"VstConnect", 68, 0), true},
        {"end session, any case", packet(u"VstENDSESSION", 68, 0), true},
        {"disconnect", packet(u"VstDisconnect", 200, 0), true},
        {"67 bytes", packet(u"VstConnect", 67), false},
        {"not Vst", packet(u"XstConnect", 68), false},
        {"unknown command", packet(u"VstSelfDestruct", 68), false},
        {"name fills its field", nameUnterminated, false},
        {"lower-case vst", packet(u"vstConnect", 68, 0), false},
        {"new session", session, true},
        {"new session one byte short", std::vector<std::uint8_t>(session.begin(), session.end() - 1), false},
        {"new session without payload flag", packet(u"VstNewSession", 68 + 80, 0), false},
        {"audio", audio, true},
        {"audio short", std::vector<std::uint8_t>(audio.begin(), audio.begin() + 68 + 531), false},
        {"audio path without end", unterminated, false},
        {"notes", notes, true},
        {"notes path without end", notesUnterminated, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readVstDdePacket(c.data).has_value(), c.valid);
    }
    const auto s = readVstDdePacket(session);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->command, VstCommand::NewSession);
    EXPECT_EQ(s->session.numerator, 6);
    EXPECT_EQ(s->session.denominator, 8);
    EXPECT_EQ(s->session.tempo, 97.5);
    const auto a = readVstDdePacket(audio);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->audio.wavePath, u"/vst/take.wav");
    EXPECT_EQ(a->audio.bytesWritten, 4096);
    EXPECT_EQ(readVstDdePacket(notes)->notesPath, u"/vst/notes.bin");
}

}  // namespace
}  // namespace cx
