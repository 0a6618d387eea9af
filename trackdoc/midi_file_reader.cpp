#include "trackdoc/midi_file_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "platform/ui_bridge.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/live_note_tracker.h"
#include "trackdoc/track_store.h"
#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {

constexpr int kNotMidiText = 10277;
constexpr int kUnreadableText = 10278;
constexpr int kUnsupportedSignatureText = 10677;
constexpr int kNotFormatOneText = 11511;
constexpr int kNoNotesText = 12360;
constexpr float kDefaultTempo = 120.0f;
// The most seconds of notes, summed over every note of the file, that a
// file may ask for: each note holds an envelope of every harmonic over all
// its blocks, about half a kilobyte a block (all of it, some 700 MB). Sixteen
// tracks of five minutes with six notes always sounding ask for all of it.
constexpr double kMostNoteSeconds = 3.0e4;
// The most seconds of song, summed over the tracks that are made, that a
// file may ask for: every track is made over the whole song. Thirty-two
// tracks of ten minutes ask for all of it.
constexpr double kMostTrackSeconds = 2.0e4;
// The shortest note the tracker makes.
constexpr double kShortestNote = 0.15;

// Big-endian reading of a file in which every read is checked against the
// file's end; the first read beyond it fails the input for good.
class MidiInput {
public:
    MidiInput(std::FILE* file, std::int64_t size) : file_(file), size_(size) {}

    bool ok() const { return !failed_; }
    std::int64_t position() const { return position_; }
    std::int64_t size() const { return size_; }
    bool has(std::uint64_t count) const {
        return !failed_ && position_ <= size_ && count <= static_cast<std::uint64_t>(size_ - position_);
    }
    int u8() {
        std::uint8_t b = 0;
        bytes(&b, 1);
        return b;
    }
    std::uint32_t be16() {
        std::uint8_t b[2] = {};
        bytes(b, 2);
        return static_cast<std::uint32_t>(b[0]) << 8 | b[1];
    }
    std::uint32_t be32() {
        std::uint8_t b[4] = {};
        bytes(b, 4);
        return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
               static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    }
    void bytes(void* destination, std::size_t count) {
        if (!has(count) || fileRead(file_, destination, count) != 0) {
            failed_ = true;
            std::memset(destination, 0, count);
            return;
        }
        position_ += static_cast<std::int64_t>(count);
    }
    // False (and the input failed) when the bytes are not all in the file.
    bool skip(std::uint64_t count) {
        if (!has(count) || fileSeek(file_, position_ + static_cast<std::int64_t>(count)) != nullptr) {
            failed_ = true;
            return false;
        }
        position_ += static_cast<std::int64_t>(count);
        return true;
    }
    bool rewind() {
        failed_ = fileSeek(file_, 0) != nullptr;
        position_ = 0;
        return !failed_;
    }

private:
    std::FILE* file_;
    std::int64_t size_;
    std::int64_t position_ = 0;
    bool failed_ = false;
};

// The messages a read ends with; 0 while it goes on.
using Failure = int;

struct MidiHeader {
    std::uint32_t trackCount = 0;
    std::uint32_t ticksPerQuarter = 0;
    std::uint32_t ticksPerSecond = 0;
};

Failure readHeader(MidiInput& in, MidiHeader& header) {
    char id[4] = {};
    in.bytes(id, 4);
    if (!in.ok() || std::memcmp(id, "MThd", 4) != 0) return kNotMidiText;
    const std::uint32_t length = in.be32();
    const std::uint32_t format = in.be16();
    if (!in.ok()) return kUnreadableText;
    if (format != 1) return kNotFormatOneText;
    header.trackCount = in.be16();
    const std::uint32_t division = in.be16();
    if (!in.ok() || length != 6 || header.trackCount == 0) return kUnreadableText;
    const int high = static_cast<std::int8_t>(division >> 8);
    if (high < 0) {
        header.ticksPerSecond = static_cast<std::uint32_t>(-high) * (division & 0xFF);
        header.ticksPerQuarter = 0;
    } else {
        header.ticksPerQuarter = division;
        header.ticksPerSecond = 0;
    }
    // Without ticks there is no time.
    if (header.ticksPerQuarter == 0 && header.ticksPerSecond == 0) return kUnreadableText;
    return 0;
}

