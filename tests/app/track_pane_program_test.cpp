// The track pane in the running program (offscreen): after a melody is
// opened with the document in 3/4, the notation row shows exactly the bars,
// note values and rests that the rhythm analysis wrote into the track's
// notes, each value where its time falls on the view's time axis; and
// pictures of the pane with a melody and with a two-track document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QMouseEvent>
#include <QMdiSubWindow>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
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
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "scoregen/score_durations.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/document_services.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/bar_alignment.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/note_notation.h"
#include "trackview/paint_frame.h"
#include "trackview/scroll_zoom.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_painter.h"
#include "ui/trackview/wave_view_window.h"
#include "trackview/undo_commands.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_geometry.h"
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

// A waltz-like melody at 120 beats a minute in 3/4 (a beat is 0.5 s, a bar
// 1.5 s): quarters, a half and a quarter, eighths, a dotted half.
std::vector<ToneNote> waltzNotes() {
    struct Beat {
        double beats;
        int pitch;
    };
    static const Beat kMelody[] = {{1, 67}, {1, 69}, {1, 71}, {2, 72}, {1, 74}, {1, 72}, {0.5, 71}, {0.5, 69},
                                   {1, 67}, {3, 67}, {1, 64}, {1, 65}, {1, 67}, {2, 69}, {1, 71}, {3, 72}};
    std::vector<ToneNote> notes;
    double at = 0.5;
    for (const Beat& b : kMelody) {
        notes.push_back({at, at + b.beats * 0.5 - 0.15, b.pitch});
        at += b.beats * 0.5;
    }
    return notes;
}

