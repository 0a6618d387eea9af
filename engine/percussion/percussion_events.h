// Percussion events: unpitched sounds found in the part of the spectrum that
// the harmonic slices do not explain. Each track keeps an array of up to
// 16384 events (TrackRecord::percussionEvents, allocated here); a chord
// entry names the events attached to it by id.
//
// On a live-input track the slice fill stores, per frame, the residual
// energy in 256 half-semitone bands; the pipeline step takes events out of
// those band spectra, classifies them and attaches them to the notes they
// coincide with, moving the notes' starts and ends to cover them.
#pragma once

#include <cstdint>

#include "engine/percussion/percussion_band_spectrum.h"
#include "trackdoc/percussion_event.h"

namespace cx {

struct TrackRecord;

constexpr std::uint32_t kMaxPercussionEvents = 16384;
constexpr std::uint8_t kHiHatDrumKey = 44;

// Store. track -1 is the current track.
// Allocates a missing array (count 0); an existing one is emptied when clear
// is set (with fewer than two tracks the id counter restarts at 0).
bool allocatePercussionEvents(bool clear, std::int32_t track);
void freePercussionEvents(std::int32_t track);
// Frees one event's energies and clears its reference.
void freePercussionEventBands(PercussionEvent& event);
// Copies every field of source into target with its own copy of the
// energies; false (target without energies) when that copy cannot be had.
bool copyPercussionEvent(const PercussionEvent& source, PercussionEvent& target);
// Removes event index of the track; later events move down.
void deletePercussionEvent(TrackRecord& track, std::uint32_t index);
// The event with that id in any track; null for -1 or when absent.
PercussionEvent* findPercussionEvent(std::int32_t id);
// The event with that id exists and is selected.
bool isPercussionEventSelected(std::int32_t id);
// The note and chord entry of a track (-1: the current one) whose ids hold
// the id; false when none does.
bool findNoteWithPercussionEvent(std::int32_t id, std::int32_t track, std::uint32_t& note, int& entry);
// Clears the selection of every event of the current track.
void deselectPercussionEvents();
// Start and end of an event in seconds on the time base of the track shown;
// an attached event counts from the sounding start of the note holding its
// id. False when the event is attached but no note holds its id (the times
// are then those of its frames alone).
bool percussionEventTimes(const TrackRecord& track, const PercussionEvent& event, double& start, double& end);
// The earliest start and latest end of the track's events that are selected
// and not attached; false (both -1) when there is none.
bool selectedPercussionTimeRange(const TrackRecord& track, double& first, double& last);
// The stored energy of a band at an event frame; 0 outside the event.
float percussionBandEnergy(const PercussionEvent& event, int band, int frame);

// Analysis over absolute frames [startFrame, endFrame) of the track's slice
// window. False when an array cannot be allocated.
bool extractPercussionEvents(TrackRecord& track, std::int32_t startFrame, std::int32_t endFrame);
void classifyPercussionEvent(const TrackRecord& track, PercussionEvent& event);
// Attaches classified events to the chord entries of the track's notes; the
// caller holds groupPipelineMutex().
void matchPercussionToNotes(TrackRecord& track, std::int32_t startFrame, std::int32_t endFrame);

}  // namespace cx
