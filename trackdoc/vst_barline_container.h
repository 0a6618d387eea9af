// Pulling notes onto a barline during a plug-in session's bar-by-bar note
// export. For the barline that ends a bar, the notes of the current track
// around it become start and end events in six regions (the bar before,
// three narrow zones each side of the barline, the bar after); the tracker
// then moves, or snaps one end of, at most one note that the recogniser
// placed just before or after the barline.
//
// Times are float seconds compared with a tolerance of 1e-4 s. Everything
// here runs inside the real-time bar analysis, under the rhythm mutex; a
// VstException leaves the bar as it was.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "trackdoc/track_record.h"
#include "trackdoc/vst_exception.h"

namespace cx {

// Region ids around the barline B (bar length L, zone width w = L / 20):
// 0 [B - L, B - 4w), 1 [B - 4w, B - 3w), 2 [B - 3w, B), 3 [B, B + 3w),
// 4 [B + 3w, B + 4w), 5 [B + 4w, B + L].
struct VstRegion {
    std::int32_t id = 0;
    float start = 0.0f;
    float end = 0.0f;
};

enum class VstEventKind : std::int32_t { NoteStart = 1, NoteEnd = 2 };

struct VstBarlineEvent {
    std::int32_t noteIndex = 0;
    float time = 0.0f;
    float offset = 0.0f;  // barline time - time
    VstEventKind kind = VstEventKind::NoteStart;
    const VstRegion* region = nullptr;
};

struct VstBarlineNote {
    std::int32_t noteIndex = 0;
    VstBarlineEvent* startEvent = nullptr;
    VstBarlineEvent* endEvent = nullptr;
};

class VstBarlineContainer {
public:
    // Builds the regions and takes the track's notes around the barline.
    VstBarlineContainer(const TrackRecord& track, float barlineTime, float barLength);

    float barlineTime() const { return barlineTime_; }
    float zoneWidth() const { return zoneWidth_; }
    const VstRegion& region(int id) const { return regions_[static_cast<std::size_t>(id)]; }

    // The stored note of an index; VstException when it is not stored.
    const VstBarlineNote& Note(std::int32_t noteIndex) const;
    // The start of the stored note after it, or the end of region 4.
    float nextStart(std::int32_t noteIndex) const;
    // The events of a region and kind, in creation order.
    std::vector<const VstBarlineEvent*> eventsIn(int regionId, VstEventKind kind) const;
    std::size_t eventCount() const { return events_.size(); }

private:
    void addNotes();
    VstBarlineEvent* addEvent(std::int32_t noteIndex, float time, VstEventKind kind);

    const TrackRecord& track_;
    float barlineTime_;
    float zoneWidth_;
    VstRegion regions_[6];
    std::vector<std::unique_ptr<VstBarlineEvent>> events_;
    std::map<std::int32_t, VstBarlineNote> notes_;
};

class VstBarlineTracker {
public:
    VstBarlineTracker(TrackRecord& track, float barlineTime, float barLength);
    // Moves or snaps at most one note of the track onto the barline.
    void adjustToLatestEvents();
    const VstBarlineContainer& container() const { return container_; }

private:
    bool shift(std::int32_t noteIndex);
    void snapStart(std::int32_t noteIndex);
    void snapEnd(std::int32_t noteIndex);

    TrackRecord& track_;
    float barlineTime_;
    VstBarlineContainer container_;
};

// The plug-in session's barline adjustment of a real-time bar of the track
// (its end and length): what the rhythm side's hook runs.
void applyPluginBarlineEvents(TrackRecord& track, float barEnd, float barLength);

}  // namespace cx
