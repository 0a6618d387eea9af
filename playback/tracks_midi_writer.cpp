/*
 * Writes the chosen tracks of the document as a MIDI file, either by time, scanning the blocks of
 * the current track, or by bars, stepping through the notation. writeTracksMidiFile picks the
 * tracks, deals out channels and builds a list of parts; TracksWriter then writes a conductor
 * track, the parts in order and, with a lead-in, a metronome track. Both note paths work in
 * absolute ticks that one helper turns into deltas, so a part must produce its events in time
 * order. The output goes through a SafeSave, committed after a complete write and abandoned on
 * failure or Escape.
 */
#include "playback/tracks_midi_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/save_failure_message.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "engine/analysis/block_time_base.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "platform/ui_bridge.h"
#include "playback/midi_file_output.h"
#include "playback/note_velocity.h"
#include "playback/score_midi_writer.h"
#include "playback/tracks_midi_writer_notes.h"
#include "score/instrument_catalogue.h"
#include "score/text_encoding.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr int kNotStoredText = 10232;
constexpr int kTracksCreditText = 10313;
constexpr int kGeneratingText = 10418;

// Time mode has no metre of its own: at this fixed tempo one second is two quarters, whatever the
// document's tempo says.
constexpr int kTimeModeTempo = 120;
constexpr int kChannelSlots = 16;
constexpr int kPercussionSlot = kPercussionChannel - 1;
// All channel slots but the percussion one, so no track can ask for more than exist.
constexpr int kMaxSlotsPerTrack = 15;
// Instrument definitions from this number up count as percussion.
constexpr int kPercussionDefinition = 1000;
constexpr int kBendCentre = 8192;
// Two staves of four voices each, indexed 4 x staff + voice.
constexpr int kVoiceLists = 8;
// Stands for "no event". The event search compares with a strict less-than, so a voice at this
// tick is never picked.
constexpr long long kNoTick = std::numeric_limits<long long>::max();

// Metronome clicks: high wood block on the first beat of a bar, low wood
// block on the others.
constexpr int kClickFirstBeat = 76;
constexpr int kClickOtherBeat = 77;
constexpr int kClickVelocity = 60;

struct Timing {
    int numerator = 4;
    int code = 5;  // note-value code of the denominator
    int tempo = kTimeModeTempo;
    // Follows from the other fields: (1 << code) x numerator x 8. 4/4 has code 5, hence 32 x 4 x 8
    // = 1024; 6/8 has code 4, hence 16 x 6 x 8 = 768.
    long long barTicks = 1024;
};

// One part track of the file: a channel given to a track, or to every
// voice v of the track with v mod slotCount = slotIndex.
struct PartTrack {
    std::uint32_t track = 0;
    int channel = 1;
    // Position of this channel among the track's own channels, not the channel number.
    int slotIndex = 0;
    int slotCount = 1;
};

// Half-open: the entry sounds from block first up to, but not including, last, and its note-off
// falls on last.
struct EntryRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// A chord entry sounding on a key of the current part track.
struct SoundingEntry {
    std::uint32_t note = 0;
    int entry = 0;
    float pitch = 0.0f;  // fractional pitch at the last bend
    int velocity = 0;
    std::uint32_t sampleBlock = 0;  // block of the last loudness sample
};

// A negative distance becomes 0, and the upper bound is the largest value a four-byte MIDI
// variable-length quantity can hold.
std::uint32_t toDelta(long long ticks) {
    return static_cast<std::uint32_t>(std::clamp<long long>(ticks, 0, 0x0FFFFFFF));
}

// The track's instrument name, at most its 32 characters.
std::u16string trackName(const TrackRecord& t) {
    std::u16string name;
    // The length test comes first because a name that fills the field need not end in a zero.
    for (int i = 0; i < kInstrumentNameLength && t.instrumentName[i] != u'\0'; ++i) name.push_back(t.instrumentName[i]);
    return name;
}

// log2 of a denominator as the note-value code of a time signature.
int denominatorCode(int denominator) {
    // A denominator of 0 or less counts as a quarter. Otherwise 4 has log2 2 and gives code 5, 8
    // gives 4 and 1 gives 7; a value that is no power of two is rounded down, so 6 also gives 5.
    if (denominator < 1) return 5;
    const int log2 = std::bit_width(static_cast<unsigned>(denominator)) - 1;
    return std::clamp(7 - log2, 0, 7);
}

