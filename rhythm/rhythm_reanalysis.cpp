#include "rhythm/rhythm_reanalysis.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "common/string_table.h"
#include "common/ui_state.h"
#include "platform/ui_bridge.h"
#include "rhythm/bar_container.h"
#include "rhythm/bar_fit.h"
#include "rhythm/barline_fitting.h"
#include "rhythm/barline_list.h"
#include "rhythm/notation_builder.h"
#include "rhythm/rhythm_solution.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/staff_voice_assignment.h"
#include "rhythm/tempo_model.h"
#include "rhythm/tempo_tracker.h"
#include "trackdoc/written_bars.h"

namespace cx {

namespace {

constexpr int kRecalculatingRhythmText = 11564;
// Bars to notate from which the progress window is shown.
constexpr std::uint32_t kProgressBars = 25;
constexpr std::uint32_t kStepBackBars = 8;
constexpr std::uint32_t kStepBackBarsPlugin = 3;
constexpr std::int32_t kLimitBarsFromTime = 8;
constexpr std::int32_t kLimitBarsFromBar = 6;
constexpr std::int32_t kFinestGridValue = 32;  // the thirty-second, the finest grid the search has

bool has(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) != 0; }

bool isPluginTrack(const TrackRecord& t) { return (t.flags & kTrackRecordedLive) != 0; }

std::uint32_t lastBarline(const CBarlineList& list) { return list.count() > 0 ? list.count() - 1 : 0; }

// Every bar from..to notated, with the progress window for long runs.
void analyseBars(std::uint32_t from, std::uint32_t to, bool mayShowProgress, const RhythmAnalysisInput& input) {
    const bool progress = mayShowProgress && to >= from && to - from + 1 >= kProgressBars;
    if (progress) {
        showWaitCursor();
        uiBridge().showProgress(loadResString(kRecalculatingRhythmText) + "...", "");
        uiBridge().updateProgress(0);
    }
    const std::uint32_t total = to >= from ? to - from + 1 : 0;
    const StaffVoiceSlotsInUse slotsInUse(input.track);
    const WrittenBarsKept written(input.track, input.metre);
    for (std::uint32_t bar = from; bar <= to && total > 0; ++bar) {
        analyseBar(bar, input);
        if (progress) uiBridge().updateProgress(static_cast<int>(100 * (bar - from + 1) / total));
    }
    if (progress) {
        uiBridge().closeProgress();
        showArrowCursor();
    }
}

// Staves and voices (unless silent), then every bar from..to notated.
void notateBars(std::uint32_t from, std::uint32_t to, std::uint32_t flags, bool mayShowProgress,
                const RhythmAnalysisInput& input) {
    if (!has(flags, kRhythmSilent)) assignStavesAndVoices(input.track, from, to);
    analyseBars(from, to, mayShowProgress, input);
}

// Every note's staff x 256 + voice.
std::vector<std::uint16_t> noteSlots(const TrackRecord& t) {
    std::vector<std::uint16_t> slots(t.noteCount);
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        slots[i] = static_cast<std::uint16_t>(t.notes[i].staff << 8 | t.notes[i].voice);
    return slots;
}

float firstValidNoteStart(const TrackRecord& t) {
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        if (isNoteValidForRhythm(t, i)) return t.notes[i].start;
    return 0.0f;
}

// A first bar that begins before the song is the bar of a pick-up: the
// fresh analysis ended it at the first downbeat, found from the notes before
// and after it, and its length tells nothing of the tempo. Laid again from
// its start by the tempo search, the first downbeat and every barline after
// it would move; laid again from a later barline, the barlines the analysis
// moved onto the downbeats would move by the difference between them and the
// bars the search lays. A later pass on an ordinary track after an edit
// keeps every bar before the edited one, and bar 0 with the bar after it,
// and lays on from there at the tempo of the last bar kept. Not so when the
// tempo model is reset (the whole track laid again, as in a new time
// signature): the bars are then laid again from the first downbeat.
bool keepsPickUpBar(const TrackRecord& track, const CBarlineList& list, std::uint32_t flags) {
    return !isPluginTrack(track) && !has(flags, kRhythmFresh | kRhythmReset) && list.firstBarStart() < 0.0f &&
           list.count() >= 2;
}

int finishAnalysis(std::uint32_t from, std::uint32_t to, bool limited, const RhythmAnalysisInput& input) {
    CBarlineList& list = getBarlineList();
    getBarContainer().updateBars(from, to, limited, input);
    list.storeCount();
    return list.lastBarIndex();
}

}  // namespace

