/*
 * Cuts percussive bursts out of the slice window's band spectra, stores them as events on the
 * track, labels hi-hats and attaches labelled events to the chord entries of nearby notes.
 * extractPercussionEvents needs the band spectra filled and zeroes what it takes;
 * matchPercussionToNotes runs afterwards and calls classifyPercussionEvent itself. Each event owns
 * a malloc block of energies, and ids come from one project-wide counter, so an id can be looked
 * up across tracks. An event's startFrame counts blocks of the track until it is attached, and
 * from then on blocks from its note's start.
 */
#include "engine/percussion/percussion_events.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/harmonic_group.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

// A negative number stands for the current track; an index past the last track gives null.
TrackRecord* trackOf(std::int32_t track) {
    TrackDocumentState& doc = trackDocument();
    const std::uint32_t index = track < 0 ? doc.currentTrack : static_cast<std::uint32_t>(track);
    return index < doc.trackCount ? &trackRecord(index) : nullptr;
}

std::int32_t& idCounter() { return projectViewState().percussionIdCounter; }

// trunc(t / d + 0.5) with t a single-precision constant.
std::int32_t framesIn(float seconds, double d) { return static_cast<std::int32_t>(static_cast<double>(seconds) / d + 0.5); }

std::int32_t blockOf(float seconds, double d) {
    return static_cast<std::int32_t>(std::max(0.0, static_cast<double>(seconds)) / d + 0.5);
}

// The band spectra of the slice window, frames [0, frames).
struct BandWindow {
    BandSpectrumFrame* frames = nullptr;
    std::int32_t count = 0;
    float& at(std::int32_t j, int k) { return frames[j].bands[k]; }
    // Mean of three neighbouring bands. At the ends the missing neighbour counts as 0, since the
    // sum is still divided by 3.
    double smoothed(std::int32_t j, int k) {
        double sum = 0.0;
        for (int b = k - 1; b <= k + 1; ++b) {
            if (b >= 0 && b < kPercussionBands) sum += at(j, b);
        }
        return sum / 3.0;
    }
    // j1 is included, high is not.
    void clear(std::int32_t j0, std::int32_t j1, int low, int high) {
        for (std::int32_t j = j0; j <= j1; ++j) {
            for (int k = low; k < high; ++k) at(j, k) = 0.0f;
        }
    }
};

// The chord entry's first and last block.
void entryBlocks(const NoteRecord& note, const HarmonicGroup& g, double d, std::int32_t& s, std::int32_t& e) {
    const std::int32_t b0 = blockOf(note.soundStart, d);
    // Group frames count from the note's start, so they are moved to track blocks here. endFrame
    // is exclusive; the max keeps e from falling before s for an empty group.
    s = b0 + g.startFrame;
    e = b0 + std::max(g.startFrame, g.endFrame - 1);
}

}  // namespace

// Makes sure the track has an event array. An existing array is kept, and with clear its events
// are emptied in place.
bool allocatePercussionEvents(bool clear, std::int32_t track) {
    TrackRecord* t = trackOf(track);
    if (!t) return false;
    if (t->percussionEvents) {
        if (!clear) return true;
        for (std::uint32_t i = 0; i < t->percussionEventCount; ++i) freePercussionEventBands(t->percussionEvents[i]);
        t->percussionEventCount = 0;
        // Ids restart only when no second track exists, whose events could otherwise share an id
        // with new ones.
        if (trackDocument().trackCount < 2) idCounter() = 0;
        return true;
    }
    t->percussionEvents = static_cast<PercussionEvent*>(std::calloc(kMaxPercussionEvents, sizeof(PercussionEvent)));
    t->percussionEventCount = 0;
    if (!t->percussionEvents) return false;
    if (clear && trackDocument().trackCount < 2) idCounter() = 0;
    return true;
}

void freePercussionEvents(std::int32_t track) {
    TrackRecord* t = trackOf(track);
    if (!t) return;
    if (t->percussionEvents) {
        for (std::uint32_t i = 0; i < t->percussionEventCount; ++i) freePercussionEventBands(t->percussionEvents[i]);
        std::free(t->percussionEvents);
    }
    t->percussionEvents = nullptr;
    t->percussionEventCount = 0;
}