// To the end of the song: the end of the longest track written, in blocks
// of the current track (the time base of the scan), so that no track's
// notes are cut off at the end of a shorter or more barred one.
std::uint32_t longestTrackEndBlock(const std::vector<char>& chosen) {
    const double blockDuration = currentTrackRecord().blockDuration;
    // Written as a negation so that a NaN duration is caught as well as zero or less; the result 0
    // then leaves an empty range.
    if (!(blockDuration > 0.0)) return 0;
    double seconds = 0.0;
    for (std::uint32_t i = 0; i < chosen.size(); ++i) {
        const TrackRecord& t = trackRecord(i);
        if (chosen[i]) seconds = std::max(seconds, t.blockCount * t.blockDuration);
    }
    // Rounds to the nearest block. A longest track of 3000 blocks of 0.01 s lasts 30 s, which is
    // 1500 blocks if the current track's blocks last 0.02 s.
    const double blocks = std::trunc(seconds / blockDuration + 0.5);
    return blocks > 0.0 ? static_cast<std::uint32_t>(std::min(blocks, 4294967294.0)) : 0;
}

// Holds references to the output and the time signature, which must outlive it. The public fields
// have to be set between construction and write(), since write() reads them without checking.
class TracksWriter {
public:
    TracksWriter(MidiFileOutput& out, const TimeSignatureRecord& signature, bool barTime, bool vivisonic,
                 bool selectedOnly, float leadIn)
        : out_(out), signature_(signature), barTime_(barTime), vivisonic_(vivisonic), selectedOnly_(selectedOnly),
          leadIn_(leadIn) {}

    Timing timing;
    // Time mode: the blocks of the current track written.
    std::uint32_t startBlock = 0;
    std::uint32_t endBlock = 0;
    // Beat mode: the ticks written and the lead-in.
    long long startTick = 0;
    // Left at kNoTick, the range runs to the last note of the part. The lead-in is not included in
    // either bound; beatModeNotes adds it.
    long long endTick = kNoTick;
    long long leadInTicks = 0;
    bool showProgress = false;

    // Writes the whole file; false when Escape was pressed or a write failed.
    bool write(const std::vector<PartTrack>& parts, const std::vector<std::vector<std::uint8_t>>& voices);
    bool cancelled() const { return cancelled_; }

private:
    void conductorTrack();
    void partTrack(const PartTrack& part, const std::vector<std::uint8_t>& voices);
    void timeModeNotes(const PartTrack& part, const std::vector<std::uint8_t>& voices);
    void beatModeNotes(const PartTrack& part);
    void metronomeTrack();

    // Escape ends the writing; otherwise the progress of this part track.
    bool keepGoing(long long done, long long total);
    // Takes an absolute tick and writes the distance from the previous event. An earlier tick gets
    // delta 0 and does not move lastTick_ back, so it cannot shift the events after it.
    void at(long long tick) {
        out_.delta(toDelta(tick - lastTick_));
        lastTick_ = std::max(lastTick_, tick);
    }
    // Without the selected-only option everything sounds; with it the choice is made per chord
    // entry, so a chord can play in part.
    bool sounds(std::uint32_t track, std::uint32_t note, int entry) const {
        return !selectedOnly_ || isTrackNoteEntrySelected(track, note, entry);
    }

    MidiFileOutput& out_;
    // The document's time signature: its tempo paces the metronome's bars.
    const TimeSignatureRecord& signature_;
    bool barTime_;
    bool vivisonic_;
    bool selectedOnly_;
    float leadIn_;
    bool cancelled_ = false;
    long long lastTick_ = 0;
    std::size_t partIndex_ = 0;
    std::size_t partTotal_ = 1;
};

// Polled from inside the note loops. On Escape it sets cancelled_, and a caller that gets false
// must return at once. Each part counts as an equal share of the bar: halfway through the second
// of four parts is (1 x 100 + 50) / 4 = 37 percent.
bool TracksWriter::keepGoing(long long done, long long total) {
    if (isEscapePressed()) {
        cancelled_ = true;
        return false;
    }
    if (showProgress) {
        const long long within = total > 0 ? std::clamp<long long>(done * 100 / total, 0, 100) : 0;
        uiBridge().updateProgress(static_cast<int>((static_cast<long long>(partIndex_) * 100 + within) /
                                                   static_cast<long long>(partTotal_)));
    }
    return true;
}

void TracksWriter::conductorTrack() {
    out_.beginTrack();
    // A nonzero lead-in is also what adds the metronome track in write().
    if (leadIn_ != 0.0f) out_.startupSystemExclusive();
    out_.metaText(0, kMetaCopyright, utf8ToWide(loadResString(kTracksCreditText)));
    // The metre is always written, 4/4 too, so that a reader need not assume it.
    out_.timeSignature(0, timing.numerator, timing.code);
    out_.tempo(0, tempoMicroseconds(timing.tempo));
    out_.endOfTrack(0);
}

