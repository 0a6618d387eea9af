// Time per drag step of the wave view on a 10-minute track: a melody note
// and a three-note chord on every beat (blocks of 1/32 s, bars of 2 s),
// each chord entry with a harmonic group. A note in the middle of the
// song is dragged in time, in pitch and by its end, and a barline is
// dragged, each step with the pointer at a new place (sorting the notes and
// re-notating the touched bars) or at the same place (the 5 ms ticks of a
// held button). Reports the median, 99th percentile and largest time per
// step of each kind, and a digest of the notes, their written values and
// the barlines after the drags (equal digests: equal results).
//
//   bench_wave_view_drag [seconds of track, default 600] [steps, default 200]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "render/render_state.h"
#include "common/app_state.h"
#include "app/service_composition.h"
#include "bench/quiet_view_port.h"
#include "rhythm/rhythm_reanalysis.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_store.h"
#include "trackview/chord_entries.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_undo_ring.h"
#include "trackview/view_mouse.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/wave_view_layout.h"

namespace {

using namespace cx;
using Clock = std::chrono::steady_clock;

void addNote(TrackRecord& t, float start, float end, std::initializer_list<int> pitches) {
    CXAddNote(0);
    NoteRecord& n = t.notes[t.noteCount - 1];
    n = NoteRecord{};
    n.start = n.soundStart = start;
    n.end = n.soundEnd = end;
    n.chordId = -1.0f;
    n.noteValueCount = -1;
    for (int pitch : pitches) {
        const int e = n.chordEntryCount++;
        ChordEntry& c = n.chordEntries[e];
        c.pitch = static_cast<std::uint8_t>(pitch);
        c.frequency = 440.0f * std::pow(2.0f, (pitch - 69) / 12.0f);
        c.amplitude = 1 << 18;
        for (auto& r : c.harmonicRefs) r = -1;
        // Its group: one harmonic at the entry's frequency over the note.
        createEntryEnvelope(n, e);
    }
}

TrackRecord& makeTrack(TrackDocumentState& document, double seconds) {
    CXAddTrack(0, false, false);
    TrackRecord& t = trackRecord(0);
    t.blockDuration = 0.03125;
    t.blockCount = static_cast<std::uint32_t>(seconds / t.blockDuration);
    t.tempFileNumber = kNoTempFiles;
    t.firstBarTime = 0.0f;
    t.barCount = std::min<std::uint32_t>(static_cast<std::uint32_t>(seconds / 2.0), kMaxBarlines);
    for (std::uint32_t i = 0; i < t.barCount; ++i) t.barEndTimes[i] = static_cast<float>(2.0 * (i + 1));
    static const int kRoots[] = {48, 53, 55, 50};
    for (int beat = 0; beat < static_cast<int>(seconds * 2); ++beat) {
        const float start = beat * 0.5f;
        const int root = kRoots[(beat / 4) % 4];
        addNote(t, start, start + 0.45f, {root, root + 4, root + 7});
        addNote(t, start, start + 0.4f, {72 + beat % 12});
    }
    document.timing.timeSignature = {120, 4, 4};
    waveViewLayout().timeScale = 32.0f;
    return t;
}

// FNV-1a over the bytes of what the drags and the re-notation leave.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    template <typename T>
    void add(const T& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        for (std::size_t i = 0; i < sizeof v; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    void addValues(const NoteValueEntry* entries, std::int32_t count, int capacity) {
        add(count);
        for (int i = 0; i < std::min<int>(count, capacity); ++i) {
            const NoteValueEntry& e = entries[i];
            add(e.valueCode), add(e.dots), add(e.bar), add(e.beamOrBars), add(e.tupletNormal), add(e.tupletActual);
            add(e.tupletPosition), add(e.tupletUnitCode);
        }
    }
};

std::uint64_t resultDigest(const TrackRecord& t) {
    Digest d;
    d.add(t.noteCount);
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        d.add(n.start), d.add(n.end), d.add(n.soundStart), d.add(n.soundEnd), d.add(n.staff), d.add(n.voice);
        d.add(n.chordId);
        for (int e = 0; e < n.chordEntryCount; ++e) d.add(n.chordEntries[e].pitch);
        d.addValues(n.noteValues, n.noteValueCount, kMaxNoteValues);
        d.addValues(n.extraNoteValues, n.extraNoteValueCount, kMaxExtraNoteValues);
    }
    d.add(t.firstBarTime);
    d.add(t.barCount);
    for (std::uint32_t b = 0; b < std::min(t.barCount, kMaxBarlines); ++b) d.add(t.barEndTimes[b]);
    return d.h;
}

struct Stats {
    double median = 0, p99 = 0, largest = 0;
};

Stats statsOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    Stats s;
    if (v.empty()) return s;
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    s.largest = v.back();
    return s;
}

