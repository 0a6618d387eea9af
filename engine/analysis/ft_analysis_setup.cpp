#include "engine/analysis/ft_analysis_setup.h"

#include <cmath>
#include <new>

#include "engine/analysis/chunk_sample_buffer.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/ft_weighting_tables.h"
#include "engine/analysis/hires_frames.h"
#include "engine/analysis/recognition_settings.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

FTAnalysisViewHooks viewHooks;

// The limits a track gets when none has been set (the harmonic-group
// engine's own limits).
constexpr float kDefaultLowFrequencyLimit = 20.6f;
constexpr float kDefaultHighFrequencyLimit = 24000.0f;
// log10 of the semitone ratio 2^(1/12).
constexpr float kLogSemitone = 0.0250858f;

bool monophonic() { return audioInputOptions().monophonicRecognition; }

std::uint32_t roundUpToMultiple(std::uint32_t value, std::uint32_t step) {
    return step == 0 ? value : (value + step - 1) / step * step;
}

std::uint32_t saturatingUint32(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(x);
}

}  // namespace

FTAnalysisViewHooks& ftAnalysisViewHooks() { return viewHooks; }
void resetFTAnalysisViewHooks() { viewHooks = FTAnalysisViewHooks{}; }

void getDefaultFTResolution(float& divisions, float& blockDuration) {
    if (monophonic()) return;
    divisions = 1.0f;
    blockDuration = 0.03125f;
}

void setEngineFrequencyLimits(const TrackRecord& track, bool midiInputActive) {
    if (monophonic()) return;
    RecognitionSettings& s = recognitionSettings();
    const bool live = (track.flags & kTrackRecordedLive) != 0;
    s.lowFrequencyLimit = kDefaultLowFrequencyLimit;
    s.highFrequencyLimit = live && (inputFeedState().captureActive || midiInputActive) ? 4310.0f
                                                                                        : kDefaultHighFrequencyLimit;
    if (viewHooks.setDisplayFrequencyRanges) viewHooks.setDisplayFrequencyRanges(20.0f, 4434.0f, 21.0f, 4186.0f);
}

float lowestResolvedFrequency(float binWidth, float divisions) {
    for (int i = 1; i < 128; ++i) {
        if ((noteFrequency(i) - noteFrequency(i - 1)) / divisions >= binWidth) return noteFrequency(i - 1);
    }
    return 40000.0f;
}

void freeFTAnalysisBuffers() {
    // Swapped with empty vectors: assigning {} would keep the storage.
    FTAnalysisState& a = ftAnalysisState();
    std::vector<double>().swap(a.levelSpectra);
    std::vector<std::uint8_t>().swap(a.logAmplitudes);
    std::vector<float>().swap(a.logFrequencies);
    std::vector<std::uint8_t>().swap(a.logMarks);
    std::vector<double>().swap(a.combinedSpectrum);
}

