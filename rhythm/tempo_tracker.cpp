/*
 * Predicts where the next bar of a recorded track ends, either by following the playing or by a
 * fixed click. The following tracker seeds one current estimate with a known length, and remeasure
 * then replaces that length with what the tempo finder gets from the onsets. Measured bars are fed
 * back into the shared tempo model, so the order of calls affects later estimates. The click
 * tracker sets its lengths and the model's range once, in its constructor.
 */
#include "rhythm/tempo_tracker.h"

#include <limits>

#include "rhythm/bar_window.h"
#include "rhythm/barline_list.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/tempo_finder.h"

namespace cx {

namespace {

constexpr double kTolerance = 1e-4;
// The limits of the tempo range around a start or set tempo, beats a minute.
constexpr double kTempoMargin = 30.0;
// A set tempo of 0 or less stands for this one.
constexpr int kDefaultTempo = 120;

}  // namespace

TempoTracker::TempoTracker(const TrackRecord& track, const CTimeSignature& ts) : track_(&track), timeSignature_(ts) {}

double TempoTracker::startTempoBarLength() const {
    return barLengthFromBeat(beatLengthAtTempo(startTempo_, timeSignature_), timeSignature_);
}

// The search window is three times the seeded length, so a 2 s bar is looked for within 6 s of its
// start. The seed must be in estimate_ beforehand, because estimateBarLength falls back on its
// length.
void TempoTracker::remeasure() {
    const double s = estimate_.start;
    const double length = estimateBarLength(s, 3.0 * estimate_.length);
    estimate_ = {s, s + length, length, 0.0};
}

void TempoTracker::continueAfter(std::uint32_t bar) {
    CTempoModel& model = getTempoModel();
    const double n = timeSignature_.beatsPerBar();
    const double s = barStartTime(*track_, bar);
    const double e = getBarlineList().barEndTime(bar);
    double length = e - s;
    // A bar of no length gives no tempo to continue with.
    if (!(length > kTolerance)) length = startTempoBarLength();
    estimate_ = {s, e, length, 0.0};
    beatLength_ = length / n;
    model.tempoRange.addObservation(beatLength_, length, n);
    bar_ = bar + 1;
    estimate_ = {e, e + length, length, 0.0};
    remeasure();
}

void TempoTracker::start(std::uint32_t& startBar, bool loud) {
    CTempoModel& model = getTempoModel();
    CBarlineList& list = getBarlineList();
    const bool laid = startBar < list.count();
    if (laid && ((startBar != 0 && model.tempoEstablished != 0) || !loud)) {
        continues_ = true;
        continueAfter(startBar);
        return;
    }
    continues_ = false;
    TempoRange& range = model.tempoRange;
    if (startBar == 0) range.reset();
    // Set before addObservation, so the start tempo becomes the single stored length and stays out
    // of the histories.
    model.firstEstimate = 1;
    const double n = timeSignature_.beatsPerBar();
    const double t0 = list.firstBarStart();
    beatLength_ = beatLengthAtTempo(startTempo_, timeSignature_);
    const double bar = barLengthFromBeat(beatLength_, timeSignature_);
    estimate_ = {t0, t0 + bar, bar, 0.0};
    range.addObservation(beatLength_, bar, n);
    // Replaces the limits addObservation has just set. At 90 beats a minute with n of 4, a beat
    // may last 0.5 to 1.0 s and a bar 2.0 to 4.0 s.
    range.setLimits(60.0 / (startTempo_ + kTempoMargin), 60.0 / (startTempo_ - kTempoMargin),
                    n * 60.0 / (startTempo_ + kTempoMargin), n * 60.0 / (startTempo_ - kTempoMargin), n);
    remeasure();
    bar_ = 0;
    startBar = 0;
    list.truncateAfter(0);
}

void TempoTracker::startAtBar(std::uint32_t bar) {
    CTempoModel& model = getTempoModel();
    const double n = timeSignature_.beatsPerBar();
    const double s = barStartTime(*track_, bar);
    const double e = getBarlineList().barEndTime(bar);
    double length = e - s;
    // The negated comparison also catches NaN, which a plain <= would let through.
    if (!(length > kTolerance)) length = startTempoBarLength();
    estimate_ = {s, e, length, 0.0};
    beatLength_ = length / n;
    model.tempoRange.reset();
    model.tempoRange.addObservation(beatLength_, length, n);
    continues_ = true;
    bar_ = bar + 1;
    estimate_ = {e, e + length, length, 0.0};
    remeasure();
}

void TempoTracker::advance(const BarEstimate& previous, std::uint32_t bar) {
    bar_ = bar;
    estimate_ = {previous.end, previous.end + previous.length, previous.length, 0.0};
    remeasure();
}

double TempoTracker::estimateBarLength(double s, double maximumLength) {
    CTempoModel& model = getTempoModel();
    TempoRange& range = model.tempoRange;
    const int n = timeSignature_.beatsPerBar();
    double result = estimate_.length;
    TempoFinder finder(*track_, s, maximumLength);
    if (finder.hasNoCandidates()) {
        // More than the tolerance before the first bar's start, the seeded length is kept; from
        // there on the length comes from the range's means.
        if (!(s < getBarlineList().firstBarStart() - kTolerance))
            result = finder.barLengthFromTempo(range.meanBarLength(), range.meanBeatLength());
    } else {
        result = finder.bestBarLength(n);
        beatLength_ = finder.bestBeatLength();
        // Cleared before addObservation, so this measured bar goes into the histories and the
        // limits follow the means.
        model.firstEstimate = 0;
        range.addObservation(beatLength_, result, n);
        model.tempoEstablished = 1;
    }
    // A bar of no length would never reach the end of the notes.
    if (!(result > kTolerance)) result = estimate_.length > kTolerance ? estimate_.length : startTempoBarLength();
    return result;
}

ClickTracker::ClickTracker(const TrackRecord& track, int setTempo)
    : track_(&track), timeSignature_(getTempoModel().timeSignature) {
    CTempoModel& model = getTempoModel();
    const int set = setTempo;
    tempo_ = set > 0 ? set : kDefaultTempo;
    const double t = tempo_;
    const int numerator = timeSignature_.numerator;
    const int denominator = timeSignature_.denominator;
    // The first factor is the bar in quarter notes, in floating point from the start: 6/8 at 120
    // gives 3.0 quarters of 0.5 s, so 1.5 s.
    barLength_ = static_cast<float>(4.0 * numerator / denominator * 60.0 / t);
    beatLength_ = static_cast<float>(beatLengthAtTempo(t, timeSignature_));
    const double n = timeSignature_.beatsPerBar();
    model.tempoRange.addObservation(beatLength_, barLength_, n);
    // At 30 beats a minute or slower the range has no upper limit.
    const double slowest = t > kTempoMargin ? 60.0 / (t - kTempoMargin) : std::numeric_limits<double>::infinity();
    model.tempoRange.setLimits(60.0 / (t + kTempoMargin), slowest, n * 60.0 / (t + kTempoMargin), n * slowest, n);
}

BarEstimate ClickTracker::nextBarEstimate(std::uint32_t bar) const {
    const double s = barStartTime(*track_, bar);
    // Counted from the first bar's start, not from the previous barline, so moved barlines add no
    // drift: a start of 1.0 s and bars of 2.0 s put the end of bar 2 at 7.0 s.
    const double e = static_cast<double>(getBarlineList().firstBarStart()) + static_cast<double>(barLength_) * (bar + 1);
    BarWindowBuilder builder(*track_, s);
    const BarEstimate built = builder.buildAroundEnd(e, beatLength_);
    if (built.end > e + barLength_) return {s, e, e - s, 0.0};
    return built;
}

}  // namespace cx
