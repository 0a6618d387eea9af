// Process-wide state of the rhythm engine and what it asks of the rest of the
// program. Only one rhythm analysis runs at a time (the re-analysis after
// edits, the re-analysis at the end of a transcription and the real-time bars
// of a plug-in session never overlap), so nothing here takes a lock except
// the real-time bars, which hold rhythmMutex().
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "trackdoc/document_timing.h"
#include "trackdoc/vst_exception.h"

namespace cx {

struct NoteRecord;
struct TrackRecord;

// Entries the wave view, the track editor and the live MIDI output install
// at start-up. An empty entry answers as noted.
struct RhythmServices {
    // Whether the note passes the wave view's note filter. Empty: every note.
    std::function<bool(std::uint32_t noteIndex, const NoteRecord& note)> isNoteValid;
    // Queues a note start (on = 1) or end (on = 0) for live MIDI output.
    // Empty: nothing is queued.
    std::function<void(std::uint32_t noteIndex, int on)> liveNoteQueuePush;
    // Applies the plug-in session's latest barline events to a real-time bar
    // of the track (its end time and length); may throw VstException.
    // Empty: nothing.
    std::function<void(TrackRecord& track, float barEnd, float barLength)> applyPluginBarlineEvents;
};

RhythmServices& rhythmServices();
void resetRhythmServices();

struct RhythmState {
    // The finest note value of the rhythm grid: 2, 4, 8, 16 or 32.
    std::int32_t finestNoteValue = 32;
    // Steps of the running solution search and the clock reading (hundredths
    // of a second) at its start.
    std::uint32_t searchSteps = 0;
    std::int64_t searchStartCs = 0;
    // The clock the search limits and the barline limit read, in hundredths
    // of a second. Empty: the program's monotonic clock (getTimeCs).
    std::function<std::int64_t()> clockCs;
};

RhythmState& rhythmState();
// Restores the initial values (tests).
void resetRhythmState();

// The rhythm engine's clock in hundredths of a second.
std::int64_t rhythmClockCs();

// Held by the real-time bar analysis for a whole bar; created on first use and
// kept for the life of the process.
std::mutex& rhythmMutex();

// Whether the track's note takes part in the rhythm: it exists and passes the
// view's note filter.
bool isNoteValidForRhythm(const TrackRecord& track, std::uint32_t noteIndex);

// Starts an analysis in the given time signature and tempo: every entry point
// of the rhythm engine calls it with the metre its caller passed, before it
// reads or lays a barline. The tempo model takes the signature, and the
// precomputed solutions of that signature are loaded unless they are the
// ones loaded. The steps of the analysis are handed the metre as an argument.
void beginRhythmAnalysis(const TimeSignatureRecord& metre);

}  // namespace cx
