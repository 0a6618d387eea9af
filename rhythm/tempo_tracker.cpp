#include "rhythm/tempo_tracker.h"

#include "rhythm/barline_list.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/tempo_model.h"

namespace cx {

namespace {

// Bars shorter than this are not proposed: the barline drag keeps bars at
// least this long, and a shorter bar would never reach the notes' end.
constexpr double kShortestBar = 0.3;

double setTempoBarLength(const CTimeSignature& ts) {
    const int tempo = currentSetTimeSignature().tempo;
    return barLengthFromBeat(beatLengthAtTempo(tempo > 0 ? tempo : 120, ts), ts);
}

}  // namespace

double beatLengthAtTempo(double tempo, const CTimeSignature& ts) {
    const double beat = 4.0 / ts.denominator * (60.0 / tempo);
    return ts.isCompound() ? beat * 3.0 : beat;
}

double barLengthFromBeat(double beat, const CTimeSignature& ts) {
    if (ts.isCompound()) return beat * static_cast<int>(ts.numerator / 3.0 + 0.5);
    return beat * ts.numerator;
}

TempoTracker::TempoTracker(const CTimeSignature& ts) : timeSignature_(ts) {}

void TempoTracker::continueAfter(std::uint32_t bar) {
    const double s = barStartTime(bar);
    const double e = getBarlineList().barEndTime(bar);
    double length = e - s;
    if (length < kShortestBar) length = setTempoBarLength(timeSignature_);
    beatLength_ = length / timeSignature_.beatsPerBar();
    bar_ = bar + 1;
    estimate_ = {e, e + length, length, 0.0};
}

void TempoTracker::start(std::uint32_t& startBar, bool loud) {
    if ((startBar != 0 && getTempoModel().tempoEstablished != 0) || !loud) {
        continueAfter(startBar);
        return;
    }
    CBarlineList& list = getBarlineList();
    const double t0 = list.firstBarStart();
    beatLength_ = beatLengthAtTempo(kStartTempo, timeSignature_);
    const double bar = barLengthFromBeat(beatLength_, timeSignature_);
    estimate_ = {t0, t0 + bar, bar, 0.0};
    bar_ = 0;
    startBar = 0;
    list.truncateAfter(0);
}

void TempoTracker::startAtBar(std::uint32_t bar) { continueAfter(bar); }

void TempoTracker::advance(const BarEstimate& previous, std::uint32_t bar) {
    bar_ = bar;
    estimate_ = {previous.end, previous.end + previous.length, previous.length, 0.0};
}

ClickTracker::ClickTracker() : timeSignature_(getTempoModel().timeSignature) {
    barLength_ = setTempoBarLength(timeSignature_);
}

BarEstimate ClickTracker::nextBarEstimate(std::uint32_t bar) const {
    const double s = barStartTime(bar);
    const double e = getBarlineList().firstBarStart() + barLength_ * (bar + 1);
    return {s, e, e - s, 0.0};
}

}  // namespace cx
