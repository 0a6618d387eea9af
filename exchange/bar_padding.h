// Filling an unfinished bar with rests. padBar works out which rests the
// bar needs from its timing state; the padder decides what a rest becomes.
// Rests are never longer than one beat (one unit of the time signature's
// denominator) except for the one whole-bar rest of an empty bar; a partly
// filled bar is completed from its current position, shortest rests first.
#pragma once

#include "exchange/bar_timing.h"
#include "exchange/beat_counter.h"

namespace cx {

class CNVReader;

class CBarPadder {
public:
    virtual ~CBarPadder() = default;
    virtual void PadRest(BarTimingState& timing, const CBeatCounter& length, int voice) = 0;
    virtual void PadWholeBar(BarTimingState& timing, const CBeatCounter& length, int voice) = 0;
};

// Feeds the rests back into a staff reader as if they had been read; a
// stopped reader gets none.
class CBarPadderNiff : public CBarPadder {
public:
    explicit CBarPadderNiff(CNVReader& reader) : reader_(&reader) {}
    void PadRest(BarTimingState& timing, const CBeatCounter& length, int voice) override;
    void PadWholeBar(BarTimingState& timing, const CBeatCounter& length, int voice) override;

private:
    CNVReader* reader_;
};

// Pads the current bar of the timing state; no rest is shorter than the
// larger of 1/64 and the smallest rest.
void padBar(CBarPadder& padder, BarTimingState& timing, const CBeatCounter& smallestRest);
// The part of remaining before a rest of at most unit, then that rest.
void padWithRests(CBarPadder& padder, BarTimingState& timing, const CBeatCounter& remaining,
                  const CBeatCounter& unit, int voice, const CBeatCounter& smallestRest);

}  // namespace cx
