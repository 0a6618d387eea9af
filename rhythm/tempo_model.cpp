/*
 * Holds the single tempo model, predicts the next bar length by averaging bar and beat evidence,
 * and converts tempo to beat and bar lengths for simple and compound metres.
 */
#include "rhythm/tempo_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace cx {

namespace {

std::unique_ptr<CTempoModel> instance;

// The first at most three entries of a history smoothed with a new value.
double smoothed(const std::vector<double>& history, double value) {
    const std::size_t k = std::min<std::size_t>(history.size(), 3);
    if (k == 0) return value;
    double sum = 0.0;
    for (std::size_t i = 0; i < k; ++i) sum += history[i];
    const double mean = sum / static_cast<double>(k);
    // A lone history entry gets half the weight of the new value: 0.50 and 0.56 give 0.54. With
    // two or three entries each counts the same as the new value.
    if (k == 1) return (mean + 2.0 * value) / 3.0;
    return (static_cast<double>(k) * mean + value) / static_cast<double>(k + 1);
}

}  // namespace

// References obtained from getTempoModel dangle after this; the next call there starts a model
// with default values.
void CTempoModel::deleteInstance() { instance.reset(); }

CTempoModel& getTempoModel() {
    if (!instance) instance = std::make_unique<CTempoModel>();
    return *instance;
}

void CTempoModel::setExpectedBarLength(double a, double b) {
    const double n = tempoRange.beatsPerBar;
    if (trackingMode == 0) {
        expectedBarLength = a;
    } else if (firstEstimate != 0) {
        expectedBarLength = (n * b + a) / 2.0;
    } else {
        const double beat = smoothed(tempoRange.beatHistory, b);
        const double bar = smoothed(tempoRange.barHistory, a);
        expectedBarLength = (n * beat + bar) / 2.0;
    }
}

void CTempoModel::setBarDeviation(BarEstimate& e) const { e.deviation = std::fabs(e.length - expectedBarLength); }

double beatLengthAtTempo(double tempo, const CTimeSignature& ts) {
    // Tempo counts quarter notes: at 120 in 6/8 an eighth lasts 0.25 s and the compound beat 0.75
    // s.
    const double beat = 4.0 / ts.denominator * (60.0 / tempo);
    return ts.isCompound() ? beat * 3.0 : beat;
}

double barLengthFromBeat(double beat, const CTimeSignature& ts) {
    if (ts.isCompound()) return beat * static_cast<int>(ts.numerator / 3.0 + 0.5);
    return beat * ts.numerator;
}

}  // namespace cx
