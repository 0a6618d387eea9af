// Resynthesis of an unpitched percussion event as Gaussian noise whose
// spectrum follows the event's energy in each half-semitone band, block by
// block. The noise is made frame by frame (a power-of-two frame of white
// noise and its spectrum), each frame's spectrum is weighted band by band
// with the event's envelope summed over the frame's samples, and the frames
// are transformed back and joined with quarter-frame cross-fades.
#pragma once

#include <cstdint>
#include <span>

#include "engine/percussion/percussion_band_spectrum.h"
#include "trackdoc/percussion_event.h"

namespace cx {

struct PercussionNoiseState {
    // The largest magnitude of any noise spectrum bin made so far; it
    // normalises every event alike and only grows.
    double noiseMaximum = 0.0;
    // The 15-bit uniform generator behind the Gaussian noise.
    std::uint32_t generator = 1;
    // Box-Muller makes values in pairs; the second waits here.
    bool hasCachedValue = false;
    double cachedValue = 0.0;
};
PercussionNoiseState& percussionNoiseState();
// Back to the start: no maximum, the generator at its seed (tests).
void resetPercussionNoiseState();

// The next value of the 15-bit generator, 0..32767.
int noiseRandom();
// One standard normal value (polar Box-Muller over noiseRandom).
double gaussianNoise();

// The event's energy in a band at a frame (absolute block); 0 outside its
// bands or frames.
float percussionEnergyAtFrame(const PercussionEvent& event, int band, std::int32_t frame);
// The noise frame length of an event at a sample rate: the smallest power
// of two not below trunc(rate / r x 0.5), r = 43, 22 or 12 Hz by the upper
// edge of its highest band (above 300 Hz, above 120 Hz, else).
std::uint32_t percussionFrameSize(const PercussionEvent& event, double sampleRate);

// Adds the event's noise to out, which holds the samples of the current
// track's blocks [firstBlock, endBlock) at the track's rate. The event's
// startFrame is an absolute block. With selectedOnly an unselected event is
// skipped. An event that starts before firstBlock adds nothing, as does one
// without bands or with fewer samples than half a frame. Always true.
bool renderPercussionEvent(std::span<double> out, const PercussionEvent& event, std::uint32_t firstBlock,
                           std::uint32_t endBlock, bool selectedOnly, int flags);

}  // namespace cx