// Writes one complete track chunk: opening, notes, end. After a cancel the end mark is left out,
// since the file is dropped anyway.
void TracksWriter::partTrack(const PartTrack& part, const std::vector<std::uint8_t>& voices) {
    const TrackRecord& t = trackRecord(part.track);
    const std::u16string name = trackName(t);
    const int definition = findInstrumentDefinition(name, -1);
    // MIDI programs count from 0 and definitions from 1, so definition 1 becomes program 0.
    // Percussion definitions, and any below 1, also end up at program 0.
    const int program = definition >= kPercussionDefinition ? 0 : std::clamp(definition, 1, 128) - 1;
    const ScoreMidiState& reverb = scoreMidiState();
    out_.beginTrack();
    // The value -1 stands for reverb switched off. The key signature is passed on in bar time
    // only.
    out_.partTrackOpening(name, part.channel, reverb.useReverb ? std::clamp(reverb.reverbLevel, 0, 127) : -1, program,
                          barTime_ ? t.keySignature : 0);
    // Beat-mode ticks count from the start of the song, so the first delta has to be measured from
    // the range start or playback would open with the skipped bars as silence. Time-mode ticks
    // already start at 0 with startBlock.
    lastTick_ = barTime_ ? startTick : 0;
    if (barTime_) beatModeNotes(part);
    else timeModeNotes(part, voices);
    if (cancelled_) return;
    out_.endOfTrack(1);
}

