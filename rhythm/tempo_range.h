// The tempo range of the tempo model: the beat and bar lengths observed so
// far, their means, and the limits within which a new beat or bar length is
// believed. While the model makes its first estimate every bar length is
// accepted.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

struct BarEstimate;

class TempoRange {
public:
    // firstEstimate is the tempo model's first-estimate flag, read by the
    // observations and the range test.
    explicit TempoRange(const std::int32_t& firstEstimate) : firstEstimate_(firstEstimate) {}
    TempoRange(const TempoRange&) = delete;
    TempoRange& operator=(const TempoRange&) = delete;

    // Beats per bar and the four limits become 0 and both histories are
    // emptied; the beat and bar lengths stay.
    void reset();
    void setLimits(double beatMin, double beatMax, double barMin, double barMax, double beatsPerBarValue);
    // During the first estimate: the lengths themselves, limits +-10 % of the
    // beat and +-15 % of beat x beats per bar. Otherwise both lengths join
    // the histories and the limits follow the means.
    void addObservation(double beat, double bar, double beatsPerBarValue);

    // The mean of the history, or the single length while it is empty.
    double meanBeatLength() const;
    double meanBarLength() const;

    // True during the first estimate, else barMinimum < length < barMaximum.
    bool barLengthInRange(const BarEstimate& estimate) const;
    // The length lies within 10 % of the middle of the bar limits.
    bool barLengthNearMiddle(const BarEstimate& estimate) const;

    double beatLength = 0.0;
    double barLength = 0.0;
    double beatsPerBar = 0.0;
    double beatMinimum = 0.0;
    double beatMaximum = 0.0;
    double barMinimum = 0.0;
    double barMaximum = 0.0;
    std::vector<double> beatHistory;
    std::vector<double> barHistory;
    double beatTolerance = 0.1;
    double barTolerance = 0.15;

private:
    const std::int32_t& firstEstimate_;
};

}  // namespace cx