int recalculateRhythmFrom(float time, std::uint32_t flags, const RhythmAnalysisInput& input) {
    TrackRecord& track = input.track;
    const TimeSignatureRecord& metre = input.metre;
    if (track.noteCount == 0) return -1;
    beginRhythmAnalysis(metre);
    CBarlineList& list = getBarlineList();
    list.refresh(track);
    if (time < list.firstBarStart()) time = list.firstBarStart();
    const CTimeSignature ts = timeSignatureOf(metre);
    if (has(flags, kRhythmReset)) {
        getTempoModel().tempoEstablished = 0;
        getTempoModel().tempoRange.reset();
        if (CNotationBuilder* builder = getNotationBuilder()) builder->resetForTimeSignature(ts.numerator, ts.denominator);
    }
    std::uint32_t start = list.findBarAt(time);
    const std::uint32_t edited = start;
    const bool limited = has(flags, kRhythmLimited);
    const bool silent = has(flags, kRhythmSilent);
    const bool plugin = isPluginTrack(track);
    list.startLimit(0.0f, limited ? static_cast<std::int32_t>(start) + kLimitBarsFromTime : -1, limited ? 1 : 0);
    if (!silent) {
        const std::uint32_t step = plugin ? kStepBackBarsPlugin : kStepBackBars;
        if (start > step) {
            start -= step;
        } else {
            start = 0;
            getTempoModel().tempoEstablished = 0;
        }
    }
    const bool pickUpKept = keepsPickUpBar(track, list, flags);
    if (pickUpKept) start = std::max({start, edited > 0 ? edited - 1 : 0, 1u});
    list.truncateAfter(start);
    buildNoteSuccessorChain(track);

    std::uint32_t first = start > 0 ? start + 1 : 0;
    if (plugin && has(flags, kRhythmClickMode)) {
        fitBarlinesWithClickTracker(first, flags, input);
        if (has(flags, kRhythmFresh) && first == 0)
            rhythmState().finestNoteValue =
                detectFinestSubdivision(ts, static_cast<std::uint32_t>(std::max(metre.tempo, 1)));
    } else if (plugin) {
        TempoTracker tracker(track, ts);
        tracker.start(start, !silent);
        // A tracker that kept the laid barlines proposes the bar after start.
        first = start > 0 || tracker.continuesLaidBars() ? start + 1 : 0;
        analyseBarsWithTempoTracker(track, first, tracker, flags);
    } else {
        if (has(flags, kRhythmFresh)) {
            // Every barline is laid again: a kept first bar that already
            // reaches past the last note would otherwise stay at the tempo
            // guessed when the track held a single note. The bars start at
            // the first note, or at the first downbeat after a pick-up.
            list.clearBarlines();
            list.setFirstBarStart(firstValidNoteStart(track));
            first = 0;
            fitBarlinesFromFirstDownbeat(true, flags, input);
            placePickUpBar(flags, input);
        } else if (!has(flags, kRhythmReset) || first != 0 || !fitBarlinesFromKeptDownbeat(flags, input)) {
            fitBarlinesByTempoSearch(first, false, flags, input);
        }
    }

    // Bars kept at the pick-up are notated again from the edited one on.
    std::uint32_t from = pickUpKept ? std::min(first, edited) : first;
    list.findCleanStartBar(from);
    const std::uint32_t to = lastBarline(list);
    notateBars(from, to, flags, true, input);
    return finishAnalysis(from, to, limited, input);
}

