/*
 * Takes a snapshot of the notes around one barline as start and end events sorted into regions,
 * then decides from the zones next to the barline which single note to move or trim. The container
 * only reads the track; the tracker writes to it, once the container is built. New times come from
 * the events, which keep the old times when a note changes, so a tracker serves for one
 * adjustment. The notes must be in order of start time: the scan stops at the first one past the
 * zones, and a note's successor is taken to be the next index.
 */
#include "trackdoc/vst_barline_container.h"

#include <string>


namespace cx {

namespace {

constexpr float kTolerance = 1e-4f;
// A note end that a snap or shift would leave shorter than this stays.
constexpr float kShortestPart = 0.0625f;

// Earlier by more than the tolerance: 3.99995 is not before a barline at 4 and counts as on it.
bool before(float a, float t) { return a < t - kTolerance; }
bool notAfter(float a, float t) { return a <= t + kTolerance; }

void setStart(TrackRecord& track, std::int32_t index, float time) {
    NoteRecord& n = track.notes[index];
    n.start = n.soundStart = time;
}

void setEnd(TrackRecord& track, std::int32_t index, float time) {
    NoteRecord& n = track.notes[index];
    n.end = n.soundEnd = time;
}

}  // namespace

VstBarlineContainer::VstBarlineContainer(const TrackRecord& track, float barlineTime, float barLength)
    : track_(track),
      barlineTime_(barlineTime), zoneWidth_(barLength * 0.2f * 0.25f) {
    const float b = barlineTime_;
    const float w = zoneWidth_;
    // With the barline at 4 and a bar length of 4, w is 0.2 and the bounds are 0, 3.2, 3.4, 4,
    // 4.6, 4.8 and 8.
    const float bounds[7] = {b - barLength, b - 4 * w, b - 3 * w, b, b + 3 * w, b + 4 * w, b + barLength};
    for (int i = 0; i < 6; ++i) regions_[i] = VstRegion{i, bounds[i], bounds[i + 1]};
    addNotes();
}

void VstBarlineContainer::addNotes() {
    const TrackRecord& t = track_;
    const float low = regions_[1].start;   // B - 4w
    const float high = regions_[4].end;    // B + 4w
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!before(n.start, high)) break;
        // A note that starts before the zones is taken only if it ends inside them: with zones
        // from 3.2 to 4.8, 3.0 to 4.3 is taken, 3.0 to 5.0 is not.
        const bool taken = !before(n.start, low) || (!notAfter(n.end, low) && notAfter(n.end, high));
        if (!taken) continue;
        const auto index = static_cast<std::int32_t>(i);
        VstBarlineEvent* start = addEvent(index, n.start, VstEventKind::NoteStart);
        VstBarlineEvent* end = addEvent(index, n.end, VstEventKind::NoteEnd);
        if (!start || !end) throw VstException("Unable to create VstBarlineEvents", "VstBarlineContainer::addNotes()");
        notes_[index] = VstBarlineNote{index, start, end};
    }
}

VstBarlineEvent* VstBarlineContainer::addEvent(std::int32_t noteIndex, float time, VstEventKind kind) {
    const VstRegion* holder = nullptr;
    for (const VstRegion& r : regions_) {
        // The outer regions are open-ended, so a long note's start or end beyond the neighbouring
        // bars still finds a region.
        const bool holds = r.id == 0   ? before(time, r.end)
                           : r.id == 5 ? !before(time, r.start)
                                       : !before(time, r.start) && before(time, r.end);
        if (holds) {
            holder = &r;
            break;
        }
    }
    if (!holder) throw VstException("Regions do not contain event", "VstBarlineContainer::addEvent()");
    // Each event has its own allocation because notes_ keeps raw pointers to it while the vector
    // grows.
    events_.push_back(std::make_unique<VstBarlineEvent>(
        VstBarlineEvent{noteIndex, time, barlineTime_ - time, kind, holder}));
    return events_.back().get();
}

const VstBarlineNote& VstBarlineContainer::Note(std::int32_t noteIndex) const {
    const auto it = notes_.find(noteIndex);
    if (it == notes_.end())
        throw VstException("CXNote(" + std::to_string(noteIndex) + ")", "VstBarlineContainer::Note()");
    return it->second;
}

