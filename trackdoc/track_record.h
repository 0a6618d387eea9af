// One track of the track document: its notes, barlines, analysis parameters,
// the window of frequency-table blocks held in memory and the bookkeeping of
// its temporary files. The table of tracks is trackdoc/track_store.h.
//
// The record is plain data. Pointers marked "owned" are allocated with
// std::malloc / std::realloc and freed by the track store with std::free (the
// note array, the column times, the block window, the float lists; the
// percussion events belong to the engine). Slots of the table are moved with
// plain copies, which move ownership with them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "trackdoc/note_record.h"
#include "trackdoc/peak_frame.h"
#include "trackdoc/wave_format.h"

namespace cx {

// An unpitched event of a track; defined by the transcription engine.
struct PercussionEvent;

constexpr std::uint32_t kMaxTracks = 32;
constexpr std::uint32_t kMaxBarlines = 2048;
constexpr int kInstrumentNameLength = 32;
constexpr std::uint8_t kNoTempFiles = 255;

// Bits of TrackRecord::flags (TrackFlags).
using TrackFlags = std::uint8_t;
constexpr TrackFlags kTrackMetronomeClick = 0x01;     // plays against the metronome click
constexpr TrackFlags kTrackNoHiresData = 0x02;        // no ".ft+"/".fi+" high-resolution data
constexpr TrackFlags kTrackNoWaveAudio = 0x04;        // no ".fw" wave audio (from a stored project)
constexpr TrackFlags kTrackFollowsReferenceBars = 0x08;
constexpr TrackFlags kTrackRecordedLive = 0x10;       // captured live or from the plug-in's stream
constexpr TrackFlags kTrackBarsMovedByHand = 0x20;    // kept when the rhythm is recalculated

// The barlines of a track, written by the rhythm solver. Entry i of
// barEndTimes is barline i, the end of bar i; firstBarTime is the start of
// bar 0. Fit values: the bar's mean solution cost, -1 too many notes, -2 or
// less too many voices.
struct BarlineTable {
    std::uint32_t barCount;  // at most kMaxBarlines
    float barEndTimes[kMaxBarlines];
    double barFitValues[kMaxBarlines];
    float firstBarTime;
    // The start of bar 0 as the rhythm analysis laid it or a project file
    // held it (moved on with the song's time by a time edit; not stored).
    // Bar 0 of a piece with a pick-up ends at the first downbeat and may
    // begin before the song: the editing keeps such a start only when it is
    // this one.
    float laidFirstBarTime;
};

// An opaque list of floats carried unchanged through project files.
struct FloatList {
    float* values;  // std::malloc'ed
    std::uint32_t count;
};

struct TrackRecord : BarlineTable {
    NoteRecord* notes;          // owned; null exactly when noteCapacity is 0
    std::uint32_t noteCount;
    std::uint32_t noteCapacity;

    char16_t instrumentName[kInstrumentNameLength];  // NUL-terminated UTF-16
    std::int8_t keySignature;
    TrackFlags flags;
    std::uint8_t tempFileNumber;  // names the temporary files; kNoTempFiles = none

    double* columnTimes;  // owned; one time per column (block)
    std::uint32_t columnTimeCount;  // entries allocated in columnTimes

    // The in-memory window of frequency-table blocks [windowFirstBlock,
    // windowEndBlock): three owned arrays of windowCapacity records each,
    // record i standing for block windowFirstBlock + i.
    PeakFrame* windowData;          // peak lists after cleaning
    PeakFrame* windowOrig;          // peak lists before cleaning
    DetectedFrame* windowDetected;  // detected frequencies
    std::uint32_t windowFirstBlock;
    std::uint32_t windowEndBlock;
    std::uint32_t windowCapacity;

    double blockDuration;  // seconds per analysis block
    std::uint32_t blockSize;  // samples per block, a power of two
    std::uint32_t blockCount; // blocks analysed so far: the song length in blocks
    float binBaseFrequency;   // Hz, lower edge of fine bin 0
    float binStep;            // Hz, width of one fine bin
    float minFrequency;
    float maxFrequency;
    std::uint32_t analysisBlockSize;
    std::uint32_t lowAmplitudeRemoval;
    WaveFormat waveFormat;    // format of the track's wave temporary file

    PercussionEvent* percussionEvents;  // owned by the engine
    std::uint32_t percussionEventCount;

    std::uint8_t staffCount;
    std::int32_t nextChordId;
    std::int32_t reserved;

    FloatList* floatLists;  // owned (std::malloc'ed), null when absent
    std::uint32_t floatListCount;
};

static_assert(std::is_trivially_copyable_v<TrackRecord>);

}  // namespace cx