int recalculateRhythmFromNote(std::uint32_t noteIndex, std::uint32_t flags, const RhythmAnalysisInput& input) {
    const TrackRecord& track = input.track;
    if (noteIndex >= track.noteCount) return 1;
    return recalculateRhythmFrom(track.notes[noteIndex].end, flags, input);
}

int recalculateRhythmForEdit(const EditRange& range, const RhythmAnalysisInput& input) {
    const std::uint32_t flags = range.flags;
    if (!has(flags, kRhythmEditKindMask | kRhythmEditKeepsLastNote | kRhythmEditWithoutBars)) return -1;
    beginRhythmAnalysis(input.metre);
    TrackRecord& track = input.track;
    if (getBarContainer().barCount() == 0 && !has(flags, kRhythmEditWithoutBars)) {
        const std::uint32_t click = (track.flags & kTrackMetronomeClick) != 0 ? kRhythmClickMode : 0;
        return recalculateRhythmFromNote(0, flags | click, input);
    }
    CBarlineList& list = getBarlineList();
    list.refresh(track);
    if (has(flags, kRhythmEditMovesEnd) && track.noteCount > 0 && list.lastNoteEnd() < range.end)
        return recalculateRhythmFromBar(list.barOfNote(track.noteCount - 1), flags, input);
    if (!has(flags, kRhythmEditKeepsLastNote | kRhythmEditWithoutBars) && list.containsRange(range.start, range.end))
        return recalculateRhythmFromBar(list.findBarAt(range.start), kRhythmEditBarRange, input);

    const float start = std::max(range.start, list.firstBarStart());
    const float end = std::max(range.end, list.firstBarStart());
    std::uint32_t from = list.findBarAt(start);
    const std::uint32_t edited = from;
    const std::uint32_t to = list.findBarAt(end);
    list.findCleanStartBar(from);
    CBarContainer& bars = getBarContainer();
    if (has(flags, kRhythmSilent)) {
        analyseBars(from, to, false, input);
        bars.updateBars(from, to, false, input);
    } else {
        // A voice that begins in the edited bars walks the clean start back
        // to its first bar; the bars before it that the edit leaves alone are
        // kept, given the new voice's whole-bar rests.
        const std::vector<std::uint16_t> slots = noteSlots(track);
        assignStavesAndVoices(track, from, to);
        const std::uint32_t fresh = bars.keepLeadingBars(from, edited, to, slots, input);
        analyseBars(fresh, to, false, input);
        bars.updateBars(fresh, to, false, input);
        bars.writeKeptBars(track);
    }
    list.storeCount();
    return -1;
}

int recalculateRhythmForNote(std::uint32_t noteIndex, std::uint32_t flags, const RhythmAnalysisInput& input) {
    const TrackRecord& track = input.track;
    if (noteIndex >= track.noteCount) return 0;
    const NoteRecord& n = track.notes[noteIndex];
    return recalculateRhythmForEdit({n.start, n.end, flags}, input);
}