// Walks the range block by block and starts, bends or ends the entries that touch each block. An
// entry that began before startBlock never meets its first block here, so it is not played, even
// if it reaches into the range.
void TracksWriter::timeModeNotes(const PartTrack& part, const std::vector<std::uint8_t>& voices) {
    const TrackRecord& t = trackRecord(part.track);
    const TracksMidiServices& services = tracksMidiServices();
    // Blocks are those of the current track even when another track is written, so that every part
    // shares one time base.
    const double blockDuration = currentTrackRecord().blockDuration;
    const double ticksPerBlock = blockDuration * timing.tempo / 60.0 * kMidiTicksPerQuarter;
    auto tickOf = [&](std::uint32_t b) {
        return static_cast<long long>(std::trunc((static_cast<double>(b) - startBlock) * ticksPerBlock));
    };
    // About 0.05 s in blocks, at least one: with blocks of 0.01 s this is 5. It is both the
    // averaging window and the spacing of the loudness samples.
    const std::uint32_t step =
        blockDuration > 0.0 ? static_cast<std::uint32_t>(std::max(1.0, std::trunc(0.05 / blockDuration + 0.5))) : 1;

    // The block range of every chord entry; an entry always lasts at least
    // one block, so that its note-off falls inside the scan.
    const std::uint32_t noteCount = t.noteCount;
    std::vector<std::array<EntryRange, kMaxChordEntries>> ranges(noteCount);
    std::vector<std::uint32_t> noteFirst(noteCount, 0), noteLast(noteCount, 0);
    auto toBlock = [&](double seconds) -> std::uint32_t {
        if (!(blockDuration > 0.0)) return 0;
        const double x = std::trunc(seconds / blockDuration + 0.5);
        // The cap is one below the largest 32-bit value, so that first + 1 still fits for a range
        // made here.
        return x > 0.0 ? static_cast<std::uint32_t>(std::min(x, 4294967294.0)) : 0;
    };
    std::vector<int> order;
    for (int n : sortNotesByStart(part.track)) {
        const NoteRecord& note = t.notes[n];
        const int entries = std::min<int>(note.chordEntryCount, kMaxChordEntries);
        // Notes without entries stay out of order, so the scan never looks at their unset ranges.
        if (entries == 0) continue;
        std::uint32_t first = std::numeric_limits<std::uint32_t>::max(), last = 0;
        for (int e = 0; e < entries; ++e) {
            EntryRange r{toBlock(note.start), toBlock(note.end)};
            // The service may replace the range taken from the note's start and end, so the
            // one-block minimum has to be applied after it.
            if (services.entryOuterBlockRange)
                services.entryOuterBlockRange(part.track, static_cast<std::uint32_t>(n), e, r.first, r.last);
            r.last = std::max(r.last, r.first + 1);
            ranges[n][e] = r;
            // The note's range spans all its entries; it only decides which notes the scan visits,
            // while each entry starts and ends by its own range.
            first = std::min(first, r.first);
            last = std::max(last, r.last);
        }
        noteFirst[n] = first;
        noteLast[n] = last;
        order.push_back(n);
    }

    auto onThisChannel = [&](std::uint32_t n) {
        if (part.slotCount <= 1) return true;
        // A note without an assigned voice counts as voice 0. With three channels, voices 0 and 3
        // go to the channel with slotIndex 0 and voice 4 to the one with slotIndex 1.
        const int voice = n < voices.size() ? voices[n] : 0;
        return voice % part.slotCount == part.slotIndex;
    };
    auto loudness = [&](std::uint32_t n, int e, std::uint32_t b) {
        // The window is cut at endBlock, and the sum is divided by the blocks actually read, so a
        // short last window is not quieter.
        const std::uint32_t stop = std::min(b + step, endBlock);
        if (!vivisonic_ || !services.entryLoudnessAt || stop <= b) return chordEntryLevel(t.notes[n], e);
        double sum = 0.0;
        for (std::uint32_t k = b; k < stop; ++k) sum += services.entryLoudnessAt(part.track, n, e, k);
        return static_cast<float>(sum / (stop - b));
    };

    // One list per MIDI key. An entry is added only to an empty list, so a key holds at most one
    // sounding entry.
    std::array<std::vector<SoundingEntry>, 128> keys;
    int bend = kBendCentre;
    // Pitch bend acts on the whole channel, so one note at a time may steer it; -1 means nobody
    // does.
    long long bendOwner = -1;
    const int c = part.channel;
    std::size_t candidate = 0;
    for (std::uint32_t b = startBlock; b < endBlock; ++b) {
        if (b % 100 == 0 && !keepGoing(b - startBlock, endBlock - startBlock)) return;
        while (candidate < order.size() && noteLast[order[candidate]] < b) ++candidate;
        for (std::size_t i = candidate; i < order.size(); ++i) {
            const auto n = static_cast<std::uint32_t>(order[i]);
            // Relies on order running by first block: the notes behind this one are taken to start
            // later too.
            if (noteFirst[n] > b) break;
            if (!onThisChannel(n) || !isTrackNoteValid(part.track, n)) continue;
            const NoteRecord& note = t.notes[n];
            const int entries = std::min<int>(note.chordEntryCount, kMaxChordEntries);
            for (int e = 0; e < entries; ++e) {
                const int key = note.chordEntries[e].pitch;
                // Keeps the index inside keys and the data byte within seven bits.
                if (key > 127 || !sounds(part.track, n, e)) continue;
                const EntryRange& r = ranges[n][e];
                std::vector<SoundingEntry>& list = keys[static_cast<std::size_t>(key)];
                auto mine = std::find_if(list.begin(), list.end(),
                                         [&](const SoundingEntry& s) { return s.note == n && s.entry == e; });
                // Releasing comes before the start test, so a key freed at this block can be
                // struck again at the same tick.
                if (r.last == b && mine != list.end()) {
                    list.erase(mine);
                    mine = list.end();
                    at(tickOf(b));
                    out_.channelEvent(0x80, c, key, 0);
                    if (bendOwner == n) bendOwner = -1;
                }
                // An entry whose key is already sounding is not struck, now or later, because its
                // first block comes only once. Its own end then finds nothing to release.
                if (r.first == b && list.empty()) {
                    // A bend left by an earlier note would detune the new one. The bytes 0x00 and
                    // 0x40 are the centre: 64 x 128 = 8192.
                    if (bend != kBendCentre) {
                        at(tickOf(b));
                        out_.channelEvent(0xE0, c, 0x00, 0x40);
                        bend = kBendCentre;
                    }
                    const int velocity = levelToMidiVelocity(loudness(n, e, b), true);
                    at(tickOf(b));
                    out_.channelEvent(0x90, c, key, velocity);
                    list.push_back({n, e, static_cast<float>(key), velocity, b});
                    mine = list.end() - 1;
                }
                // From here on come the changes during a note, for entries that were struck and
                // are still inside their range.
                if (!vivisonic_ || mine == list.end() || b < r.first || b >= r.last) continue;
                if (b >= mine->sampleBlock + step) {
                    mine->sampleBlock = b;
                    const int velocity = levelToMidiVelocity(loudness(n, e, b), true);
                    // Key pressure is sent only for a change of 15 or more against the last value
                    // sent, which keeps small wavering out of the file.
                    if (std::abs(velocity - mine->velocity) >= 15) {
                        at(tickOf(b));
                        out_.channelEvent(0xA0, c, key, velocity);
                        mine->velocity = velocity;
                    }
                }
                // Other notes leave the bend alone until an entry of the owner is released.
                if (bendOwner >= 0 && bendOwner != n) continue;
                bendOwner = n;
                const float frequency =
                    services.entryFrequencyAt ? services.entryFrequencyAt(part.track, n, e, b) : 0.0f;
                if (!(frequency > 0.0f)) continue;
                const float pitch = frequencyToPitch(frequency, 440.0f);
                // Compared with the pitch at the last bend, not the last block, so a slow glide
                // still adds up to a new bend.
                if (std::fabs(pitch - mine->pitch) < 0.25f) continue;
                const double cents = 1200.0 * std::log2(frequency / pitchToFrequency(static_cast<std::uint32_t>(key), 440.0f));
                // 40 bend steps per cent, limited at about 205 cents either way. A note 50 cents
                // sharp gives 2000 + 8192 = 10192, sent as low byte 80 and high byte 79, as 79 x
                // 128 + 80 = 10192.
                const int value = std::clamp(static_cast<int>(std::trunc(40.0 * cents)), -8192, 8191) + kBendCentre;
                at(tickOf(b));
                out_.channelEvent(0xE0, c, value & 127, (value >> 7) & 127);
                bend = value;
                mine->pitch = pitch;
            }
        }
    }
    // Entries still sounding end with the range written.
    for (int key = 0; key < 128; ++key) {
        // The scan stops before endBlock, so entries that end there or later are closed here and
        // no key is left hanging.
        for (std::size_t k = 0; k < keys[static_cast<std::size_t>(key)].size(); ++k) {
            at(tickOf(endBlock));
            out_.channelEvent(0x80, c, key, 0);
        }
    }
}

