/*
 * Turns observed beat and bar lengths into the limits used to judge the next bar. An observation
 * either replaces the single stored lengths, while the first-estimate flag is set, or joins two
 * histories whose means then carry the limits. The flag is held by reference, so a change to it
 * shows on the next call. setLimits writes the same limits as addObservation, so it must come
 * after it to last.
 */
#include "rhythm/tempo_range.h"

#include <numeric>

#include "rhythm/tempo_model.h"

namespace cx {

namespace {

double meanOf(const std::vector<double>& values, double fallback) {
    if (values.empty()) return fallback;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace

void TempoRange::reset() {
    beatsPerBar = 0.0;
    beatMinimum = beatMaximum = barMinimum = barMaximum = 0.0;
    beatHistory.clear();
    barHistory.clear();
}

void TempoRange::setLimits(double beatMin, double beatMax, double barMin, double barMax, double n) {
    beatMinimum = beatMin;
    beatMaximum = beatMax;
    barMinimum = barMin;
    barMaximum = barMax;
    beatsPerBar = n;
}

void TempoRange::addObservation(double beat, double bar, double n) {
    beatsPerBar = n;
    // The bar limits come from the beat, not from the bar argument: a beat of 0.5 with n of 4
    // gives 1.7 to 2.3. The histories stay untouched, which keeps this value out of the averages.
    if (firstEstimate_ != 0) {
        beatLength = beat;
        barLength = bar;
        beatMinimum = beat * (1.0 - beatTolerance);
        beatMaximum = beat * (1.0 + beatTolerance);
        barMinimum = beat * n * (1.0 - barTolerance);
        barMaximum = beat * n * (1.0 + barTolerance);
        return;
    }
    beatHistory.push_back(beat);
    barHistory.push_back(bar);
    const double meanBeat = meanBeatLength();
    const double meanBar = meanBarLength();
    beatMinimum = meanBeat * (1.0 - beatTolerance);
    beatMaximum = meanBeat * (1.0 + beatTolerance);
    barMinimum = meanBar * (1.0 - barTolerance);
    barMaximum = meanBar * (1.0 + barTolerance);
}

double TempoRange::meanBeatLength() const { return meanOf(beatHistory, beatLength); }

double TempoRange::meanBarLength() const { return meanOf(barHistory, barLength); }

bool TempoRange::barLengthInRange(const BarEstimate& e) const {
    if (firstEstimate_ != 0) return true;
    return barMinimum < e.length && e.length < barMaximum;
}

bool TempoRange::barLengthNearMiddle(const BarEstimate& e) const {
    // Limits of 1.7 and 2.3 have the middle 2.0, so lengths between 1.8 and 2.2 pass.
    const double middle = barMinimum + (barMaximum - barMinimum) / 2.0;
    return middle * 0.9 < e.length && e.length < middle * 1.1;
}

}  // namespace cx