int recalculateRhythmFromBar(std::uint32_t bar, std::uint32_t flags, const RhythmAnalysisInput& input) {
    TrackRecord& track = input.track;
    const TimeSignatureRecord& metre = input.metre;
    beginRhythmAnalysis(metre);
    CBarlineList& list = getBarlineList();
    if (has(flags, kRhythmClickMode)) {
        list.refresh(track);
        const std::uint32_t last = lastBarline(list);
        const float from = bar == 0 ? list.firstBarStart() : list.barEndTime(std::min(bar - 1, last));
        const float to = list.barEndTime(std::min(bar + 1 <= last ? bar + 1 : bar, last));
        return recalculateRhythmForEdit({from, to, kRhythmEditBarRange}, input);
    }
    if (getBarContainer().barCount() == 0) return recalculateRhythmFromNote(0, flags, input);
    list.refresh(track);
    const bool silent = has(flags, kRhythmSilent);
    const bool limited = has(flags, kRhythmLimited);
    // A bar beyond the barlines continues from the last one.
    std::uint32_t start = silent ? lastBarline(list) : std::min(bar, lastBarline(list));
    list.startLimit(0.0f, limited ? static_cast<std::int32_t>(start) + kLimitBarsFromBar : -1, 0);
    list.truncateAfter(start);
    if (!list.isComplete()) {
        if (isPluginTrack(track)) {
            buildNoteSuccessorChain(track);
            TempoTracker tracker(track, timeSignatureOf(metre));
            tracker.startAtBar(start);
            analyseBarsWithTempoTracker(track, start + 1, tracker, flags);
        } else {
            fitBarlinesByTempoSearch(start + 1, false, flags, input);
        }
    }
    std::uint32_t from = start;
    if (has(flags, kRhythmFromNextBar))
        from = start + 1;
    else
        list.findCleanStartBar(from);
    const std::uint32_t to = lastBarline(list);
    notateBars(from, to, flags, false, input);
    return finishAnalysis(from, to, limited, input);
}

int analyseBar(std::uint32_t bar, const RhythmAnalysisInput& input) {
    TrackRecord& track = input.track;
    const TimeSignatureRecord& metre = input.metre;
    CBarlineList& list = getBarlineList();
    if (const WrittenBarsKept* written = WrittenBarsKept::of(track); written != nullptr && written->keeps(bar)) {
        if (CNotationBuilder* builder = getNotationBuilder()) builder->prepare(metre.numerator, metre.denominator, 0);
        getBarContainer().setBar(track, std::make_unique<CBarNotation>(track, barSpanOf(track, bar)), bar);
        return 1;
    }
    CTimeSpan window(barStartTime(track, bar), list.barEndTime(bar));
    CSolutionSlot slot;
    int r = fitBarOnsets(slot, bar, window, 0.0f, input);
    RhythmState& state = rhythmState();
    if (r < 0 && state.finestNoteValue < kFinestGridValue) {
        // Onsets closer than the song's finest value cannot all be written on
        // its grid; the bar is fitted again on the finest grid so that its
        // notes are written rather than left out of it.
        const std::int32_t finest = state.finestNoteValue;
        state.finestNoteValue = kFinestGridValue;
        CTimeSpan again(barStartTime(track, bar), list.barEndTime(bar));
        r = fitBarOnsets(slot, bar, again, 0.0f, input);
        state.finestNoteValue = finest;
    }
    if (r > 0) return 1;
    if (r < 0 && bar < kMaxBarlines) track.barFitValues[bar] = -1.0;
    const CRhythmSolution empty;
    getBarContainer().setBarFromSolution(track, bar, metre.numerator, metre.denominator, empty);
    return 0;
}

int analyseBarRealTime(std::uint32_t bar, float offset, const RhythmAnalysisInput& input) {
    const std::lock_guard<std::mutex> lock(rhythmMutex());
    beginRhythmAnalysis(input.metre);
    try {
        CBarlineList& list = getBarlineList();
        list.refresh(input.track);
        const float s = barStartTime(input.track, bar);
        const float e = list.barEndTime(bar);
        CTimeSpan window(s, e, 1);
        if (const auto& apply = rhythmServices().applyPluginBarlineEvents) apply(input.track, e, e - s);
        CSolutionSlot slot;
        fitBarOnsets(slot, bar, window, offset, input);
    } catch (const VstException&) {
        // The plug-in's barline events could not be applied: the bar is
        // simply not written back.
    }
    return 0;
}

namespace {
thread_local const WrittenBarsKept* livingWrittenBars = nullptr;
}  // namespace

struct WrittenBarsKept::Impl {
    WrittenVoices voices;
    std::vector<std::int32_t> ticks;
    std::int32_t metreTicks = 0;
    // The median length of the track's bars in seconds: a bar of the metre.
    double metreSeconds = 0.0;
};

