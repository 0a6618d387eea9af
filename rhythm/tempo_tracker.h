// The trackers that propose the bars of a track recorded in a plug-in
// session. The tempo tracker follows the performer bar by bar: each bar's
// length comes from the tempo finder over the onsets after the bar start, and
// the tempo model's beat and bar lengths follow the bars found. The click
// tracker expects each barline on the grid of the set tempo and moves it
// onto a nearby note boundary.
#pragma once

#include <cstdint>

#include "rhythm/tempo_model.h"
#include "rhythm/time_signature.h"
#include "trackdoc/track_record.h"

namespace cx {

class TempoTracker {
public:
    static constexpr double kStartTempo = 90.0;

    // Tracks the bars of the track, whose barlines the barline list is bound to.
    TempoTracker(const TrackRecord& track, const CTimeSignature& timeSignature);

    // Continues from the laid barlines (a start bar other than 0 with the
    // tempo established, or a silent call) with the bar after startBar;
    // otherwise starts from scratch at the first-bar time at 90 beats a
    // minute (tempo 60 to 120 accepted), keeps only barline 0 and sets
    // startBar to 0. A start bar that has no barline yet starts from
    // scratch too.
    void start(std::uint32_t& startBar, bool loud);
    // Continues after the given bar at that bar's length, the tempo range
    // restarted from it.
    void startAtBar(std::uint32_t bar);
    // The bar after previous, re-measured.
    void advance(const BarEstimate& previous, std::uint32_t bar);
    const BarEstimate& currentEstimate() const { return estimate_; }
    // The length of the bar starting at start from the onsets within
    // maximumLength after it.
    double estimateBarLength(double start, double maximumLength);

    // Whether start kept the laid barlines, so that the current estimate is
    // the bar after the start bar.
    bool continuesLaidBars() const { return continues_; }
    double beatLength() const { return beatLength_; }
    std::uint32_t barIndex() const { return bar_; }

private:
    void continueAfter(std::uint32_t bar);
    void remeasure();
    double startTempoBarLength() const;

    const TrackRecord* track_;
    std::uint32_t bar_ = 0;
    BarEstimate estimate_;
    double beatLength_ = 0.0;
    CTimeSignature timeSignature_;
    double startTempo_ = kStartTempo;
    bool continues_ = false;
};

class ClickTracker {
public:
    // The model's time signature at the set tempo (the analysis's); the tempo
    // range takes the set tempo's beat and bar and the limits of +-30 beats a
    // minute. The bars are the track's.
    ClickTracker(const TrackRecord& track, int setTempo);
    // Bar i from its start to the click grid's barline i, moved onto a note
    // boundary near it; back on the grid when that overshoots by more than a
    // bar.
    BarEstimate nextBarEstimate(std::uint32_t bar) const;

    int tempo() const { return tempo_; }
    float beatLength() const { return beatLength_; }
    float barLength() const { return barLength_; }

private:
    const TrackRecord* track_;
    CTimeSignature timeSignature_;
    int tempo_ = 0;
    float beatLength_ = 0.0f;
    float barLength_ = 0.0f;
};

}  // namespace cx
