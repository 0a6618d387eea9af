// The pitch pane in the running program (offscreen): after a file of
// chords is opened and recognised, the note boxes the pane draws are
// exactly the chord entries of the track store, at every zoom and scroll
// position, notes that cross the window's edges included; during playback
// of an opened file the play cursor stands where the playback clock is at
// each paint; and pictures of the pane with a melody and with chords.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <tuple>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/ui_clock.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "engine/analysis/block_time_base.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "platform/audio/wave_player.h"
#include "platform/disk_space.h"
#include "playback/playback_state.h"
#include "playback/wave_level_envelope.h"
#include "score/score_document.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/scroll_zoom.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_painter.h"
#include "ui/trackview/wave_view_window.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

struct ToneNote {
    double onset, offset;
    int pitch;
};

// Harmonic tones (partials 1 to 5 at 1/h) with short attacks and releases,
// 16-bit mono at 22050 Hz.
fs::path writeTones(const fs::path& path, const std::vector<ToneNote>& notes, double seconds) {
    const unsigned rate = 22050;
    std::vector<double> mix(static_cast<std::size_t>(seconds * rate), 0.0);
    for (const ToneNote& n : notes) {
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const double length = n.offset - n.onset;
        const auto first = static_cast<std::size_t>(n.onset * rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate) && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope = std::min({1.0, t / 0.01, (length - t) / 0.03});
            double v = 0.0;
            for (int h = 1; h <= 5; ++h) v += std::sin(2.0 * std::numbers::pi * h * f * t) / h;
            mix[first + i] += 0.15 * envelope * v;
        }
    }
    std::vector<unsigned char> data;
    for (double v : mix)
        test::appendU16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0))));
    const auto bytes = test::riffWave({test::chunkBytes("fmt ", test::pcmFormat(1, rate, 16, 2)),
                                       test::chunkBytes("data", data)});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Four-note chords, one every 1.2 s, the next starting while the last rings,
// and a long bass note under them.
std::vector<ToneNote> chordNotes() {
    static const int kChords[][3] = {{55, 64, 72}, {57, 65, 74}, {59, 67, 76}, {60, 64, 79}, {53, 62, 69}, {55, 59, 74}};
    std::vector<ToneNote> notes;
    for (int i = 0; i < 6; ++i)
        for (int p : kChords[i]) notes.push_back({0.3 + 1.2 * i, 1.6 + 1.2 * i, p});
    notes.push_back({0.3, 7.0, 43});
    return notes;
}

// A melody over the first four seconds, then silence.
std::vector<ToneNote> melodyNotes() {
    static const int kPitches[] = {67, 69, 71, 72, 74, 73, 70, 66};
    std::vector<ToneNote> notes;
    for (int i = 0; i < 8; ++i) notes.push_back({0.2 + 0.5 * i, 0.6 + 0.5 * i, kPitches[i]});
    return notes;
}

// The recording bridge with the program's thread rules: work for the
// user-interface thread waits for it.
using test::QueuedUiBridge;

// What each paint of the pitch pane drew.
class Collector : public PitchPaneObserver {
public:
    void paintStarted(const PaintFrame& f) override {
        frame = f;
        entries.clear();
        cursorX = -1;
        ++paints;
    }
    void noteEntryDrawn(const PaintFrame&, const NoteEntryShape& e) override { entries.push_back(e); }
    void playCursorDrawn(const PaintFrame&, int x) override { cursorX = x; }

    PaintFrame frame;
    std::vector<NoteEntryShape> entries;
    int cursorX = -1;
    int paints = 0;
};

// A chord entry's box: note, entry and its window rectangle.
using Box = std::tuple<std::int32_t, int, int, int, int, int>;