float VstBarlineContainer::nextStart(std::int32_t noteIndex) const {
    const auto it = notes_.find(noteIndex + 1);
    return it == notes_.end() ? regions_[4].end : it->second.startEvent->time;
}

std::vector<const VstBarlineEvent*> VstBarlineContainer::eventsIn(int regionId, VstEventKind kind) const {
    std::vector<const VstBarlineEvent*> found;
    for (const auto& e : events_)
        if (e->region->id == regionId && e->kind == kind) found.push_back(e.get());
    return found;
}

VstBarlineTracker::VstBarlineTracker(TrackRecord& track, float barlineTime, float barLength)
    : track_(track), barlineTime_(barlineTime), container_(track, barlineTime, barLength) {}

void VstBarlineTracker::adjustToLatestEvents() {
    const auto starts = container_.eventsIn(2, VstEventKind::NoteStart);
    const auto ends = container_.eventsIn(3, VstEventKind::NoteEnd);
    if (!starts.empty() && !ends.empty()) {
        const std::int32_t note = starts.back()->noteIndex;
        // A note across the barline is moved whole if there is room; a failed shift has changed
        // nothing, so its start can still be snapped.
        if (note == ends.front()->noteIndex && !shift(note)) snapStart(note);
    } else if (starts.empty() && !ends.empty()) {
        const VstBarlineNote& n = container_.Note(ends.front()->noteIndex);
        // A note that also starts in region 3 lies wholly after the barline and is left alone.
        if (n.startEvent->region != n.endEvent->region) snapEnd(n.noteIndex);
    } else if (!starts.empty()) {
        const VstBarlineNote& n = container_.Note(starts.back()->noteIndex);
        const float s = n.startEvent->time;
        const float e = n.endEvent->time;
        const bool straddles = barlineTime_ > s + kTolerance && barlineTime_ < e - kTolerance;
        if (straddles) snapStart(n.noteIndex);
        else shift(n.noteIndex);
    }
}

bool VstBarlineTracker::shift(std::int32_t noteIndex) {
    const VstBarlineNote& n = container_.Note(noteIndex);
    const float s = n.startEvent->time;
    const float e = n.endEvent->time;
    const float d = n.startEvent->offset;
    const float next = container_.nextStart(noteIndex);
    // Adding d puts the start on the barline. For a barline at 4, a note from 3.8 to 4.5 becomes
    // 4.0 to 4.7 if the next start is 4.8.
    if (next > e + d) {
        setStart(track_, noteIndex, s + d);
        setEnd(track_, noteIndex, e + d);
        return true;
    }
    // Otherwise the end is cut at the next start, so the notes do not overlap; with the next start
    // at 4.5 the same note becomes 4.0 to 4.5.
    if (next - (s + d) > kShortestPart) {
        setStart(track_, noteIndex, s + d);
        setEnd(track_, noteIndex, next);
        return true;
    }
    return false;
}

void VstBarlineTracker::snapStart(std::int32_t noteIndex) {
    const VstBarlineNote& n = container_.Note(noteIndex);
    const float s = n.startEvent->time;
    const float e = n.endEvent->time;
    // The difference is the part left after the barline, e minus the barline time.
    if ((e - s) - (barlineTime_ - s) > kShortestPart) setStart(track_, noteIndex, barlineTime_);
}

void VstBarlineTracker::snapEnd(std::int32_t noteIndex) {
    const VstBarlineNote& n = container_.Note(noteIndex);
    const float s = n.startEvent->time;
    const float e = n.endEvent->time;
    // Here the part left is the one before the barline: 3.0 to 4.3 becomes 3.0 to 4.0.
    if ((e - s) - (e - barlineTime_) > kShortestPart) setEnd(track_, noteIndex, barlineTime_);
}

void applyPluginBarlineEvents(TrackRecord& track, float barEnd, float barLength) {
    VstBarlineTracker tracker(track, barEnd, barLength);
    tracker.adjustToLatestEvents();
}

}  // namespace cx
