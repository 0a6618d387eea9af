/*
 * Turns the bytes of a Standard MIDI File into one timed list of messages. A Reader hands out
 * bytes with bounds checks, and readTrack uses one per track to append events, stamped with tick,
 * track and order, to a shared vector. That vector is sorted before any time is computed, because
 * a tempo change in one track governs all of them. A single walk then turns ticks into seconds;
 * tempo events steer it and do not appear in the result.
 */
#include "platform/midi/midi_sequence.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace cx::midi {

namespace {

// Holds until the first tempo event; it equals 120 quarter notes a minute.
constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note

struct RawEvent {
    uint64_t tick;
    uint32_t track;
    // Counts up within a track, so that events of one track at the same tick keep their order.
    uint32_t order;
    uint32_t tempo;  // non-zero for a tempo change, which has no bytes
    std::vector<uint8_t> bytes;
};

// A cursor over bytes it does not own: the buffer must outlive it, and the pointers that take
// gives out point into that buffer. A read that would pass the end returns false.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    bool byte(uint8_t& v) {
        if (p_ == end_) return false;
        v = *p_++;
        return true;
    }
    // Reads the high byte first, and consumes nothing when too few bytes are left.
    bool be(uint32_t& v, int bytes) {
        if (remaining() < static_cast<size_t>(bytes)) return false;
        v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | *p_++;
        return true;
    }
    // A variable-length quantity of at most four bytes.
    bool vlq(uint32_t& v) {
        // Seven bits per byte, with the high bit set while more follow: 81 48 gives 1 * 128 + 72 =
        // 200. A fourth byte that still has the high bit set is a failure.
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool take(size_t n, const uint8_t*& out) {
        // The length is compared with what is left before the pointer moves, so a huge length from
        // the file cannot carry it past the end.
        if (remaining() < n) return false;
        out = p_;
        p_ += n;
        return true;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

MidiStatus bad(std::string* error, const std::string& text) {
    if (error) *error = text;
    return MidiStatus::BadFileFormat;
}

// Reads one track's events; returns false with a reason when it is damaged.
bool readTrack(Reader r, uint32_t track, std::vector<RawEvent>& out, uint64_t& endTick, std::string& why) {
    auto fail = [&why](const char* text) {
        why = text;
        return false;
    };
    uint64_t tick = 0;
    // The status of the last channel message, or 0 when there is none to reuse; meta and system
    // exclusive events clear it.
    uint8_t running = 0;
    uint32_t order = 0;
    while (r.remaining() > 0) {
        uint32_t delta;
        if (!r.vlq(delta)) return fail("a delta time is damaged");
        tick += delta;
        uint8_t status;
        if (!r.byte(status)) return fail("an event is cut off");
        RawEvent ev{tick, track, order++, 0, {}};
        if (status == 0xFF) {
            uint8_t type;
            uint32_t length;
            const uint8_t* data;
            if (!r.byte(type) || !r.vlq(length) || !r.take(length, data)) return fail("a meta event is cut off");
            running = 0;
            // Any bytes after this event are ignored. Its delta is already in tick, so a rest
            // before the end of the track counts.
            if (type == 0x2F) break;  // end of track
            if (type == 0x51) {
                if (length != 3) return fail("a tempo event has a wrong length");
                // Three bytes, high one first: 07 A1 20 gives 500000.
                const uint32_t tempo = (data[0] << 16) | (data[1] << 8) | data[2];
                if (tempo == 0) return fail("a tempo of zero");
                ev.tempo = tempo;
                out.push_back(std::move(ev));
            }
            // Other meta events are dropped, but their delta time stays in tick.
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length;
            const uint8_t* data;
            if (!r.vlq(length) || !r.take(length, data)) return fail("a system exclusive event is cut off");
            running = 0;
            const size_t lead = status == 0xF0 ? 1 : 0;  // an F0 message keeps its F0
            ev.bytes.resize(lead + length);
            if (lead) ev.bytes[0] = 0xF0;
            std::copy(data, data + length, ev.bytes.begin() + static_cast<std::ptrdiff_t>(lead));
            // An F7 event of length 0 has nothing to send and is dropped.
            if (!ev.bytes.empty()) out.push_back(std::move(ev));
            continue;
        }
        uint8_t first;
        if (status & 0x80) {
            // F0, F7 and FF were handled above, so this refuses the other system bytes.
            if (status > 0xEF) return fail("a system message inside a track");
            running = status;
            if (!r.byte(first)) return fail("an event is cut off");
        } else {
            if (!running) return fail("running status without a status byte");
            // The byte read as a status is already the first data byte. After 90 3C 40, an event
            // holding only 3E 40 becomes 90 3E 40.
            first = status;
            status = running;
        }
        ev.bytes = {status, first};
        if (midiMessageLength(status) == 3) {
            uint8_t second;
            if (!r.byte(second)) return fail("an event is cut off");
            ev.bytes.push_back(second);
        }
        for (size_t i = 1; i < ev.bytes.size(); ++i)
            if (ev.bytes[i] & 0x80) return fail("a data byte out of range");
        out.push_back(std::move(ev));
    }
    endTick = tick;
    return true;
}

}  // namespace

size_t midiMessageLength(uint8_t status) {
    if (status < 0x80) return 0;
    // The mask matches C0 through DF, program change and channel pressure, which carry one data
    // byte; the other channel messages carry two.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status) {
        case 0xF0: return 0;
        case 0xF1:
        case 0xF3: return 2;
        case 0xF2: return 3;
        default: return 1;
    }
}

