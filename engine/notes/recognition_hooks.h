// What the note recognition of the frequency-table engine asks of the parts
// of the program that are built beside it: the onset segmentation and the
// note refinements of the engine, and the wave view. Each installs its entry
// at start-up; an entry left empty does nothing (or what is noted).
#pragma once

#include <cstdint>
#include <functional>

namespace cx {

struct TrackRecord;

struct NoteRecognitionHooks {
    // Onset segmentation: re-segments the notes over a block range by onsets
    // ((0, 0): the whole track), setting the blocks' onset bits.
    std::function<void(TrackRecord& track, std::uint32_t firstBlock, std::uint32_t lastBlock)> segmentNotesByOnsets;
    // The note-pitch analysis of the segmentation over blocks first..end:
    // steady segments get their segment frequency, and blocks that are not
    // to be used get bit 0 of their flag byte.
    std::function<void(const TrackRecord& track, std::uint32_t first, std::uint32_t end)> flattenNotePitchSegments;
    std::function<void(const TrackRecord& track, std::uint32_t first, std::uint32_t end)> markUnsteadyBlocks;
    // Monophonic refinements of the track's notes from an index on.
    std::function<void(TrackRecord& track, int firstIndex)> refineShortNotes;
    std::function<void(TrackRecord& track, int firstIndex)> findSyllables;

    // Wave view: gives the current track the default instrument (empty: the
    // document's default instrument name is copied into the track).
    std::function<void()> setTrackInstrument;
    // Wave view: resets the view's selection state after the selection was
    // emptied.
    std::function<void()> resetViewSelection;
};

NoteRecognitionHooks& noteRecognitionHooks();
void resetNoteRecognitionHooks();

struct HarmonicGroup;
struct BandSpectrumFrame;
struct SliceFrame;

// What the harmonic-group pipeline and the live recognition step ask of the
// parts built beside them. Frames are absolute blocks unless noted.
struct GroupPipelineHooks {
    // Instrument recognition over a range; empty: only the removal of short
    // chains runs.
    std::function<void(TrackRecord& track, std::int32_t first, std::int32_t end)> assignInstrumentsInRange;
    // Percussion: events from the band spectra of a range, and (live input)
    // events matched to the notes.
    std::function<void(TrackRecord& track, std::int32_t first, std::int32_t end)> extractPercussionEvents;
    std::function<void(TrackRecord& track, std::int32_t first, std::int32_t end)> matchPercussionToNotes;
    // Percussion: the band spectrum of a live-input frame from its slices,
    // its stored magnitudes and its noise thresholds.
    std::function<void(const TrackRecord& track, BandSpectrumFrame& bands, const SliceFrame& slices,
                       const double* magnitudes, const double* thresholds)>
        bandEnergySums;
    // Cuts note ends where their groups decay (track -1: current; time <= 0:
    // every note).
    std::function<void(std::int32_t track, float time)> trimNoteEndsByDecay;
    // Playback: a copy of a note's entry group with the amplitudes of the
    // overlapping notes' groups added to the harmonics they share; false
    // when it cannot be made. Empty: the group alone is measured.
    std::function<bool(const HarmonicGroup& group, HarmonicGroup& copy, std::uint32_t startBlock)>
        cloneGroupWithSharedHarmonics;
    // Live MIDI echo and the plug-in session's barlines for the notes from
    // an index on.
    std::function<void(std::uint32_t firstNote)> scheduleLiveNoteEcho;
    std::function<void(std::uint32_t firstNote)> extendVstBarlinesForNote;
};

GroupPipelineHooks& groupPipelineHooks();
void resetGroupPipelineHooks();

}  // namespace cx