// A Standard MIDI File of format 1 at 480 ticks to the quarter: a tempo and
// time-signature track, then one track per part of (start beat, beats,
// pitch) notes.
using MidiPart = std::vector<std::tuple<double, double, int>>;
void writeMidi(const fs::path& path, int numerator, const std::vector<std::pair<int, MidiPart>>& parts) {
    using Bytes = std::vector<unsigned char>;
    const auto be32 = [](Bytes& b, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
    };
    const auto vlq = [](Bytes& b, std::uint32_t v) {
        Bytes tmp{static_cast<unsigned char>(v & 0x7F)};
        while (v >>= 7) tmp.insert(tmp.begin(), static_cast<unsigned char>((v & 0x7F) | 0x80));
        b.insert(b.end(), tmp.begin(), tmp.end());
    };
    const auto chunk = [&](Bytes& out, const char* id, const Bytes& body) {
        out.insert(out.end(), id, id + 4);
        be32(out, static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    };
    Bytes file;
    Bytes header{0, 1, 0, static_cast<unsigned char>(parts.size() + 1), 0x01, 0xE0};
    chunk(file, "MThd", header);
    Bytes tempo{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04,
                static_cast<unsigned char>(numerator), 2, 24, 8, 0x00, 0xFF, 0x2F, 0x00};
    chunk(file, "MTrk", tempo);
    int channel = 0;
    for (const auto& [program, notes] : parts) {
        std::vector<std::tuple<std::uint32_t, int, int>> events;  // tick, on, pitch
        for (const auto& [start, beats, pitch] : notes) {
            events.emplace_back(static_cast<std::uint32_t>(start * 480), 1, pitch);
            events.emplace_back(static_cast<std::uint32_t>((start + beats) * 480), 0, pitch);
        }
        std::sort(events.begin(), events.end());
        Bytes body{0x00, static_cast<unsigned char>(0xC0 | channel), static_cast<unsigned char>(program)};
        std::uint32_t now = 0;
        for (const auto& [tick, on, pitch] : events) {
            vlq(body, tick - now);
            now = tick;
            body.push_back(static_cast<unsigned char>((on ? 0x90 : 0x80) | channel));
            body.push_back(static_cast<unsigned char>(pitch));
            body.push_back(on ? 96 : 0);
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        chunk(file, "MTrk", body);
        ++channel;
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}


// A note's written values as the transcription tool's --values option
// writes them: code.dots@bar, rests filling whole bars with xN.
std::string valueText(int code, int dots, int bar, int wholeBars = 0) {
    std::string s = std::to_string(code) + "." + std::to_string(dots) + "@" + std::to_string(bar);
    if (wholeBars > 1) s += "x" + std::to_string(wholeBars);
    return s;
}

// Per note (by index): its rests and its values, from the store.
std::map<std::int32_t, std::pair<std::vector<std::string>, std::vector<std::string>>> storeValues(
    const TrackRecord& t, bool (*shown)(const NoteRecord&)) {
    std::map<std::int32_t, std::pair<std::vector<std::string>, std::vector<std::string>>> out;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        // Chord continuations are drawn with the note before them.
        if (!shown(n) || n.voice >= 4 || n.extraNoteValueCount == -1) continue;
        if (n.noteValueCount <= 0 && n.extraNoteValueCount <= 0) continue;
        auto& [rests, values] = out[static_cast<std::int32_t>(i)];
        for (int k = 0; k < n.extraNoteValueCount; ++k) {
            const NoteValueEntry& r = n.extraNoteValues[k];
            rests.push_back(valueText(r.valueCode, r.dots, static_cast<int>(r.bar), static_cast<int>(r.beamOrBars)));
        }
        for (int k = 0; k < n.noteValueCount; ++k) {
            const NoteValueEntry& v = n.noteValues[k];
            values.push_back(valueText(v.valueCode, v.dots, static_cast<int>(v.bar)));
        }
    }
    return out;
}

// The same from what the notation row drew. A rest filling several bars
// draws one glyph in each; they are one entry of the note's rests.
std::map<std::int32_t, std::pair<std::vector<std::string>, std::vector<std::string>>> drawnValues(
    const std::vector<NotationItem>& items) {
    std::map<std::int32_t, std::pair<std::vector<std::string>, std::vector<std::string>>> out;
    std::map<std::pair<std::int32_t, int>, std::vector<int>> barRests;
    for (const NotationItem& i : items) {
        if (i.note < 0) continue;
        if (i.kind == NotationItemKind::Value) out[i.note].second.push_back(valueText(i.code, i.dots, i.bar));
        if (i.kind == NotationItemKind::Rest) out[i.note].first.push_back(valueText(i.code, i.dots, i.bar));
        if (i.kind == NotationItemKind::BarRest) barRests[{i.note, i.value}].push_back(i.bar);
    }
    for (const auto& [key, bars] : barRests) {
        auto& rests = out[key.first].first;
        const std::string text = valueText(7, 0, bars.front(), static_cast<int>(bars.size()));
        rests.insert(rests.begin() + std::min<std::size_t>(static_cast<std::size_t>(key.second), rests.size()), text);
    }
    return out;
}

bool isShown(const NoteRecord& n) { return isNoteValid(n); }

// What the row drew that is not what the track's notes are: a value drawn
// in a bar far from where its time falls (more than half that bar away; it
// then stands at that bar's end, tied to the rest of its note far off), or
// a tie that joins heads more than a bar apart. Empty when the row shows
// the notes.
std::vector<std::string> rowFaults(const TrackPanePicture& p, const PaintFrame& f, const TrackRecord& t) {
    std::vector<std::string> faults;
    const auto farFromBar = [&](double time, int bar) {
        if (bar < 0 || static_cast<std::uint32_t>(bar) >= t.barCount) return false;
        const double start = bar == 0 ? t.firstBarTime : t.barEndTimes[bar - 1], end = t.barEndTimes[bar];
        const double slack = (end - start) / 2.0;
        return time < start - slack || time > end + slack;
    };
    const auto xOf = [&](double s) {
        return f.timeX0 + static_cast<int>(std::trunc(p.axisWidth * s / p.songSeconds));
    };
    for (const NotationItem& i : p.items) {
        if (i.kind != NotationItemKind::Value || i.track != 0 || i.note < 0) continue;
        if (farFromBar(i.time, i.bar))
            faults.push_back("note " + std::to_string(i.note) + " value " + std::to_string(i.value) + " at " +
                             std::to_string(i.time) + " s drawn in bar " + std::to_string(i.bar));
    }
    // A tie spans from one head to the next value's: never more than the
    // widest bar of the row.
    double widest = 0.0;
    for (std::uint32_t b = 1; b < t.barCount; ++b) widest = std::max(widest, double(t.barEndTimes[b] - t.barEndTimes[b - 1]));
    const int limit = xOf(widest) - xOf(0.0) + 4;
    for (const PaneShape& s : p.shapes)
        if (s.kind == ShapeKind::Tie && std::abs(s.w) > limit)
            faults.push_back("a tie " + std::to_string(s.w) + " pixels long from x " + std::to_string(s.x));
    return faults;
}

// The recording bridge with the program's thread rules: work for the
// user-interface thread waits for it.
using test::QueuedUiBridge;

// What the last paint of the track pane drew.
class Collector : public TrackPaneObserver {
public:
    void trackPaneDrawn(const PaintFrame& f, const TrackPanePicture& p) override {
        frame = f;
        picture = p;
        ++paints;
    }
    std::vector<NotationItem> items(NotationItemKind kind, int track = 0) const {
        std::vector<NotationItem> out;
        for (const NotationItem& i : picture.items)
            if (i.kind == kind && i.track == track) out.push_back(i);
        return out;
    }
    PaintFrame frame;
    TrackPanePicture picture;
    int paints = 0;
};

class TrackPaneProgram : public ::testing::Test {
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

    // The pane as the window shows it.
    static void save(WaveViewCanvas* canvas, const char* name) {
        const PaintFrame& f = canvas->lastFrame();
        const QRect part(0, f.boundaryY, canvas->width(), waveViewLayout().trackPaneHeight);
        const fs::path folder = fs::current_path() / "screenshots";
        fs::create_directories(folder);
        const QImage shot = canvas->grab(part).toImage();
        EXPECT_EQ(shot.size(), part.size()) << name;
        EXPECT_TRUE(shot.save(QString::fromStdString((folder / name).string()))) << name;
    }

    test::TempHome home;
    test::TempDir docs;
    QueuedUiBridge bridge;
};

TEST_F(TrackPaneProgram, TheNotationRowShowsTheBarsAndValuesRhythmWroteWhereTheirTimesFall) {
    const fs::path melody = writeTones(docs / "waltz.wav", waltzNotes(), 13.0);
    struct View {
        float zoom;
        double scroll;  // fraction of the scroll range
    };
    const std::vector<View> views = {{0.0f, 0.0}, {4.0f, 0.0}, {4.0f, 0.5}, {4.0f, 1.0}, {13.0f, 0.3}};
    int checkedValues = 0, checkedBarlines = 0, checkedRests = 0, headerDigits = 0;
    bool allNotated = false;
    std::string transcribed;
    run([&](MainFrame&) {
        setTimeSignature(3, 4);
        ASSERT_TRUE(open(melody));
        ASSERT_EQ(documentTiming().timeSignature.numerator, 3);
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        Collector c;
        canvas->setTrackPaneObserver(&c);
        const TrackRecord& t = currentTrackRecord();
        ASSERT_GE(t.barCount, 4u);
        const auto expected = storeValues(t, isShown);
        ASSERT_GE(expected.size(), 10u);
        for (const auto& [note, lists] : expected) {
            transcribed += std::to_string(note) + ":";
            for (const std::string& r : lists.first) transcribed += " r" + r;
            for (const std::string& v : lists.second) transcribed += " " + v;
            transcribed += "\n";
        }
        for (const View& v : views) {
            SCOPED_TRACE(testing::Message() << "zoom " << v.zoom << " scroll " << v.scroll);
            if (v.zoom == 0.0f) {
                zoomToFitCommand();
            } else {
                storeHorizontalZoom(v.zoom);
                updateHorzScrollRange();
                scrollHorizontally(ScrollAction::ToBarPosition, 0,
                                   static_cast<int>(v.scroll * waveViewLayout().maxHorzScroll));
            }
            QApplication::processEvents();
            canvas->repaint();
            const TrackPanePicture& p = c.picture;
            const double T = p.songSeconds;
            const int W = p.axisWidth;
            const int x0 = c.frame.timeX0;
            ASSERT_GT(T, 0.0);
            const auto xOf = [&](double s) { return x0 + static_cast<int>(std::trunc(W * s / T)); };

            // The header shows 3/4 in the time-signature digits.
            for (const PaneShape& shape : p.shapes)
                if (shape.kind == ShapeKind::Glyph && (shape.text == "ts3" || shape.text == "ts4")) ++headerDigits;

            // Every barline of the track where its time falls.
            std::set<int> bars;
            for (const NotationItem& b : c.items(NotationItemKind::Barline)) {
                ASSERT_GE(b.bar, 0);
                ASSERT_LT(static_cast<std::uint32_t>(b.bar), t.barCount);
                EXPECT_EQ(b.x, xOf(t.barEndTimes[b.bar])) << "barline " << b.bar;
                bars.insert(b.bar);
                ++checkedBarlines;
            }
            EXPECT_EQ(bars.size(), t.barCount - 1);

            // The values and rests drawn are the store's, note by note; with
            // the whole track in view, every one of them.
            std::vector<NotationItem> drawn;
            for (NotationItemKind kind : {NotationItemKind::Value, NotationItemKind::Rest, NotationItemKind::BarRest})
                for (const NotationItem& i : c.items(kind)) drawn.push_back(i);
            const auto shown = drawnValues(drawn);
            for (const auto& [note, lists] : shown) {
                ASSERT_TRUE(expected.count(note)) << "note " << note;
                EXPECT_EQ(lists.second, expected.at(note).second) << "values of note " << note;
                if (!lists.first.empty()) EXPECT_EQ(lists.first, expected.at(note).first) << "rests of note " << note;
            }
            if (v.zoom == 0.0f) {
                EXPECT_EQ(shown.size(), expected.size());
                allNotated = shown.size() == expected.size();
            }

            // Each value stands where its time falls: the note's time spread
            // over its values by their written lengths, kept in its bar.
            const TimeSignatureRecord& ts = documentTiming().timeSignature;
            for (const NotationItem& i : c.items(NotationItemKind::Value)) {
                const NoteRecord& n = t.notes[i.note];
                double before = 0.0, total = 0.0;
                for (int k = 0; k < n.noteValueCount; ++k) {
                    const double len = scoreEventSeconds(n.noteValues[k], ts.numerator, ts.denominator, false, false);
                    if (k < i.value) before += len;
                    total += len;
                }
                const double time = n.start + (n.end - n.start) * before / total;
                EXPECT_EQ(i.timeX, xOf(time)) << "note " << i.note << " value " << i.value;
                // Drawn at that x unless it must leave room for the next
                // value (a head's width) or stay inside its bar.
                const double barStart = i.bar == 0 ? t.firstBarTime : t.barEndTimes[i.bar - 1];
                int high = xOf(t.barEndTimes[i.bar]) - 10;
                if (i.value + 1 < n.noteValueCount) {
                    double next = 0.0;
                    for (int k = 0; k <= i.value; ++k)
                        next += scoreEventSeconds(n.noteValues[k], ts.numerator, ts.denominator, false, false);
                    high = std::min(high, xOf(n.start + (n.end - n.start) * next / total) - 13 + 1);
                }
                const int low = i.value > 0 ? xOf(barStart) + 3 : i.timeX;
                const int x = std::min(std::max(i.timeX, low), high);
                // A bar that begins where the note begins moves its first
                // value 2 pixels on.
                if (i.value == 0 && std::abs(barStart - n.start) < 0.0001) EXPECT_EQ(i.x, x + 2);
                else EXPECT_EQ(i.x, x) << "note " << i.note << " value " << i.value;
                ++checkedValues;
            }
            checkedRests += static_cast<int>(c.items(NotationItemKind::Rest).size());
        }
        canvas->setTrackPaneObserver(nullptr);
    });
    std::printf("written values (note: rests, values):\n%s", transcribed.c_str());
    EXPECT_TRUE(allNotated);
    EXPECT_GT(checkedValues, 20);
    EXPECT_GT(checkedBarlines, 10);
    EXPECT_GT(headerDigits, 0);
    (void)checkedRests;
}

// A note clicked, Edit > Copy, a click on an empty place later in the song,
// Edit > Paste: the pasted note is drawn where it is, with the values of its
// own bar, and no tie reaches back to where it was copied from; the same
// after a bar of time is pasted into a MIDI melody; and after Undo.
TEST_F(TrackPaneProgram, ThePastedNotesAreDrawnWhereTheyAreAndTiedOnlyToThemselves) {
    // 4/4 at 120: quarters in the first two bars, then silence.
    std::vector<ToneNote> tones;
    const int pitches[] = {76, 79, 81, 79, 77, 76, 74, 72};
    for (int k = 0; k < 8; ++k) tones.push_back({0.5 + 0.5 * k, 0.5 + 0.5 * k + 0.4, pitches[k]});
    const fs::path melody = writeTones(docs / "melody.wav", tones, 12.0);
    const fs::path midi = docs / "melody.mid";
    writeMidi(midi, 4, {{40, {{0, 1, 76}, {1, 1, 79}, {2, 2, 81}, {4, 1, 79}, {5, 3, 77}, {8, 1, 76}, {9, 1, 74},
                              {10, 2, 72}, {12, 4, 71}, {16, 2, 72}, {18, 2, 74}}}});
    struct Shot {
        std::string step;
        std::vector<std::string> faults;
        std::uint32_t notes = 0;
    };
    std::vector<Shot> shots;
    const auto menu = [](MainFrame& frame, int id) {
        // The menu's items are greyed or not as the menu opens.
        frame.updateMenuStates();
        QAction* a = frame.findCommandAction(frame.currentMenuBar(), id);
        ASSERT_NE(a, nullptr) << id;
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    };
    const char* pictures = std::getenv("CX_SCREENSHOT_DIR");
    const auto look = [&](const std::string& step, WaveViewCanvas* canvas, Collector& c) {
        QApplication::processEvents();
        canvas->repaint();
        shots.push_back({step, rowFaults(c.picture, c.frame, currentTrackRecord()), currentTrackRecord().noteCount});
        // With CX_SCREENSHOT_DIR set, the window as it shows at each step.
        if (pictures)
            waveViewWindow()->grab().toImage().save(QString::fromStdString(
                (fs::path(pictures) / ("paste-" + std::to_string(shots.size()) + ".png")).string()));
    };
    // The pointer comes to the time and pitch (as the window system reports
    // it, at once on every platform) and clicks there.
    const auto clickAt = [](WaveViewCanvas* canvas, double seconds, int pitch) {
        const ViewGeometryNow g = viewGeometryNow();
        const QPoint p(static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos(),
                       pitchToY(pitch, g.key, g.k, g.axis) - waveViewLayout().pitchScrollPos);
        ASSERT_TRUE(canvas->rect().contains(p)) << seconds << " s";
        QMouseEvent move(QEvent::MouseMove, p, canvas->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, p);
        QApplication::processEvents();
    };
    // The document's window fills the frame.
    const auto maximise = [] {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(waveViewWindow()->parentWidget())) sub->showMaximized();
        QApplication::processEvents();
    };
    // The recording: the A5 on the third beat copied to 8.5 s.
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(melody));
        maximise();
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        Collector c;
        canvas->setTrackPaneObserver(&c);
        zoomToFitCommand();
        const TrackRecord& t = currentTrackRecord();
        ASSERT_GE(t.barCount, 2u);
        // The pitch pane shows the note's pitch.
        {
            const ViewGeometryNow g = viewGeometryNow();
            canvas->paneBar(ViewPane::Pitch)->setValue(pitchToY(81, g.key, g.k, g.axis) - 150);
        }
        look("opened", canvas, c);
        clickAt(canvas, 1.7, 81);
        ASSERT_EQ(editorState().noteSelection.size(), 1u) << "the A5 is selected";
        menu(frame, 57634);
        clickAt(canvas, 8.5, 81);
        ASSERT_TRUE(editorState().noteSelection.empty());
        menu(frame, 57637);
        look("the A5 pasted at 8.5 s", canvas, c);
        clickAt(canvas, 10.5, 60);
        look("the selection cleared", canvas, c);
        menu(frame, 57643);
        look("Undo", canvas, c);
        canvas->setTrackPaneObserver(nullptr);
    });
    // The MIDI melody: its second bar of time pasted at the start of the
    // fourth.
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(midi));
        maximise();
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        Collector c;
        canvas->setTrackPaneObserver(&c);
        zoomToFitCommand();
        const TrackRecord& t = currentTrackRecord();
        ASSERT_GE(t.barCount, 4u);
        look("MIDI opened", canvas, c);
        // A double click in the row selects the bar's time; a click puts the
        // cursor at a barline.
        const auto inRow = [&](double seconds) {
            return QPoint(static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos(),
                          viewGeometryNow().boundaryY + waveViewLayout().trackPaneHeaderHeight + 60);
        };
        const QPoint second = inRow((t.barEndTimes[0] + t.barEndTimes[1]) / 2);
        QMouseEvent move(QEvent::MouseMove, second, canvas->mapToGlobal(second), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, second);
        QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, second);
        QApplication::processEvents();
        const TimeSelection& ts = editorState().timeSelection;
        ASSERT_NEAR(ts.start, t.barEndTimes[0], 0.05);
        ASSERT_NEAR(ts.end, t.barEndTimes[1], 0.05);
        menu(frame, 57634);
        const QPoint fourth = inRow(t.barEndTimes[2] + 0.01);
        QMouseEvent there(QEvent::MouseMove, fourth, canvas->mapToGlobal(fourth), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas, &there);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, fourth);
        QApplication::processEvents();
        menu(frame, 57637);
        look("a bar of MIDI time pasted", canvas, c);
        menu(frame, 57643);
        look("MIDI Undo", canvas, c);
        canvas->setTrackPaneObserver(nullptr);
    });
    ASSERT_EQ(shots.size(), 7u);
    for (const Shot& s : shots) {
        std::string all;
        for (const std::string& f : s.faults) all += "\n  " + f;
        EXPECT_TRUE(s.faults.empty()) << s.step << " (" << s.notes << " notes):" << all;
    }
    EXPECT_EQ(shots[1].notes, shots[0].notes + 1) << "one note pasted";
    EXPECT_EQ(shots[3].notes, shots[0].notes) << "Undo takes it away";
    EXPECT_GT(shots[5].notes, shots[4].notes) << "the bar's notes pasted";
    EXPECT_EQ(shots[6].notes, shots[4].notes) << "Undo takes them away";
}