void initialiseFTAnalysis() {
    FTAnalysisState& a = ftAnalysisState();
    RecognitionSettings& s = recognitionSettings();
    TrackRecord& t = currentTrackRecord();
    const bool mono = monophonic();
    const InputAssistantState& modes = inputAssistantState();

    // First set-up of the track.
    if (t.blockCount == 0) {
        if (!mono) {
            s.blockDurationSetting = 0.03125f;
            s.semitoneDivisions = 1.0f;
        }
        if (modes.midiInputActive || modes.vstSession) {
            t.flags = static_cast<TrackFlags>((t.flags | kTrackNoHiresData) & ~kTrackNoWaveAudio);
            if (projectViewState().noteDisplayStyle == 2)
                trackDocumentObservers().notify(&TrackDocumentObserver::noteStyleChosen, 1);
        } else {
            t.flags = static_cast<TrackFlags>(t.flags & ~kTrackNoHiresData);
        }
        setEngineFrequencyLimits(t, modes.midiInputActive);
        if (viewHooks.setHorizontalZoomFactor) viewHooks.setHorizontalZoomFactor(32.0);
    }

    const std::uint32_t rate = t.waveFormat.samplesPerSec;
    if (rate == 0) {
        freeFTAnalysisBuffers();
        return;
    }
    // A limit that was never set (0) would make the logarithmic grid start at
    // log10(0): take the harmonic-group engine's limits instead.
    if (!(s.lowFrequencyLimit > 0.0f)) s.lowFrequencyLimit = kDefaultLowFrequencyLimit;
    if (!(s.highFrequencyLimit > 0.0f)) s.highFrequencyLimit = kDefaultHighFrequencyLimit;
    // No semitone divisions would resolve no frequency at any level and ask
    // for windows of every level at once: the default of two is taken.
    if (!(s.semitoneDivisions > 0.0f)) s.semitoneDivisions = 2.0f;

    // Block size: the largest power of two up to one block duration.
    const float blockSamples = static_cast<float>(rate) * s.blockDurationSetting;
    const double limit = std::trunc(static_cast<double>(blockSamples)) + 1.0;
    std::uint32_t blockSize = 2;
    for (int i = 2; i <= 15 && static_cast<double>(1u << i) <= limit; ++i) blockSize = 1u << i;
    t.blockSize = blockSize;
    t.blockDuration = static_cast<double>(blockSize) / rate;

    // Frequency limits of the track. A low limit at or above half the
    // rate leaves no band to analyse (and the group engine would look for
    // sounds between inverted limits): it is taken as unset.
    const float nyquist = static_cast<float>(rate) / 2.0f;
    if (s.lowFrequencyLimit >= nyquist) s.lowFrequencyLimit = kDefaultLowFrequencyLimit;
    t.minFrequency = s.lowFrequencyLimit;
    t.maxFrequency = s.highFrequencyLimit > nyquist ? nyquist : s.highFrequencyLimit;

    // Fine-bin base and the level-0 bin width.
    std::uint32_t n = blockSize;
    if (mono) {
        a.upperAnalysisFrequency = 5000.0f;
    } else {
        a.upperAnalysisFrequency = t.maxFrequency;
        const double bins = std::trunc(static_cast<double>(nyquist / t.minFrequency));
        n = 2;
        if (bins >= 4.0) {
            for (int i = 2; i <= 15 && static_cast<double>(1u << i) <= bins; ++i) n = 1u << i;
        }
    }
    t.binBaseFrequency = nyquist / static_cast<float>(n);
    t.analysisBlockSize = blockSize;
    const float levelZeroWidth = nyquist / static_cast<float>(blockSize);

    // Levels until one resolves the lowest analysed frequency.
    a.lowestAnalysedFrequency = mono ? s.lowFrequencyLimit : 82.5f;
    a.levelLowestFrequency = {};
    a.levelCount = 1;
    float width = levelZeroWidth;
    a.levelLowestFrequency[1] = lowestResolvedFrequency(width, s.semitoneDivisions);
    while (a.lowestAnalysedFrequency < a.levelLowestFrequency[a.levelCount] && a.levelCount < kMaxResolutionLevels) {
        ++a.levelCount;
        width /= 2.0f;
        a.levelLowestFrequency[a.levelCount] = lowestResolvedFrequency(width, s.semitoneDivisions);
    }
    const std::uint32_t span = 1u << (a.levelCount - 1);
    a.levelSpan = static_cast<std::int32_t>(span);
    t.binStep = levelZeroWidth / static_cast<float>(span);

    // The block window kept in memory.
    a.ftWindowBlocks = saturatingUint32(std::trunc(s.ftMemorySeconds / t.blockDuration));
    ftFileState().ftWindowBlocks = a.ftWindowBlocks;

    // Blocks per window and per loudness segment.
    const std::uint32_t windowSamples = blockSize * span;
    const float overlap = static_cast<float>(s.windowOverlap);
    const float whole = overlap * static_cast<float>(windowSamples) / static_cast<float>(rate);
    const float lead = (overlap - 1.0f) * static_cast<float>(windowSamples) / static_cast<float>(rate);
    // The quotient is levelSpan up to float rounding; rounded to the nearest
    // block so that a rounding just below a whole block does not lose it.
    a.windowBlocks = roundUpToMultiple(saturatingUint32(std::trunc((whole - lead) / t.blockDuration + 0.5)), span);
    a.blocksPerLevelStep = roundUpToMultiple(saturatingUint32(std::trunc(1.0 / t.blockDuration)), span);

    // The logarithmic grid.
    a.logBinStep = kLogSemitone / s.semitoneDivisions;
    a.logBinLow = static_cast<std::int32_t>(std::trunc(std::log10(t.minFrequency) / a.logBinStep));
    a.logBinHigh = static_cast<std::int32_t>(std::trunc(std::log10(t.maxFrequency) / a.logBinStep));

    // The fine grid.
    a.fineBinCount = windowSamples;

    // 12, 15-16. The work buffers; without every buffer the mode needs,
    // none is kept.
    freeFTAnalysisBuffers();
    a.logBinCount = 0;
    bool complete = true;
    try {
        a.levelSpectra.assign(std::size_t{span} * a.levelCount * blockSize, 0.0);
        if (mono) {
            if (a.logBinHigh > a.logBinLow) {
                a.logBinCount = static_cast<std::uint32_t>(a.logBinHigh - a.logBinLow);
                const std::size_t cells = std::size_t{a.windowBlocks} * a.logBinCount;
                a.logAmplitudes.assign(cells, 0);
                a.logFrequencies.assign(cells, 0.0f);
                a.logMarks.assign(cells, 0);
            } else {
                complete = false;  // no logarithmic bin between the limits
            }
        }
        if (complete) a.combinedSpectrum.assign(std::size_t{a.fineBinCount} * a.windowBlocks, 0.0);
    } catch (const std::bad_alloc&) {
        complete = false;
    }
    if (!complete) {
        freeFTAnalysisBuffers();
        return;
    }

    // The segment levels, hum bands and automatic threshold start afresh.
    a.previousSegmentLevels = {};
    a.humBandsAboveRange = false;
    a.autoThresholdClass = 0;
    t.lowAmplitudeRemoval = s.removeLowAmplitudes ? 1 : 0;
    if (mono) resetHiresFrameBuffer(true);
    // The analysis reads every sample at the 16-bit scale (8-bit samples are
    // scaled up as they are loaded), so the silence is measured at that scale
    // whatever the track's sample width.
    const double amplitude = s.silenceAmplitude * kAnalysisFullScale;
    a.silenceEnergy = saturatingUint32(std::trunc(blockSize * amplitude * amplitude));
}

std::uint32_t analysisWindowSamples() {
    const FTAnalysisState& a = ftAnalysisState();
    return currentTrackRecord().blockSize * static_cast<std::uint32_t>(a.levelSpan);
}

std::uint32_t analysisWindowBytes() {
    return analysisWindowSamples() * currentTrackRecord().waveFormat.bitsPerSample / 8;
}

std::uint32_t analysisLeadInSamples() {
    const std::uint32_t overlap = recognitionSettings().windowOverlap;
    return analysisWindowSamples() * (overlap > 0 ? overlap - 1 : 0) / 2;
}

std::uint32_t analysisLeadInBytes() {
    return analysisLeadInSamples() * currentTrackRecord().waveFormat.bitsPerSample / 8;
}

}  // namespace cx