class PitchPaneProgram : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        resetViewState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        setTimeCsSource(nullptr);
        setFreeSpaceQuery(nullptr);
        resetScoreDocumentState();
        resetAppState();
        resetViewState();
    }
    static void resetViewState() {
        resetEditorState();
        resetWaveViewLayout();
        resetWavePaintState();
        resetWaveViewPointerState();
        resetProjectDocument();
        resetDocumentTiming();
    }

    void run(const std::function<void(MainFrame&)>& during) {
        resetAppState();
        resetViewState();
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            MainFrame& frame = *running->mainFrame();
            frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
            frame.resize(1300, 900);
            QApplication::processEvents();
            during(frame);
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }

    static bool open(const fs::path& path) {
        queueDocument(path);
        drainOpenQueue(renderUnderTest());
        const bool opened =
            serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); }, 120s);
        if (!opened) return false;
        QApplication::processEvents();
        return true;
    }

    // The boxes of the chord entries of the current track as the pitch
    // pane's rules place them, in window coordinates, for the frame's zoom
    // and scroll: shown start to shown end across (at block boundaries), the
    // middle half of the row between the neighbouring semitones down.
    static std::vector<Box> storeBoxes(const PaintFrame& f) {
        std::vector<Box> boxes;
        const TrackRecord& t = currentTrackRecord();
        const auto yOf = [&](int p) {
            return frequencyToYChromatic(fractionalPitchToFrequency(static_cast<float>(p), 440.0f), f.axis.height,
                                         f.axis.scale, f.axis.logBase);
        };
        const auto xOf = [&](double s) {
            const double snapped = std::round(s / t.blockDuration) * t.blockDuration;
            return static_cast<int>(std::trunc(f.timeX0 + snapped * f.axisWidth / f.songSeconds));
        };
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const NoteRecord& n = t.notes[i];
            for (int e = 0; e < n.chordEntryCount; ++e) {
                const int p = n.chordEntries[e].pitch;
                int bottom = yOf(p - 1) + 4, top = yOf(p + 1) - 3;
                const int d = (top - bottom) / 4;
                bottom += d;
                top -= d;
                boxes.emplace_back(static_cast<std::int32_t>(i), e, xOf(n.soundStart) - f.horzScroll,
                                   xOf(n.soundEnd) - f.horzScroll, top - f.pitchScroll, bottom - f.pitchScroll);
            }
        }
        return boxes;
    }

    static std::vector<Box> drawnBoxes(const Collector& c) {
        std::vector<Box> boxes;
        for (const NoteEntryShape& e : c.entries)
            boxes.emplace_back(e.note, e.entry, e.xs - c.frame.horzScroll, e.xe - c.frame.horzScroll,
                               e.top - c.frame.pitchScroll, e.bottom - c.frame.pitchScroll);
        return boxes;
    }

    // The boxes that meet a window rectangle.
    static std::vector<Box> within(const std::vector<Box>& boxes, int left, int top, int right, int bottom) {
        std::vector<Box> out;
        for (const Box& b : boxes) {
            const auto [note, entry, x0, x1, y0, y1] = b;
            if (x1 > left && x0 < right && y1 > top && y0 < bottom) out.push_back(b);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static void save(QWidget* w, const QRect& part, const char* name) {
        const fs::path folder = fs::current_path() / "screenshots";
        fs::create_directories(folder);
        const QImage shot = w->grab(part).toImage();
        EXPECT_EQ(shot.size(), part.size()) << name;
        EXPECT_TRUE(shot.save(QString::fromStdString((folder / name).string()))) << name;
    }

    test::TempHome home;
    test::TempDir docs;
    QueuedUiBridge bridge;
};

TEST_F(PitchPaneProgram, TheNotesDrawnAreExactlyTheStoresChordEntriesAtEveryZoomAndScroll) {
    const fs::path wave = writeTones(docs / "chords.wav", chordNotes(), 8.0);
    struct Case {
        float zoom;
        double scroll;  // fraction of the scroll range, or -1: the window's left edge halves a note
        int seen = 0, crossingLeft = 0, crossingRight = 0;
        std::vector<Box> drawn, expected;
        int checkedPixels = 0, blankPixels = 0;
    };
    std::vector<Case> cases;
    for (float zoom : {kMinHorizontalZoom, 4.0f, 13.0f, kMaxHorizontalZoom})
        for (double scroll : {0.0, 0.37, 0.81, 1.0, -1.0}) cases.push_back({zoom, scroll});
    std::uint32_t notes = 0;
    int maxPolyphony = 0;
    run([&](MainFrame&) {
        ASSERT_TRUE(open(wave));
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        Collector collector;
        canvas->setPaintObserver(&collector);
        // Every note of the store is shown, whatever its filter levels.
        setNoteFilterPercent(0);
        const TrackRecord& t = currentTrackRecord();
        notes = t.noteCount;
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            int sounding = 0;
            for (std::uint32_t j = 0; j < t.noteCount; ++j)
                if (t.notes[j].soundStart <= t.notes[i].soundStart && t.notes[j].soundEnd > t.notes[i].soundStart)
                    sounding += t.notes[j].chordEntryCount;
            maxPolyphony = std::max(maxPolyphony, sounding);
        }
        for (Case& c : cases) {
            storeHorizontalZoom(c.zoom);
            updateHorzScrollRange();
            int position = static_cast<int>(c.scroll * waveViewLayout().maxHorzScroll);
            if (c.scroll < 0 && t.noteCount > 2) {
                // Halve the third note by the window's left edge.
                const NoteRecord& n = t.notes[2];
                position = static_cast<int>((timeToContentX(n.soundStart) + timeToContentX(n.soundEnd)) / 2);
            }
            scrollHorizontally(ScrollAction::ToBarPosition, 0, std::clamp(position, 0, waveViewLayout().maxHorzScroll));
            canvas->repaint();
            const PaintFrame& f = collector.frame;
            // The pane shows notes left of its pitch scroll bar, down to the
            // track pane; a note starting within a block of the bar is not
            // drawn under it.
            const int right = static_cast<int>(
                std::trunc(f.timeX0 + (f.visEnd - t.blockDuration) * f.axisWidth / f.songSeconds)) - f.horzScroll;
            const int bottom = f.boundaryY;
            // Left of the time axis the header columns cover the pane: a
            // note lying wholly under them need not be drawn.
            const int left = f.timeX0;
            c.drawn = within(drawnBoxes(collector), left, 0, right, bottom);
            c.expected = within(storeBoxes(f), left, 0, right, bottom);
            c.seen = static_cast<int>(c.expected.size());
            const QImage& shown = canvas->composedImage();
            for (const Box& b : c.expected) {
                const auto [note, entry, x0, x1, y0, y1] = b;
                if (x0 < left) ++c.crossingLeft;
                if (x1 > right) ++c.crossingRight;
                // A box with room inside shows its fill where the window
                // shows the pane (right of the header columns).
                const int x = std::max(x0, f.timeX0) + 3, y = (y0 + y1) / 2;
                if (x1 - x0 < 8 || y1 - y0 < 4 || x >= std::min(x1, right) - 2 || y < f.axisTop || y >= bottom) continue;
                ++c.checkedPixels;
                if ((shown.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) ++c.blankPixels;
            }
        }
        canvas->setPaintObserver(nullptr);
    });
    // A polyphonic file: several notes sound at once.
    ASSERT_GT(notes, 10u);
    EXPECT_GE(maxPolyphony, 3);
    int seen = 0, left = 0, rightEdge = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " scroll " << c.scroll);
        EXPECT_EQ(c.drawn, c.expected);
        EXPECT_EQ(c.blankPixels, 0) << "of " << c.checkedPixels;
        seen += c.seen;
        left += c.crossingLeft;
        rightEdge += c.crossingRight;
    }
    EXPECT_GT(seen, 0);
    // The table reaches notes that cross both edges of the window.
    EXPECT_GT(left, 0);
    EXPECT_GT(rightEdge, 0);
}

