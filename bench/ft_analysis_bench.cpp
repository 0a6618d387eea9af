// Speed of the frequency-table analysis on one core, in seconds of audio
// analysed per second of CPU time (the counter "audio_s/cpu_s"):
//
//   BM_BlockSpectrum      one analysis window after another over a recording
//                         (level spectra, combination and, for the
//                         monophonic engine, amplitudes, peak lists and
//                         cleaning);
//   BM_WholeFileAnalysis  a whole 44.1 kHz mono recording fed chunk by chunk
//                         as the wave-feed driver does, high-resolution
//                         frames included.
//
// The recording is a generated melody of harmonic tones with vibrato over a
// little noise and 50 Hz hum.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "engine/analysis/block_spectrum.h"
#include "engine/analysis/chunk_sample_buffer.h"
#include "engine/analysis/ft_analysis_setup.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/hires_frames.h"
#include "engine/analysis/recognition_settings.h"
#include "tests/engine/ft_analysis_feed.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace {

using namespace cx;

constexpr std::uint32_t kRate = 44100;

// Sums noise, hum and five harmonics sample by sample, carrying each harmonic's phase from one
// sample to the next. At 44100 Hz, 30 seconds give 1,323,000 samples.
std::vector<std::int16_t> melody(double seconds) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate));
    // The fixed seed gives the same noise on every run, so timings compare like with like.
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 0.003);
    const double notes[] = {196.0, 220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9};
    // Indexed by harmonic number 1 to 5; element 0 stays unused.
    double phase[6] = {};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Notes last 0.45 s: at t = 1.0 the index is 2 and the time inside the note 0.1 s.
        const auto note = static_cast<std::size_t>(t / 0.45);
        const double inNote = t - note * 0.45;
        // Since 7 and 10 share no factor, the steps reach all ten pitches before repeating: 0, 7,
        // 4, 1, 8 and so on. The vibrato swings 0.4 % either way, 5.5 times a second.
        const double f0 = notes[(note * 7) % 10] * (1.0 + 0.004 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
        // A 20 ms linear attack times a decay that has fallen to about 0.41 when the note ends.
        const double envelope = std::min(1.0, inNote / 0.02) * std::exp(-2.0 * inNote);
        double v = noise(random) + 0.01 * std::sin(2.0 * std::numbers::pi * 50.0 * t);
        for (int h = 1; h <= 5; ++h) {
            // Accumulating the phase keeps the wave continuous while the vibrato and the note
            // changes move f0; computing it from t times f0 would make it jump.
            phase[h] += 2.0 * std::numbers::pi * h * f0 / kRate;
            v += envelope * 0.3 / h * std::sin(phase[h]);
        }
        // Clamped before the cast, because converting an out-of-range double to a 16-bit integer
        // is undefined.
        out[i] = static_cast<std::int16_t>(std::clamp(v * 32767.0, -32768.0, 32767.0));
    }
    return out;
}

const std::vector<std::int16_t>& recording() {
    // Built on the first call and then shared, so both benchmarks analyse identical samples.
    static const std::vector<std::int16_t> samples = melody(30.0);
    return samples;
}

// A fresh document with one track at 44.1 kHz, its analysis set up.
void setUpTrack(bool monophonic) {
    // Made once per process, however often the track is set up; if mkdtemp fails, the temporary
    // folder itself serves.
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "cx-bench-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
    }();
    appState().makerAppDataFolder = folder;
    resetTrackDocument();
    resetInputFeedState();
    resetFTAnalysisState();
    resetRecognitionSettings();
    resetHiresFrameBuffer(true);
    audioInputOptions().monophonicRecognition = monophonic;
    // Set after resetRecognitionSettings, which would otherwise undo these limits, and before the
    // analysis is initialised.
    if (monophonic) {
        recognitionSettings().lowFrequencyLimit = 20.6f;
        recognitionSettings().highFrequencyLimit = 5000.0f;
    }
    CXAddTrack(0, false, true);
    currentTrackRecord().waveFormat = makePcmFormat(kRate, 16, 1);
    initialiseFTAnalysis();
}

void BM_BlockSpectrum(benchmark::State& state) {
    const bool monophonic = state.range(0) != 0;
    setUpTrack(monophonic);
    const std::uint32_t window = analysisWindowSamples();
    const std::uint32_t leadIn = analysisLeadInSamples();
    // Silence of the lead-in's length goes first, so recording sample i stands at index leadIn +
    // i.
    std::vector<std::int16_t> buffer(leadIn, 0);
    buffer.insert(buffer.end(), recording().begin(), recording().end());
    ChunkSampleBuffer& chunk = chunkSampleBuffer();
    // The shared chunk only points into the local buffer, which must therefore outlive every
    // createFTBlocks call.
    chunk.samples16 = buffer.data();
    chunk.length = static_cast<std::uint32_t>(buffer.size());
    chunk.chunkStartSample = 0;
    const std::uint32_t windows = static_cast<std::uint32_t>((recording().size() - leadIn) / window);

    std::uint32_t p = 0;
    std::uint32_t done = 0;
    for (auto _ : state) {
        // Once the recording is used up, the track is set up afresh and reading restarts at 0,
        // with the clock stopped so that only analysis is measured.
        if (done == windows) {
            state.PauseTiming();
            setUpTrack(monophonic);
            p = 0;
            done = 0;
            state.ResumeTiming();
        }
        // A negative result means failure; any other is the position the next call starts from.
        const std::int32_t reached = createFTBlocks(trackRecord(0), p);
        if (reached < 0) {
            state.SkipWithError("analysis failed");
            break;
        }
        p = static_cast<std::uint32_t>(reached);
        ++done;
        benchmark::ClobberMemory();
    }
    // kIsRate divides the seconds of audio analysed by the measured CPU time.
    state.counters["audio_s/cpu_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * window / kRate, benchmark::Counter::kIsRate);
    // Drops the pointer before the local buffer is destroyed.
    chunk = ChunkSampleBuffer{};
}
BENCHMARK(BM_BlockSpectrum)->ArgName("monophonic")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WholeFileAnalysis(benchmark::State& state) {
    const bool monophonic = state.range(0) != 0;
    for (auto _ : state) {
        // Each pass needs a fresh track, whose set-up is kept out of the timing.
        state.PauseTiming();
        setUpTrack(monophonic);
        state.ResumeTiming();
        if (!test::feedRecording(recording())) {
            state.SkipWithError("analysis failed");
            break;
        }
    }
    // Ten passes over the 30 s recording in 2 s of CPU time would show 150.
    state.counters["audio_s/cpu_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * recording().size() / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeFileAnalysis)->ArgName("monophonic")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