void freePercussionEventBands(PercussionEvent& event) {
    std::free(event.energies);
    // Nulling the pointer makes a second call harmless, as free accepts null.
    event.energies = nullptr;
}

// Deep copy. The target's previous energies pointer is overwritten without being freed, so the
// caller must have released it. When memory runs out the target keeps the other fields but has no
// energies.
bool copyPercussionEvent(const PercussionEvent& source, PercussionEvent& target) {
    target = source;
    // Cleared before the early returns and the allocation, so source and target do not end up
    // owning the same block.
    target.energies = nullptr;
    if (!source.energies) return true;
    const std::size_t count = std::size_t{source.frameCount} * static_cast<std::size_t>(std::max(0, source.highBand - source.lowBand));
    if (count == 0) return true;
    target.energies = static_cast<float*>(std::malloc(count * sizeof(float)));
    if (!target.energies) return false;
    std::memcpy(target.energies, source.energies, count * sizeof(float));
    return true;
}

void deletePercussionEvent(TrackRecord& t, std::uint32_t index) {
    if (!t.percussionEvents || index >= t.percussionEventCount) return;
    freePercussionEventBands(t.percussionEvents[index]);
    // Moves the later events down by plain bytes, their energies pointers included, so ownership
    // moves with them. Pointers to this or later events held elsewhere now point at a different
    // event or past the end.
    std::memmove(&t.percussionEvents[index], &t.percussionEvents[index + 1],
                 (t.percussionEventCount - index - 1) * sizeof(PercussionEvent));
    t.percussionEventCount -= 1;
}

PercussionEvent* findPercussionEvent(std::int32_t id) {
    // -1 marks an empty reference slot, so it matches no event.
    if (id == -1) return nullptr;
    TrackDocumentState& doc = trackDocument();
    for (std::uint32_t i = 0; i < doc.trackCount; ++i) {
        TrackRecord& t = trackRecord(i);
        if (!t.percussionEvents) continue;
        for (std::uint32_t e = 0; e < t.percussionEventCount; ++e) {
            if (t.percussionEvents[e].id == id) return &t.percussionEvents[e];
        }
    }
    return nullptr;
}

bool isPercussionEventSelected(std::int32_t id) {
    const PercussionEvent* e = findPercussionEvent(id);
    return e && e->selected;
}

// Searches the reference slots of the chord entries for the id. note and entry are written only
// when it is found.
bool findNoteWithPercussionEvent(std::int32_t id, std::int32_t track, std::uint32_t& note, int& entry) {
    const TrackRecord* t = trackOf(track);
    if (!t || !t->notes || id == -1) return false;
    for (std::uint32_t n = 0; n < t->noteCount; ++n) {
        const NoteRecord& record = t->notes[n];
        for (int c = 0; c < record.chordEntryCount && c < kMaxChordEntries; ++c) {
            const auto& ids = record.chordEntries[c].harmonicRefs;
            if (std::find(std::begin(ids), std::end(ids), id) != std::end(ids)) {
                note = n;
                entry = c;
                return true;
            }
        }
    }
    return false;
}

void deselectPercussionEvents() {
    TrackRecord& t = currentTrackRecord();
    for (std::uint32_t i = 0; t.percussionEvents && i < t.percussionEventCount; ++i) t.percussionEvents[i].selected = 0;
}

// An attached event's blocks count from its note, so the note's start is added. If no note holds
// the id the result is false, and start and end hold the times relative to the note.
bool percussionEventTimes(const TrackRecord& track, const PercussionEvent& event, double& start, double& end) {
    const double d = track.blockDuration;
    start = event.startFrame * d;
    end = (static_cast<double>(event.startFrame) + event.frameCount) * d;
    if (!(event.flags & kPercussionAttached)) return true;
    // The note holding the id lies in the track that holds the event.
    TrackDocumentState& doc = trackDocument();
    for (std::uint32_t i = 0; i < doc.trackCount; ++i) {
        std::uint32_t n = 0;
        int c = 0;
        if (!findNoteWithPercussionEvent(event.id, static_cast<std::int32_t>(i), n, c)) continue;
        const double offset = trackRecord(i).notes[n].soundStart;
        start += offset;
        end += offset;
        return true;
    }
    return false;
}

