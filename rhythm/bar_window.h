// The bar window builder of the trackers: it turns a wanted bar end time
// into a bar whose end lies on a note boundary near it. Candidate ends are
// the starts and ends of the notes around the time and even cuts of long
// notes; they are ordered by their distance from the tempo model's expected
// bar length, and in tracking mode the metric fit of the onsets (bar
// hypotheses) decides between the two closest.
//
// Onsets and notes are those of the note successor chain of the analysed
// track (which does not list the chain's first note).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rhythm/tempo_model.h"
#include "trackdoc/track_record.h"

namespace cx {

class TempoFinder;

// The notes the trackers read: the note successor chain of the track (built
// by buildNoteSuccessorChain for it), each with its start and end in seconds.
struct ChainNote {
    double start = 0.0;
    double end = 0.0;
};
std::vector<ChainNote> chainNotes(const TrackRecord& track);

// The span around a time x: the note sounding at x, or the gap that holds x.
struct NoteNeighbourhood {
    double a = 0.0;
    double b = 0.0;
    bool hasNoteBefore = false;
    bool hasNoteAfter = false;
    std::size_t noteBefore = 0;  // chain positions
    std::size_t noteAfter = 0;
    bool gap = false;
    bool noNotes = false;
};
NoteNeighbourhood noteNeighbourhood(const std::vector<ChainNote>& notes, double x, double firstBarTime);

class BarWindowBuilder {
public:
    // The previous onset is s; the next is the first chain note starting
    // more than 1e-4 s after s (none: exhausted, the next onset being the
    // last note's start). The chain is the track's.
    BarWindowBuilder(const TrackRecord& track, double s);

    // The next onset becomes the previous one and the following chain note
    // the next one; false (exhausted) at the end of the chain.
    bool nextOnset();
    // The next onset becomes the first chain note starting more than 1e-4 s
    // after x, the previous one the note before it.
    void seek(double x);
    // The note of the previous onset (the chain's last when exhausted) ends
    // more than 1e-4 s after x.
    bool hasNotesAt(double x) const;

    // Click form: windows around x with the tolerance of the tempo range's
    // beats per bar; the fallback window ends at x.
    BarEstimate buildAroundEnd(double x, double beatLength);
    // Tracking form, with the finder's current beat length and the beats per
    // bar of the model's time signature.
    BarEstimate buildAroundTime(double x, const TempoFinder& finder);

    const BarEstimate& chosenWindow() const { return chosen_; }
    const std::vector<BarEstimate>& windows() const { return windows_; }

    double start() const { return start_; }
    double previousOnset() const { return previousTime_; }
    double nextOnsetTime() const { return nextTime_; }
    bool exhausted() const { return exhausted_; }

private:
    BarEstimate build(double x, double beatLength, double beatsPerBar);
    void addCandidateEnds(double t0, double t1, double beatLength, double tolerance);
    void addWindow(double end);
    void choose();

    const TrackRecord* track_;
    std::vector<ChainNote> notes_;
    double start_ = 0.0;
    std::size_t next_ = 0;  // chain position of the next onset
    double nextTime_ = 0.0;
    double previousTime_ = 0.0;
    bool exhausted_ = false;
    std::vector<BarEstimate> windows_;
    BarEstimate chosen_;
};

}  // namespace cx
