// Smoothing for the resynthesis: a level-weighted moving average of a
// group's fundamental that runs on into the neighbouring groups, and the
// smoothing of one harmonic's amplitude track between its local extremes.
#pragma once

namespace cx {

struct HarmonicGroup;

// Writes target's fundamental for its frames: per frame the level-weighted
// mean of source's fundamentals over +-round(0.011 s) frames, reading before
// source's first frame from the end of `previous` and after its last from
// the start of `next` (either may be null). Frames whose level sum is 0 get
// 0. source's frames line up with target's.
void smoothGroupFundamental(const HarmonicGroup& source, HarmonicGroup& target, const HarmonicGroup* previous,
                            const HarmonicGroup* next);

// Replaces harmonic i's amplitudes by the mean of two smoothed copies: in
// one, the values between local maxima less than 0.04 s apart lie on the
// straight line between them; in the other the same between local minima.
// A second pass with 0.08 s follows when the first harmonic lies below
// 120 Hz at some frame.
void smoothHarmonicAmplitudes(HarmonicGroup& group, int i);

}  // namespace cx