// Merges up to eight voices into one time-ordered stream: each round takes the voice with the
// earliest pending note-on or note-off, writes it and moves that voice on. Times come from the
// note values, not from the seconds of the notes.
void TracksWriter::beatModeNotes(const PartTrack& part) {
    const TrackRecord& t = trackRecord(part.track);
    const int c = part.channel;

    // The valid notes by voice (4 x staff + voice); a note whose rests count
    // is -1 sounds with the note before it in its voice.
    struct Head {
        std::uint32_t note = 0;
        std::vector<std::uint32_t> chord;
    };
    std::array<std::vector<Head>, kVoiceLists> lists;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (n.staff > 1 || n.voice > 3 || !isTrackNoteValid(part.track, i)) continue;
        auto& list = lists[static_cast<std::size_t>(4 * n.staff + n.voice)];
        // A continuation at the very start of a voice has no note to join and becomes a head
        // itself.
        if (n.extraNoteValueCount == -1 && !list.empty()) list.back().chord.push_back(i);
        else list.push_back({i, {}});
    }

    // Playback state of one voice: next is the head to play, tick the point reached so far, and on
    // and off the times of that head. A skipped head still uses up its time.
    struct Voice {
        std::size_t next = 0;
        long long tick = 0;
        int carry = 0;
        long long on = kNoTick;
        long long off = kNoTick;
        bool sounding = false;
        bool skipped = false;
    };
    std::array<Voice, kVoiceLists> voices;
    // Works out on and off of the voice's next head from voice.tick, so tick must already stand at
    // the end of the head before. A voice with no heads left keeps kNoTick and drops out of the
    // search.
    auto prepare = [&](std::size_t v) {
        Voice& voice = voices[v];
        voice.on = voice.off = kNoTick;
        if (voice.next >= lists[v].size()) return;
        const NoteRecord& n = t.notes[lists[v][voice.next].note];
        long long lead = 0;
        // The clamp also turns the -1 of a continuation that became a head into no rests.
        const int rests = std::clamp<int>(n.extraNoteValueCount, 0, kMaxExtraNoteValues);
        for (int k = 0; k < rests; ++k) {
            const NoteValueEntry& item = n.extraNoteValues[k];
            // A positive beamOrBars on a rest counts whole bars: 2 in 4/4 adds 2 x 1024 = 2048
            // ticks.
            if (item.beamOrBars > 0) lead += static_cast<long long>(item.beamOrBars) * timing.barTicks;
            else lead += noteNotationTicks(std::span<const NoteValueEntry>(&item, 1), voice.carry);
        }
        const int own = std::clamp<int>(n.noteValueCount, 0, kMaxNoteValues);
        voice.on = voice.tick + lead;
        voice.off = voice.on + noteNotationTicks(std::span<const NoteValueEntry>(n.noteValues, own), voice.carry);
    };
    for (std::size_t v = 0; v < kVoiceLists; ++v) {
        // Every voice starts after the lead-in, so the range bounds below must be moved by the
        // same amount.
        voices[v].tick = leadInTicks;
        prepare(v);
    }

    // The note-ons or note-offs of a chord at one tick: the delta with the
    // first event, the others at delta 0.
    auto emitChord = [&](const Head& head, long long tick, bool on) {
        bool first = true;
        auto emitNote = [&](std::uint32_t i) {
            const NoteRecord& n = t.notes[i];
            const int entries = std::min<int>(n.chordEntryCount, kMaxChordEntries);
            for (int e = 0; e < entries; ++e) {
                const int key = n.chordEntries[e].pitch;
                if (key > 127 || !sounds(part.track, i, e)) continue;
                // The delta is written only once an entry really sounds. If the selection mutes
                // the whole chord, lastTick_ stays put and the next event covers the gap.
                if (first) at(tick);
                else out_.delta(0);
                first = false;
                out_.channelEvent(on ? 0x90 : 0x80, c, key, on ? levelToMidiVelocity(chordEntryLevel(n, e), false) : 0);
            }
        };
        emitNote(head.note);
        for (std::uint32_t i : head.chord) emitNote(i);
    };

    bool ending = false;
    const long long endAt = endTick == kNoTick ? kNoTick : endTick + leadInTicks;
    while (true) {
        std::size_t best = kVoiceLists;
        long long bestTick = kNoTick;
        for (std::size_t v = 0; v < kVoiceLists; ++v) {
            const Voice& voice = voices[v];
            // A sounding voice waits for its note-off, a silent one for its next note-on. Once
            // ending is set, only note-offs are left to find.
            const long long tick = voice.sounding ? voice.off : (ending ? kNoTick : voice.on);
            if (tick < bestTick) {
                bestTick = tick;
                best = v;
            }
        }
        // No voice has an event left, either because all heads are played or because the range is
        // over and everything has been released.
        if (best == kVoiceLists) break;
        Voice& voice = voices[best];
        const Head& head = lists[best][voice.next];
        if (!voice.sounding) {
            // Escape and progress are looked at only for heads whose note index is divisible by
            // four.
            if (head.note % 4 == 0 && !keepGoing(head.note, t.noteCount)) return;
            if (voice.on >= endAt) {
                // Nothing starts from here on; what sounds still ends.
                ending = true;
                continue;
            }
            // Heads before the range are stepped through silently, since the later times build on
            // their lengths. One that starts early and reaches into the range stays silent to its
            // end.
            voice.skipped = voice.on < startTick + leadInTicks;
            voice.sounding = true;
            voice.tick = voice.on;
            if (!voice.skipped) emitChord(head, voice.on, true);
        } else {
            voice.sounding = false;
            // The end of this head is where the next begins; prepare() reads it, so tick and next
            // must be updated first.
            voice.tick = voice.off;
            if (!voice.skipped) emitChord(head, voice.off, false);
            ++voice.next;
            prepare(best);
        }
    }
}