// A variable-length quantity of at most four bytes within the chunk.
bool readMidiVarLen(MidiInput& in, std::int64_t chunkEnd, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (in.position() >= chunkEnd || !in.has(1)) return false;
        const int b = in.u8();
        value = value << 7 | static_cast<std::uint32_t>(b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

struct ChannelEvent {
    std::uint64_t ticks = 0;
    int status = 0;
    int data1 = 0;
    int data2 = 0;
};

// What a pass does with the events of a chunk.
class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual Failure channel(const ChannelEvent& event) = 0;
    // Tempo (type 0x51, 3 bytes) and time signature (type 0x58, 4 bytes).
    virtual Failure meta(int type, const std::uint8_t* data) { return 0; }
    // The track name (type 0x03): its first bytes, as stored.
    virtual void trackName(std::string_view) {}
};

// The most bytes of a track name read: a name of the program holds 31
// characters.
constexpr std::uint32_t kTrackNameBytes = 64;

// Reads the events of a track chunk up to its end. Running status starts
// afresh in every chunk; an event that runs past the chunk, a key of 128 or
// more and a status byte that no event has make the file unreadable.
Failure readTrackEvents(MidiInput& in, std::int64_t chunkEnd, EventHandler& handler) {
    std::uint64_t ticks = 0;
    int running = 0;
    auto within = [&](std::uint64_t count) {
        return in.has(count) && static_cast<std::uint64_t>(chunkEnd - in.position()) >= count;
    };
    while (in.position() < chunkEnd) {
        std::uint32_t delta = 0;
        if (!readMidiVarLen(in, chunkEnd, delta) || !within(1)) return kUnreadableText;
        ticks += delta;
        int status = in.u8();
        int firstData = -1;
        if (status < 0x80) {
            if (running == 0) return kUnreadableText;
            firstData = status;
            status = running;
        }
        const int kind = status & 0xF0;
        if (kind != 0xF0) {
            running = status;
            ChannelEvent event;
            event.ticks = ticks;
            event.status = status;
            const int count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
            if (!within(static_cast<std::uint64_t>(count - (firstData >= 0 ? 1 : 0)))) return kUnreadableText;
            event.data1 = firstData >= 0 ? firstData : in.u8();
            if (count == 2) event.data2 = in.u8();
            if ((kind == 0x80 || kind == 0x90) && event.data1 >= 0x80) return kUnreadableText;
            if (const Failure f = handler.channel(event)) return f;
        } else if (status == 0xFF) {
            if (!within(1)) return kUnreadableText;
            const int type = in.u8();
            std::uint32_t length = 0;
            if (!readMidiVarLen(in, chunkEnd, length) || !within(length)) return kUnreadableText;
            if ((type == 0x51 && length == 3) || (type == 0x58 && length == 4)) {
                std::uint8_t data[4] = {};
                in.bytes(data, length);
                if (const Failure f = handler.meta(type, data)) return f;
            } else if (type == 0x03) {
                std::uint8_t data[kTrackNameBytes] = {};
                const std::uint32_t kept = std::min(length, kTrackNameBytes);
                in.bytes(data, kept);
                if (!in.skip(length - kept)) return kUnreadableText;
                handler.trackName(std::string_view(reinterpret_cast<const char*>(data), kept));
            } else if (!in.skip(length)) {
                return kUnreadableText;
            }
        } else if (status == 0xF0 || status == 0xF7) {
            std::uint32_t length = 0;
            if (!readMidiVarLen(in, chunkEnd, length) || !within(length) || !in.skip(length)) return kUnreadableText;
        } else {
            return kUnreadableText;
        }
        if (!in.ok()) return kUnreadableText;
    }
    return 0;
}

// What the first pass finds.
struct SongFacts {
    MidiHeader header;
    float tempoExact = 0.0f;
    int tempoBPM = 0;
    int numerator = 0;
    int denominator = 0;
    double songLength = 0.0;
    // The chunk of the first track made: the first chunk holds the song's
    // tempo and time signature, and is a part of its own when it holds notes
    // too (as many programs write a file of one part); else the second.
    std::uint32_t firstTrackChunk = 1;
    // The tracks made: one per chunk from firstTrackChunk on up to the last
    // that holds notes, at most 32.
    std::uint32_t plannedTracks = 0;
    // A further tempo or time signature was met: told once the whole first
    // reading has accepted the file, so that a file refused later in it gets
    // the refusal alone.
    bool tempoChanges = false;
    bool signatureChanges = false;
};

bool isSupportedSignature(int numerator, int denominatorPower) {
    const bool num = numerator == 2 || numerator == 3 || numerator == 4 || numerator == 6 || numerator == 9 ||
                     numerator == 12;
    return num && denominatorPower >= 1 && denominatorPower <= 3;
}

class FirstPass : public EventHandler {
public:
    explicit FirstPass(SongFacts& facts) : facts_(facts) {}

    void startChunk(std::uint32_t chunk) {
        chunk_ = chunk;
        lastTime_ = 0.0;
        heldStart_.fill(-1.0);
    }
    double lastTime() const { return lastTime_; }
    // Whether a key is pressed in the chunk being read.
    bool chunkHasNotes() const { return anyNotes_ && lastChunkWithNotes_ == chunk_; }
    // Whether a key is pressed anywhere, and the last chunk in which one is:
    // the tracks of the chunks after it would be made only to be taken away
    // again.
    bool anyNotes() const { return anyNotes_; }
    std::uint32_t lastChunkWithNotes() const { return lastChunkWithNotes_; }
    // The key events of the first chunk wait for its tempo, which may come
    // after them: they are read once the song's timing is settled.
    Failure timingSettled() {
        settled_ = true;
        for (const ChannelEvent& e : waiting_)
            if (const Failure f = channel(e)) return f;
        waiting_.clear();
        return 0;
    }
    // Keys still held at the end of a chunk make notes up to its last key
    // event.
    Failure finishChunk() {
        for (const double start : heldStart_)
            if (start >= 0.0) noteSeconds_ += std::max(lastTime_ - start, kShortestNote);
        heldStart_.fill(-1.0);
        return noteSeconds_ > kMostNoteSeconds ? kUnreadableText : 0;
    }

    Failure channel(const ChannelEvent& e) override {
        const int kind = e.status & 0xF0;
        if (kind == 0x80 || kind == 0x90) {
            if (!settled_) {
                waiting_.push_back(e);
                return 0;
            }
            lastTime_ = midiTicksToSeconds(e.ticks, facts_.header.ticksPerSecond, facts_.header.ticksPerQuarter,
                                           static_cast<std::uint32_t>(facts_.tempoBPM));
            // Every note holds an envelope over all its blocks. A damaged
            // file (keys held for hours, events far apart) asks for more of
            // them than any song and is refused before anything is made.
            const bool on = kind == 0x90 && e.data2 != 0;
            double& held = heldStart_[static_cast<std::size_t>(e.data1 & 0x7F)];
            if (on) {
                anyNotes_ = true;
                lastChunkWithNotes_ = chunk_;
            }
            if (on && held < 0.0) {
                held = lastTime_;
            } else if (!on && held >= 0.0) {
                noteSeconds_ += std::max(lastTime_ - held, kShortestNote);
                held = -1.0;
            }
            if (noteSeconds_ > kMostNoteSeconds) return kUnreadableText;
        }
        return 0;
    }

    Failure meta(int type, const std::uint8_t* data) override {
        if (chunk_ != 0) return 0;
        if (type == 0x51) {
            if (facts_.tempoExact == 0.0f) {
                const std::uint32_t microseconds = static_cast<std::uint32_t>(data[0]) << 16 | data[1] << 8 | data[2];
                if (microseconds == 0) return kUnreadableText;
                facts_.tempoExact = static_cast<float>(60000000.0 / microseconds);
            } else {
                facts_.tempoChanges = true;
            }
        } else if (type == 0x58) {
            if (facts_.numerator == 0) {
                if (!isSupportedSignature(data[0], data[1])) return kUnsupportedSignatureText;
                facts_.numerator = data[0];
                facts_.denominator = 1 << data[1];
            } else {
                facts_.signatureChanges = true;
            }
        }
        return 0;
    }

private:
    SongFacts& facts_;
    std::uint32_t chunk_ = 0;
    double lastTime_ = 0.0;
    std::array<double, 128> heldStart_{};  // seconds, -1 for a key not held
    double noteSeconds_ = 0.0;             // the lengths of the notes so far, summed
    bool anyNotes_ = false;
    std::uint32_t lastChunkWithNotes_ = 0;
    bool settled_ = false;               // the song's tempo is known
    std::vector<ChannelEvent> waiting_;  // the first chunk's key events until then
};

void settleTiming(SongFacts& facts) {
    if (facts.tempoExact == 0.0f) facts.tempoExact = kDefaultTempo;
    if (facts.numerator == 0) {
        facts.numerator = 4;
        facts.denominator = 4;
    }
    facts.tempoBPM = static_cast<int>(facts.tempoExact + 0.5f);
}

// Walks the chunks of the file after its header: track chunks go to
// onTrack(chunk number, chunk end), other chunks are skipped. The walk ends
// at the end of the file, or where a chunk's header or skip runs past it.
template <typename OnTrack>
Failure walkChunks(MidiInput& in, OnTrack&& onTrack) {
    std::uint32_t chunk = 0;
    while (in.has(8)) {
        char id[4] = {};
        in.bytes(id, 4);
        const std::uint32_t length = in.be32();
        if (std::memcmp(id, "MTrk", 4) != 0) {
            if (!in.skip(length)) break;
            continue;
        }
        const std::int64_t end = std::min<std::int64_t>(in.position() + length, in.size());
        if (const Failure f = onTrack(chunk, end)) return f;
        if (in.position() != end && !in.skip(static_cast<std::uint64_t>(end - in.position()))) return kUnreadableText;
        ++chunk;
    }
    return 0;
}

Failure firstPass(MidiInput& in, SongFacts& facts) {
    if (const Failure f = readHeader(in, facts.header)) return f;
    // The last chunk read: the first chunk and 32 after it, until the first
    // is known to make a track of its own.
    std::uint32_t lastChunk = std::min(facts.header.trackCount - 1, kMaxTracks);
    FirstPass pass(facts);
    bool settled = false;
    const Failure f = walkChunks(in, [&](std::uint32_t chunk, std::int64_t end) -> Failure {
        // Chunks beyond the tracks that are made are not read.
        if (chunk > lastChunk) return 0;
        pass.startChunk(chunk);
        if (const Failure e = readTrackEvents(in, end, pass)) return e;
        if (chunk == 0) {
            settleTiming(facts);
            settled = true;
            if (const Failure e = pass.timingSettled()) return e;
            // Notes in the first chunk make the first track.
            if (pass.chunkHasNotes()) {
                facts.firstTrackChunk = 0;
                lastChunk = std::min(facts.header.trackCount - 1, kMaxTracks - 1);
            }
        }
        if (const Failure e = pass.finishChunk()) return e;
        // The first chunk's keys without a note lengthen no song.
        if (chunk >= facts.firstTrackChunk) facts.songLength = std::max(facts.songLength, pass.lastTime());
        return 0;
    });
    if (f) return f;
    if (!settled) {
        settleTiming(facts);
        if (const Failure e = pass.timingSettled()) return e;
    }
    // A file without a pressed key in the tracks that are made has nothing
    // to open: it is refused before a track is made over its song (a damaged
    // file of a few bytes can state hours of it, or 32 tracks).
    if (!pass.anyNotes()) return kNoNotesText;
    facts.plannedTracks = pass.lastChunkWithNotes() + 1 - facts.firstTrackChunk;
    return 0;
}

// ---------------------------------------------------------------------------
// Notes are made from held and released keys the way live MIDI input makes
// them (LiveNoteTracker), at the file's times.

// The instrument name of a track chunk: its track name, when it names the
// instrument the chunk plays (or the chunk chooses none), as the name also
// decides the track's sound, clefs and transposition; else the General MIDI
// name of the chunk's program; empty when it has neither.
std::u16string instrumentNameOfChunk(std::u16string trackName, int program) {
    const auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\0'; };
    while (!trackName.empty() && space(trackName.back())) trackName.pop_back();
    std::size_t first = 0;
    while (first < trackName.size() && space(trackName[first])) ++first;
    trackName.erase(0, first);
    if (trackName.size() > static_cast<std::size_t>(kInstrumentNameLength - 1)) {
        std::size_t keep = kInstrumentNameLength - 1;
        if (trackName[keep - 1] >= 0xD800 && trackName[keep - 1] < 0xDC00) --keep;  // not half a pair
        trackName.resize(keep);
    }
    if (!trackName.empty() && (program == 0 || findInstrumentDefinition(trackName, -1) == program)) return trackName;
    return program != 0 ? getMidiProgramName(program) : std::u16string();
}

// Whether a track name is the name of an instrument the catalogue knows.
bool namesAnInstrument(std::u16string name) { return !name.empty() && normaliseInstrumentName(name); }

// The finest points of a bar a note is written on: the thirty-seconds and
// their triplets, twenty-four to the quarter note.
constexpr double kWrittenPointsPerQuarter = 24.0;

// The time of a key event of the second pass, in seconds. A file whose
// ticks do not divide a quarter note into those points (100 or 128 ticks a
// quarter, and the 256 of our own MIDI files, against triplets) puts a note
// written on one of them on a tick near it: the nearest (up to half a tick
// from the point), or the one before it where the writer truncates (up to a
// whole tick before it, as our own writers do). A tick that near a point is
// read as the point, the time the note was written at, so that both voices
// of a staff meet where they were written. Every other time is the tick's.
double writtenTime(std::uint64_t ticks, const SongFacts& facts) {
    const MidiHeader& h = facts.header;
    const float atTick = midiTicksToSeconds(ticks, h.ticksPerSecond, h.ticksPerQuarter,
                                            static_cast<std::uint32_t>(facts.tempoBPM));
    if (facts.tempoBPM <= 0) return atTick;
    const double tick = h.ticksPerSecond != 0 ? 1.0 / h.ticksPerSecond
                        : h.ticksPerQuarter != 0 ? 60.0 / h.ticksPerQuarter / facts.tempoBPM
                                                 : 0.0;
    const double point = 60.0 / facts.tempoBPM / kWrittenPointsPerQuarter;
    // Ticks as fine as the points hold them exactly.
    if (!(tick > 0.0) || point <= tick * (1.0 + 1e-9)) return atTick;
    const double exact = static_cast<double>(ticks) * tick;
    // The point nearest the middle of the span it may lie in, from half a
    // tick before the tick to a whole tick after it.
    const double nearest = std::round((exact + 0.25 * tick) / point) * point;
    const double after = (nearest - exact) / tick;
    // A tick on the point, or farther from it than a writer rounds, is read
    // as it stands.
    if (std::fabs(after) <= 1e-6 || after < -0.5 - 1e-6 || after >= 1.0 - 1e-6) return atTick;
    return static_cast<float>(nearest);
}

class SecondPass : public EventHandler {
public:
    SecondPass(const SongFacts& facts, LiveNoteTracker& tracker) : facts_(facts), tracker_(tracker) {}

    void startChunk(std::uint32_t chunk) {
        chunk_ = chunk;
        lastKeyTime_ = -1.0;
        trackName_.clear();
        program_ = 0;
    }
    // The notes of keys still held at the end of the track's chunk end at
    // its last key event; the track takes its instrument name. The first
    // chunk's name is the song's (a title) unless it names an instrument.
    void finishChunk() {
        if (lastKeyTime_ >= 0.0) tracker_.finish(lastKeyTime_);
        else tracker_.reset();
        TrackRecord& t = currentTrackRecord();
        if (chunk_ == 0 && !namesAnInstrument(trackName_)) trackName_.clear();
        if (t.instrumentName[0] == u'\0') setInstrumentName(t, instrumentNameOfChunk(trackName_, program_));
    }

    void trackName(std::string_view bytes) override {
        if (chunk_ >= facts_.firstTrackChunk && trackName_.empty()) trackName_ = windows1252ToUtf16(bytes);
    }

    Failure channel(const ChannelEvent& e) override {
        if (chunk_ < facts_.firstTrackChunk) return 0;
        const int kind = e.status & 0xF0;
        if (kind == 0x80 || kind == 0x90) {
            const double t = writtenTime(e.ticks, facts_);
            if (kind == 0x80 || e.data2 == 0) {
                lastKeyTime_ = std::min(t, songLength);
                tracker_.noteOff(lastKeyTime_, e.data1);
            } else if (t <= songLength) {
                lastKeyTime_ = t;
                tracker_.noteOn(t, e.data1, e.data2);
            }
        } else if (kind == 0xC0) {
            if (program_ == 0) program_ = e.data1 + 1;
        }
        return 0;
    }

    static void setInstrumentName(TrackRecord& t, const std::u16string& name) {
        std::fill(std::begin(t.instrumentName), std::end(t.instrumentName), u'\0');
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kInstrumentNameLength - 1), t.instrumentName);
    }

    double songLength = 0.0;