WrittenBarsKept::WrittenBarsKept(const TrackRecord& track, const TimeSignatureRecord& metre)
    : track_(track), previous_(livingWrittenBars), impl_(std::make_unique<Impl>()) {
    impl_->voices = readWrittenVoices(track);
    impl_->ticks = writtenBarTicks(track);
    impl_->metreTicks = metreBarTicks(metre);
    std::vector<double> lengths;
    const std::uint32_t bars = std::min(track.barCount, kMaxBarlines);
    for (std::uint32_t b = 0; b < bars; ++b) {
        const double length = track.barEndTimes[b] - (b == 0 ? track.firstBarTime : track.barEndTimes[b - 1]);
        if (length > 0.0) lengths.push_back(length);
    }
    if (!lengths.empty()) {
        std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2),
                         lengths.end());
        impl_->metreSeconds = lengths[lengths.size() / 2];
    }
    livingWrittenBars = this;
}

WrittenBarsKept::~WrittenBarsKept() { livingWrittenBars = previous_; }

const WrittenBarsKept* WrittenBarsKept::of(const TrackRecord& track) {
    for (const WrittenBarsKept* w = livingWrittenBars; w != nullptr; w = w->previous_)
        if (&w->track_ == &track) return w;
    return nullptr;
}

bool WrittenBarsKept::keeps(std::uint32_t bar) const {
    const std::vector<std::int32_t>& ticks = impl_->ticks;
    if (bar >= ticks.size() || ticks[bar] <= 0 || ticks[bar] == impl_->metreTicks) return false;
    const TrackRecord& t = track_;
    const double start = barStartTime(t, bar);
    const double end = getBarlineList().barEndTime(bar);
    const double seconds = end - start;
    if (!(seconds > 0.0)) return false;
    // A bar time was cut from is as short (or long) in time as it is
    // written. A bar of the metre's time whose written values fall short of
    // it (its last rests written with a note after it, or none after a
    // voice's last note) is notated in the metre again.
    const double metreSeconds = impl_->metreSeconds;
    if (metreSeconds > 0.0) {
        const double writtenSeconds = metreSeconds * ticks[bar] / impl_->metreTicks;
        if (std::fabs(seconds - writtenSeconds) >= std::fabs(seconds - metreSeconds)) return false;
    }
    const double block = 2.0 * t.blockDuration;
    // The notes with values in the bar, and where their first one stands.
    std::vector<std::int32_t> firstTick(t.noteCount, -1);
    std::vector<std::int32_t> firstLength(t.noteCount, 0);
    std::vector<bool> written(t.noteCount, false);
    for (const auto& events : impl_->voices.slots)
        for (std::size_t k = 0; k < events.size(); ++k) {
            const WrittenEvent& e = events[k];
            if (e.bar != bar || e.kind != WrittenEvent::Kind::Value || e.note >= t.noteCount) continue;
            written[e.note] = true;
            const bool continues = k > 0 && events[k - 1].kind == WrittenEvent::Kind::Value && events[k - 1].note == e.note;
            if (!continues && firstTick[e.note] < 0) {
                firstTick[e.note] = e.tick;
                firstLength[e.note] = e.length;
            }
        }
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (n.staff >= 2 || n.voice >= 4 || n.extraNoteValueCount == -1) continue;
        if (firstTick[i] >= 0) {
            // Written from the bar: it begins where its first value stands.
            const double at = start + seconds * firstTick[i] / ticks[bar];
            const double near = std::max(block, 0.5 * seconds * firstLength[i] / ticks[bar]);
            if (std::fabs(n.start - at) > near) return false;
        } else if (written[i]) {
            // Tied into the bar: it begins before it.
            if (n.start > start + block) return false;
        } else if (n.start > start + block && n.start < end - block) {
            // A note that begins in the bar and has no value in it.
            return false;
        }
    }
    return true;
}

}  // namespace cx
