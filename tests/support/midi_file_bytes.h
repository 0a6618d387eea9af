// Bytes of Standard MIDI Files written by tests: big-endian numbers,
// variable-length quantities, track chunks and a tempo track.
#pragma once

#include <cstdint>
#include <string>

namespace cx::test {

inline void put32(std::string& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>(v >> s));
}

inline void putVarLen(std::string& b, std::uint32_t v) {
    std::string bytes(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    b += bytes;
}

// Appends a track chunk of the events, closed by its end-of-track event.
inline void putTrack(std::string& file, const std::string& events) {
    file += "MTrk";
    put32(file, static_cast<std::uint32_t>(events.size() + 4));
    file += events;
    file += std::string("\x00\xFF\x2F\x00", 4);
}

// The header of a format-1 file of the tracks at the ticks a quarter given.
inline std::string format1Header(int tracks, int ticksPerQuarter = 480) {
    std::string file = "MThd";
    put32(file, 6);
    file += std::string("\x00\x01", 2);
    file.push_back(static_cast<char>(tracks >> 8));
    file.push_back(static_cast<char>(tracks));
    file.push_back(static_cast<char>(ticksPerQuarter >> 8));
    file.push_back(static_cast<char>(ticksPerQuarter));
    return file;
}

// The events of a tempo track: the tempo, then the time signature.
inline std::string tempoTrackEvents(int bpm, int numerator, int denominator) {
    std::string meta;
    const std::uint32_t tempo = 60000000u / static_cast<std::uint32_t>(bpm);
    meta += std::string("\x00\xFF\x51\x03", 4);
    meta.push_back(static_cast<char>(tempo >> 16));
    meta.push_back(static_cast<char>(tempo >> 8));
    meta.push_back(static_cast<char>(tempo));
    int power = 0;
    while ((1 << power) < denominator) ++power;
    meta += std::string("\x00\xFF\x58\x04", 4);
    meta.push_back(static_cast<char>(numerator));
    meta.push_back(static_cast<char>(power));
    meta += std::string("\x18\x08", 2);
    return meta;
}

}  // namespace cx::test