TEST_F(PitchPaneProgram, DuringPlaybackTheCursorStandsWhereThePlaybackClockIs) {
    const fs::path wave = writeTones(docs / "melody.wav", melodyNotes(), 7.0);
    std::int64_t clock = 100000;
    struct Step {
        std::int64_t at;
        int expectedX;
        int cursorX;
        int highlightRight;
        bool painted;
    };
    std::vector<Step> steps;
    bool started = false, followed = false;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(wave));
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        Collector collector;
        canvas->setPaintObserver(&collector);
        storeHorizontalZoom(kMaxHorizontalZoom);
        updateHorzScrollRange();
        // The playback device is the null output; the clock is the test's.
        audio::OutputStreamOptions device;
        device.device = audio::OutputDeviceChoice::Null;
        device.nullPacing = audio::Pacing::Manual;
        setPlaybackWaveDevice(std::make_unique<audio::WavePlayer>(device));
        setTimeCsSource([&] { return clock; });
        frame.sendCommand(42233);  // play the original recording
        started = isPlaybackActive(false);
        const std::int64_t base = playbackState().playClock.base;
        const int firstScroll = horzScrollPos();
        for (int i = 0; i < 80 && started; ++i) {
            clock += 7;  // more than the 5 hundredths after which the view repaints
            const int before = collector.paints;
            pollPlayback();
            Step s{clock - base, 0, -1, -1, false};
            s.painted = serveUntil([&] { return collector.paints > before; }, 5s);
            const PaintFrame& f = collector.frame;
            s.expectedX = f.x(snapSecondsToBlock(static_cast<double>(clock - base + 1) / 100.0));
            s.cursorX = collector.cursorX;
            // Inside a note the played part is lit up to the position instead.
            for (const NoteEntryShape& e : collector.entries)
                if (e.hasHighlight) s.highlightRight = e.highlight.rect.left + e.highlight.rect.width;
            steps.push_back(s);
        }
        followed = horzScrollPos() > firstScroll;
        frame.sendCommand(42244);
        canvas->setPaintObserver(nullptr);
        setTimeCsSource(nullptr);
    });
    ASSERT_TRUE(started);
    ASSERT_EQ(steps.size(), 80u);
    int cursors = 0, highlights = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.at << " cs");
        ASSERT_TRUE(s.painted);
        if (s.cursorX >= 0) {
            ++cursors;
            EXPECT_EQ(s.cursorX, s.expectedX);
        } else {
            ++highlights;
            EXPECT_EQ(s.highlightRight, s.expectedX);
        }
    }
    // Both looks were seen: the cursor between notes, the highlight in them.
    EXPECT_GT(cursors, 0);
    EXPECT_GT(highlights, 0);
    // The view pages along with the playback.
    EXPECT_TRUE(followed);
}