MidiStatus parseStandardMidiFile(const std::vector<uint8_t>& bytes, MidiSequence& sequence, std::string* error) {
    // Cleared first, so a parse that fails leaves an empty sequence and not the previous one.
    sequence = MidiSequence{};
    Reader r(bytes.data(), bytes.size());
    const uint8_t* id;
    uint32_t headerLength, format, trackCount, division;
    if (!r.take(4, id) || std::string(reinterpret_cast<const char*>(id), 4) != "MThd" || !r.be(headerLength, 4))
        return bad(error, "The file is not a Standard MIDI File.");
    const uint8_t* header;
    // A longer header is accepted: all of it is consumed, but only its first six bytes are used.
    if (headerLength < 6 || !r.take(headerLength, header)) return bad(error, "The MIDI file's header is damaged.");
    format = (header[0] << 8) | header[1];
    trackCount = (header[2] << 8) | header[3];
    division = (header[4] << 8) | header[5];
    if (format > 1) return bad(error, "MIDI files of format " + std::to_string(format) + " cannot be played.");
    // Both forms are divisors further down: the whole value for pulses per quarter, the low byte
    // for time code.
    if (division == 0 || (division & 0x8000 && (division & 0xFF) == 0))
        return bad(error, "The MIDI file's time division is zero.");

    std::vector<RawEvent> raw;
    uint64_t endTick = 0;
    uint32_t found = 0;
    // Fewer than 8 bytes cannot hold a chunk's id and length, so reading ends there, even when the
    // header announced more tracks.
    while (found < trackCount && r.remaining() >= 8) {
        uint32_t length = 0;
        const uint8_t* data = nullptr;
        if (!r.take(4, id) || !r.be(length, 4) || !r.take(length, data)) return bad(error, "Track " + std::to_string(found + 1) + " of the MIDI file is cut off.");
        if (std::string(reinterpret_cast<const char*>(id), 4) != "MTrk") continue;  // unknown chunks are skipped
        uint64_t trackEnd = 0;
        std::string why;
        if (!readTrack(Reader(data, length), found, raw, trackEnd, why))
            return bad(error, "Track " + std::to_string(found + 1) + " of the MIDI file is damaged: " + why + ".");
        endTick = std::max(endTick, trackEnd);
        ++found;
    }

    // At equal ticks the lower track comes first, so a tempo change in the first track precedes
    // the notes of later tracks at that tick.
    std::stable_sort(raw.begin(), raw.end(), [](const RawEvent& a, const RawEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.track != b.track) return a.track < b.track;
        return a.order < b.order;
    });

    // Ticks to seconds: by tempo with a pulses-per-quarter division, by
    // frames per second with a time-code division.
    const bool timecode = division & 0x8000;
    double secondsPerTick;
    if (timecode) {
        // The high byte is the negated frame rate: E7 is -25, so a division of E7 28 means 25
        // frames of 40 ticks, or 1 ms a tick.
        const int fps = -static_cast<int8_t>(division >> 8);
        const double rate = fps == 29 ? 29.97 : fps;
        if (fps <= 0) return bad(error, "The MIDI file's time division is damaged.");
        secondsPerTick = 1.0 / (rate * (division & 0xFF));
    } else {
        secondsPerTick = kDefaultTempo / 1e6 / division;
    }
    uint64_t lastTick = 0;
    double seconds = 0.0;
    auto advanceTo = [&](uint64_t tick) {
        // The sort guarantees that tick is not below lastTick, so the unsigned difference cannot
        // wrap.
        seconds += static_cast<double>(tick - lastTick) * secondsPerTick;
        lastTick = tick;
    };
    sequence.events.reserve(raw.size());
    for (auto& ev : raw) {
        // Time moves on before a new tempo is taken, so the ticks up to the change count at the
        // old one. With division 480, a change from 500000 to 250000 at tick 480 puts tick 960 at
        // 0.5 + 0.25 = 0.75 seconds.
        advanceTo(ev.tick);
        if (ev.tempo) {
            // Time-code ticks have a fixed length, so tempo events leave them alone.
            if (!timecode) secondsPerTick = ev.tempo / 1e6 / division;
            continue;
        }
        sequence.events.push_back({seconds, std::move(ev.bytes)});
    }
    // Runs on to the latest end of track at the last tempo, so a closing rest is part of the
    // length.
    advanceTo(std::max(endTick, lastTick));
    sequence.lengthSeconds = seconds;
    return MidiStatus::Ok;
}

MidiStatus readStandardMidiFile(const std::filesystem::path& path, MidiSequence& sequence, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "The MIDI file " + path.string() + " could not be opened.";
        return MidiStatus::FileError;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "The MIDI file " + path.string() + " could not be read.";
        return MidiStatus::FileError;
    }
    return parseStandardMidiFile(bytes, sequence, error);
}

}  // namespace cx::midi