// Bars of time copied from a MIDI melody (Edit > Copy of a bar selected by a
// double click in the row, or of two bars) and pasted with Edit > Paste at a
// barline (a click on it in the row): the row draws the pasted notes with
// the values they had where they were copied, every later note with the
// values it had a bar (or two) earlier, and each note's values add up to the
// note's own length, so no tie joins what is not one held note; the same
// after the selection is cleared, and Undo gives back the row and the
// barlines as they were. A bar of a recording pasted at a barline is written
// with values as long as its notes.
TEST_F(TrackPaneProgram, BarsOfTimePastedIntoAMelodyAreWrittenAsTheNotesWereWhereTheyWereCopied) {
    // 4/4 at 120: a bar is 2 s, a beat 0.5 s.
    const MidiPart melody = {{0, 1, 76},     {1, 1, 79},     {2, 2, 81},  {4, 0.5, 79},  {4.5, 0.5, 77},
                             {5, 1, 76},     {6, 1.5, 74},   {7.5, 0.5, 72}, {8, 1, 76}, {9, 1, 74},
                             {10, 2, 72},    {12, 4, 71},    {16, 2, 72}, {18, 2, 74}};
    struct Case {
        const char* name;
        bool wave;
        const MidiPart* part;
        int copyFrom, copyTo;  // bars copied, by index
        int pasteBar;          // pasted at the start of this bar
        double clickAt = -1.0; // or at a click here, in seconds
    };
    const Case cases[] = {
        {"a bar at a barline", false, &melody, 1, 2, 3},
        {"two bars at a barline", false, &melody, 1, 3, 3},
        {"a bar of a recording at a barline", true, &melody, 1, 2, 3},
        // A click at a note's start inside a bar: the paste goes in at the
        // note's start, and the note moves on whole with the pasted bar.
        {"a bar inside a bar, at a note", false, &melody, 1, 2, 4, 9.0},
        {"a bar inside a bar, a block after a note begins", false, &melody, 1, 2, 4, 9.02},
    };
    const char* pictures = std::getenv("CX_SCREENSHOT_DIR");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::path file;
        if (k.wave) {
            std::vector<ToneNote> tones;
            for (const auto& [beat, beats, pitch] : *k.part)
                tones.push_back({0.5 + 0.5 * beat, 0.5 + 0.5 * (beat + beats) - 0.08, pitch});
            file = writeTones(docs / "bars.wav", tones, 12.0);
        } else {
            file = docs / (std::string(k.name).substr(2, 5) + std::to_string(&k - cases) + ".mid");
            writeMidi(file, 4, {{0, *k.part}});
        }
        run([&](MainFrame& frame) {
            ASSERT_TRUE(open(file));
            if (auto* sub = qobject_cast<QMdiSubWindow*>(waveViewWindow()->parentWidget())) sub->showMaximized();
            QApplication::processEvents();
            WaveViewCanvas* canvas = waveViewWindow()->canvas();
            Collector c;
            canvas->setTrackPaneObserver(&c);
            zoomToFitCommand();
            const TrackRecord& t = currentTrackRecord();
            ASSERT_GE(t.barCount, 5u);
            const auto barlines = [] {
                const TrackRecord& r = currentTrackRecord();
                std::string s = "barlines";
                for (std::uint32_t b = 0; b < r.barCount; ++b) s += " " + std::to_string(r.barEndTimes[b]).substr(0, 6);
                return s;
            };
            // Each drawn note: (start in cs, lowest pitch) -> its values as
            // code.dots@bar, or "heads" when drawn without values, and the
            // note's length against its values' (in 1/32 beats).
            struct Drawn {
                std::vector<std::string> values;
                int length = 0, written = 0;
            };
            using Row = std::map<std::pair<long, int>, Drawn>;
            const auto row = [&] {
                QApplication::processEvents();
                canvas->repaint();
                Row out;
                const TrackRecord& t = currentTrackRecord();
                const double beat = 0.5;
                std::map<int, std::vector<NotationItem>> byNote;
                for (const NotationItem& i : c.picture.items)
                    if (i.track == 0 && i.note >= 0 &&
                        (i.kind == NotationItemKind::Value || i.kind == NotationItemKind::UnnotatedHead))
                        byNote[i.note].push_back(i);
                for (auto& [note, items] : byNote) {
                    const NoteRecord& n = t.notes[note];
                    int low = 127;
                    for (int e = 0; e < n.chordEntryCount; ++e) low = std::min<int>(low, n.chordEntries[e].pitch);
                    Drawn& d = out[{std::lround(n.start * 20.0), low}];
                    d.length = static_cast<int>(std::lround((n.end - n.start) / beat * 8.0));
                    std::sort(items.begin(), items.end(),
                              [](const NotationItem& a, const NotationItem& b) { return a.value < b.value; });
                    for (const NotationItem& i : items) {
                        if (i.kind == NotationItemKind::UnnotatedHead) {
                            d.values.push_back("heads");
                            continue;
                        }
                        d.values.push_back(valueText(i.code, i.dots, i.bar));
                        // In thirty-seconds: a quarter (code 5) is 8.
                        const int v = i.code >= 2 ? 1 << (i.code - 2) : 1;
                        int total = v;
                        for (int d2 = 1; d2 <= i.dots; ++d2) total += v >> d2;
                        d.written += total;
                    }
                }
                return out;
            };
            const auto text = [](const Row& r) {
                std::string s;
                for (const auto& [key, d] : r) {
                    s += "  " + std::to_string(key.first / 20.0).substr(0, 5) + " s " + std::to_string(key.second) + ":";
                    for (const std::string& v : d.values) s += " " + v;
                    s += "\n";
                }
                return s;
            };
            const Row before = row();
            const std::string barsAsRead = barlines();
            const std::vector<float> barsBefore(t.barEndTimes, t.barEndTimes + t.barCount);
            const auto barStart = [&](int bar) { return bar == 0 ? t.firstBarTime : t.barEndTimes[bar - 1]; };
            const auto inRow = [&](double seconds) {
                return QPoint(static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos(),
                              viewGeometryNow().boundaryY + waveViewLayout().trackPaneHeaderHeight + 60);
            };
            const auto press = [&](double seconds, bool twice, Qt::KeyboardModifiers mods = Qt::NoModifier) {
                const QPoint p = inRow(seconds);
                QMouseEvent move(QEvent::MouseMove, p, canvas->mapToGlobal(p), Qt::NoButton, Qt::NoButton, mods);
                QApplication::sendEvent(canvas, &move);
                QTest::mouseClick(canvas, Qt::LeftButton, mods, p);
                if (twice) QTest::mouseDClick(canvas, Qt::LeftButton, mods, p);
                QApplication::processEvents();
            };
            const auto menu = [&](int id) {
                frame.updateMenuStates();
                QAction* a = frame.findCommandAction(frame.currentMenuBar(), id);
                ASSERT_NE(a, nullptr) << id;
                ASSERT_TRUE(a->isEnabled()) << id;
                a->trigger();
                QApplication::processEvents();
            };
            // The bars double-clicked (and shift-clicked on to the second).
            const double copyStart = barStart(k.copyFrom), copyEnd = barStart(k.copyTo);
            press((copyStart + barStart(k.copyFrom + 1)) / 2, true);
            TimeSelection& ts = editorState().timeSelection;
            if (k.copyTo - k.copyFrom > 1) {
                // A shift-click in the row takes the selection on to the
                // pointer; it ends at the barline as a drag onto it does.
                press(copyEnd - 0.3, false, Qt::ShiftModifier);
                ASSERT_NEAR(ts.end, copyEnd - 0.3, 0.05);
                ts.end = static_cast<float>(copyEnd);
            }
            ASSERT_NEAR(ts.start, copyStart, 0.05);
            ASSERT_NEAR(ts.end, copyEnd, 0.05);
            menu(57634);
            const double at = k.clickAt >= 0.0 ? k.clickAt : barStart(k.pasteBar);
            press(at, false);
            ASSERT_NEAR(ts.start, at, 0.05);
            menu(57637);
            // The pasted time is selected.
            const double pasteAt = ts.start;
            ASSERT_NEAR(pasteAt, at, 0.05);
            const double length = copyEnd - copyStart;
            const int bars = k.copyTo - k.copyFrom;
            const Row pasted = row();
            const std::string barsPasted = barlines();
            const std::vector<float> barsAfter(t.barEndTimes, t.barEndTimes + t.barCount);
            if (pictures)
                waveViewWindow()->grab().toImage().save(QString::fromStdString(
                    (fs::path(pictures) / ("bars-pasted-" + std::to_string(&k - cases) + ".png")).string()));
            press(t.barEndTimes[t.barCount - 1] - 0.3, false);
            const Row cleared = row();
            menu(57643);
            const Row undone = row();
            std::printf("%s\nbefore: %s\n%safter the paste at %.3f s: %s\n%safter Undo: %s\n%s", k.name,
                        barsAsRead.c_str(), text(before).c_str(), pasteAt, barsPasted.c_str(), text(pasted).c_str(),
                        barlines().c_str(), text(undone).c_str());

            // Each note's values are as long as the note (MIDI notes exactly;
            // a recording's a little shorter, within an eighth).
            for (const Row* r : {&pasted, &cleared})
                for (const auto& [key, d] : *r) {
                    EXPECT_TRUE(std::find(d.values.begin(), d.values.end(), "heads") == d.values.end())
                        << "the note at " << key.first / 20.0 << " s, pitch " << key.second << " drawn without values";
                    if (k.wave) EXPECT_NEAR(d.written, d.length, 4) << "the note at " << key.first / 20.0 << " s";
                    else EXPECT_EQ(d.written, d.length) << "the note at " << key.first / 20.0 << " s, pitch " << key.second;
                }
            EXPECT_EQ(text(cleared), text(pasted)) << "clearing the selection changes the row";
            EXPECT_EQ(text(undone), text(before)) << "Undo gives back the row";
            const TrackRecord& now = currentTrackRecord();
            EXPECT_EQ(std::vector<float>(now.barEndTimes, now.barEndTimes + now.barCount), barsBefore);
            // Every note drawn in the copied bars is drawn in the pasted ones,
            // as far from the paste point as it was from the copied bars'
            // start (a recording's note whose sound begins a moment before
            // its barline too).
            for (const auto& [key, d] : before) {
                const double start = key.first / 20.0;
                if (start < copyStart - 0.05 || start >= copyEnd - 0.05) continue;
                const long there = std::lround((start - copyStart + pasteAt) * 20.0);
                bool found = false;
                for (long at20 = there - 1; at20 <= there + 1; ++at20) found = found || pasted.count({at20, key.second}) > 0;
                EXPECT_TRUE(found) << "the note at " << start << " s, pitch " << key.second << ", not drawn at "
                                   << there / 20.0 << " s after the paste";
            }
            if (k.wave) return;
            // The pasted bars are as long as the others: no bar is added
            // between a moved barline and a note that ends a moment after it.
            ASSERT_EQ(barsAfter.size(), barsBefore.size() + bars) << barsPasted;
            for (std::size_t b = 1; b < barsAfter.size(); ++b)
                EXPECT_NEAR(barsAfter[b] - barsAfter[b - 1], barsBefore[1] - barsBefore[0], 0.02) << barsPasted;
            // Each note as it was where it came from, its bars counted on by
            // the bars pasted before it (the melody's bars are all as long).
            const auto barOf = [&](double seconds) {
                return static_cast<int>(
                    std::floor((seconds - t.firstBarTime) / (barsBefore[1] - barsBefore[0]) + 0.01));
            };
            Row expected;
            const auto shifted = [](const Drawn& d, int by) {
                Drawn s = d;
                for (std::string& v : s.values) {
                    const auto atSign = v.find('@');
                    v = v.substr(0, atSign + 1) + std::to_string(std::stoi(v.substr(atSign + 1)) + by);
                }
                return s;
            };
            for (const auto& [key, d] : before) {
                const double start = key.first / 20.0;
                if (start < pasteAt - 0.05) expected[key] = d;
                else expected[{std::lround((start + length) * 20.0), key.second}] = shifted(d, bars);
                if (start >= copyStart - 0.05 && start < copyEnd - 0.05) {
                    const double now = start - copyStart + pasteAt;
                    expected[{std::lround(now * 20.0), key.second}] = shifted(d, barOf(now) - barOf(start));
                }
            }
            EXPECT_EQ(text(pasted), text(expected));
        });
    }
}

