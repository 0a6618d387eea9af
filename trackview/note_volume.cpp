/*
 * Changes the loudness of chord entries, which is stored in one of two ways: as harmonic
 * amplitudes in an entry's group, or as a mark from 0 to 255 in each detected block of the track's
 * window. The entry's own amplitude summarises either form, a peak for groups and a sum over
 * blocks for marks, and has to be updated with it. Setting and scaling first back up the note's
 * region, then change the levels, and flush the region when marks were written. The recompute
 * functions take no backup and work on the note they are given, using the current track's window
 * when it has no groups.
 */
#include "trackview/note_volume.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_notes.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "trackdoc/track_store.h"
#include "trackview/chord_entries.h"
#include "trackview/note_edit.h"

namespace cx {

namespace {

// The stored count is capped so that loops over it stay inside the chord entry array.
int entryCount(const NoteRecord& note) { return std::min<int>(note.chordEntryCount, kMaxChordEntries); }

// The first entry decides for the whole note, so the loops over groups still check each entry's
// own pointer.
bool withGroups(const NoteRecord& note) { return note.chordEntryCount > 0 && note.chordEntries[0].envelope; }

// Zero when both notated times fall in the same block; callers that divide by it must check.
std::int32_t notatedBlockSpan(const NoteRecord& note) {
    return static_cast<std::int32_t>(secondsToBlockIndex(note.end)) -
           static_cast<std::int32_t>(secondsToBlockIndex(note.start));
}

// Multiplies every harmonic amplitude of the entry's frames by factor, held
// to the largest amplitude a frame may have.
void scaleGroupAmplitudes(HarmonicGroup& g, float factor) {
    for (int h = 0; h < g.harmonicCount && h < kMaxGroupHarmonics; ++h) {
        GroupHarmonic* harmonic = g.harmonics[h];
        if (!harmonic) continue;
        // The harmonic and its group can differ in length, so only the frames both have are
        // touched.
        const auto frames = std::min<std::uint32_t>(harmonic->frames, static_cast<std::uint32_t>(g.frameCount()));
        for (std::uint32_t k = 0; k < frames; ++k)
            harmonic->amplitudes[k] = std::min(harmonic->amplitudes[k] * factor, maxHarmonicAmplitude);
    }
}

// The frequency-table blocks of the note the worker may change.
void noteBlocks(const TrackRecord& t, const NoteRecord& note, std::int32_t& first, std::int32_t& end) {
    first = noteStartBlock(note);
    end = static_cast<std::int32_t>(secondsToBlockIndex(note.soundEnd));
    editableBlockRange(t, first, end);
}

// The frames of a note's blocks held in the window, without the backup's
// limits (the envelope rebuild works on the window as it is).
void windowBlocks(const TrackRecord& t, const NoteRecord& note, std::int32_t& first, std::int32_t& end) {
    first = std::max(noteStartBlock(note), static_cast<std::int32_t>(t.windowFirstBlock));
    const auto windowEnd =
        static_cast<std::int32_t>(std::min({t.windowEndBlock, t.blockCount, t.windowFirstBlock + t.windowCapacity}));
    // The end is exclusive, and the 1 added takes in the block holding the note's end: an end in
    // block 40 gives 41, or less if the window stops earlier.
    end = std::min(static_cast<std::int32_t>(secondsToBlockIndex(note.soundEnd)) + 1, windowEnd);
    // Without detection data in the window the range is made empty, so callers' loops do nothing.
    if (!t.windowDetected) end = first;
}

// Must run before the note is changed, as it stores the note and its region as they were. False
// means nothing was backed up and the caller must leave the note alone.
bool startWorker(TrackRecord& t, std::uint32_t noteIndex) {
    if (editingRefusedByInput()) return false;
    if (noteIndex >= t.noteCount) return false;
    EditRegionBackup& b = editRegionBackup();
    b.note = t.notes[noteIndex];
    b.noteValid = true;
    backupNoteRegion(t, noteIndex, -1.0, -1.0);
    return true;
}

}  // namespace

float volumeFactorForPercent(float percent) {
    // Written as a negated comparison so that NaN gives silence too, and the logarithm below never
    // sees zero or a negative value.
    if (!(percent > 0.0f)) return 0.0f;
    // Each halving of the percentage takes off 10 dB: 100 gives a factor of 1, 50 gives 0.1 and 25
    // gives 0.01.
    const float decibels =
        -(10.0f * static_cast<float>(std::log10(100.0 / static_cast<double>(percent))) / static_cast<float>(std::log10(2.0)));
    return static_cast<float>(std::pow(10.0, static_cast<double>(decibels / 10.0f)));
}

void setEntryVolume(TrackRecord& t, std::uint32_t noteIndex, int entry, int percent) {
    if (!startWorker(t, noteIndex)) return;
    NoteRecord& note = t.notes[noteIndex];
    if (entry < 0 || entry >= entryCount(note)) return;
    ChordEntry& e = note.chordEntries[entry];
    const float factor = volumeFactorForPercent(static_cast<float>(percent));
    if (HarmonicGroup* g = e.envelope) {
        const float target = factor * fullVolumeAmplitude;
        // The stored amplitude is the reference for the scaling, which keeps the shape of the
        // envelope. It is raised to at least 1 so that a silent entry causes no division by zero.
        const float ratio = target / std::max(1.0f, static_cast<float>(static_cast<std::uint32_t>(e.amplitude)));
        scaleGroupAmplitudes(*g, ratio);
        e.amplitude = static_cast<std::int32_t>(target);
        return;
    }
    // All blocks get the same level, so earlier differences between them are lost. At 50 percent,
    // 25.5 is cut to 25.
    const auto level = static_cast<std::uint8_t>(std::clamp(factor * 255.0f, 0.0f, 255.0f));
    std::int32_t first = 0, end = 0;
    noteBlocks(t, note, first, end);
    for (std::int32_t b = first; b < end; ++b)
        if (DetectedEntry* d = windowDetectedEntry(t, b, entry)) d->mark = level;
    // The notated length in blocks times the level before it is cut to a whole number: 10 blocks
    // at 50 percent give 255.
    e.amplitude = static_cast<std::int32_t>(static_cast<float>(notatedBlockSpan(note)) * factor * 255.0f);
    flushNoteRegion(t, note.soundStart, note.soundEnd);
}

void scaleEntryVolume(TrackRecord& t, std::uint32_t noteIndex, int entry, int decibels) {
    if (!startWorker(t, noteIndex)) return;
    NoteRecord& note = t.notes[noteIndex];
    if (entry < 0 || entry >= entryCount(note)) return;
    ChordEntry& e = note.chordEntries[entry];
    // The decibels are of power: 10 multiplies by 10, and 3 by about 2.
    const auto factor = static_cast<float>(std::pow(10.0, decibels / 10.0));
    if (HarmonicGroup* g = e.envelope) {
        scaleGroupAmplitudes(*g, factor);
        const float loudness = static_cast<float>(static_cast<std::uint32_t>(e.amplitude)) * factor;
        e.amplitude = static_cast<std::int32_t>(std::min(loudness, maxHarmonicAmplitude));
        return;
    }
    std::int32_t first = 0, end = 0;
    noteBlocks(t, note, first, end);
    // Marks are cut to whole numbers and stop at 255, so scaling up and back down need not restore
    // them: 200 raised by 3 dB becomes 255, and lowered by 3 dB again it becomes 127.
    for (std::int32_t b = first; b < end; ++b)
        if (DetectedEntry* d = windowDetectedEntry(t, b, entry))
            d->mark = static_cast<std::uint8_t>(std::min(static_cast<float>(d->mark) * factor, 255.0f));
    // An entry whose notated start and end share a block has no level per
    // block to scale: its loudness stays 0.
    const std::int32_t n = notatedBlockSpan(note);
    if (n > 0) {
        // The cap applies to the average block, as it does to the marks. An amplitude of 1005 over
        // 10 blocks gives 100 per block by whole division; 3 dB more makes about 1995, and the
        // total cannot pass 2550.
        const auto perBlock = static_cast<float>(static_cast<std::uint32_t>(e.amplitude) / static_cast<std::uint32_t>(n));
        e.amplitude = static_cast<std::int32_t>(static_cast<float>(n) * std::min(perBlock * factor, 255.0f));
    } else {
        e.amplitude = 0;
    }
    flushNoteRegion(t, note.soundStart, note.soundEnd);
}

void setSelectedVolume(int percent) {
    // The percentage sets a level regardless of the old one, so it evens out the selected entries,
    // whereas scaling in decibels keeps their differences until a cap is reached.
    runOnSelectedEntries(kAdjustingVolumeText, [percent](TrackRecord& track, std::uint32_t note, int entry) {
        setEntryVolume(track, note, entry, percent);
    });
}

void scaleSelectedVolume(int decibels) {
    runOnSelectedEntries(kAdjustingVolumeText, [decibels](TrackRecord& track, std::uint32_t note, int entry) {
        scaleEntryVolume(track, note, entry, decibels);
    });
}

// Two jobs share one test: frames or blocks without a frequency are filled in all entries, and
// when allEntries is false the chosen entry is also rewritten throughout. With allEntries true,
// existing values are therefore kept.
void recomputeEntryEnvelopes(NoteRecord& note, int entry, bool allEntries, int velocity) {
    const bool copyLevels = velocity == 255;
    // Velocities above 127 count as 127. Velocity 64 is about 50.4 percent, a factor of roughly
    // 0.1.
    const float factor = volumeFactorForPercent(static_cast<float>(std::min(velocity, 127)) * 100.0f / 127.0f);
    const int entries = entryCount(note);
    if (!withGroups(note)) {
        // Velocity 255 only copies levels of groups; here it is full level.
        const float level = copyLevels ? 255.0f : std::min(factor * 255.0f, 255.0f);
        TrackRecord& t = currentTrackRecord();
        std::int32_t first = 0, end = 0;
        windowBlocks(t, note, first, end);
        for (int e = 0; e < entries; ++e) {
            const float f = static_cast<float>(std::clamp<double>(note.chordEntries[e].frequency, minEditFrequency,
                                                                  maxEditFrequency));
            for (std::int32_t b = first; b < end; ++b) {
                DetectedEntry* d = windowDetectedEntry(t, b, e);
                if (!d || !((!allEntries && e == entry) || d->frequency == 0.0f)) continue;
                d->frequency = f;
                d->mark = static_cast<std::uint8_t>(level);
            }
        }
        return;
    }
    for (int e = 0; e < entries; ++e) {
        HarmonicGroup* g = note.chordEntries[e].envelope;
        if (!g || g->harmonicCount == 0 || !g->harmonics[0]) continue;
        const float f = static_cast<float>(
            std::clamp<double>(note.chordEntries[e].frequency, minEditFrequency, maxEditFrequency));
        const std::int32_t frames = g->frameCount();
        GroupHarmonic* h0 = g->harmonics[0];
        for (std::int32_t k = 0; k < frames; ++k) {
            float& fundamental = g->fundamental[static_cast<std::size_t>(k)];
            if (!((!allEntries && e == entry) || fundamental == 0.0f)) continue;
            fundamental = f;
            // The fundamental may have more frames than the first harmonic; the pitch is set for
            // all of them, the level only where the harmonic has a frame.
            if (static_cast<std::uint32_t>(k) >= h0->frames) continue;
            if (!copyLevels) {
                // Full volume, the level a note needs to play at velocity
                // 127, times the velocity's share of it.
                h0->amplitudes[k] = factor * fullVolumeAmplitude;
            } else if (k > 0) {
                // The frame before has already been handled, so a level carries forward across a
                // gap of any length.
                h0->amplitudes[k] = h0->amplitudes[k - 1];
            } else {
                // Frame 0 has nothing before it and borrows from the first later frame that has a
                // pitch. Those frames are not filled yet, so a pitch there is an original one; if
                // none is found, the level stays.
                for (std::int32_t j = 1; j < frames && static_cast<std::uint32_t>(j) < h0->frames; ++j) {
                    if (g->fundamental[static_cast<std::size_t>(j)] != 0.0f) {
                        h0->amplitudes[0] = h0->amplitudes[j];
                        break;
                    }
                }
            }
        }
    }
}

float peakEntryLoudness(const NoteRecord& note, int entry) { return peakEntryLoudnessOfNote(note, entry); }

// Brings the entries' amplitudes back in line after their levels were changed.
void recomputeNoteLoudness(NoteRecord& note) {
    const int entries = entryCount(note);
    if (withGroups(note)) {
        for (int e = 0; e < entries; ++e)
            note.chordEntries[e].amplitude = static_cast<std::int32_t>(peakEntryLoudness(note, e));
        return;
    }
    TrackRecord& t = currentTrackRecord();
    std::int32_t first = 0, end = 0;
    windowBlocks(t, note, first, end);
    for (int e = 0; e < entries; ++e) {
        std::uint32_t sum = 0;
        // Adds up the marks of the blocks held in the window: three blocks at 100 give 300. Blocks
        // outside it add nothing, so the note must belong to the current track and lie in its
        // window for a full sum.
        for (std::int32_t b = first; b < end; ++b)
            if (const DetectedEntry* d = windowDetectedEntry(t, b, e)) sum += d->mark;
        note.chordEntries[e].amplitude = static_cast<std::int32_t>(sum);
    }
}

}  // namespace cx