bool selectedPercussionTimeRange(const TrackRecord& t, double& first, double& last) {
    first = last = -1.0;
    bool any = false;
    for (std::uint32_t i = 0; t.percussionEvents && i < t.percussionEventCount; ++i) {
        const PercussionEvent& e = t.percussionEvents[i];
        // Attached events are left out, so percussionEventTimes cannot fail below and its result
        // needs no check.
        if (!e.selected || (e.flags & kPercussionAttached)) continue;
        double s = 0.0;
        double f = 0.0;
        percussionEventTimes(t, e, s, f);
        first = any ? std::min(first, s) : s;
        last = any ? std::max(last, f) : f;
        any = true;
    }
    return any;
}

float percussionBandEnergy(const PercussionEvent& e, int band, int frame) {
    if (!e.energies || band < e.lowBand || band >= e.highBand || frame < 0 || frame >= e.frameCount) return 0.0f;
    // Energies are stored frame by frame, each row highBand - lowBand wide: with bands 100 to 110,
    // band 103 of frame 2 is at 2 * 10 + 3 = 23.
    return e.energies[static_cast<std::size_t>(frame) * (e.highBand - e.lowBand) + (band - e.lowBand)];
}

// Takes events greedily: find the strongest smoothed cell, grow it in time and then in bands,
// store it and zero its area, until the strongest cell left is too weak or the array is full.
// Since the window itself is zeroed, a later call over the same frames does not find an event
// again.
bool extractPercussionEvents(TrackRecord& t, std::int32_t startFrame, std::int32_t endFrame) {
    SliceMemoryState& mem = sliceMemoryState();
    const GroupPipelineState& p = groupPipelineState();
    const SliceWindowSizes sizes = sliceWindowSizes(t);
    const double d = t.blockDuration;
    if (d <= 0.0) return true;
    BandWindow bands{mem.bandSpectrumFrames.data(), static_cast<std::int32_t>(mem.bandSpectrumFrames.size())};
    const auto firstBlock = static_cast<std::int32_t>(t.windowFirstBlock);
    // From here to the storing of startFrame, frames count from the window's first block.
    const std::int32_t a = std::max(0, startFrame - firstBlock);
    const std::int32_t b = std::max(0, endFrame - firstBlock);
    // Half the pipeline delay, in blocks.
    const std::int32_t h = (sizes.pipelineDelayChunks / 2) * sizes.div;
    std::int32_t searchStart = a;
    std::int32_t searchEnd = b;
    std::int32_t forwardLimit = p.pipelineLimitFrame - firstBlock;
    // Before the last chunk the search lies h blocks behind the new part, so an event found there
    // can still grow forward over blocks that are already filled. Until h blocks exist there is
    // nothing to search.
    if (!p.finalChunk) {
        if (a < h) return true;
        searchStart = a - h;
        searchEnd = b - h;
        forwardLimit = b;
    }
    forwardLimit = std::min(forwardLimit, bands.count);
    searchEnd = std::min(searchEnd, bands.count);
    const std::int32_t backwardLimit = std::max(0, searchStart - h);
    if (!t.percussionEvents && !allocatePercussionEvents(false, -1)) return false;

    const std::int32_t m1 = std::max(1, framesIn(0.03f, d));
    const std::int32_t m2 = std::max(1, framesIn(0.011f, d));
    const double minimum = scaleLevelToBlock(0.02f);
    while (t.percussionEventCount < kMaxPercussionEvents) {
        double peak = -1.0;
        std::int32_t peakFrame = -1;
        int peakBand = -1;
        // Stopping at band 253 keeps peakBand + 2 at 255 or below, which fits the 8-bit highBand.
        for (int k = 0; k <= 253; ++k) {
            for (std::int32_t j = searchStart; j < searchEnd - m1; ++j) {
                const double v = bands.smoothed(j, k);
                if (v > peak) {
                    peak = v;
                    peakFrame = j;
                    peakBand = k;
                }
            }
        }
        if (peakFrame < 0 || peak < minimum) break;
        // Both growths stop at an eighth of the peak: the first compares smoothed cells, the
        // second bandSum.
        const double edge = 0.125 * peak;
        std::int32_t j0 = peakFrame;
        while (j0 - 1 >= backwardLimit && bands.smoothed(j0 - 1, peakBand) >= edge) --j0;
        std::int32_t j1 = peakFrame;
        while (j1 + 1 < forwardLimit - m2 && bands.smoothed(j1 + 1, peakBand) >= edge) ++j1;
        const std::int32_t n = j1 - j0 + 1;
        // The sum of three band means, not their average. A band therefore stays in while its
        // smoothed mean is at least a 24th of the peak: with a peak of 2.4 the edge is 0.3 and the
        // average may go down to 0.1.
        const auto bandSum = [&](int k) {
            return meanBandEnergy(j0, k - 1, n) + meanBandEnergy(j0, k, n) + meanBandEnergy(j0, k + 1, n);
        };
        int low = peakBand - 1;
        for (int k = peakBand - 2; k >= 0 && bandSum(k) >= edge; --k) low = k;
        int high = std::min(255, peakBand + 2);
        while (high < 255 && bandSum(high) >= edge) ++high;
        // Fewer than six half-semitone bands, under three semitones, is too narrow for an event.
        // The area is still zeroed; otherwise the next pass would find the same peak and the loop
        // would not end.
        if (high - low < 6) {
            bands.clear(j0, j1, std::max(0, low), high);
            continue;
        }
        PercussionEvent& e = t.percussionEvents[t.percussionEventCount];
        // Resets the slot, which may hold leftovers of a deleted event, including a pointer now
        // owned by another slot.
        e = PercussionEvent{};
        const auto width = static_cast<std::size_t>(high - low);
        e.energies = static_cast<float*>(std::malloc(static_cast<std::size_t>(n) * width * sizeof(float)));
        // The count has not been raised yet, so the unfinished slot stays outside the list.
        if (!e.energies) return false;
        for (std::int32_t j = 0; j < n; ++j) {
            for (int k = low; k < high; ++k) e.energies[static_cast<std::size_t>(j) * width + (k - low)] = bands.at(j0 + j, k);
        }
        e.startFrame = j0 + firstBlock;
        // frameCount has 16 bits, so longer events are cut to 65535 frames.
        e.frameCount = static_cast<std::uint16_t>(std::min<std::int32_t>(n, 0xFFFF));
        e.lowBand = static_cast<std::uint8_t>(low);
        e.highBand = static_cast<std::uint8_t>(high);
        e.id = idCounter()++;
        t.percussionEventCount += 1;
        bands.clear(j0, j1, low, high);
    }
    return true;
}

