// The trackers that propose the bars of a track recorded in a plug-in
// session: the tempo tracker follows the performer bar by bar, the click
// tracker expects each barline on the grid of the set tempo.
//
// This form keeps each bar as long as the bar before it (the tempo tracker)
// or on the grid of the set tempo (the click tracker); following the played
// onsets is left to the tempo finder.
#pragma once

#include <cstdint>

#include "rhythm/time_signature.h"

namespace cx {

// One proposed bar, seconds.
struct BarEstimate {
    double start = 0.0;
    double end = 0.0;
    double length = 0.0;
    double deviation = 0.0;
};

// (4 / denominator) x (60 / tempo), times 3 for compound metres.
double beatLengthAtTempo(double tempo, const CTimeSignature& timeSignature);
// beat x numerator, or beat x trunc(numerator / 3 + 0.5) for compound metres.
double barLengthFromBeat(double beat, const CTimeSignature& timeSignature);

class TempoTracker {
public:
    static constexpr double kStartTempo = 90.0;

    explicit TempoTracker(const CTimeSignature& timeSignature);

    // Continues from the laid barlines (a start bar other than 0 with the
    // tempo established, or a silent call); otherwise starts from scratch at
    // bar 0, keeping only barline 0, and sets startBar to 0.
    void start(std::uint32_t& startBar, bool loud);
    // Continues after the given bar at that bar's length.
    void startAtBar(std::uint32_t bar);
    // The bar after previous.
    void advance(const BarEstimate& previous, std::uint32_t bar);
    const BarEstimate& currentEstimate() const { return estimate_; }

private:
    void continueAfter(std::uint32_t bar);

    std::uint32_t bar_ = 0;
    BarEstimate estimate_;
    double beatLength_ = 0.0;
    CTimeSignature timeSignature_;
};

class ClickTracker {
public:
    ClickTracker();
    // Bar i from its start to the click grid's barline i.
    BarEstimate nextBarEstimate(std::uint32_t bar) const;

private:
    CTimeSignature timeSignature_;
    double barLength_ = 0.0;
};

}  // namespace cx
