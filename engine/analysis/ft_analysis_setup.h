// Setting up the frequency-table analysis of the current track: the block
// size and duration, the resolution levels, the fine and logarithmic bin
// grids and the work buffers of one analysis window (FTAnalysisState).
//
// initialiseFTAnalysis runs when a track is created for recording or for an
// opened wave file, when a project is loaded, when recognition is re-run,
// when instruments are learned and when blank time is inserted; again for
// every new analysis of the same track. freeFTAnalysisBuffers releases the
// work buffers when the analysis ends.
#pragma once

#include <cstdint>
#include <functional>

namespace cx {

struct TrackRecord;

// What the set-up changes in the wave view; the view installs them.
struct FTAnalysisViewHooks {
    std::function<void(double factor)> setHorizontalZoomFactor;
    // The two display frequency ranges, Hz.
    std::function<void(float low1, float high1, float low2, float high2)> setDisplayFrequencyRanges;
};

FTAnalysisViewHooks& ftAnalysisViewHooks();
void resetFTAnalysisViewHooks();

// The set-up of the current track; see the file comment. A failed
// allocation leaves every work buffer released (no message).
void initialiseFTAnalysis();
// Frees levelSpectra, the three logarithmic-bin buffers and combinedSpectrum.
void freeFTAnalysisBuffers();

// With the harmonic-group engine writes 1 division and 1/32 s; with the
// monophonic engine writes nothing.
void getDefaultFTResolution(float& divisions, float& blockDuration);
// With the harmonic-group engine: the frequency limits 20.6 Hz and 24000 Hz
// (4310 Hz when the track was recorded live, while capturing or in MIDI
// input mode), and the wave view's display ranges. Nothing with the
// monophonic engine.
void setEngineFrequencyLimits(const TrackRecord& track, bool midiInputActive);
// The frequency of note i - 1 for the first note i (1..127) whose step to
// the next note, divided by the divisions, is at least the bin width w;
// 40000 when there is none.
float lowestResolvedFrequency(float binWidth, float divisions);

// blockSize x levelSpan samples: one analysis window.
std::uint32_t analysisWindowSamples();
// The same in bytes of the current track's wave format.
std::uint32_t analysisWindowBytes();
// The audio before the centre of the first window, in bytes:
// blockSize x levelSpan x (windowOverlap - 1) / 2 samples.
std::uint32_t analysisLeadInBytes();
// The same in samples (the lead-in Q of the block and frame computations).
std::uint32_t analysisLeadInSamples();

}  // namespace cx
