// The session of the program's own MIDI output port: the client on the
// other side of the port (the plug-in or the MIDI input driver) tells the
// program through the program's conversation server that it reads the port
// and whether the host on its side is recording. The host counts as
// recording only while a client reads the port and has said so.
//
// The client pokes the item kLivePortSessionItem with one byte: bit 0 set
// while it reads the port, bit 1 set while its host records. Each poke
// replaces the state; a client that stops reading pokes 0.
#pragma once

#include <cstdint>
#include <span>

namespace cx {

constexpr const char* kLivePortSessionItem = "Quillmark Cantorixon";
constexpr std::uint8_t kLivePortReading = 0x01;
constexpr std::uint8_t kLivePortHostRecording = 0x02;

struct LivePortSession {
    bool clientReading = false;
    bool hostRecording = false;
};

LivePortSession livePortSession();
void setLivePortSession(const LivePortSession& session);
void resetLivePortSession();
// A client reads the port and its host records.
bool livePortHostRecording();
// Applies a poke's data; false (nothing changed) unless it is one byte with
// no bits beyond the two defined.
bool applyLivePortSessionPoke(std::span<const std::uint8_t> data);

}  // namespace cx