struct Point {
    int x, y;
};

Point pointAt(double seconds, int pitch) {
    const ViewGeometryNow g = viewGeometryNow();
    return {static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos(),
            pitchToY(pitch, g.key, g.k, g.axis) - waveViewLayout().pitchScrollPos};
}

// One drag from a press point along offsets; the step times of moving and
// of still steps.
void timeDrag(const char* name, Point press, const std::vector<Point>& offsets, int expectedMode) {
    waveViewMouseMove(press.x + horzScrollPos(), press.y);
    waveViewMouseDown(press.x, press.y, kLeftPressCode);
    waveViewMouseDown(press.x, press.y, kDragStartCode);
    if (waveViewDrag().dragMode != expectedMode) {
        std::printf("%-22s did not start (mode %d)\n", name, waveViewDrag().dragMode);
        finishWaveViewDrag();
        clearWaveViewDragFlags();
        return;
    }
    std::vector<double> moving, still;
    WaveViewLayout& l = waveViewLayout();
    for (const Point& o : offsets) {
        l.mouseX = press.x + o.x;
        l.mouseY = press.y + o.y;
        auto start = Clock::now();
        dragWaveViewItem();
        moving.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        dragWaveViewItem();
        still.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const auto finishStart = Clock::now();
    finishWaveViewDrag();
    clearWaveViewDragFlags();
    const double finish = std::chrono::duration<double, std::milli>(Clock::now() - finishStart).count();
    const Stats m = statsOf(moving), s = statsOf(still);
    std::printf("%-22s %6zu %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f\n", name, moving.size(), m.median, m.p99,
                m.largest, s.median, s.largest, finish);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 200;
    appState().dataFolder = CX_DATA_DIR;
    // The tool's own drawing state, made once as the program makes its own.
    const auto rs = std::make_unique<RenderState>();
    composeRoadServices(*rs);
    TrackDocumentState& document = trackDocument();
    TrackRecord& track = makeTrack(document, seconds);
    bench::QuietViewPort port;
    setWaveViewPort(&port);
    recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {track, document.timing.timeSignature});
    storeHorizontalZoom(8.0f);
    updateHorzScrollRange();
    updateVertScrollBars(false);
    // The middle of the song in view, the melody's pitches in the pane.
    const double middle = std::floor(seconds / 4.0) * 2.0;
    storeHorzScrollPos(static_cast<int>(timeToContentX(middle)) - timeAxisStart() - 600);
    const ViewGeometryNow g = viewGeometryNow();
    waveViewLayout().pitchScrollPos = std::max(0, pitchToY(72, g.key, g.k, g.axis) - 300);
    std::printf("wave view drag steps, %.0f s track, %u notes, %d steps a drag\n", seconds, track.noteCount, steps);
    std::printf("%-22s %6s %10s %10s %10s %10s %10s %10s\n", "drag", "steps", "move med", "move p99", "move max",
                "still med", "still max", "finish ms");
    // The pointer swings back and forth, a pixel further each step.
    std::vector<Point> horizontal, vertical;
    for (int i = 0; i < steps; ++i) {
        const int swing = 20 + (i % 40) * 3;
        horizontal.push_back({i % 2 ? swing : -swing, 0});
        vertical.push_back({0, i % 2 ? -20 - (i % 30) : 20 + (i % 30)});
    }
    // The melody notes on the beats from `middle` (pitches 72, 73, 74, each
    // 0.4 s long), one for each drag.
    timeDrag("note in time", pointAt(middle + 0.2, 72), horizontal, kDragNoteMove);
    timeDrag("note in pitch", pointAt(middle + 0.7, 73), vertical, kDragNoteMove);
    timeDrag("note end", pointAt(middle + 1.39, 74), horizontal, kDragEnd);
    timeDrag("barline", pointAt(middle, 40), horizontal, kDragBarline);
    std::printf("result digest %016llx\n", static_cast<unsigned long long>(resultDigest(track)));
    std::printf("target: a step well under 5 ms (the repeat interval of a held button)\n");
    return 0;
}
