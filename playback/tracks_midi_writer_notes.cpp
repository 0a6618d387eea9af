/*
 * Turns the notes of a track into MIDI quantities: velocities, voice numbers, tick lengths and
 * note records. Levels pass through one shared scale, the reference level, before
 * levelToMidiVelocity maps them, since chord entries store their amplitude in two different ways.
 * Voice assignment and sorting first copy the note times into a plain list and hand it to
 * overloads that work on time spans alone. The service table is a single global whose entries may
 * be empty, so the two query functions test an entry before calling it.
 */
#include "playback/tracks_midi_writer_notes.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/file_helpers.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_notes.h"
#include "playback/note_velocity.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

TracksMidiServices services;

std::vector<NoteTimeSpan> noteTimes(const TrackRecord& t) {
    std::vector<NoteTimeSpan> times(t.noteCount);
    for (std::uint32_t i = 0; i < t.noteCount; ++i) times[i] = {t.notes[i].start, t.notes[i].end};
    return times;
}

// Both limits must hold before trackRecord is called: the document's own count and the fixed size
// kMaxTracks.
bool trackExists(std::uint32_t track) { return track < trackDocument().trackCount && track < kMaxTracks; }

// Blocks of the current track's time base between two times, not limited to
// the analysed blocks.
double blocksBetween(double from, double to) {
    const double duration = currentTrackRecord().blockDuration;
    // Written as a negation so that a NaN duration, like zero or a negative one, ends here instead
    // of reaching the divisions.
    if (!(duration > 0.0)) return 0.0;
    // Each time is rounded to its nearest block before subtracting: with blocks of 0.01 s, 0.102
    // to 0.148 gives 15 - 10 = 5. The result is negative when to lies before from.
    return std::trunc(to / duration + 0.5) - std::trunc(from / duration + 0.5);
}

bool writeNoteEvents(std::FILE* file, const TrackRecord& t, std::uint32_t noteIndex, bool on) {
    if (!file || noteIndex >= t.noteCount) return false;
    const NoteRecord& n = t.notes[noteIndex];
    const double seconds = on ? n.start : n.end;
    const double time = seconds * static_cast<double>(t.waveFormat.samplesPerSec);
    const int entries = std::min<int>(n.chordEntryCount, kMaxChordEntries);
    for (int e = 0; e < entries; ++e) {
        const int key = n.chordEntries[e].pitch;
        // A MIDI data byte has only seven bits, so the entry's whole record is dropped rather than
        // written with a key out of range.
        if (key > 127) continue;
        fileWriteDouble(file, time);
        fileWriteByte(file, 0x90);
        fileWriteByte(file, key);
        fileWriteByte(file, on ? levelToMidiVelocity(chordEntryLevel(n, e), false) : 0);
    }
    return fileStreamOk(file);
}

}  // namespace

TracksMidiServices& tracksMidiServices() { return services; }
void resetTracksMidiServices() { services = TracksMidiServices{}; }

void installChordEntryMeasures() {
    services.entryLoudnessAt = [](std::uint32_t track, std::uint32_t note, int entry, std::uint32_t block) {
        const TrackRecord& t = trackRecord(track);
        if (note >= t.noteCount || entry < 0 || entry >= kMaxChordEntries) return 0.0f;
        const NoteRecord& n = t.notes[note];
        // Without a harmonic group there is no course over the blocks to read, so every block gets
        // the same mean level.
        if (!n.chordEntries[entry].envelope) return chordEntryLevel(n, entry);
        return entryGroupLevelAt(n, entry, static_cast<std::int32_t>(block));
    };
    services.entryFrequencyAt = [](std::uint32_t track, std::uint32_t note, int entry, std::uint32_t block) {
        const TrackRecord& t = trackRecord(track);
        if (note >= t.noteCount || entry < 0 || entry >= kMaxChordEntries) return 0.0f;
        const NoteRecord& n = t.notes[note];
        if (!n.chordEntries[entry].envelope) return 0.0f;
        return entryHarmonicFrequencyAt(n, entry, 0, static_cast<std::int32_t>(block));
    };
}

bool isTrackNoteValid(std::uint32_t track, std::uint32_t note) {
    return !services.isNoteValid || services.isNoteValid(track, note);
}

bool isTrackNoteEntrySelected(std::uint32_t track, std::uint32_t note, int entry) {
    return services.isNoteEntrySelected && services.isNoteEntrySelected(track, note, entry);
}

float blockLevelToLevel(float perBlock) { return perBlock / kFullBlockLevel * kReferenceLevel; }

float chordEntryLevel(const NoteRecord& note, int entry) {
    if (entry < 0 || entry >= kMaxChordEntries) return 0.0f;
    const ChordEntry& e = note.chordEntries[entry];
    const auto amplitude = static_cast<float>(static_cast<std::uint32_t>(e.amplitude));
    if (e.envelope) return amplitude;
    const double blocks = blocksBetween(note.soundStart, note.soundEnd);
    // A sum of 1275 over 5 blocks is 255 a block, which becomes exactly the reference level. Under
    // one block the sum is taken undivided, which also keeps a zero count out of the division.
    return blockLevelToLevel(blocks >= 1.0 ? amplitude / static_cast<float>(blocks) : amplitude);
}

