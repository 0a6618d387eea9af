/*
 * Builds Standard MIDI Files byte by byte for the tests. SmfTrack methods append to one byte
 * buffer and return the track for chaining; smfBytes then puts the file header and the track
 * headers around those buffers, and writeSmf saves the result. Contents are not checked, which
 * lets tests build damaged files, and a track gets its end event only when end is called.
 */
#include "tests/platform/midi/midi_test_files.h"

#include <fstream>
#include <stdexcept>

namespace cx::test {

// Writes a variable-length quantity: seven bits per byte, highest group first, with the high bit
// set on all but the last byte. 500 splits into 0x74 and 3 and is written as 0x83 0x74. Values
// must fit in 28 bits, as higher bits are dropped.
void SmfTrack::delta(uint32_t value) {
    uint8_t groups[4];
    int n = 0;
    // The body runs at least once, so a delta of 0 still gives its one byte.
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value && n < 4);
    while (n-- > 0) data_.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
}

SmfTrack& SmfTrack::event(uint32_t d, std::initializer_list<uint8_t> bytes) {
    delta(d);
    data_.insert(data_.end(), bytes);
    return *this;
}

// With no status byte written, the event relies on the status of an earlier event in the same
// track.
SmfTrack& SmfTrack::running(uint32_t d, uint8_t data1, uint8_t data2) { return event(d, {data1, data2}); }

SmfTrack& SmfTrack::tempo(uint32_t d, uint32_t us) {
    // The tempo is three bytes, highest first: 500000 is 0x07A120 and gives 07 A1 20.
    return event(d, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                     static_cast<uint8_t>(us)});
}

SmfTrack& SmfTrack::sysex(uint32_t d, std::initializer_list<uint8_t> body) {
    delta(d);
    data_.push_back(0xF0);
    // The length counts the closing F7 and is a single byte, so the body must stay below 128
    // bytes.
    data_.push_back(static_cast<uint8_t>(body.size()));
    data_.insert(data_.end(), body);
    return *this;
}

SmfTrack& SmfTrack::end(uint32_t d) { return event(d, {0xFF, 0x2F, 0x00}); }

// Adds no delta time; the caller supplies it within the bytes.
SmfTrack& SmfTrack::raw(std::initializer_list<uint8_t> bytes) {
    data_.insert(data_.end(), bytes);
    return *this;
}

std::vector<uint8_t> smfBytes(uint16_t format, uint16_t division, const std::vector<SmfTrack>& tracks) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (uint16_t v : {format, static_cast<uint16_t>(tracks.size()), division}) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    for (const auto& t : tracks) {
        const auto& b = t.bytes();
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        const uint32_t n = static_cast<uint32_t>(b.size());
        // Track lengths are big-endian, and they are taken from the buffer, so they match whatever
        // the track holds.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers it too.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeSmf(const std::filesystem::path& path, uint16_t format, uint16_t division, const std::vector<SmfTrack>& tracks) {
    writeBytes(path, smfBytes(format, division, tracks));
}

}  // namespace cx::test