private:
    const SongFacts& facts_;
    LiveNoteTracker& tracker_;
    std::uint32_t chunk_ = 0;
    double lastKeyTime_ = -1.0;  // the time of the chunk's last key event given to the tracker
    std::u16string trackName_;   // the chunk's first track name
    int program_ = 0;            // the chunk's first program (1..128), 0 none
};

// A song that ends within this much of a barline ends at it (its times
// are read from ticks at a rounded tempo), in seconds.
constexpr double kBarEndTolerance = 0.001;

// The bars of the song's grid: the bars its notes reach into, at least one,
// at most the barline table's; a longer song is cut after them. A song whose
// last note ends on a barline ends with that bar: no empty bar follows it.
double plannedBarCount(const SongFacts& facts, double bar, bool& cut) {
    const double barCount = std::max(1.0, std::ceil((facts.songLength - kBarEndTolerance) / bar));
    cut = barCount > kMaxBarlines;
    return cut ? kMaxBarlines : barCount;
}

// Makes the tracks with their blank time and barline grid; returns how many
// were made.
std::uint32_t makeTracks(const SongFacts& facts, double& songLength, double bar, MidiTrackSteps& steps) {
    TrackDocumentState& d = trackDocument();
    bool cut = false;
    const double barCount = plannedBarCount(facts, bar, cut);
    if (cut) songLength = kMaxBarlines * bar;
    std::uint32_t made = 0;
    for (std::uint32_t position = 0; position < facts.plannedTracks; ++position) {
        const std::uint32_t before = d.trackCount;
        steps.createTrack(position);
        if (d.trackCount != before + 1) break;
        ++made;
        d.currentTrack = position;
        TrackRecord& t = trackRecord(position);
        t.flags = static_cast<TrackFlags>(t.flags | kTrackMetronomeClick | kTrackFollowsReferenceBars);
        std::fill(std::begin(t.instrumentName), std::end(t.instrumentName), u'\0');
        t.barCount = static_cast<std::uint32_t>(barCount);
        steps.insertBlankTime(0.0, songLength + t.blockDuration);
        t.firstBarTime = 0.0f;
        // The barlines of the file's grid lie where its notes are timed.
        for (std::uint32_t j = 0; j < t.barCount; ++j) t.barEndTimes[j] = static_cast<float>((j + 1) * bar);
    }
    return made;
}