TEST_F(PitchPaneProgram, PicturesOfThePaneWithAMelodyAndWithChords) {
    const fs::path melody = writeTones(docs / "melody.wav", melodyNotes(), 5.0);
    const fs::path chords = writeTones(docs / "chords.wav", chordNotes(), 8.0);
    for (const auto& picture : {std::pair{melody, "pitch_pane_melody.png"}, std::pair{chords, "pitch_pane_chords.png"}}) {
        // Named apart: the lambda below uses them.
        const fs::path& path = picture.first;
        const char* const name = picture.second;
        run([&](MainFrame&) {
            ASSERT_TRUE(open(path));
            WaveViewCanvas* canvas = waveViewWindow()->canvas();
            // The clock of the layout's change-over, which a paint completes
            // once its ten ticks have passed.
            std::int64_t clock = 100000;
            setTimeCsSource([&] { return clock; });
            const auto changeOver = [&] {
                clock += 10;
                canvas->repaint();
                QApplication::processEvents();
            };
            // The Chromatic layout (the last run may have left another).
            setPitchLayout(kLayoutChromatic, false);
            changeOver();
            zoomToFitCommand();
            QApplication::processEvents();
            canvas->repaint();
            const int boundary = canvas->lastFrame().boundaryY;
            ASSERT_GT(boundary, 100);
            save(canvas, QRect(0, 0, canvas->width(), boundary), name);
            if (std::string(name) == "pitch_pane_melody.png") {
                // The melody in the Diatonic layout, with its staff and clef.
                setPitchLayout(kLayoutDiatonic, false);
                changeOver();
                canvas->repaint();
                QApplication::processEvents();
                canvas->repaint();
                save(canvas, QRect(0, 0, canvas->width(), canvas->lastFrame().boundaryY), "pitch_pane_melody_diatonic.png");
                EXPECT_EQ(pitchLayoutValue(), kLayoutDiatonic);
            }
            // The picture shows notes: pixels of the boxes' dark outlines.
            const QImage shown = canvas->composedImage();
            int dark = 0;
            for (int y = 0; y < boundary; ++y)
                for (int x = canvas->lastFrame().timeX0; x < shown.width() - 30; ++x)
                    if (qGray(shown.pixel(x, y)) < 60) ++dark;
            EXPECT_GT(dark, 50) << name;
            setTimeCsSource(nullptr);
        });
    }
}

}  // namespace
}  // namespace cx
