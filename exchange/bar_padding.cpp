/*
 * Completes a bar by computing the time left after the current position and handing it to a padder
 * as rests. The padder shown here turns each one into a rest record and delivers it to a staff
 * reader.
 */
#include "exchange/bar_padding.h"

#include "exchange/staff_reader.h"

namespace cx {

void CBarPadderNiff::PadRest(BarTimingState&, const CBeatCounter& length, int voice) {
    if (reader_->stop) return;
    RestRecord rest;
    rest.InitPadRest(length, voice);
    reader_->DeliverRest(rest);
}

void CBarPadderNiff::PadWholeBar(BarTimingState&, const CBeatCounter& length, int voice) {
    if (reader_->stop) return;
    RestRecord rest;
    rest.InitBarRest(length, voice);
    reader_->DeliverRest(rest);
}

void padBar(CBarPadder& padder, BarTimingState& timing, const CBeatCounter& smallestRest) {
    const CBeatCounter bar(timing.timeSignature.numerator, timing.timeSignature.denominator);
    const CBeatCounter remaining = bar.Minus(timing.barPosition);
    const int voice = timing.lastVoice;
    if (remaining.LessThan(bar)) {
        padWithRests(padder, timing, remaining, CBeatCounter(1, timing.timeSignature.denominator), voice,
                     smallestRest);
    } else {
        padder.PadWholeBar(timing, remaining, voice);
    }
}

void padWithRests(CBarPadder& padder, BarTimingState& timing, const CBeatCounter& remaining,
                  const CBeatCounter& unit, int voice, const CBeatCounter& smallestRest) {
    // Time shorter than this floor gets no rest. That also ends the recursion, because a remainder
    // of zero is below the floor.
    CBeatCounter floor(1, 64);
    floor.RaiseTo(smallestRest);
    if (remaining.LessThan(floor)) return;
    CBeatCounter q = unit;
    while (q.GreaterThan(remaining) && !q.LessThan(floor)) q = q.DividedByInt(2);
    if (q.LessThan(floor)) return;
    // Recursing before emitting puts the shortest rest first: at 3/8 in a 4/4 bar, 5/8 remains and
    // the rests come out as 1/8, 1/4, 1/4.
    padWithRests(padder, timing, remaining.Minus(q), q, voice, smallestRest);
    padder.PadRest(timing, q, voice);
}

}  // namespace cx