double barSeconds(const SongFacts& facts) {
    return facts.numerator * 4.0 / facts.denominator * 60.0 / facts.tempoBPM;
}

MidiReadResult resultOf(const SongFacts& facts) {
    MidiReadResult r;
    r.timeSignature = TimeSignatureRecord{facts.tempoBPM, facts.numerator, facts.denominator};
    r.tempoChanges = facts.tempoChanges;
    r.signatureChanges = facts.signatureChanges;
    plannedBarCount(facts, barSeconds(facts), r.barsCut);
    return r;
}

MidiReadResult refused(Failure text) {
    MidiReadResult r;
    r.refusal = text;
    return r;
}

}  // namespace

float midiTicksToSeconds(std::uint64_t ticks, std::uint32_t ticksPerSecond, std::uint32_t ticksPerQuarter,
                         std::uint32_t tempo) {
    const auto t = static_cast<double>(ticks);
    if (ticksPerSecond != 0) return static_cast<float>(t / ticksPerSecond);
    if (ticksPerQuarter == 0 || tempo == 0) return 0.0f;
    return static_cast<float>(t / ticksPerQuarter / tempo * 60.0);
}

void MidiTrackSteps::createTrack(std::uint32_t position) { CXAddTrack(position, true, false); }

void MidiTrackSteps::insertBlankTime(double, double length) {
    TrackRecord& t = currentTrackRecord();
    if (!(t.blockDuration > 0.0)) return;
    const double blocks = std::trunc(length / t.blockDuration + 0.5);
    if (!(blocks > 0.0)) return;
    t.blockCount = static_cast<std::uint32_t>(std::min(static_cast<double>(t.blockCount) + blocks, 4294967295.0));
}