int noteMidiVelocity(const TrackRecord& t, std::uint32_t noteIndex) {
    if (noteIndex >= t.noteCount) return kVelocityFloor;
    const NoteRecord& n = t.notes[noteIndex];
    if (n.chordEntryCount < 1) return kVelocityFloor;
    const ChordEntry& e = n.chordEntries[0];
    const auto amplitude = static_cast<std::uint32_t>(e.amplitude);
    if (e.envelope) return levelToMidiVelocity(static_cast<float>(amplitude), false);
    // The signed 64-bit casts let an end before the start give a negative count, which the next
    // test catches; unsigned subtraction would wrap to a huge one.
    const auto blocks = static_cast<std::int64_t>(secondsToBlockClamped(n.soundEnd, 0.0)) -
                        static_cast<std::int64_t>(secondsToBlockClamped(n.soundStart, 0.0));
    if (blocks <= 0) return kVelocityFloor;
    return levelToMidiVelocity(blockLevelToLevel(static_cast<float>(amplitude) / static_cast<float>(blocks)), false);
}

int assignTrackNoteVoices(std::uint32_t track, bool selectedOnly, std::vector<std::uint8_t>& voices) {
    voices.clear();
    if (!trackExists(track)) return 0;
    const TrackRecord& t = trackRecord(track);
    const std::vector<NoteTimeSpan> times = noteTimes(t);
    // The pure voice assignment takes the marks as a span of bools.
    std::unique_ptr<bool[]> chosen;
    // Stays 0 without selectedOnly, so the assignment gets an empty span rather than marks that
    // are all false.
    std::size_t chosenCount = 0;
    if (selectedOnly) {
        chosenCount = t.noteCount;
        // make_unique clears the array, so a note without a selected entry stays false; the inner
        // loop stops at the first selected one.
        chosen = std::make_unique<bool[]>(chosenCount);
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const int entries = std::min<int>(t.notes[i].chordEntryCount, kMaxChordEntries);
            for (int e = 0; e < entries && !chosen[i]; ++e) chosen[i] = isTrackNoteEntrySelected(track, i, e);
        }
    }
    voices.assign(t.noteCount, 0);
    return cx::assignNoteVoices(times, std::span<const bool>(chosen.get(), chosenCount), voices);
}

int assignNoteVoices(std::uint32_t track, bool selectedOnly) {
    std::vector<std::uint8_t> voices;
    const int used = assignTrackNoteVoices(track, selectedOnly, voices);
    if (!trackExists(track)) return used;
    TrackRecord& t = trackRecord(track);
    for (std::uint32_t i = 0; i < t.noteCount && i < voices.size(); ++i) t.notes[i].voice = voices[i];
    return used;
}

std::vector<int> sortNotesByStart(std::uint32_t track) {
    if (!trackExists(track)) return {};
    // The temporary list lives until the end of this full expression, so the span stays valid
    // throughout the call.
    return sortNotesByStart(std::span<const NoteTimeSpan>(noteTimes(trackRecord(track))));
}

int notatedValueTicks(const NoteValueEntry& entry, bool group) {
    const int code = std::min<int>(entry.valueCode, 8);
    // Each code doubles the length: 5 gives 256 ticks, a quarter note, and 7 gives 1024, the whole
    // note.
    const int base = 8 << code;
    if (entry.tupletActual != entry.tupletNormal && entry.tupletActual >= 1) {
        if (!group) return base * entry.tupletNormal / entry.tupletActual;
        // For three quarters in the time of two, a single share is 256 * 2 / 3 = 170, while the
        // group counts 256 * 2 = 512 on its last member.
        return entry.tupletPosition == 2 ? (8 << std::min<int>(entry.tupletUnitCode, 8)) * entry.tupletNormal : 0;
    }
    int ticks = base;
    // Each dot adds half of the previous addition, so a quarter with two dots is 256 + 128 + 64 =
    // 448. Dots past the third are ignored.
    for (int d = 1; d <= entry.dots && d <= 3; ++d) ticks += base >> d;
    return ticks;
}

int noteNotationTicks(std::span<const NoteValueEntry> items, int& carry) {
    int ticks = 0;
    for (const NoteValueEntry& item : items) {
        const bool tuplet = item.tupletActual != 0 && item.tupletActual != item.tupletNormal;
        if (!tuplet) {
            ticks += notatedValueTicks(item, false);
        } else if (item.tupletPosition != 2) {
            const int share = notatedValueTicks(item, false);
            ticks += share;
            carry += share;
        } else {
            // The last member absorbs the rounding: after two shares of 170 it adds 512 - 340 =
            // 172, where a third 170 would leave the group 2 ticks short.
            ticks += notatedValueTicks(item, true) - carry;
            carry = 0;
        }
    }
    return ticks;
}

bool writeNoteOnEvents(std::FILE* file, const TrackRecord& track, std::uint32_t noteIndex) {
    return writeNoteEvents(file, track, noteIndex, true);
}
bool writeNoteOffEvents(std::FILE* file, const TrackRecord& track, std::uint32_t noteIndex) {
    return writeNoteEvents(file, track, noteIndex, false);
}

}  // namespace cx
