// Paint time of the wave view per frame while a 10-minute track scrolls from
// its start to its end, with the view at 1600 x 1000 pixels: both panes
// composed in their back buffers and the status strip, as a paint of the
// whole view does. Reports the frames and the time per frame (median, 99th
// percentile, largest) for both pitch layouts at three zooms.
//
//   bench_wave_view_paint [seconds of track, default 600]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/common/app_state.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/scroll_zoom.h"
#include "trackview/ui/wave_view_canvas.h"
#include "trackview/wave_view_layout.h"

namespace {

using namespace cx;
using Clock = std::chrono::steady_clock;

// One analysed track: blocks of 1/32 s, bars of 2 s (4/4 at 120), a note on
// every beat.
void makeTrack(double seconds) {
    CXAddTrack(0, false, false);
    TrackRecord& t = trackRecord(0);
    t.blockDuration = 0.03125;
    t.blockCount = static_cast<std::uint32_t>(seconds / t.blockDuration);
    t.firstBarTime = 0.0f;
    t.barCount = std::min<std::uint32_t>(static_cast<std::uint32_t>(seconds / 2.0), kMaxBarlines);
    for (std::uint32_t i = 0; i < t.barCount; ++i) t.barEndTimes[i] = static_cast<float>(2.0 * (i + 1));
    const std::u16string piano = u"Piano";
    std::copy(piano.begin(), piano.end(), t.instrumentName);
    for (int beat = 0; beat < static_cast<int>(seconds * 2); ++beat) {
        CXAddNote(0);
        NoteRecord& n = t.notes[t.noteCount - 1];
        n = NoteRecord{};
        n.start = n.soundStart = beat * 0.5f;
        n.end = n.soundEnd = n.start + 0.4f;
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(60 + beat % 12);
        n.chordEntries[0].frequency = 261.63f;
        for (auto& r : n.chordEntries[0].harmonicRefs) r = -1;
    }
    documentTiming().timeSignature = {120, 4, 4};
    waveViewLayout().timeScale = 32.0f;
}

struct Run {
    std::string name;
    int frames = 0;
    double median = 0, p99 = 0, largest = 0;
};

Run scrollEndToEnd(WaveViewCanvas& canvas, const std::string& name, std::uint32_t layout, float zoom) {
    projectViewState().pitchLayout = static_cast<std::int32_t>(layout);
    storeHorizontalZoom(zoom);
    storeHorzScrollPos(0);
    updateHorzScrollRange();
    updateVertScrollBars(false);
    const ViewRect client = canvas.clientRect();
    const QRect whole(0, 0, client.width(), client.height());
    canvas.composeNow(whole);  // the first paint settles the header widths
    updateHorzScrollRange();
    // A quarter of the visible width per frame, as a fast scroll moves.
    const int step = std::max(1, client.width() / 4);
    std::vector<double> times;
    for (int position = 0;; position += step) {
        scrollHorizontally(ScrollAction::ToBarPosition, 0, std::min(position, waveViewLayout().maxHorzScroll));
        const auto start = Clock::now();
        canvas.composeNow(whole);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (position >= waveViewLayout().maxHorzScroll) break;
    }
    std::sort(times.begin(), times.end());
    Run r;
    r.name = name;
    r.frames = static_cast<int>(times.size());
    r.median = times[times.size() / 2];
    r.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    r.largest = times.back();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    appState().dataFolder = CX_DATA_DIR;
    loadInstrumentNameTexts();
    makeTrack(seconds);

    WaveViewCanvas canvas;
    canvas.resize(1600, 1000 + canvas.horizontalBar()->sizeHint().height());
    canvas.show();
    app.processEvents();
    std::printf("wave view paint, %.0f s track, client %dx%d\n", seconds, canvas.clientRect().width(),
                canvas.clientRect().height());

    std::vector<Run> runs;
    for (std::uint32_t layout : {kLayoutChromatic, kLayoutDiatonic}) {
        const char* name = layout == kLayoutChromatic ? "chromatic" : "diatonic";
        runs.push_back(scrollEndToEnd(canvas, std::string(name) + " 43%", layout, kMinHorizontalZoom));
        runs.push_back(scrollEndToEnd(canvas, std::string(name) + " 100%", layout, 4.0f));
        runs.push_back(scrollEndToEnd(canvas, std::string(name) + " 1000%", layout, kMaxHorizontalZoom));
    }
    std::printf("%-16s %8s %10s %10s %10s\n", "run", "frames", "median ms", "p99 ms", "max ms");
    double worst = 0;
    for (const Run& r : runs) {
        std::printf("%-16s %8d %10.3f %10.3f %10.3f\n", r.name.c_str(), r.frames, r.median, r.p99, r.largest);
        worst = std::max(worst, r.largest);
    }
    std::printf("largest frame %.3f ms (target under 16 ms)\n", worst);
    return 0;
}