struct StandardMidiFileReader::Reading {
    ~Reading() { close(); }
    void close() {
        if (file) fileClose(file);
        file = nullptr;
    }
    std::FILE* file = nullptr;
    std::unique_ptr<MidiInput> in;
    SongFacts facts;
};

StandardMidiFileReader::StandardMidiFileReader() = default;
StandardMidiFileReader::~StandardMidiFileReader() = default;

MidiReadResult StandardMidiFileReader::scan(const std::filesystem::path& path) {
    reading_ = std::make_unique<Reading>();
    Reading& r = *reading_;
    r.file = fileOpen(path, kFileRead, false);
    if (!r.file) {
        MidiReadResult result;
        result.notOpened = true;
        return result;
    }
    const std::int64_t size = fileSize(r.file);
    if (size < 0) {
        r.close();
        return refused(kUnreadableText);
    }
    r.in = std::make_unique<MidiInput>(r.file, size);
    if (const Failure f = firstPass(*r.in, r.facts)) {
        r.close();
        return refused(f);
    }
    // A song of days (a damaged tempo or time), or of hours in many tracks,
    // is refused before a track is made over it.
    bool cut = false;
    const double bar = barSeconds(r.facts);
    const double song = std::min(r.facts.songLength, plannedBarCount(r.facts, bar, cut) * bar);
    if (song * r.facts.plannedTracks > kMostTrackSeconds) {
        r.close();
        return refused(kUnreadableText);
    }
    return resultOf(r.facts);
}

