// The tempo model shared by the barline fitting passes, the trackers of
// plug-in tracks and the barline list: the time signature it was last given,
// the tempo range observed so far, whether a tempo has been established and
// the bar length the next bar is expected to have. One instance, created on
// first use; it keeps the tempo from one analysis call to the next.
#pragma once

#include <cstdint>

#include "rhythm/tempo_range.h"
#include "rhythm/time_signature.h"

namespace cx {

// One proposed bar, seconds. deviation is the distance of the length from
// the model's expected bar length where a window builder set it, else 0.
struct BarEstimate {
    double start = 0.0;
    double end = 0.0;
    double length = 0.0;
    double deviation = 0.0;
};

class CTempoModel {
public:
    CTempoModel() = default;
    CTempoModel(const CTempoModel&) = delete;
    CTempoModel& operator=(const CTempoModel&) = delete;

    static void deleteInstance();

    // With tracking mode 0 the observed length itself; during the first
    // estimate the mean of the observation and beatsPerBar x beat; otherwise
    // the same mean after smoothing both with the first (at most three)
    // entries of the histories.
    void setExpectedBarLength(double observedBarLength, double beatLength);
    // deviation = |length - expected bar length|.
    void setBarDeviation(BarEstimate& estimate) const;

    CTimeSignature timeSignature;
    // 1 while a tracker makes its first estimate: range checks accept
    // everything and the tempo finder selects as for a first estimate.
    std::int32_t firstEstimate = 1;
    std::int32_t tempoEstablished = 0;
    double expectedBarLength = 0.0;
    // Candidate bar ends closer together than bar length / this are not
    // subdivided.
    double barToleranceDivisor = 5.0;
    // 1 while the tempo tracker lays the bars, 0 for the click tracker.
    std::int32_t trackingMode = 1;
    TempoRange tempoRange{firstEstimate};
};

CTempoModel& getTempoModel();

// (4 / denominator) x (60 / tempo), times 3 for compound metres.
double beatLengthAtTempo(double tempo, const CTimeSignature& timeSignature);
// beat x numerator, or beat x trunc(numerator / 3 + 0.5) for compound metres.
double barLengthFromBeat(double beat, const CTimeSignature& timeSignature);

}  // namespace cx