// Writes its deltas directly and leaves lastTick_ alone. Each click lasts a full beat and the next
// follows at delta 0, so the beats add up exactly to bars.
void TracksWriter::metronomeTrack() {
    constexpr int c = kPercussionChannel;
    out_.beginTrack();
    out_.metaText(0, kMetaTrackName, u"Metronome");
    out_.delta(0);
    // Controller 10 is pan, 0 and 32 select the bank, and the program change that follows makes
    // the bank take effect.
    out_.channelEvent(0xB0, c, 10, 61);
    out_.delta(0);
    out_.channelEvent(0xB0, c, 0, 0);
    out_.delta(0);
    out_.channelEvent(0xB0, c, 32, 0);
    out_.delta(0);
    out_.channelEvent(0xC0, c, 0);
    int beats = timing.numerator;
    std::uint32_t beatTicks = 8u << timing.code;
    // Compound metres click on groups of three: 6/8 has two beats of 3 x 128 = 384 ticks, together
    // the 768 of its bar. 3/4 stays at three beats.
    if (timing.numerator >= 6 && timing.numerator % 3 == 0) {
        beats = timing.numerator / 3;
        beatTicks *= 3;
    }
    long long bars = 0;
    // With no tracks the clicks cover just the lead-in, rounded up to whole bars. Otherwise they
    // run for about ten minutes of beats: tempo 120 in 4/4 gives 120 / 4 x 10 = 300 bars. The
    // division is done in integers before the multiplication.
    if (trackDocument().trackCount == 0) bars = static_cast<long long>(std::ceil(leadIn_));
    else bars = std::max(signature_.tempo, 0) / timing.numerator * 10;
    for (long long bar = 0; bar < bars; ++bar) {
        for (int beat = 0; beat < beats; ++beat) {
            const int key = beat == 0 ? kClickFirstBeat : kClickOtherBeat;
            out_.delta(0);
            out_.channelEvent(0x90, c, key, kClickVelocity);
            out_.delta(beatTicks);
            out_.channelEvent(0x80, c, key, 0);
        }
    }
    out_.endOfTrack(1);
}

