// Paint time of the wave view per frame while a 10-minute track scrolls from
// its start to its end, with the view at 1600 x 1000 pixels: both panes
// composed in their back buffers and the status strip, as a paint of the
// whole view does: the pitch pane with its notes, the track pane with the
// track's notation row (or its pitch traces in the spectrum view). The track
// holds what the harmonic-group engine and the rhythm analysis give: a
// melody note and a three-note chord on every beat, each chord entry with
// its harmonic group, the melody a quarter note of voice 0 and the chord one
// of voice 1 in 2-second bars. Reports the frames, the
// chord entries drawn per frame and the time per frame (median, 99th
// percentile, largest) for both pitch layouts at three zooms, and for the
// spectrum view's pitch traces; and the time of a paint of the track pane
// alone (median and 99th percentile), as when only it is invalidated.
//
//   bench_wave_view_paint [seconds of track, default 600]
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/render_state.h"
#include "common/app_state.h"
#include "app/service_composition.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/scroll_zoom.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_painter.h"
#include "trackview/wave_view_layout.h"

namespace {

using namespace cx;
using Clock = std::chrono::steady_clock;

// The groups the chord entries own, kept for the run.
std::vector<std::unique_ptr<HarmonicGroup>> groups;

// A harmonic group of five harmonics holding the pitch over `frames` blocks,
// fading out.
HarmonicGroup* makeGroup(int pitch, int frames) {
    auto g = std::make_unique<HarmonicGroup>();
    if (!allocateHarmonicGroupArrays(*g, static_cast<std::uint32_t>(frames), false)) return nullptr;
    g->startFrame = 0;
    g->endFrame = frames;
    g->harmonicCount = 5;
    const float f0 = 440.0f * std::pow(2.0f, (pitch - 69) / 12.0f);
    for (int i = 0; i < frames; ++i) {
        g->fundamental[static_cast<std::size_t>(i)] = f0;
        for (int h = 0; h < 5; ++h) {
            GroupHarmonic* harmonic = g->harmonics[static_cast<std::size_t>(h)];
            harmonic->number = static_cast<std::uint8_t>(h + 1);
            harmonic->amplitudes[i] = 200000.0f / (h + 1) * (1.0f - 0.5f * i / frames);
        }
    }
    groups.push_back(std::move(g));
    return groups.back().get();
}

void addNote(TrackRecord& t, float start, float end, std::initializer_list<int> pitches, int voice) {
    CXAddNote(0);
    NoteRecord& n = t.notes[t.noteCount - 1];
    n = NoteRecord{};
    n.start = n.soundStart = start;
    n.end = n.soundEnd = end;
    // A quarter note of its bar, its stem not yet decided.
    n.voice = static_cast<std::uint8_t>(voice);
    n.noteValueCount = 1;
    NoteValueEntry& v = n.noteValues[0];
    v.valueCode = 5;
    v.bar = static_cast<std::uint32_t>(start / 2.0f);
    v.displayFlag = 2;
    v.tupletNormal = v.tupletActual = 1;
    const int frames = static_cast<int>((end - start) / t.blockDuration);
    for (int pitch : pitches) {
        ChordEntry& e = n.chordEntries[n.chordEntryCount++];
        e.pitch = static_cast<std::uint8_t>(pitch);
        e.frequency = 440.0f * std::pow(2.0f, (pitch - 69) / 12.0f);
        e.amplitude = 1 << 18;
        e.envelope = makeGroup(pitch, frames);
        for (auto& r : e.harmonicRefs) r = -1;
    }
}

// One analysed track: blocks of 1/32 s, bars of 2 s (4/4 at 120), on every
// beat a melody note and a chord below it.
void makeTrack(TrackDocumentState& document, double seconds) {
    CXAddTrack(0, false, false);
    TrackRecord& t = trackRecord(0);
    t.blockDuration = 0.03125;
    t.blockCount = static_cast<std::uint32_t>(seconds / t.blockDuration);
    t.firstBarTime = 0.0f;
    t.barCount = std::min<std::uint32_t>(static_cast<std::uint32_t>(seconds / 2.0), kMaxBarlines);
    for (std::uint32_t i = 0; i < t.barCount; ++i) t.barEndTimes[i] = static_cast<float>(2.0 * (i + 1));
    const std::u16string piano = u"Piano";
    std::copy(piano.begin(), piano.end(), t.instrumentName);
    static const int kRoots[] = {48, 53, 55, 50};
    for (int beat = 0; beat < static_cast<int>(seconds * 2); ++beat) {
        const float start = beat * 0.5f;
        const int root = kRoots[(beat / 4) % 4];
        addNote(t, start, start + 0.45f, {root, root + 4, root + 7}, 1);
        addNote(t, start, start + 0.4f, {72 + beat % 12}, 0);
    }
    document.timing.timeSignature = {120, 4, 4};
    waveViewLayout().timeScale = 32.0f;
}

// Counts the chord entries each paint draws.
class EntryCounter : public PitchPaneObserver {
public:
    void paintStarted(const PaintFrame&) override { current = 0; }
    void noteEntryDrawn(const PaintFrame&, const NoteEntryShape&) override { ++current; }
    int current = 0;
};

struct Run {
    std::string name;
    int frames = 0;
    double entries = 0;  // chord entries drawn per frame, on average
    double median = 0, p99 = 0, largest = 0;
    double trackMedian = 0, trackP99 = 0;  // the track pane alone
};

Run scrollEndToEnd(WaveViewCanvas& canvas, EntryCounter& counter, const std::string& name, std::uint32_t layout,
                   float zoom, std::uint32_t mode = kViewModeTranscription) {
    projectViewState().pitchLayout = static_cast<std::int32_t>(layout);
    projectViewState().viewMode = static_cast<std::int32_t>(mode);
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
    std::vector<double> times, trackTimes;
    long entries = 0;
    for (int position = 0;; position += step) {
        scrollHorizontally(ScrollAction::ToBarPosition, 0, std::min(position, waveViewLayout().maxHorzScroll));
        const auto start = Clock::now();
        canvas.composeNow(whole);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        entries += counter.current;
        const int top = canvas.lastFrame().boundaryY;
        const auto trackStart = Clock::now();
        canvas.composeNow(QRect(0, top, client.width(), waveViewLayout().trackPaneHeight));
        trackTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - trackStart).count());
        if (position >= waveViewLayout().maxHorzScroll) break;
    }
    std::sort(times.begin(), times.end());
    std::sort(trackTimes.begin(), trackTimes.end());
    Run r;
    r.name = name;
    r.frames = static_cast<int>(times.size());
    r.entries = static_cast<double>(entries) / static_cast<double>(times.size());
    r.median = times[times.size() / 2];
    r.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    r.largest = times.back();
    r.trackMedian = trackTimes[trackTimes.size() / 2];
    r.trackP99 = trackTimes[std::min(trackTimes.size() - 1, trackTimes.size() * 99 / 100)];
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    appState().dataFolder = CX_DATA_DIR;
    // The program's road services: the timbre colours of the notes take the
    // resynthesis copy of their groups, as in the program.
    // The tool's own drawing state, made once as the program makes its own.
    const auto rs = std::make_unique<RenderState>();
    composeRoadServices(*rs);
    loadInstrumentNameTexts();
    makeTrack(trackDocument(), seconds);

    WaveViewCanvas canvas(*rs);
    EntryCounter counter;
    canvas.setPaintObserver(&counter);
    canvas.resize(1600, 1000 + canvas.horizontalBar()->sizeHint().height());
    canvas.show();
    app.processEvents();
    std::printf("wave view paint, %.0f s track, client %dx%d\n", seconds, canvas.clientRect().width(),
                canvas.clientRect().height());

    std::vector<Run> runs;
    for (std::uint32_t layout : {kLayoutChromatic, kLayoutDiatonic}) {
        const char* name = layout == kLayoutChromatic ? "chromatic" : "diatonic";
        runs.push_back(scrollEndToEnd(canvas, counter, std::string(name) + " 43%", layout, kMinHorizontalZoom));
        runs.push_back(scrollEndToEnd(canvas, counter, std::string(name) + " 100%", layout, 4.0f));
        runs.push_back(scrollEndToEnd(canvas, counter, std::string(name) + " 1000%", layout, kMaxHorizontalZoom));
    }
    // The spectrum view: every chord entry's pitch trace.
    runs.push_back(scrollEndToEnd(canvas, counter, "traces 100%", kLayoutChromatic, 4.0f, kViewModeVivisonic));
    std::printf("%-16s %8s %8s %10s %10s %10s %12s %10s\n", "run", "frames", "entries", "median ms", "p99 ms",
                "max ms", "track med", "track p99");
    double worst = 0;
    for (const Run& r : runs) {
        std::printf("%-16s %8d %8.1f %10.3f %10.3f %10.3f %12.3f %10.3f\n", r.name.c_str(), r.frames, r.entries,
                    r.median, r.p99, r.largest, r.trackMedian, r.trackP99);
        worst = std::max(worst, r.largest);
    }
    std::printf("largest frame %.3f ms (target under 16 ms)\n", worst);
    return 0;
}