MidiReadResult StandardMidiFileReader::readTracks(MidiTrackSteps& steps) {
    if (!reading_ || !reading_->file) return refused(kUnreadableText);
    Reading& r = *reading_;
    const SongFacts& facts = r.facts;
    TrackDocumentState& d = trackDocument();
    MidiReadResult result = resultOf(facts);
    double songLength = facts.songLength;
    const std::uint32_t made = makeTracks(facts, songLength, barSeconds(facts), steps);
    if (made > 0) {
        const TrackRecord& last = currentTrackRecord();
        songLength = last.blockCount * last.blockDuration;
    }

    // Second pass: the notes.
    // The notes take the file's times and their final lengths once: held
    // notes are not grown at every key event as live input shows them.
    LiveNoteTracker tracker([&steps](double at, double length) { steps.insertBlankTime(at, length); },
                            LiveNoteTracker::Timing::File);
    SecondPass pass(facts, tracker);
    pass.songLength = songLength;
    MidiHeader again;
    MidiInput& in = *r.in;
    if (!in.rewind()) {
        r.close();
        return refused(kUnreadableText);
    }
    Failure f = readHeader(in, again);
    if (!f) {
        f = walkChunks(in, [&](std::uint32_t chunk, std::int64_t end) -> Failure {
            const std::uint32_t first = facts.firstTrackChunk;
            if (chunk >= first + made) return 0;
            if (chunk >= first) {
                d.currentTrack = chunk - first;
                uiBridge().updateProgress(static_cast<int>(100u * (chunk + 1 - first) / facts.header.trackCount));
                tracker.reset();
            }
            pass.startChunk(chunk);
            const Failure e = readTrackEvents(in, end, pass);
            if (!e && chunk >= first) pass.finishChunk();
            return e;
        });
    }
    r.close();
    if (f) return refused(f);

    for (std::uint32_t i = d.trackCount; i-- > 0;) {
        if (trackRecord(i).noteCount == 0) CXRemoveTrack(i);
    }
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        TrackRecord& t = trackRecord(i);
        if (t.instrumentName[0] == u'\0') SecondPass::setInstrumentName(t, getMidiProgramName(1));
    }
    result.tracksMade = d.trackCount;
    return result;
}

MidiReadResult readStandardMidiFile(const std::filesystem::path& path, MidiTrackSteps& steps) {
    StandardMidiFileReader reader;
    const MidiReadResult scanned = reader.scan(path);
    return scanned.read() ? reader.readTracks(steps) : scanned;
}

}  // namespace cx
