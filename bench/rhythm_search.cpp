// Times the rhythm fit of generated bars: for each shape (notes per bar,
// tuplets, voices) it fits a run of bars and reports the search steps and the
// microseconds per bar, first with the search alone and then with the cached
// solutions of 4/4 loaded, and how much faster the bars are fitted with them.
// The search's clock stands still, so only the step limit ends a search and
// the steps repeat exactly on any machine. The program's own composition is
// run and the document's time signature and tempo set, as the program does.
//
//   rhythm_search [bars per shape, default 200]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "render/render_state.h"
#include "common/app_state.h"
#include "app/service_composition.h"
#include "rhythm/bar_fit.h"
#include "rhythm/cached_solutions.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_store.h"

namespace {

using namespace cx;

struct Shape {
    const char* name;
    int notesPerVoice;  // notes of one voice in a bar
    bool tuplets;       // the notes of the first beat are triplets
    int voices;
    double jitter;      // largest timing error of an onset, seconds
};

constexpr double kBar = 2.4;  // 4/4 at 100 beats a minute

// A small deterministic generator, so that every run plays the same bars.
struct Random {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

void addNote(TrackRecord& t, double start, double end, int voice) {
    const std::uint32_t i = t.noteCount;
    if (!CXSetNumNotes(0, i + 1)) std::abort();
    NoteRecord& n = t.notes[i];
    std::memset(static_cast<void*>(&n), 0, sizeof n);
    n.start = n.soundStart = static_cast<float>(start);
    n.end = n.soundEnd = static_cast<float>(end);
    n.chordEntryCount = 1;
    n.chordId = -1.0f;
    n.noteValueCount = -1;
    n.voice = static_cast<std::uint8_t>(voice);
}

// Lays the bars of a shape: each voice divides the bar into equal notes (the
// first beat into triplets when asked), onsets off by up to the jitter.
void layTrack(const Shape& shape, int bars, Random& random) {
    resetTrackDocument();
    std::memset(static_cast<void*>(&trackRecord(0)), 0, sizeof(TrackRecord));
    trackDocument().trackCount = 1;
    TrackRecord& t = currentTrackRecord();
    t.staffCount = 1;
    t.blockDuration = 1024.0 / 44100.0;
    t.tempFileNumber = kNoTempFiles;
    t.firstBarTime = 0.0f;
    t.barCount = static_cast<std::uint32_t>(bars);
    for (int b = 0; b < bars; ++b) t.barEndTimes[b] = static_cast<float>((b + 1) * kBar);
    for (int b = 0; b < bars; ++b) {
        for (int v = 0; v < shape.voices; ++v) {
            std::vector<double> onsets;
            const int n = shape.notesPerVoice + v;
            if (shape.tuplets) {
                for (int k = 0; k < 3; ++k) onsets.push_back(k * kBar / 12.0);
                for (int k = 1; k < n - 2; ++k) onsets.push_back(kBar / 4.0 + k * (kBar * 0.75) / (n - 2));
            } else {
                for (int k = 0; k < n; ++k) onsets.push_back(k * kBar / n);
            }
            const double base = b * kBar;
            double start = base + onsets[0];
            for (std::size_t k = 0; k < onsets.size(); ++k) {
                const double end = k + 1 < onsets.size()
                                       ? base + onsets[k + 1] + (random.next() * 2.0 - 1.0) * shape.jitter
                                       : base + kBar - 0.01;
                addNote(t, start, end, v);
                start = end;
            }
        }
    }
}

struct PassResult {
    std::uint64_t steps = 0;
    std::uint32_t maxSteps = 0;
    int failed = 0;
    double us = 0.0;  // per bar
};

// Fits every bar of the laid track once.
PassResult fitBars(const TimeSignatureRecord& signature, int bars) {
    PassResult r;
    const auto begin = std::chrono::steady_clock::now();
    for (int b = 0; b < bars; ++b) {
        BarFit fit;
        CTimeSpan window(static_cast<float>(b * kBar), static_cast<float>((b + 1) * kBar));
        const RhythmAnalysisInput input{currentTrackRecord(), signature};
        if (fitBarVoices(fit, static_cast<std::uint32_t>(b), window, 0.0f, input) < 0) ++r.failed;
        r.steps += fit.steps;
        r.maxSteps = std::max(r.maxSteps, fit.steps);
    }
    r.us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count() / bars;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int bars = argc > 1 ? std::max(1, std::min(std::atoi(argv[1]), 2000)) : 200;
    // The tool's own drawing state, made once as the program makes its own.
    const auto rs = std::make_unique<RenderState>();
    composeRoadServices(*rs);
    TimeSignatureRecord& signature = documentTiming().timeSignature;
    signature = TimeSignatureRecord{100, 4, 4};
    // The bars are fitted one by one, in this time signature and tempo.
    rhythmState().clockCs = [] { return std::int64_t{0}; };

    const Shape shapes[] = {
        {"quarters", 4, false, 1, 0.015},      {"eighths", 8, false, 1, 0.015},
        {"sixteenths", 16, false, 1, 0.010},   {"triplets", 6, true, 1, 0.010},
        {"two voices", 4, false, 2, 0.015},    {"four voices", 4, false, 4, 0.015},
        {"irregular 10", 10, false, 1, 0.060}, {"irregular 14", 14, false, 1, 0.050},
    };
    appState().dataFolder = CX_DATA_DIR;
    std::printf("%-14s %6s %8s %10s %10s %12s %8s %8s %11s %12s %8s\n", "bars", "count", "failed", "steps/bar",
                "max steps", "us/bar", "chunks", "cached", "steps/bar", "us/bar", "faster");
    for (const Shape& shape : shapes) {
        Random random{12345u};
        layTrack(shape, bars, random);
        CCachedSolutions::deleteInstance();
        const PassResult searched = fitBars(signature, bars);
        const std::size_t chunks = nodePoolChunkTotal();
        getCachedSolutions().open(4, 4);
        const PassResult cached = fitBars(signature, bars);
        std::printf("%-14s %6d %8d %10.1f %10u %12.1f %8zu %8d %11.1f %12.1f %7.2fx\n", shape.name, bars,
                    searched.failed, static_cast<double>(searched.steps) / bars, searched.maxSteps, searched.us, chunks,
                    cached.failed, static_cast<double>(cached.steps) / bars, cached.us,
                    cached.us > 0.0 ? searched.us / cached.us : 0.0);
    }
    if (getCachedSolutions().count() == 0) std::printf("no cached solutions for 4/4 under %s\n", CX_DATA_DIR);
    CCachedSolutions::deleteInstance();
    shutdownRhythmEngine();
    resetTrackDocument();
    return 0;
}