// Sums each band over the event's frames, takes the strongest band and measures how far the bands
// with at least 70 % of its sum reach. drumKey changes only when the hi-hat test passes.
void classifyPercussionEvent(const TrackRecord& track, PercussionEvent& e) {
    const double d = track.blockDuration;
    if (!e.energies || e.highBand <= e.lowBand || e.frameCount == 0 || d <= 0.0) return;
    const auto frameSum = [&](int band) {
        double sum = 0.0;
        for (int j = 0; j < e.frameCount; ++j) sum += percussionBandEnergy(e, band, j);
        return sum;
    };
    int peakBand = e.lowBand;
    double top = frameSum(peakBand);
    for (int k = e.lowBand + 1; k < e.highBand; ++k) {
        const double s = frameSum(k);
        if (s > top) {
            top = s;
            peakBand = k;
        }
    }
    const double level = top / e.frameCount * 128.0 / 262144.0;
    const double core = static_cast<double>(0.7f) * top;
    // u and t bound the unbroken run [u, t) of strong bands around the peak, while c counts strong
    // bands anywhere in the event. A second strong region raises c but not t - u.
    int u = peakBand;
    while (u - 1 >= e.lowBand && frameSum(u - 1) >= core) --u;
    int t = e.highBand;
    for (int k = peakBand + 1; k < e.highBand; ++k) {
        if (frameSum(k) < core) {
            t = k;
            break;
        }
    }
    int c = 0;
    for (int k = e.lowBand; k < e.highBand; ++k) c += frameSum(k) >= core ? 1 : 0;
    // A hi-hat is wide overall but has a narrow core lying high: more than 20 bands in total, at
    // most 7 in the core run, u at band 191 or above (2033 Hz) and highBand at 215 or above (4067
    // Hz). It must last under 0.5 s without the skipped ends, and an event of about 50 ms or less
    // must also be loud enough.
    const bool hiHat = halfSemitoneBandFrequency(e.highBand) > 4000.0 &&
                       (e.frameCount - e.skipStart - e.skipEnd) * d < 0.5 && e.highBand - e.lowBand > 20 &&
                       t - u < 8 && c < 16 &&
                       (e.frameCount > std::max(1, framesIn(0.05f, d)) || level > static_cast<double>(0.06f)) &&
                       halfSemitoneBandFrequency(u) > 2000.0;
    if (hiHat) e.drumKey = kHiHatDrumKey;
}

