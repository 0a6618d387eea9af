/*
 * Checks what setting up the frequency-table analysis writes into a track and into the shared
 * engine state: block size, levels, bin grid, frequency limits, silence threshold and work
 * buffers. Most tests follow one path: a fixture helper creates the current track and its
 * settings, initialiseFTAnalysis derives the grid, and the expectations read it back from the
 * track record and ftAnalysisState(). Because that state is global, loops that compare independent
 * cases reset the document and then the engine before each one. The last test covers the weighting
 * tables, which it builds itself.
 */
#include "engine/analysis/ft_analysis_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_document_services.h"
#include "engine/analysis/ft_weighting_tables.h"
#include "tests/engine/ft_analysis_fixture.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_document_observer.h"

namespace cx::test {
namespace {

using FTAnalysisSetUp = FTAnalysisTest;

// Each level halves the lowest frequency it can resolve, so the level count fixes the fine grid: n
// levels give a span of 2^(n-1), which multiplies the bins of a block and divides their width. At
// 44100 Hz monophonic, 7 levels give a span of 64, hence 1024 x 64 = 65536 fine bins of 21.533 /
// 64 = 0.336 Hz.
TEST_F(FTAnalysisSetUp, LevelsResolveTheLowestAnalysedFrequency) {
    struct Case {
        std::uint32_t rate;
        bool monophonic;
        std::uint32_t blockSize;
        std::uint32_t levelCount;
        // Rounded to two decimals, which is why they are compared with a tolerance of 0.01.
        std::vector<float> levelFrequencies;
    };
    // The block is a power of two that fits in 1/32 s: 44100 / 32 = 1378 gives 1024, 22050 / 32 =
    // 689 gives 512, and 8000 / 32 = 250 gives 128.
    const Case cases[] = {
        {44100, false, 1024, 4, {369.99f, 185.00f, 92.50f, 46.25f}},
        {48000, false, 1024, 4, {415.30f, 207.65f, 103.83f, 51.91f}},
        {44100, true, 1024, 7, {739.99f, 369.99f, 185.00f, 92.50f, 46.25f, 23.12f, 11.56f}},
        {22050, false, 512, 4, {369.99f, 185.00f, 92.50f, 46.25f}},
        {8000, false, 128, 4, {554.37f, 277.18f, 138.59f, 69.30f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.monophonic ? " monophonic" : " harmonic groups"));
        // The fixture cleans up once per test, so each case has to repeat it, or it would inherit
        // the limits and buffers of the case before.
        resetTrackDocument();
        resetEngine();
        TrackRecord& t = c.monophonic ? monophonicTrack(c.rate) : harmonicGroupTrack(c.rate);
        const FTAnalysisState& a = ftAnalysisState();
        EXPECT_EQ(t.blockSize, c.blockSize);
        EXPECT_DOUBLE_EQ(t.blockDuration, static_cast<double>(c.blockSize) / c.rate);
        ASSERT_EQ(a.levelCount, c.levelCount);
        // Levels are numbered from 1 in the engine's table and from 0 in the expected list.
        for (std::uint32_t v = 0; v < c.levelCount; ++v) EXPECT_NEAR(a.levelLowestFrequency[v + 1], c.levelFrequencies[v], 0.01);
        const std::uint32_t span = 1u << (c.levelCount - 1);
        EXPECT_EQ(a.levelSpan, static_cast<std::int32_t>(span));
        EXPECT_EQ(a.fineBinCount, c.blockSize * span);
        EXPECT_FLOAT_EQ(t.binStep, (c.rate / 2.0f / c.blockSize) / span);
    }
}

TEST_F(FTAnalysisSetUp, DefaultHarmonicGroupTrackAt44100) {
    TrackRecord& t = harmonicGroupTrack(44100);
    const FTAnalysisState& a = ftAnalysisState();
    // The first bin lies at half the rate over the block size, 22050 / 1024; the step is that
    // width divided by the span of 8.
    EXPECT_NEAR(t.binBaseFrequency, 21.533f, 0.001);
    EXPECT_NEAR(t.binStep, 2.692f, 0.001);
    EXPECT_EQ(a.fineBinCount, 8192u);
    EXPECT_EQ(a.windowBlocks, 8u);
    EXPECT_EQ(a.blocksPerLevelStep, 48u);  // 43 blocks a second, rounded up to 8
    EXPECT_FLOAT_EQ(t.minFrequency, 20.6f);
    EXPECT_FLOAT_EQ(t.maxFrequency, 22050.0f);  // 24000 lowered to half the rate
    EXPECT_FLOAT_EQ(a.upperAnalysisFrequency, 22050.0f);
    EXPECT_EQ(a.logBinCount, 0u);
    EXPECT_TRUE(a.logAmplitudes.empty());
    // Window blocks x levels x bins per block; the combined spectrum below holds one row of fine
    // bins per window block instead.
    EXPECT_EQ(a.levelSpectra.size(), 8u * 4 * 1024);
    EXPECT_EQ(a.combinedSpectrum.size(), 8u * 8192);
    // 30 x 44100 / 1024 is 1291.99, so rounding to nearest would give 1292 and fail here.
    EXPECT_EQ(a.ftWindowBlocks, 1291u);  // trunc(30 s / 23.2 ms)
    EXPECT_EQ(ftFileState().ftWindowBlocks, 1291u);
    EXPECT_EQ(a.silenceEnergy, 247390116u);  // trunc(1024 (0.015 x 32768)^2)
    // 8 blocks of 1024 samples, at two bytes each; the lead-in of 8192 bytes is therefore 4096
    // samples, half a window.
    EXPECT_EQ(analysisWindowSamples(), 8192u);
    EXPECT_EQ(analysisWindowBytes(), 16384u);
    EXPECT_EQ(analysisLeadInBytes(), 8192u);
    EXPECT_FLOAT_EQ(recognitionSettings().semitoneDivisions, 1.0f);
}

// Every sample reaches the analysis at the 16-bit scale, so the silence is
// the same for a track of any sample width.
TEST_F(FTAnalysisSetUp, TheSilenceIsMeasuredAtTheScaleTheAnalysisReads) {
    for (const std::uint16_t bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        for (const bool monophonic : {false, true}) {
            resetTrackDocument();
            resetEngine();
            TrackRecord& t = monophonic ? monophonicTrack(44100) : harmonicGroupTrack(44100);
            // The helper has already run a set-up with its fixed 16-bit format, so the width is
            // replaced afterwards and the set-up repeated to take it into account.
            t.waveFormat = makePcmFormat(44100, bits, 1);
            initialiseFTAnalysis();
            EXPECT_EQ(ftAnalysisState().silenceEnergy, 247390116u);  // trunc(1024 (0.015 x 32768)^2)
        }
    }
}

TEST_F(FTAnalysisSetUp, EverySampleRateGivesAConsistentGrid) {
    for (const bool monophonic : {false, true}) {
        for (const std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u}) {
            SCOPED_TRACE(testing::Message() << rate << (monophonic ? " monophonic" : " harmonic groups"));
            resetTrackDocument();
            resetEngine();
            TrackRecord& t = monophonic ? monophonicTrack(rate, 30.0f, 8000.0f) : harmonicGroupTrack(rate);
            const FTAnalysisState& a = ftAnalysisState();
            const auto span = static_cast<std::uint32_t>(a.levelSpan);
            EXPECT_EQ(t.blockSize & (t.blockSize - 1), 0u);
            // Together with the next check this pins the block to the largest power of two within
            // the duration setting: at 96000 Hz the bound is 3001, so 2048 passes while 1024 and
            // 4096 each fail one of the two.
            EXPECT_LE(t.blockSize, rate * recognitionSettings().blockDurationSetting + 1);
            EXPECT_GT(2 * t.blockSize, rate * recognitionSettings().blockDurationSetting + 1);
            EXPECT_EQ(a.windowBlocks, span);
            EXPECT_EQ(a.blocksPerLevelStep % span, 0u);
            EXPECT_EQ(a.fineBinCount, t.blockSize * span);
            EXPECT_EQ(a.combinedSpectrum.size(), std::size_t{a.fineBinCount} * span);
            // Matters at 8000 and 11025 Hz, where the 8000 Hz asked for by the monophonic case
            // exceeds half the rate.
            EXPECT_LE(t.maxFrequency, rate / 2.0f);
            EXPECT_EQ(t.analysisBlockSize, t.blockSize);
            if (monophonic) {
                // Levels stop at the first one that resolves the low limit.
                EXPECT_LE(a.levelLowestFrequency[a.levelCount], 30.0f);
                EXPECT_GT(a.levelLowestFrequency[a.levelCount - 1], 30.0f);
                EXPECT_EQ(static_cast<std::int32_t>(a.logBinCount), a.logBinHigh - a.logBinLow);
                EXPECT_EQ(a.logAmplitudes.size(), std::size_t{a.logBinCount} * span);
                // Independent of the track's own high limit: it stays 5000 Hz even at a rate of
                // 8000, where maxFrequency can be at most 4000.
                EXPECT_FLOAT_EQ(a.upperAnalysisFrequency, 5000.0f);
                EXPECT_FLOAT_EQ(t.binBaseFrequency, rate / 2.0f / t.blockSize);
            } else {
                EXPECT_GT(a.levelCount, 1u);
                // At 48000 Hz a third level would reach only 103.83 Hz, so a fourth, at 51.91 Hz,
                // is needed to get below this bound.
                EXPECT_LE(a.levelLowestFrequency[a.levelCount], 82.5f);
            }
        }
    }
}

TEST_F(FTAnalysisSetUp, HighLimitAboveHalfTheRateIsLowered) {
    TrackRecord& t = monophonicTrack(22050, 50.0f, 15000.0f);
    EXPECT_FLOAT_EQ(t.maxFrequency, 11025.0f);
    // Only the track's copy is lowered; the setting keeps the user's value for a later track with
    // a higher rate.
    EXPECT_FLOAT_EQ(recognitionSettings().highFrequencyLimit, 15000.0f);
}

// A low limit above half the rate is taken as unset, for both engines: the
// track keeps a band to analyse.
TEST_F(FTAnalysisSetUp, ALowLimitAboveHalfTheRateIsTakenAsUnset) {
    for (const bool mono : {true, false}) {
        TrackRecord& t = newTrack(8000, mono);
        recognitionSettings().lowFrequencyLimit = 5000.0f;
        recognitionSettings().highFrequencyLimit = 6000.0f;
        initialiseFTAnalysis();
        EXPECT_FLOAT_EQ(t.minFrequency, 20.6f) << mono;
        // Unlike a high limit that is too large, the rejected low limit is replaced in the
        // settings as well as in the track.
        EXPECT_FLOAT_EQ(recognitionSettings().lowFrequencyLimit, 20.6f) << mono;
        EXPECT_FLOAT_EQ(t.maxFrequency, 4000.0f) << mono;
        EXPECT_FALSE(ftAnalysisState().combinedSpectrum.empty()) << mono;
    }
}

TEST_F(FTAnalysisSetUp, UnsetLimitsOfTheMonophonicEngineTakeTheDefaultRange) {
    TrackRecord& t = newTrack(44100, true);
    ASSERT_EQ(recognitionSettings().lowFrequencyLimit, 0.0f);
    initialiseFTAnalysis();
    EXPECT_FLOAT_EQ(t.minFrequency, 20.6f);
    EXPECT_FLOAT_EQ(t.maxFrequency, 22050.0f);
    // The sixth level resolves 23.12 Hz, still above the default limit of 20.6, so a seventh at
    // 11.56 Hz is required.
    EXPECT_EQ(ftAnalysisState().levelCount, 7u);
    EXPECT_GT(ftAnalysisState().logBinCount, 0u);
    EXPECT_FALSE(ftAnalysisState().combinedSpectrum.empty());
}

TEST_F(FTAnalysisSetUp, RerunKeepsTheTracksFlagsAndTheUsersResolution) {
    inputAssistantState().midiInputActive = true;
    projectViewState().noteDisplayStyle = 2;
    struct NoteStyles : TrackDocumentObserver {
        int chosen = -1;
        void noteStyleChosen(int style) override { chosen = style; }
    } styles;
    // Declared after the observer it registers, so it is destroyed first and the registration does
    // not outlive the object.
    const ScopedObserver<TrackDocumentObserver> registered(trackDocumentObservers(), styles);
    int& styleSetTo = styles.chosen;
    double zoom = 0.0;
    ftAnalysisViewHooks().setHorizontalZoomFactor = [&](double z) { zoom = z; };
    TrackRecord& t = newTrack(44100, false);
    // The two flags meet different fates: the set-up clears the first, while the second, combined
    // with active capture, selects the 4310 Hz limit checked below.
    t.flags |= kTrackNoWaveAudio | kTrackRecordedLive;
    inputFeedState().captureActive = true;
    initialiseFTAnalysis();
    EXPECT_TRUE(t.flags & kTrackNoHiresData);
    EXPECT_FALSE(t.flags & kTrackNoWaveAudio);
    EXPECT_EQ(styleSetTo, 1);
    EXPECT_EQ(zoom, 32.0);
    EXPECT_FLOAT_EQ(recognitionSettings().highFrequencyLimit, 4310.0f);  // live track while capturing

    // Later set-ups of a track with blocks change none of that.
    t.blockCount = 10;
    // With MIDI input off, a set-up that decided the flag afresh would have no reason to keep
    // kTrackNoHiresData; the check below shows that it survives.
    inputAssistantState().midiInputActive = false;
    recognitionSettings().blockDurationSetting = 1.0f / 64;
    recognitionSettings().semitoneDivisions = 3.0f;
    recognitionSettings().highFrequencyLimit = 3000.0f;
    // Back to a value no style uses, so a second call of the observer would show.
    styleSetTo = -1;
    initialiseFTAnalysis();
    EXPECT_TRUE(t.flags & kTrackNoHiresData);
    EXPECT_EQ(styleSetTo, -1);
    // 44100 / 64 = 689, so the shorter duration setting does take effect on the rerun.
    EXPECT_EQ(t.blockSize, 512u);
    EXPECT_FLOAT_EQ(recognitionSettings().semitoneDivisions, 3.0f);
    EXPECT_FLOAT_EQ(t.maxFrequency, 3000.0f);
}

TEST_F(FTAnalysisSetUp, MonophonicSetUpEmptiesTheHighResolutionFrames) {
    HiresFrameBuffer& frames = hiresFrameBuffer();
    frames.frames.assign(100, 1);
    frames.frameCount = 2;
    frames.binsPerFrame = 50;
    monophonicTrack(44100);
    EXPECT_EQ(frames.frameCount, 0u);
    EXPECT_TRUE(frames.frames.empty());
}

TEST_F(FTAnalysisSetUp, LimitsWithoutALogarithmicBinLeaveNoBuffers) {
    // Equal limits enclose no whole logarithmic bin, so the set-up ends with empty buffers, which
    // code indexing them must allow for.
    monophonicTrack(44100, 300.0f, 300.0f);
    const FTAnalysisState& a = ftAnalysisState();
    EXPECT_TRUE(a.levelSpectra.empty());
    EXPECT_TRUE(a.combinedSpectrum.empty());
    EXPECT_TRUE(a.logAmplitudes.empty());
}

TEST_F(FTAnalysisSetUp, FreeReleasesEveryWorkBuffer) {
    monophonicTrack(44100);
    freeFTAnalysisBuffers();
    const FTAnalysisState& a = ftAnalysisState();
    EXPECT_TRUE(a.levelSpectra.empty() && a.combinedSpectrum.empty() && a.logAmplitudes.empty() &&
                a.logFrequencies.empty() && a.logMarks.empty());
}

TEST_F(FTAnalysisSetUp, ANewTrackIsSetUpThroughTheDocumentServices) {
    installEngineDocumentServices();
    audioInputOptions().monophonicRecognition = true;
    // No explicit set-up call follows: the installed services have to run it from within
    // CXAddTrack, so they must be installed first.
    CXAddTrack(0, true, false);
    const TrackRecord& t = trackRecord(0);
    ASSERT_GT(t.waveFormat.samplesPerSec, 0u);
    EXPECT_GT(t.blockSize, 0u);
    EXPECT_GT(t.binStep, 0.0f);
    // The grid's dimensions stay valid after the buffers are released.
    EXPECT_EQ(ftAnalysisState().fineBinCount, t.blockSize * static_cast<std::uint32_t>(ftAnalysisState().levelSpan));
    // The document releases the work buffers until its input starts.
    EXPECT_TRUE(ftAnalysisState().combinedSpectrum.empty());
    EXPECT_TRUE(ftAnalysisState().levelSpectra.empty());
}

TEST_F(FTAnalysisSetUp, DefaultResolutionAndLimitsBelongToTheHarmonicGroupEngine) {
    // Arbitrary values that are no defaults, so an untouched output can be told from a written
    // one.
    float divisions = 7.0f;
    float duration = 7.0f;
    audioInputOptions().monophonicRecognition = true;
    getDefaultFTResolution(divisions, duration);
    setEngineFrequencyLimits(currentTrackRecord(), false);
    EXPECT_EQ(divisions, 7.0f);
    EXPECT_EQ(recognitionSettings().lowFrequencyLimit, 0.0f);

    audioInputOptions().monophonicRecognition = false;
    std::vector<float> ranges;
    ftAnalysisViewHooks().setDisplayFrequencyRanges = [&](float a, float b, float c, float d) { ranges = {a, b, c, d}; };
    getDefaultFTResolution(divisions, duration);
    setEngineFrequencyLimits(currentTrackRecord(), false);
    EXPECT_EQ(divisions, 1.0f);
    EXPECT_EQ(duration, 0.03125f);
    EXPECT_FLOAT_EQ(recognitionSettings().lowFrequencyLimit, 20.6f);
    EXPECT_FLOAT_EQ(recognitionSettings().highFrequencyLimit, 24000.0f);
    EXPECT_EQ(ranges, (std::vector<float>{20.0f, 4434.0f, 21.0f, 4186.0f}));
}

TEST_F(FTAnalysisSetUp, LowestResolvedFrequency) {
    // The gap to the next semitone must be at least one bin wide. Above note 66 it is 369.99 x
    // 0.05946 = 22.00 Hz, enough for 21.533; above note 65 (349.23 Hz) it is only 20.77.
    EXPECT_FLOAT_EQ(lowestResolvedFrequency(21.533f, 1.0f), noteFrequency(66));  // 369.99 Hz
    // No note has gaps this wide, so the search ends at its upper bound.
    EXPECT_FLOAT_EQ(lowestResolvedFrequency(100000.0f, 1.0f), 40000.0f);
    EXPECT_NEAR(noteFrequency(69), 440.0f, 1e-3);
    EXPECT_NEAR(noteFrequency(57), 220.0f, 1e-3);
}

TEST(FTWeightingTables, LoudnessAndFrequencyWeights) {
    buildLoudnessWeightingTables();
    buildFrequencyWeightingTable();
    // At 1000 Hz a 70 dB tone is 70 phon: weight 1, and 8 sone.
    EXPECT_FLOAT_EQ(loudnessWeighting(1000), 1.0f);
    EXPECT_FLOAT_EQ(loudnessRootWeighting(1000), 1.0f);
    // 100 Hz: L70 = -33.5 + 1.57 x 70 - 0.00268 x 4900 = 63.268 phon.
    EXPECT_NEAR(loudnessWeighting(100), std::pow(10.0, (63.268 - 70.0) / 10.0), 1e-5);
    // Between rows the coefficients are interpolated: 110 Hz lies half way.
    const double a = -30.25, b = 1.541, c = -0.00264;
    // The curve gives -30.25 + 107.87 - 12.936 = 64.684 phon, a weight of about 0.294.
    EXPECT_NEAR(loudnessWeighting(110), std::pow(10.0, (a + b * 70 + c * 4900 - 70.0) / 10.0), 1e-5);
    // The frequency weighting falls to 1 at 15 kHz and is boosted below 38 Hz.
    EXPECT_NEAR(frequencyWeighting(14999), 1.0, 1e-3);
    // The curve without the low-frequency boost, scaled to reach 1 at 15 kHz; dividing by it
    // isolates the boost, a factor of 2 at 37 Hz.
    const double plain37 = std::pow(10.0, 0.5 * std::pow(std::log10(15000.0), 2)) /
                           std::pow(10.0, 0.5 * std::pow(std::log10(37.0), 2));
    EXPECT_NEAR(frequencyWeighting(37) / plain37, 2.0, 1e-9);
    // At 38 Hz only the slope of the plain curve remains, a ratio of about 0.959, so the boost
    // stops abruptly between these two entries.
    EXPECT_NEAR(frequencyWeighting(38) / plain37, std::pow(10.0, 0.5 * std::pow(std::log10(37.0), 2)) /
                                                      std::pow(10.0, 0.5 * std::pow(std::log10(38.0), 2)),
                1e-9);
    // Outside the table the nearest end answers.
    EXPECT_EQ(loudnessWeighting(5), loudnessWeighting(20));
    EXPECT_EQ(frequencyWeighting(20000), frequencyWeighting(14999));
}

}  // namespace
}  // namespace cx::test