bool TracksWriter::write(const std::vector<PartTrack>& parts, const std::vector<std::vector<std::uint8_t>>& voices) {
    const bool metronome = leadIn_ != 0.0f;
    // The header states the number of tracks, so the conductor and the metronome must be counted
    // in before anything else is written.
    out_.header(1 + static_cast<int>(parts.size()) + (metronome ? 1 : 0));
    conductorTrack();
    // At least 1, as keepGoing divides by it.
    partTotal_ = std::max<std::size_t>(parts.size(), 1);
    for (partIndex_ = 0; partIndex_ < parts.size(); ++partIndex_) {
        const PartTrack& part = parts[partIndex_];
        partTrack(part, voices[part.track]);
        if (cancelled_) return false;
    }
    if (metronome) metronomeTrack();
    // Must come after the last track, when the lengths are known. Write errors are asked for once,
    // at the end.
    out_.patchTrackLengths();
    return out_.ok();
}

}  // namespace

// Returns true only when the file has been written and committed. A negative end means to the end
// of the song and a negative start counts as 0; both are seconds, or bar positions with barTime.
bool writeTracksMidiFile(const std::filesystem::path& path, bool barTime, bool vivisonicMode, bool forPlayback,
                         bool performance, float leadIn, float start, float end, bool selectedOnly) {
    if (isOpeningAudio()) return false;
    // While recording, only the plain bar-time file may be written.
    if (isRecordingAudio() && !(barTime && !vivisonicMode)) return false;

    const TracksMidiServices& services = tracksMidiServices();
    TrackDocumentState& d = trackDocument();
    const std::uint32_t trackCount = std::min(d.trackCount, kMaxTracks);
    const std::uint32_t current = d.currentTrack;

    // Timing.
    TimeSignatureRecord& signature = documentTiming().timeSignature;
    Timing timing;
    if (barTime) {
        timing.tempo = services.songTempoBpm ? services.songTempoBpm() : signature.tempo;
        // Changes the document's time signature too. The writer refers to the same record, so the
        // metronome counts its bars with this tempo.
        signature.tempo = timing.tempo;
        timing.numerator = std::clamp(signature.numerator, 1, 127);
        timing.code = denominatorCode(signature.denominator);
    }
    timing.barTicks = (1LL << timing.code) * timing.numerator * 8;

    // The tracks written.
    std::vector<char> chosen(trackCount, 0);
    auto chooseSelected = [&] {
        for (std::uint32_t i = 0; i < trackCount; ++i) chosen[i] = d.trackSelected[i] != 0;
    };
    auto chooseAll = [&] { std::fill(chosen.begin(), chosen.end(), 1); };
    if (performance) {
        if (current < trackCount) chosen[current] = 1;
    } else if (forPlayback) {
        chooseSelected();
        // For playback an empty selection means all tracks; an export of the selected tracks gets
        // no such fallback.
        if (std::find(chosen.begin(), chosen.end(), 1) == chosen.end()) chooseAll();
    } else {
        const int choice = services.midiExportTrackChoice ? services.midiExportTrackChoice() : 2;
        if (choice == 0) {
            if (current < trackCount) chosen[current] = 1;
        } else if (choice == 1) {
            chooseSelected();
        } else {
            chooseAll();
        }
    }
    // With a lead-in the current track is left out, and a file with nothing but the metronome is
    // then allowed.
    if (leadIn != 0.0f && current < trackCount) chosen[current] = 0;
    // With nothing to play or export no file is written, and saying so lets
    // a playback caller stop instead of loading a file that is not there.
    if (std::find(chosen.begin(), chosen.end(), 1) == chosen.end() && leadIn == 0.0f) return false;

    // Channels: each chosen track its own, never the percussion channel;
    // percussion instruments play on the percussion channel. With
    // vivisonicMode further channels go to tracks with more voices.
    const int slotLimit = leadIn != 0.0f ? kChannelSlots - 1 : kChannelSlots;
    int nextSlot = 0;
    // Hands out slots in rising order and steps over the percussion slot; -1 means none is left.
    auto takeSlot = [&]() -> int {
        if (nextSlot == kPercussionSlot) ++nextSlot;
        return nextSlot < slotLimit ? nextSlot++ : -1;
    };
    std::vector<std::vector<int>> slots(trackCount);
    std::vector<std::uint32_t> percussion;
    std::vector<std::vector<std::uint8_t>> voices(trackCount);
    bool slotsLeft = true;
    for (std::uint32_t i = 0; i < trackCount; ++i) {
        if (!chosen[i]) continue;
        if (findInstrumentDefinition(trackName(trackRecord(i)), -1) >= kPercussionDefinition) {
            percussion.push_back(i);
            continue;
        }
        // Every track gets its first channel before any gets a second. A track left without one
        // keeps an empty slot list and so adds no part.
        const int slot = slotsLeft ? takeSlot() : -1;
        if (slot < 0) {
            slotsLeft = false;
            continue;
        }
        slots[i].push_back(slot);
    }
    if (vivisonicMode && !barTime) {
        std::vector<int> voiceCounts(trackCount, 0);
        for (std::uint32_t i = 0; i < trackCount; ++i) {
            if (!chosen[i]) continue;
            voiceCounts[i] = std::min(assignTrackNoteVoices(i, selectedOnly, voices[i]), kMaxSlotsPerTrack);
        }
        // One extra channel per track and round, until no track wants more or none is left. If the
        // first track has three voices and the second two, the first gets slots 0, 2 and 4 and the
        // second 1 and 3.
        for (bool took = true; took && slotsLeft;) {
            took = false;
            for (std::uint32_t i = 0; i < trackCount && slotsLeft; ++i) {
                if (slots[i].empty() || static_cast<int>(slots[i].size()) >= voiceCounts[i]) continue;
                const int slot = takeSlot();
                if (slot < 0) {
                    slotsLeft = false;
                    break;
                }
                slots[i].push_back(slot);
                took = true;
            }
        }
    }
    std::vector<PartTrack> parts;
    // Going by slot puts the parts in channel order. A slot belongs to one track at most, and its
    // place in that track's list becomes slotIndex.
    for (int slot = 0; slot < kChannelSlots; ++slot) {
        for (std::uint32_t i = 0; i < trackCount; ++i) {
            const auto at = std::find(slots[i].begin(), slots[i].end(), slot);
            if (at == slots[i].end()) continue;
            parts.push_back({i, slot + 1, static_cast<int>(at - slots[i].begin()), static_cast<int>(slots[i].size())});
        }
    }
    for (std::uint32_t i : percussion) parts.push_back({i, kPercussionChannel, 0, 1});

    SafeSave save(path);
    if (!save.isOpen()) {
        showCannotSaveFile(path);
        return false;
    }
    MidiFileOutput out(save.file());
    TracksWriter writer(out, signature, barTime, vivisonicMode, selectedOnly, leadIn);
    writer.timing = timing;
    if (barTime) {
        // A position is a count of bars with a fraction: 1.5 in 4/4 is 1.5 x 1024 = 1536 ticks.
        writer.startTick = start < 0.0f ? 0 : static_cast<long long>(std::trunc(timing.barTicks * static_cast<double>(start)));
        writer.endTick = end < 0.0f ? kNoTick : static_cast<long long>(std::trunc(timing.barTicks * static_cast<double>(end)));
        if (leadIn != 0.0f)
            writer.leadInTicks = static_cast<long long>(std::trunc(timing.barTicks * static_cast<double>(leadIn)));
    } else {
        writer.startBlock = secondsToBlockClamped(start < 0.0f ? 0.0 : start, 0.0);
        writer.endBlock = end < 0.0f ? longestTrackEndBlock(chosen) : secondsToBlockClamped(end, 0.0);
    }

    showWaitCursor();
    setStatusText(kGeneratingText);
    const double range = static_cast<double>(end) - std::max(0.0f, start);
    // Short ranges go without a progress window. The limits are in the unit of start and end,
    // seconds or bars.
    writer.showProgress = end < 0.0f || range > (performance ? 30.0 : 5.0);
    // Escape stops the writing (the file is deleted).
    if (writer.showProgress) uiBridge().showProgress(loadResString(kGeneratingText), "", true);
    // Must run on every way out from here on, and before an error message, so that the progress
    // window is closed first.
    auto finish = [&] {
        showArrowCursor();
        setStatusText(0);
        if (writer.showProgress) uiBridge().closeProgress();
    };

    bool written = false;
    try {
        written = writer.write(parts, voices);
    } catch (const std::bad_alloc&) {
        written = false;
    }
    // Checked before the failure case, because a cancelled write also returns false but should
    // bring up no error message.
    if (writer.cancelled()) {
        save.abandon();
        finish();
        return false;
    }
    if (!written || !save.commit()) {
        save.abandon();
        finish();
        showErrorText(loadResString(kNotStoredText));
        return false;
    }
    finish();
    return true;
}

}  // namespace cx
