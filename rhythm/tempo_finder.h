// The tempo finder: how long is the bar that starts at a time s? It collects
// the onsets that follow s, derives beat-length candidates from their
// pairwise intervals, ranks them against each other and against the tempo
// range of the tempo model, turns each surviving candidate into a bar by
// counting beats from onset to onset, and keeps the best bar by the bar
// hypotheses. One finder serves one estimate.
#pragma once

#include <cstddef>
#include <vector>

#include "rhythm/bar_window.h"
#include "rhythm/tempo_model.h"
#include "trackdoc/track_record.h"

namespace cx {

class TempoFinder;

// Rounds a ratio (1 or more) to quarters; a quarter that is not a half
// survives only within 0.1, else the ratio moves to the neighbouring half.
double quantiseBeatRatio(double r);

struct BeatCandidate {
    double x = 0.0;  // beat length, seconds
    int n = 1;       // intervals merged into it
    double errorSum = 0.0;
    int supportCount = 0;
    double rankFraction = 0.0;
    double score = 0.0;

    // x / other.x as a quantised number of beats (1 / quantised inverse
    // below 1); 0 when either length is not positive.
    double ratioTo(const BeatCandidate& other) const;
};

// The onsets of the analysed range and the candidate search over them.
class CTempoFinderDoc {
public:
    virtual ~CTempoFinderDoc() = default;

    // The chain onsets t with rangeStart < t - 1e-4 and t + 1e-4 < rangeEnd.
    std::size_t collectOnsets(const std::vector<ChainNote>& chain, double rangeStart, double rangeEnd);
    // Candidates, their support and ranking, the range filter and the
    // selection, stored in the finder.
    void findCandidates(TempoFinder& finder);

    std::vector<double> onsets;
    double rangeStart = 0.0;
    double rangeEnd = 0.0;
};

class TempoFinder {
public:
    // More onsets than this are needed for a search.
    static constexpr std::size_t kMinimumOnsets = 7;
    static constexpr std::size_t kMaxSelected = 4;

    // Collects the onsets of (s, s + maximum length) of the track's note
    // chain and the candidates.
    TempoFinder(const TrackRecord& track, double s, double maximumLength);

    bool hasNoCandidates() const { return noCandidates_; }
    // The best bar from s over the selected candidates; a bar outside the
    // tempo range is replaced by one at the mean tempo. Returns its length.
    double bestBarLength(int beatsPerBar);
    // The beat length of the kept result.
    double bestBeatLength() const { return bestBeat_; }
    const BarEstimate& bestEstimate() const { return best_; }
    // The bar of length barLength from s, moved onto a note boundary when a
    // note sounds at its end.
    double barLengthFromTempo(double barLength, double beatLength);

    // The beat length of the candidate being turned into a bar.
    double currentBeatLength() const { return current_; }
    const std::vector<BeatCandidate>& candidates() const { return candidates_; }
    const std::vector<BeatCandidate>& selected() const { return selected_; }
    const CTempoFinderDoc& document() const { return doc_; }

private:
    friend class CTempoFinderDoc;

    // The bar of the current candidate, counting its beats from onset to
    // onset; false when no beat could be counted.
    bool estimateBar(int beatsPerBar, BarEstimate& out);

    const TrackRecord* track_;
    double start_ = 0.0;
    int beatsPerBar_ = 0;
    CTempoFinderDoc doc_;
    std::vector<BeatCandidate> candidates_;
    std::vector<BeatCandidate> selected_;
    double current_ = 0.0;
    double bestBeat_ = 0.0;
    BarEstimate best_;
    bool noResult_ = true;
    bool noCandidates_ = false;
};

}  // namespace cx