// A violin recording whose first note, an E5, sounds from 0 s, in E-flat
// major: the row draws every head, accidental and rest right of the row
// header (the E5 with its natural), also scrolled a little on; after the
// bar's eighth is moved to a track of its own (Notes > Move Notes To Track)
// every bar of the new row is filled with its notes and rests; after a note
// is pasted over another, the rests of each voice stand clear of the other
// voice's heads; Undo gives the row back each time.
TEST_F(TrackPaneProgram, TheRowKeepsClearOfItsHeaderFillsItsBarsAndKeepsRestsClearOfOtherVoices) {
    // 4/4 at 100 (a beat 0.6 s): E5 G5 F5 D5 | C5 E5 G5 | F5 E5 D5 C5 | E5.
    struct Beat {
        double beats;
        int pitch;
    };
    static const Beat kMelody[] = {{1, 76},   {0.5, 79}, {0.5, 77}, {2, 74}, {1, 72}, {1, 76}, {2, 79},
                                   {1, 77},   {1, 76},   {1, 74},   {1, 72}, {4, 76}};
    std::vector<ToneNote> tones;
    double at = 0.0;
    for (const Beat& b : kMelody) {
        tones.push_back({at, at + b.beats * 0.6 - 0.08, b.pitch});
        at += b.beats * 0.6;
    }
    const fs::path melody = writeTones(docs / "violin.wav", tones, at + 1.0);
    const auto menu = [](MainFrame& frame, int id) {
        frame.updateMenuStates();
        QAction* a = frame.findCommandAction(frame.currentMenuBar(), id);
        ASSERT_NE(a, nullptr) << id;
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    };
    const auto clickAt = [](WaveViewCanvas* canvas, double seconds, int pitch) {
        const ViewGeometryNow g = viewGeometryNow();
        canvas->paneBar(ViewPane::Pitch)->setValue(pitchToY(pitch, g.key, g.k, g.axis) - 150);
        QApplication::processEvents();
        const QPoint p(static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos(),
                       pitchToY(pitch, g.key, g.k, g.axis) - waveViewLayout().pitchScrollPos);
        ASSERT_TRUE(canvas->rect().contains(p)) << seconds << " s";
        QMouseEvent move(QEvent::MouseMove, p, canvas->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, p);
        QApplication::processEvents();
    };
    // What lies left of the header's edge (window x) of the pane's glyphs.
    const auto underHeader = [](const Collector& c) {
        std::vector<std::string> out;
        for (const PaneShape& g : c.picture.shapes)
            if (g.kind == ShapeKind::Glyph && g.space == PaneSpace::Content &&
                g.x - c.frame.horzScroll <= timeAxisStart())
                out.push_back(g.text + " at " + std::to_string(g.x - c.frame.horzScroll));
        return out;
    };
    const auto heads = [](const Collector& c) {
        std::vector<const PaneShape*> out;
        for (const PaneShape& g : c.picture.shapes)
            if (g.kind == ShapeKind::Glyph && g.space == PaneSpace::Content &&
                (g.text == "chead" || g.text == "mhead" || g.text == "sbhead"))
                out.push_back(&g);
        return out;
    };
    std::string rowsOpened;
    run([&](MainFrame& frame) {
        char16_t* name = trackDocument().defaultInstrumentName;
        std::fill(name, name + kInstrumentNameLength, u'\0');
        const std::u16string violin = u"Violin";
        std::copy(violin.begin(), violin.end(), name);
        ASSERT_TRUE(open(melody));
        if (auto* sub = qobject_cast<QMdiSubWindow*>(waveViewWindow()->parentWidget())) sub->showMaximized();
        QApplication::processEvents();
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        Collector c;
        canvas->setTrackPaneObserver(&c);
        menu(frame, 40055);  // Composition > Key Signature > Eb major
        ASSERT_EQ(currentTrackRecord().keySignature, -3);
        const TrackRecord& t = currentTrackRecord();
        ASSERT_GE(t.barCount, 3u);
        const auto repaint = [&] {
            QApplication::processEvents();
            canvas->repaint();
        };

        // Scrolled on by nothing, 0.05, 0.1 and 0.3 s.
        for (const double scroll : {0.0, 0.05, 0.1, 0.3}) {
            SCOPED_TRACE(testing::Message() << "scrolled " << scroll << " s");
            canvas->horizontalBar()->setValue(
                static_cast<int>(std::lround(timeToContentX(scroll) - timeToContentX(0.0))));
            repaint();
            const std::vector<std::string> under = underHeader(c);
            EXPECT_TRUE(under.empty()) << testing::PrintToString(under);
            // The opening E5 shows its natural, right of the header.
            int naturals = 0;
            const int edge = timeAxisStart();
            for (const PaneShape& g : c.picture.shapes)
                if (g.kind == ShapeKind::Glyph && g.text == "natural" && g.x - c.frame.horzScroll < edge + 40)
                    ++naturals;
            if (scroll < 0.2) {
                EXPECT_EQ(naturals, 1);
            }
        }
        canvas->horizontalBar()->setValue(0);
        repaint();
        rowsOpened = testing::PrintToString(c.items(NotationItemKind::Value).size());

        // The eighth G5 of the first bar moved to a track of its own.
        clickAt(canvas, 0.75, 79);
        ASSERT_EQ(editorState().noteSelection.size(), 1u);
        menu(frame, 42289);
        ASSERT_EQ(trackDocument().trackCount, 2u);
        repaint();
        {
            const TrackRecord& moved = trackRecord(1);
            ASSERT_GE(moved.barCount, 2u);
            const TimeSignatureRecord& ts = documentTiming().timeSignature;
            const std::uint32_t barTicks = static_cast<std::uint32_t>(ts.numerator) * 1024u /
                                           static_cast<std::uint32_t>(ts.denominator);
            std::map<int, std::uint32_t> filled;
            for (const NotationItem& i : c.picture.items) {
                if (i.track != 1 || i.voice != 0 || i.staff != 0) continue;
                NoteValueEntry e{};
                e.valueCode = static_cast<std::uint8_t>(i.code);
                e.dots = static_cast<std::uint8_t>(i.dots);
                e.tupletNormal = e.tupletActual = 1;
                if (i.kind == NotationItemKind::Value || i.kind == NotationItemKind::Rest)
                    filled[i.bar] += scoreEventTicks(e, false);
                if (i.kind == NotationItemKind::BarRest) filled[i.bar] += barTicks;
            }
            for (std::uint32_t b = 0; b < moved.barCount; ++b)
                EXPECT_EQ(filled[static_cast<int>(b)], barTicks) << "bar " << b + 1 << " of the moved note's row";
            const std::vector<std::string> under = underHeader(c);
            EXPECT_TRUE(under.empty()) << testing::PrintToString(under);
        }
        menu(frame, 57643);
        ASSERT_EQ(trackDocument().trackCount, 1u);

        // The opening E5 copied and pasted over the C5 of the second bar.
        clickAt(canvas, 0.3, 76);
        ASSERT_EQ(editorState().noteSelection.size(), 1u);
        menu(frame, 57634);
        clickAt(canvas, 2.7, 84);
        menu(frame, 57637);
        repaint();
        {
            int secondVoice = 0, rests = 0;
            const std::vector<const PaneShape*> drawnHeads = heads(c);
            for (const NotationItem& i : c.picture.items) {
                if (i.track != 0) continue;
                if (i.voice > 0) ++secondVoice;
                if (i.kind != NotationItemKind::Rest && i.kind != NotationItemKind::BarRest) continue;
                ++rests;
                const RestGlyphOutline o = restGlyphOutline(i.kind == NotationItemKind::BarRest ? 7 : i.code);
                for (const PaneShape* h : drawnHeads) {
                    const bool across = h->x < i.x + o.width && i.x < h->x + kOverlayHeadWidth;
                    const bool upDown = h->y - 4 < i.y + o.bottom && i.y + o.top < h->y + 4;
                    EXPECT_FALSE(across && upDown) << "a rest of voice " << i.voice << " at (" << i.x << ", " << i.y
                                                   << ") over a head at (" << h->x << ", " << h->y << ")";
                }
            }
            EXPECT_GT(secondVoice, 0) << "the pasted note sounds in a second voice";
            EXPECT_GT(rests, 0);
        }
        menu(frame, 57643);
        repaint();
        EXPECT_EQ(testing::PrintToString(c.items(NotationItemKind::Value).size()), rowsOpened) << "Undo";
        canvas->setTrackPaneObserver(nullptr);
    });
}

