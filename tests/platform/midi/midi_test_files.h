// Standard MIDI Files written by the tests, byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace cx::test {

// One track's events: each call appends a delta time and an event.
class SmfTrack {
public:
    SmfTrack& event(uint32_t delta, std::initializer_list<uint8_t> bytes);
    // A status-less event (running status).
    SmfTrack& running(uint32_t delta, uint8_t data1, uint8_t data2);
    SmfTrack& tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
    SmfTrack& sysex(uint32_t delta, std::initializer_list<uint8_t> bodyWithF7);
    SmfTrack& end(uint32_t delta = 0);
    // The raw bytes, for damaged-file tests.
    SmfTrack& raw(std::initializer_list<uint8_t> bytes);
    const std::vector<uint8_t>& bytes() const { return data_; }

private:
    void delta(uint32_t value);
    std::vector<uint8_t> data_;
};

std::vector<uint8_t> smfBytes(uint16_t format, uint16_t division, const std::vector<SmfTrack>& tracks);
void writeSmf(const std::filesystem::path& path, uint16_t format, uint16_t division, const std::vector<SmfTrack>& tracks);
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace cx::test
