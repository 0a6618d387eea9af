/*
 * Keeps the clock of the current bar and of its four voices. Events raise a voice's pending
 * duration, CommitVoice turns pending into elapsed time, and NextBar moves the bar start on and
 * clears the voices. The queue gives up one entry when it is set and one at each new bar, so it
 * stays in step with the bars.
 */
#include "exchange/bar_timing.h"

namespace cx {

void VoiceTiming::Commit() {
    elapsed = elapsed.Plus(pending);
    pending = CBeatCounter();
}

void BarTimingState::Reset() {
    barPosition = CBeatCounter(-1, 1);
    ResetBar(CBeatCounter());
    barNumber = 1;
    lastVoice = -1;
}

void BarTimingState::ResetBar(const CBeatCounter& start) {
    barPosition = CBeatCounter(-1, 1);
    barStart = start;
    ResetVoices();
}

void BarTimingState::ResetVoices() {
    for (VoiceTiming& v : voices) v = VoiceTiming{};
}

void BarTimingState::SetTimeSignature(const FileExporting::CTimeSig& ts) {
    timeSignature.numerator = ts.numerator;
    timeSignature.denominator = ts.denominator;
    timeSignature.showAsSymbol = ts.showAsSymbol;
}

void BarTimingState::SetTimeSignatureQueue(const TimeSignatureQueue& queue) {
    timeSignatureQueue = queue;
    // The first entry belongs to the current bar, so it is used up at once and NextBar finds the
    // one after it.
    ApplyQueuedTimeSignature();
}

void BarTimingState::ApplyQueuedTimeSignature() {
    if (timeSignatureQueue.empty()) return;
    const FileExporting::CTimeSig front = timeSignatureQueue.front();
    if (!front.IsNoChange()) SetTimeSignature(front);
    timeSignatureQueue.pop_front();
}

void BarTimingState::NextBar() {
    // Must come before the queued signature is applied, because the bar that ends is measured by
    // its own signature: a 3/4 bar starting at 1/1 puts the next start at 7/4.
    barStart = CBeatCounter(timeSignature.numerator, timeSignature.denominator).Plus(barStart);
    ++barNumber;
    ApplyQueuedTimeSignature();
    ResetVoices();
    barPosition = CBeatCounter();
}

void BarTimingState::RaisePending(int v, const CBeatCounter& duration) {
    if (v < 0) {
        // Pending takes the longest duration, not the sum: 1/4 followed by 1/2 leaves 1/2.
        for (VoiceTiming& t : voices) t.pending.RaiseTo(duration);
    } else {
        voice(v).pending.RaiseTo(duration);
    }
    lastVoice = v;
}

void BarTimingState::SnapVoiceToBarPosition(int v) {
    auto snap = [this](VoiceTiming& t) {
        t.pending = CBeatCounter();
        t.elapsed = barPosition;
    };
    if (v < 0) {
        for (VoiceTiming& t : voices) snap(t);
    } else {
        snap(voice(v));
    }
}

void BarTimingState::CommitVoice(int v, bool sync) {
    int target = v;
    if (sync && v >= 0) {
        const int self = v & 3;
        const VoiceTiming& mine = voices[static_cast<std::size_t>(self)];
        CBeatCounter most;
        for (int i = 0; i < kVoices; ++i) {
            const VoiceTiming& t = voices[static_cast<std::size_t>(i)];
            // Voices with nothing pending do not hold this one back.
            if (i != self && t.pending.IsNonZero()) most.RaiseTo(t.elapsed);
        }
        if (mine.pending.IsNonZero() && mine.End().GreaterThan(most)) {
            target = self;
        } else {
            bool behindAnother = false;
            for (int i = 0; i < kVoices && !behindAnother; ++i) {
                const VoiceTiming& t = voices[static_cast<std::size_t>(i)];
                if (i != self && t.pending.IsNonZero() && mine.elapsed.GreaterThan(t.End())) behindAnother = true;
            }
            // Either the voice moves alone or all four are brought level. With voice 0 at 1/4 plus
            // 1/4 pending and voice 1 at 1/4 plus 1/2, the first commit of voice 0 moves only it,
            // to 1/2; a second, with nothing pending, brings every voice to 3/4.
            target = behindAnother ? self : -1;
        }
    }
    if (target >= 0) {
        voice(target).Commit();
        return;
    }
    for (VoiceTiming& t : voices) t.Commit();
    CBeatCounter greatest = voices[0].elapsed;
    for (const VoiceTiming& t : voices) greatest.RaiseTo(t.elapsed);
    for (VoiceTiming& t : voices) t.RaiseElapsed(greatest);
}

bool BarTimingState::IsBarOpen(bool content) const {
    if (barPosition.Compare(CBeatCounter(-1, 1)) == 0) return false;
    const CBeatCounter zero;
    if (voices[0].End().GreaterThan(zero) || voices[1].End().GreaterThan(zero)) return content;
    return false;
}

bool BarTimingState::FitsInBar(const CBeatCounter& duration) const {
    // A duration that ends exactly on the barline still fits.
    return !barPosition.Plus(duration).GreaterThan(timeSignature);
}

CBeatCounter BarTimingState::LastVoiceEnd() const { return voice(lastVoice).End(); }

}  // namespace cx