TEST_F(TrackPaneProgram, PicturesOfThePaneWithAMelodyAndWithTwoTracks) {
    const fs::path melody = writeTones(docs / "waltz.wav", waltzNotes(), 13.0);
    run([&](MainFrame&) {
        setTimeSignature(3, 4);
        ASSERT_TRUE(open(melody));
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        zoomToFitCommand();
        QApplication::processEvents();
        canvas->repaint();
        save(canvas, "track_pane_melody.png");
        // The same track's row of pitch traces in the spectrum view.
        setViewMode(kViewModeVivisonic, false);
        QTest::qWait(150);
        canvas->repaint();
        QApplication::processEvents();
        canvas->repaint();
        EXPECT_EQ(viewModeValue(), kViewModeVivisonic);
        save(canvas, "track_pane_melody_traces.png");
        setViewMode(kViewModeTranscription, false);
        QTest::qWait(150);
        canvas->repaint();
    });
    const fs::path two = docs / "two.mid";
    writeMidi(two, 3,
              {{0, {{0, 1, 67}, {1, 1, 69}, {2, 1, 71}, {3, 2, 72}, {5, 1, 74}, {6, 0.5, 72}, {6.5, 0.5, 71},
                    {7, 1, 69}, {8, 1, 67}, {9, 3, 67}}},
               {32, {{0, 3, 43}, {3, 3, 48}, {6, 2, 50}, {8, 1, 43}, {9, 3, 36}}}});
    run([&](MainFrame&) {
        ASSERT_TRUE(open(two));
        WaveViewCanvas* canvas = waveViewWindow()->canvas();
        ASSERT_EQ(trackDocument().trackCount, 2u);
        // The second track notated too, as when it was the current one.
        trackDocument().currentTrack = 1;
        trackDocumentServices().recalculateRhythmFrom(currentTrackRecord(), 0.0f, 0);
        trackDocument().currentTrack = 0;
        zoomToFitCommand();
        QApplication::processEvents();
        canvas->repaint();
        save(canvas, "track_pane_two_tracks.png");
    });
}

}  // namespace
}  // namespace cx
