// What the track document asks of the subsystems that sit beside or above it:
// the transcription engine (which itself builds on the track document), the
// wave view and editor, and playback. Each subsystem installs its entries at
// start-up; an entry left empty does nothing (or answers as noted), so the
// document also works on its own, as it does in tests.
#pragma once

#include <cstdint>
#include <functional>

#include "trackdoc/note_tidying.h"

namespace cx {

struct HarmonicGroup;
struct NoteRecord;

// What the high-resolution block files read of the current analysis set-up.
struct AnalysisGrid {
    std::uint32_t fineBinCount = 0;
    float upperAnalysisFrequency = 0.0f;
    // The combined spectrum of the current analysis window: rows of
    // fineBinCount doubles, row r standing for block (base + r).
    const double* combinedSpectrum = nullptr;
    std::uint32_t combinedSpectrumRows = 0;
};

struct TrackDocumentServices {
    // Transcription engine.
    std::function<void(HarmonicGroup* group)> deleteHarmonicGroup;
    std::function<bool(bool clear, std::uint32_t track)> allocatePercussionEvents;  // empty: true
    std::function<void(std::int32_t track)> freePercussionEvents;  // -1: every track
    std::function<void()> initialiseFTAnalysis;
    std::function<void()> freeFTAnalysisBuffers;
    std::function<void()> freeCurrentWaveBuffers;
    std::function<void(bool allTracks)> deleteTrackFTData;
    std::function<void()> freeOnsetSegmentationBuffers;
    std::function<void()> freeSongGroups;
    std::function<AnalysisGrid()> analysisGrid;  // empty: no bins

    // Wave view and editor.
    // Frees the view's three frequency-table display buffers and resets
    // their counters.
    std::function<void()> freeViewFTBuffers;
    // Resets the view's auxiliary values.
    std::function<void()> resetWaveViewValues;
    // Resets the scroll positions and, when the wave view exists, updates its
    // scroll ranges and caption.
    std::function<void()> resetWaveViewScroll;
    std::function<void()> resetUndoRing;
    // Clears the note selection, the hover note and entry, the marker and
    // the drag state.
    std::function<void()> clearSelection;
    // Clears the remembered target paths of the track exports.
    std::function<void()> clearExportPaths;
    // Asks the wave view window (and the score window) to close; false when
    // one of them refuses. Empty: true.
    std::function<bool(bool closeScoreWindow)> closeDocumentWindows;

    // Rhythm engine: makes sure the bar container exists, then destroys the
    // tempo model, the barline list, the notation and the bars.
    std::function<void()> shutdownRhythmEngine;
    // Rhythm re-analysis of the track given (the caller's: the track a
    // recording or an edit changed) from a time (seconds) or from a note's
    // notated end, with the rhythm flag word: lays the barlines and writes
    // the note values. -1 when the barlines reached the end of the notes,
    // else the last barline laid. Empty: nothing is analysed (-1).
    std::function<int(TrackRecord& track, float time, std::uint32_t flags)> recalculateRhythmFrom;
    std::function<int(TrackRecord& track, std::uint32_t note, std::uint32_t flags)> recalculateRhythmFromNote;
    // Notates the bars of the track over a time range (seconds) without
    // moving its barlines, or hands the edit on as the flag word says.
    // Empty: nothing is analysed (-1).
    std::function<int(TrackRecord& track, float start, float end, std::uint32_t flags)> recalculateRhythmForEdit;
    // Rebuilds the bars of the track from its stored note values; returns
    // the number of bars. Empty: nothing.
    std::function<int(TrackRecord& track)> rebuildBarContainer;
    // Puts the current track's notes in order and tidies their notated
    // times with the rhythm's grid and chord grouping (the end of a
    // transcription, a MIDI keyboard recording's poll); when the staves were
    // found changed the rhythm has been analysed again. Empty: nothing is
    // ordered.
    std::function<NoteTidyResult(const NoteTidyRequest& request, bool keepLiveIndices)> orderCurrentTrackNotes;

    // Project file: forgets the document's path.
    std::function<void()> clearDocumentPath;
};

TrackDocumentServices& trackDocumentServices();
// Empties every entry (tests).
void resetTrackDocumentServices();

}  // namespace cx