// Attaches each labelled event to the nearest chord entry within reach and stretches that note to
// cover it.
void matchPercussionToNotes(TrackRecord& t, std::int32_t startFrame, std::int32_t endFrame) {
    const GroupPipelineState& p = groupPipelineState();
    const double d = t.blockDuration;
    if (d <= 0.0 || !t.percussionEvents || !t.notes) return;
    const auto firstBlock = static_cast<std::int32_t>(t.windowFirstBlock);
    const std::int32_t a = std::max(0, startFrame - firstBlock);
    const std::int32_t b = std::max(0, endFrame - firstBlock);
    const std::int32_t w02 = framesIn(0.02f, d);
    const std::int32_t w10 = framesIn(0.1f, d);
    const bool live = p.liveInputTrack || (t.flags & kTrackRecordedLive) != 0;
    // An attached event widens its entry's reach, so further rounds can chain events that were too
    // far away at first.
    for (int round = 0; round < 3; ++round) {
        // Runs backwards because deleting an event moves the later ones down; the indexes still to
        // come stay valid.
        for (std::int32_t i = static_cast<std::int32_t>(t.percussionEventCount) - 1; i >= 0; --i) {
            PercussionEvent& e = t.percussionEvents[i];
            if (e.flags & kPercussionAttached) continue;
            const std::int32_t eventStart = e.startFrame;
            const std::int32_t eventEnd = e.startFrame + e.frameCount;
            // Still unattached and wholly before the window.
            if (eventEnd < firstBlock) {
                deletePercussionEvent(t, static_cast<std::uint32_t>(i));
                continue;
            }
            classifyPercussionEvent(t, e);
            if (e.drumKey < 32 || e.drumKey > 64) continue;
            // Until the last chunk, an event ending after the part's start waits for a later call.
            if (!p.finalChunk && eventEnd > firstBlock + a) continue;

            std::int32_t bestNote = -1;
            int bestEntry = -1;
            std::int64_t bestDistance = 0;
            for (std::int32_t n = static_cast<std::int32_t>(t.noteCount) - 1; n >= 0; --n) {
                const NoteRecord& note = t.notes[n];
                bool stop = false;
                for (int c = 0; c < note.chordEntryCount && c < kMaxChordEntries; ++c) {
                    const ChordEntry& entry = note.chordEntries[c];
                    const HarmonicGroup* g = entry.envelope;
                    if (!g || (g->flags & kGroupLastSliceMark) || entry.pitch < 28 || entry.pitch > 96) continue;
                    std::int32_t s = 0;
                    std::int32_t en = 0;
                    entryBlocks(note, *g, d, s, en);
                    // s2 and e2 take the span of the events already attached. They start reversed,
                    // so an entry without events does not widen its reach through them.
                    std::int32_t s2 = en;
                    std::int32_t e2 = s;
                    const std::int32_t b0 = blockOf(note.soundStart, d);
                    for (std::int32_t id : entry.harmonicRefs) {
                        const PercussionEvent* other = id == -1 ? nullptr : findPercussionEvent(id);
                        if (!other) continue;
                        s2 = std::min(s2, b0 + other->startFrame);
                        e2 = std::max(e2, b0 + other->startFrame + other->frameCount);
                    }
                    // Notes are visited from the last to the first, so once an entry ends this far
                    // before the event the search stops; this relies on notes being in time order.
                    if (std::max(en, e2) < eventStart - w10 - (b - a)) {
                        stop = true;
                        break;
                    }
                    // The reach is 20 ms past the entry itself but 100 ms past an attached event
                    // that extends to its edge or beyond. With 10 ms blocks and an entry over
                    // blocks 100 to 119, an event may start up to block 121; once an attached
                    // event ends at 130, up to 140.
                    const std::int32_t latestStart = e2 < en ? en + w02 : e2 + w10;
                    const std::int32_t earliestEnd = s2 > s ? s - w02 : s2 - w10;
                    if (eventStart > latestStart || eventEnd < earliestEnd) continue;
                    const double entryMiddle = (s + en) / 2.0;
                    const double eventMiddle = eventStart + e.frameCount / 2.0;
                    // The gap on the side where the event lies, negative when the two overlap, so
                    // the deepest overlap wins. For an entry over 100 to 119 and an event from 115
                    // to 125 it is 115 - 119 = -4. On a tie the later note is kept, as it was
                    // visited first.
                    const std::int64_t distance = entryMiddle > eventMiddle ? s - eventEnd : eventStart - en;
                    if (bestNote < 0 || distance < bestDistance) {
                        bestNote = n;
                        bestEntry = c;
                        bestDistance = distance;
                    }
                }
                if (stop) break;
            }
            if (bestNote < 0) continue;
            NoteRecord& note = t.notes[bestNote];
            ChordEntry& entry = note.chordEntries[bestEntry];
            std::int32_t* slot = std::find(std::begin(entry.harmonicRefs), std::end(entry.harmonicRefs), -1);
            // With no free reference slot the event stays unattached.
            if (slot == std::end(entry.harmonicRefs)) continue;
            *slot = e.id;
            e.flags = static_cast<std::int16_t>(e.flags | kPercussionAttached);

            std::int32_t m = eventStart;
            std::int32_t nEnd = eventEnd;
            // On live tracks the note may not be stretched over its neighbours, so the new limits
            // stop at the previous note's end and the next note's start.
            if (live) {
                if (bestNote > 0) m = std::max(m, blockOf(t.notes[bestNote - 1].soundEnd, d));
                if (static_cast<std::uint32_t>(bestNote) + 1 < t.noteCount)
                    nEnd = std::min(nEnd, blockOf(t.notes[bestNote + 1].soundStart, d));
            }
            const std::int32_t b0 = blockOf(note.soundStart, d);
            if (m < b0) {
                // The note's start moves back, so whatever counts from it moves forward by the
                // same amount and keeps its place in time. With the start going from block 100 to
                // 96, a group at 0 becomes 4, and 96 + 4 is again 100.
                const std::int32_t shift = b0 - m;
                for (int c = 0; c < note.chordEntryCount && c < kMaxChordEntries; ++c) {
                    ChordEntry& other = note.chordEntries[c];
                    if (other.envelope) {
                        other.envelope->startFrame += shift;
                        other.envelope->endFrame += shift;
                    }
                    for (std::int32_t id : other.harmonicRefs) {
                        // The new event is skipped because its startFrame still counts from the
                        // track's start.
                        PercussionEvent* attached = id == -1 || id == e.id ? nullptr : findPercussionEvent(id);
                        if (attached) attached->startFrame += shift;
                    }
                }
                note.start = note.soundStart = static_cast<float>(m * d);
            }
            if (nEnd > blockOf(note.soundEnd, d)) note.end = note.soundEnd = static_cast<float>(nEnd * d);
            // Has to come after the start was moved, because it subtracts the new start. The
            // result is negative when a neighbour kept the note from reaching back to the event.
            e.startFrame -= blockOf(note.soundStart, d);
        }
    }
}

}  // namespace cx
