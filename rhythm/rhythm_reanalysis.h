// The rhythm re-analysis of a track: every change to its notes ends in one
// of these. They decide which barlines must be laid again and
// which bars notated again, lay the barlines through a fitting pass, notate
// every affected bar and hand the range of notated bars to the bar
// container, which writes the note values into the note records.
//
// They run on the user-interface thread after edits and on the wave-feed
// thread when a transcription ends; the two never overlap. Only the
// real-time bar of a plug-in session takes a lock (rhythmMutex).
//
// Results: recalculateRhythmFrom and recalculateRhythmFromBar return -1 when
// the barlines now reach the end of the track's notes (the normal end; also
// for a track without notes), otherwise the index of the last barline laid
// (the analysis stopped at its bar limit). Bars that could not be notated are
// not reported here: their fit value in the barline table is -1.0.
//
// Each takes what it works on from its caller (RhythmAnalysisInput): the
// track whose barlines it lays and whose notes it notates, and the time
// signature and tempo to analyse in (metre): the signature divides the bars
// and the tempo starts the click tracker and sets the finest subdivision of
// a fresh click-guided track.
#pragma once

#include <cstdint>
#include <memory>

#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_analysis_input.h"

namespace cx {

// A time range in seconds touched by an edit.
struct EditRange {
    float start = 0.0f;
    float end = 0.0f;
    std::uint32_t flags = 0;
};

int recalculateRhythmFrom(float time, std::uint32_t flags, const RhythmAnalysisInput& input);
// recalculateRhythmFrom at the note's notated end; 1 for an index past the
// last note.
int recalculateRhythmFromNote(std::uint32_t noteIndex, std::uint32_t flags, const RhythmAnalysisInput& input);
// Notates the bars of an edited range without moving barlines, or hands the
// edit on (to a full analysis, or from the bar of the last note). -1 when it
// did nothing or notated the bars itself, else the result of the operation
// it handed the edit to.
int recalculateRhythmForEdit(const EditRange& range, const RhythmAnalysisInput& input);
// recalculateRhythmForEdit over the note's notated start and end; 0 for an
// index past the last note.
int recalculateRhythmForNote(std::uint32_t noteIndex, std::uint32_t flags, const RhythmAnalysisInput& input);
int recalculateRhythmFromBar(std::uint32_t bar, std::uint32_t flags, const RhythmAnalysisInput& input);

// Notates one bar in the metre of the analysis under way: 1 when it was
// notated from a solution (or, while a WrittenBarsKept of the track lives,
// kept as written), 0 when it was filled with rests (fit value -1.0 when its
// fit failed).
int analyseBar(std::uint32_t bar, const RhythmAnalysisInput& input);

// While one lives, bars of the track notated again keep their written
// notation when they are written shorter or longer than the metre (bars time
// was cut from) and their notes are the ones written there: each note that
// begins in the bar has values in it, each note with values in it begins
// before its end, and each note's first value stands where the note begins
// (within half its length). Such a bar is no bar of the metre, so a fit in
// the metre would stretch its notes over a whole bar. Takes what the note
// records hold when it is made; the bars stay as they were while it lives.
class WrittenBarsKept {
public:
    WrittenBarsKept(const TrackRecord& track, const TimeSignatureRecord& metre);
    ~WrittenBarsKept();
    WrittenBarsKept(const WrittenBarsKept&) = delete;
    WrittenBarsKept& operator=(const WrittenBarsKept&) = delete;

    // The one living for the track; null when none.
    static const WrittenBarsKept* of(const TrackRecord& track);
    // Whether the bar keeps its written notation.
    bool keeps(std::uint32_t bar) const;

private:
    struct Impl;
    const TrackRecord& track_;
    const WrittenBarsKept* previous_;
    std::unique_ptr<Impl> impl_;
};
// Notates one bar during a plug-in recording session on the thread that
// feeds the audio (offset: the recording's time offset). Returns 0.
int analyseBarRealTime(std::uint32_t bar, float offset, const RhythmAnalysisInput& input);

}  // namespace cx
