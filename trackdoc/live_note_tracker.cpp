#include "trackdoc/live_note_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// A note played live lasts at least this long (a key tapped shows as a note
// one can see and hear); the track's audio runs this far beyond the latest
// time seen.
constexpr double kShortestNote = 0.15;
constexpr double kAudioAhead = 0.2;
// The level an entry's envelope is built with when no held key gives one.
constexpr int kDefaultEntryVelocity = 72;

// The frequency of a MIDI key with A at 440 Hz.
float keyFrequency(int key) { return 440.0f * 0.03125f * static_cast<float>(std::pow(2.0, (key - 9) / 12.0)); }

}  // namespace

LiveNoteTracker::LiveNoteTracker(BlankTimeInserter insertBlankTime, Timing timing)
    : insertBlankTime_(std::move(insertBlankTime)), growHeldNotes_(timing == Timing::Live), timing_(timing) {}

double LiveNoteTracker::noteTime(double time) const {
    return timing_ == Timing::Live ? snapToBlock(time) : std::max(time, 0.0);
}

double LiveNoteTracker::shortestEnd(double start) const {
    if (timing_ == Timing::Live) return snapToBlock(start + kShortestNote);
    return start + std::max(currentTrackRecord().blockDuration, 0.0);
}

double LiveNoteTracker::snapToBlock(double t) {
    const double b = currentTrackRecord().blockDuration;
    if (!(b > 0.0)) return std::max(t, 0.0);
    return std::max(b * std::trunc(t / b + 0.5), 0.0);
}

void LiveNoteTracker::reset() {
    live_.clear();
    std::fill(std::begin(keyDown_), std::end(keyDown_), 0);
}

void LiveNoteTracker::finish(double time) {
    const bool grow = growHeldNotes_;
    growHeldNotes_ = true;
    update(time);
    growHeldNotes_ = grow;
    reset();
}

void LiveNoteTracker::ensureAudioReaches(double t) {
    TrackRecord& track = currentTrackRecord();
    const double b = track.blockDuration;
    const double end = track.blockCount * b;
    if (!(b > 0.0) || t <= end) return;
    const double length = std::max(t - end, 2.0 * b) + kAudioAhead;
    if (insertBlankTime_) {
        insertBlankTime_(end, length);
        return;
    }
    const double blocks = std::trunc(length / b + 0.5);
    if (blocks > 0.0)
        track.blockCount = static_cast<std::uint32_t>(std::min(track.blockCount + blocks, 4294967295.0));
}

std::vector<LiveNote>::iterator LiveNoteTracker::findKey(int key) {
    return std::find_if(live_.begin(), live_.end(), [&](const LiveNote& n) { return n.key == key; });
}

std::int32_t LiveNoteTracker::noteOn(double time, int key, int velocity) {
    if (key < 0 || key > 127) return update(time);
    const double t = noteTime(time);
    ensureAudioReaches(snapToBlock(time + kAudioAhead));
    auto held = findKey(key);
    if (held != live_.end()) {
        held->end = 0.0;
    } else {
        LiveNote note;
        note.key = key;
        note.start = t;
        note.velocity = std::clamp(velocity, 1, 127);
        const auto at = std::upper_bound(live_.begin(), live_.end(), t,
                                         [](double s, const LiveNote& n) { return s < n.start; });
        live_.insert(at, note);
    }
    keyDown_[key] = 1;
    return update(time);
}

std::int32_t LiveNoteTracker::noteOff(double time, int key) {
    if (key < 0 || key > 127) return update(time);
    const double t = noteTime(time);
    ensureAudioReaches(snapToBlock(time + kAudioAhead));
    keyDown_[key] = 0;
    auto held = findKey(key);
    if (held != live_.end()) held->end = std::max(shortestEnd(held->start), t);
    return update(time);
}

std::int32_t LiveNoteTracker::update(double time) {
    const std::uint32_t track = trackDocument().currentTrack;
    std::int32_t result = -1;
    if (!live_.empty())
        result = live_.front().added ? live_.front().noteIndex : static_cast<std::int32_t>(trackRecord(track).noteCount);
    const double t = noteTime(time);
    ensureAudioReaches(snapToBlock(time + kAudioAhead));
    for (LiveNote& live : live_) {
        // A held note made already keeps its length until it is released.
        if (!growHeldNotes_ && live.added && live.end == 0.0) {
            result = live.noteIndex;
            continue;
        }
        double e = live.end;
        if (e == 0.0) e = std::max(shortestEnd(live.start), t);
        if (live.start > e) e = shortestEnd(live.start);
        TrackRecord& tr = trackRecord(track);
        if (live.added) {
            if (live.noteIndex < 0 || static_cast<std::uint32_t>(live.noteIndex) >= tr.noteCount) continue;
            NoteRecord& n = tr.notes[live.noteIndex];
            n.end = n.soundEnd = static_cast<float>(e);
            // The envelopes grow with the note by silent blocks up to its
            // end; the levels are refreshed next.
            if (const auto& extend = timeEditServices().extendEnvelopesToNoteEnd) extend(n);
            refreshLevels(static_cast<std::uint32_t>(live.noteIndex));
        } else {
            if (!CXAddNote(track)) continue;
            const std::uint32_t index = tr.noteCount - 1;
            NoteRecord& n = tr.notes[index];
            // The new slot is not filled in; its value buffers are null.
            std::memset(static_cast<void*>(&n), 0, sizeof n);
            n.chordId = 100.0f;
            n.start = n.soundStart = static_cast<float>(live.start);
            n.end = n.soundEnd = static_cast<float>(e);
            ChordEntry& entry = n.chordEntries[0];
            entry.pitch = static_cast<std::uint8_t>(live.key);
            entry.frequency = keyFrequency(live.key);
            std::fill(std::begin(entry.harmonicRefs), std::end(entry.harmonicRefs), -1);
            n.chordEntryCount = 1;
            if (const auto& create = timeEditServices().createEntryEnvelope) create(n, 0);
            if (const auto& extend = timeEditServices().extendEnvelopesToNoteEnd) extend(n);
            refreshLevels(index);
            live.added = true;
            live.noteIndex = static_cast<std::int32_t>(index);
        }
        result = live.noteIndex;
    }
    std::erase_if(live_, [](const LiveNote& n) { return n.end != 0.0; });
    return result;
}

// The entries' envelopes are rebuilt (over the note's blocks, so that they
// reach its end) with the velocity of the held key of their pitch, then the
// note's loudness is recomputed.
void LiveNoteTracker::refreshLevels(std::uint32_t noteIndex) {
    NoteRecord& n = currentTrackRecord().notes[noteIndex];
    const ProjectFileServices& s = projectFileServices();
    if (s.recomputeEntryEnvelopes) {
        const auto key = findKey(n.chordEntries[0].pitch);
        s.recomputeEntryEnvelopes(n, key != live_.end() ? key->velocity : kDefaultEntryVelocity);
    }
    if (s.recomputeNoteLoudness) s.recomputeNoteLoudness(n);
}

void LiveNoteTracker::renumberAfterSwap(std::uint32_t i) {
    // Each track note is carried by one live note at most: the carriers of
    // the two exchanged notes exchange their indices.
    const auto first = static_cast<std::int32_t>(i);
    auto carrier = [&](std::int32_t index) {
        return std::find_if(live_.begin(), live_.end(),
                            [&](const LiveNote& n) { return n.added && n.noteIndex == index; });
    };
    const auto a = carrier(first);
    const auto b = carrier(first + 1);
    if (a != live_.end()) a->noteIndex = first + 1;
    if (b != live_.end()) b->noteIndex = first;
}

void LiveNoteTracker::renumberAfterReorder(std::uint32_t first, const std::vector<std::uint32_t>& order) {
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (order[k] == first + k) continue;
        for (LiveNote& n : live_)
            if (n.added && n.noteIndex == static_cast<std::int32_t>(order[k]) && !n.renumbered) {
                n.noteIndex = static_cast<std::int32_t>(first + k);
                n.renumbered = true;
                break;
            }
    }
    for (LiveNote& n : live_) n.renumbered = false;
}

}  // namespace cx
