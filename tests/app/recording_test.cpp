// Recording in the running program: with the metronome's count-in on, Record
// New Track clicks the count-in on the MIDI playback port while the capture
// runs but stores nothing, the frame's count-in timer starts the feed, and
// the stored audio begins where the count-in (and the port's delay) ended.
// Pressing Record during the count-in cancels it and stores nothing. At
// shutdown the capture device is released. Opening a wave file shows its tip
// in the status bar. While recording, the meter's bars follow the level of
// what is captured; in the tray's MIDI input mode a click on the meter opens
// the recording settings and its hint goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "ui/interface/button_bar_widget.h"
#include "app/main_frame.h"
#include "app/preferences_dialog.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "platform/audio/clocked_capture_device.h"
#include "platform/disk_space.h"
#include "platform/midi/fake_midi_port.h"
#include "playback/playback_state.h"
#include "playback/segment_player.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/mono_wave.h"
#include "tests/support/temp_dir.h"
#include "ui/interface/tool_window.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/capture_step.h"
#include "trackview/recording_meter.h"
#include "ui/trackview/recording_meter_window.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_io.h"
#include "rhythm/staff_voice_assignment.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 22050;  // the capture's own choice: the file passes through unchanged
constexpr std::size_t kGroup = 512;      // one analysis block at kRate
constexpr std::size_t kStep = 441;       // 2/100 s at kRate
constexpr int kCountInTimer = 4663;
constexpr int kRecordNewTrack = 42120;
constexpr int kRecord = 42234;

// The recording bridge, with the program's thread rules: functions from
// other threads run on the user-interface thread's event loop.
using test::QueuedUiBridge;

// Samples whose every block of kGroup sums to zero, so that the capture's
// DC removal (over whole blocks) leaves them as they are; otherwise they
// differ from sample to sample, so that an offset shows.
std::vector<std::int16_t> blockBalancedNoise(std::size_t count) {
    std::vector<std::int16_t> out(count / kGroup * kGroup);
    std::uint32_t seed = 12345;
    for (std::size_t g = 0; g < out.size(); g += kGroup) {
        std::int64_t sum = 0;
        for (std::size_t i = g; i < g + kGroup; ++i) {
            seed = seed * 1664525u + 1013904223u;
            out[i] = static_cast<std::int16_t>(static_cast<int>(seed >> 20) - 2048);
            sum += out[i];
        }
        for (std::size_t i = g; sum != 0; i = i + 1 < g + kGroup ? i + 1 : g) {
            const int step = sum > 0 ? 1 : -1;
            out[i] = static_cast<std::int16_t>(out[i] - step);
            sum -= step;
        }
    }
    return out;
}

// The samples of the current track's wave temporary file.
std::vector<std::int16_t> trackSamples() {
    const fs::path path = trackWaveFilePath(false);
    const bool scrambled = waveFileHasPlainHeader(path) != 0;
    if (scrambled) setWaveHeaderScrambled(path, false);
    std::vector<std::int16_t> out;
    WaveIoInfo info;
    if (wioFileOpen(&info, path, 0) == kWioOk) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(info.dataOffset);
        out.resize(info.dataSize / 2);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 2));
    }
    wioFileClose(&info);
    if (scrambled) setWaveHeaderScrambled(path, true);
    return out;
}

bool isNoteOn(const midi::RecordedMidiMessage& m) {
    return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0;
}

class ProgramRecording : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetInputAssistantState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
        // The playback port the program finds is a fake that hears the clicks.
        port = std::make_shared<midi::FakeMidiPort>("Fake synth");
        PlaybackPortSource& ports = playbackPortSource();
        ports.enumerate = [](std::size_t) {
            return std::vector<midi::MidiPortInfo>{{"fake:0", "Fake synth", midi::MidiPortKind::External}};
        };
        ports.open = [this](const midi::MidiPortInfo&) -> std::shared_ptr<midi::MidiOutPort> { return port; };
        // The capture device plays the source file when the test moves it on.
        source = dir.path() / "played.wav";
        played = blockBalancedNoise(kRate * 7);
        ::test::writeMonoWave(source, played, kRate);
        setCaptureDeviceOpener([this](const std::string& id, audio::AudioStatus* status)
                                   -> std::unique_ptr<audio::CaptureDevice> {
            auto d = audio::ClockedCaptureDevice::openFile(source, {audio::Pacing::Manual, {}}, status);
            if (id != "test" || !d) return nullptr;
            device = d.get();
            ++opened;
            return d;
        });
        setTimeCsSource([this] { return clockCs; });
    }
    void TearDown() override {
        setTimeCsSource({});
        setCaptureDeviceOpener({});
        resetPlaybackPortSource();
        setFreeSpaceQuery(nullptr);
        resetAppState();
    }

    // Runs the program; the scenario runs once its loop runs, then it quits.
    void runProgram(const std::function<void(MainFrame&)>& scenario) {
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            scenario(*running->mainFrame());
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }

    // The test's capture device is the recording device; the metronome
    // counts every recording in, at 120 beats a minute in 4/4.
    static void chooseTestDeviceAndCountIn() {
        captureState().deviceTable = {{"test", "Test file"}};
        trackAudioSettings().recordingDevice = 0;
        trackAudioSettings().useMidiRecordingDevice = false;
        trackDocument().metronomeState = 2;
        documentTiming().timeSignature = {120, 4, 4};
    }

    static std::string recordButtonText(MainFrame& frame) {
        const std::string text = frame.mainToolbar()->buttonLabel(4096).toStdString();
        for (int id : {194, 222, 217, 218})
            if (text == loadResString(id)) return text;
        return {};
    }

    // Waits (for the player's thread, without running the program's loop)
    // until the port has heard a note.
    bool clickHeard() const {
        for (std::size_t n = 1; n < 64; ++n) {
            if (!port->waitForCount(n, 60s)) return false;
            for (const auto& m : port->messages())
                if (isNoteOn(m)) return true;
        }
        return false;
    }

    // Moves the device and the clock on together, running the program's
    // loop (the capture steps) as it goes. The clock counts hundredths of a
    // second: steps of 441 frames keep it exact.
    void play(std::size_t frames) {
        while (frames > 0) {
            const std::size_t n = std::min<std::size_t>(frames, kStep);
            device->advance(n);
            movedFrames += n;
            clockCs = kClockStart + static_cast<std::int64_t>(movedFrames * 100 / kRate);
            QCoreApplication::processEvents();
            frames -= n;
        }
    }

    // Runs the loop until the input has ended (the wave-feed thread finishes
    // on its own time).
    static bool waitForEnd() {
        for (int i = 0; i < 60000; ++i) {
            QCoreApplication::processEvents();
            if (!waveFeedRunning() && !inputFeedState().captureActive && !isAudioInputBusy()) return true;
            releaseWaveFeedThread();
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    static constexpr std::int64_t kClockStart = 100000;
    test::TempHome home;
    test::TempDir dir;
    QueuedUiBridge bridge;
    std::shared_ptr<midi::FakeMidiPort> port;
    fs::path source;
    std::vector<std::int16_t> played;
    audio::ClockedCaptureDevice* device = nullptr;
    int opened = 0;
    std::int64_t clockCs = kClockStart;
    std::size_t movedFrames = 0;
};

TEST_F(ProgramRecording, TheCountInClicksFirstAndTheStoredAudioBeginsWhereItEnded) {
    std::vector<std::int16_t> stored;
    runProgram([&](MainFrame& frame) {
        chooseTestDeviceAndCountIn();
        ASSERT_TRUE(frame.sendCommand(kRecordNewTrack));

        // The count-in: the capture runs, the feed does not; the record
        // button leads in; the frame's timer waits for one bar (2 s).
        EXPECT_TRUE(captureState().countInPending);
        EXPECT_TRUE(inputFeedState().captureActive);
        EXPECT_FALSE(waveFeedRunning());
        EXPECT_EQ(recordButtonText(frame), loadResString(222));
        QTimer* timer = frame.runningFrameTimer(kCountInTimer);
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->interval(), 2000);
        // The metronome plays its clicks on the playback port.
        EXPECT_EQ(playbackState().segmentPlayerState, 2);
        EXPECT_TRUE(playbackState().playClickTrackFlag);
        EXPECT_TRUE(clickHeard());

        // The device captures through the count-in and a little after it.
        play(kRate * 5 / 2);
        EXPECT_FALSE(waveFeedRunning());
        ASSERT_EQ(frame.runningFrameTimer(kCountInTimer), timer);

        // The timer's time has come: the feed starts.
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
        EXPECT_EQ(frame.runningFrameTimer(kCountInTimer), nullptr);
        EXPECT_FALSE(captureState().countInPending);
        EXPECT_TRUE(waveFeedRunning());
        EXPECT_EQ(recordButtonText(frame), loadResString(217));

        play(kRate * 3);
        ASSERT_TRUE(frame.sendCommand(kRecord));
        // Stopping the capture stops the clicks.
        EXPECT_EQ(playbackState().segmentPlayerState, 0);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(recordButtonText(frame), loadResString(194));
        stored = trackSamples();
    });

    // The count-in (2 s) and the port's output delay (10 ms) were not
    // stored: 2.01 s of 16-bit samples at 22050 Hz, 88641 bytes, cut to
    // whole samples of the 4-byte granule, 88640 bytes.
    constexpr std::size_t kSkipped = 88640 / 2;
    ASSERT_GT(stored.size(), kRate * 2u);
    ASSERT_LE(kSkipped + stored.size(), played.size());
    for (std::size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], played[kSkipped + i]) << "sample " << i;
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

TEST_F(ProgramRecording, RecordDuringTheCountInCancelsItAndStoresNothing) {
    runProgram([&](MainFrame& frame) {
        chooseTestDeviceAndCountIn();
        ASSERT_TRUE(frame.sendCommand(kRecordNewTrack));
        ASSERT_TRUE(captureState().countInPending);
        EXPECT_EQ(trackDocument().trackCount, 1u);
        play(kRate / 2);

        ASSERT_TRUE(frame.sendCommand(kRecordNewTrack));
        ASSERT_TRUE(waitForEnd());
        EXPECT_FALSE(captureState().countInPending);
        EXPECT_EQ(frame.runningFrameTimer(kCountInTimer), nullptr);
        EXPECT_EQ(playbackState().segmentPlayerState, 0);
        EXPECT_FALSE(waveFeedRunning());
        // The document's only track stays, empty.
        EXPECT_EQ(trackDocument().trackCount, 1u);
        EXPECT_EQ(currentTrackRecord().blockCount, 0u);
        EXPECT_TRUE(trackSamples().empty());
        EXPECT_EQ(recordButtonText(frame), loadResString(194));
    });
    EXPECT_TRUE(bridge.boxes().empty());
}

TEST_F(ProgramRecording, OpeningAWaveShowsItsTipInTheStatusBarWhileItIsRead) {
    runProgram([&](MainFrame& frame) {
        queueDocument(source.string());
        drainOpenQueue(renderUnderTest());
        EXPECT_TRUE(inputFeedState().openingFile);
        EXPECT_EQ(frame.statusText().toStdString(), loadResString(10430));
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(currentTrackRecord().blockCount * currentTrackRecord().blockSize, played.size());
    });
}

// Stop, then "Cancel processing" while the analysis still has most of a
// long capture before it: the analysis ends after the chunk it is on, the
// input's threads are gone, and the track holds what was analysed.
TEST_F(ProgramRecording, CancelProcessingEndsTheAnalysisOfALongCaptureAtOnce) {
    runProgram([&](MainFrame& frame) {
        chooseTestDeviceAndCountIn();
        trackDocument().metronomeState = 0;
        ASSERT_TRUE(frame.sendCommand(kRecordNewTrack));
        ASSERT_TRUE(waveFeedRunning());
        // Thirty seconds are captured while the analysis is held up, so that
        // most of them wait for it.
        std::unique_lock<std::recursive_mutex> analysis(inputFileMutex());
        play(kRate * 30);
        ASSERT_TRUE(frame.sendCommand(kRecord));
        EXPECT_EQ(recordButtonText(frame), loadResString(218));
        const std::uint32_t captured = inputFeedState().captureWritePosition / 2;
        const std::uint32_t window = waveFeedServices().analysisWindowBytes() / 2;
        const std::uint32_t leadIn = waveFeedServices().analysisLeadInBytes() / 2;
        ASSERT_GT(captured, 20 * window);
        // The analysis runs a few chunks, and is held again.
        analysis.unlock();
        for (int i = 0; i < 1000000 && inputFeedState().samplesFed < 4 * window; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        analysis.lock();
        const std::uint32_t fedAtCancel = inputFeedState().samplesFed;
        ASSERT_GE(fedAtCancel, 4 * window);
        ASSERT_LT(fedAtCancel + 10 * window, captured);

        clockCs += 20;  // the second press comes later than a double click
        ASSERT_TRUE(frame.sendCommand(kRecord));
        const auto cancelled = std::chrono::steady_clock::now();
        analysis.unlock();
        ASSERT_TRUE(waitForEnd());
        std::printf("cancel to the end of the input: %.3f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count());

        // At most the chunk that was waiting was analysed after the cancel.
        const TrackRecord& t = currentTrackRecord();
        EXPECT_LE(inputFeedState().samplesFed, fedAtCancel + window + leadIn);
        // The input's threads are gone and the document is whole: the track
        // ends with its last analysed block and its wave ends there too.
        EXPECT_FALSE(waveFeedRunning());
        EXPECT_FALSE(waveFeedServices().groupSliceWorkerBusy && waveFeedServices().groupSliceWorkerBusy());
        EXPECT_FALSE(isAudioInputBusy());
        EXPECT_FALSE(inputFeedState().captureActive);
        EXPECT_EQ(captureState().captureDevice, nullptr);
        EXPECT_EQ(recordButtonText(frame), loadResString(194));
        ASSERT_GT(t.blockCount, 0u);
        EXPECT_LE(t.blockCount * t.blockSize, inputFeedState().samplesFed + leadIn);
        const std::vector<std::int16_t> stored = trackSamples();
        EXPECT_EQ(stored.size(), std::size_t{t.blockCount} * t.blockSize);
        for (std::size_t i = 0; i < std::min(stored.size(), played.size()); ++i)
            ASSERT_EQ(stored[i], played[i]) << "sample " << i;
    });
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

// A loud passage of a sine, then a quiet one.
std::vector<std::int16_t> loudThenQuiet(double loudSeconds, double quietSeconds) {
    std::vector<std::int16_t> out;
    const auto tone = [&](double seconds, double amplitude) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * kRate); ++i)
            out.push_back(static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * 220.5 * i / kRate))));
    };
    tone(loudSeconds, 20000.0);
    tone(quietSeconds, 1200.0);
    return out;
}

// The level the capture step measures over samples.
std::uint32_t levelOf(std::vector<std::int16_t> samples) {
    CaptureRange r;
    r.part1 = samples.data();
    r.bytes1 = static_cast<std::uint32_t>(samples.size() * 2);
    r.length = r.bytes1;
    return captureLevel(16, r);
}

TEST_F(ProgramRecording, TheMeterShowsTheLevelOfWhatIsCaptured) {
    played = loudThenQuiet(3.0, 3.0);
    ::test::writeMonoWave(source, played, kRate);
    const std::uint32_t loud = levelOf({played.begin() + kRate, played.begin() + 2 * kRate});
    const std::uint32_t quiet = levelOf({played.begin() + 4 * kRate, played.begin() + 5 * kRate});
    ASSERT_GT(loud, 200u);
    ASSERT_LT(quiet, 150u);
    ASSERT_GT(quiet, 50u);
    struct Look {
        std::vector<std::uint32_t> newest;  // the newest levels the meter shows
        int barTop = -1;                    // the newest bar's top in the picture
        int paintedTop = -1;                // where the window's newest column starts being coloured
    };
    Look atLoud, atQuiet;
    std::string title;
    bool shown = false, hiddenAfter = false;
    runProgram([&](MainFrame& frame) {
        chooseTestDeviceAndCountIn();
        trackDocument().metronomeState = 0;
        ASSERT_TRUE(frame.sendCommand(kRecordNewTrack));
        ToolWindow* window = recordingMeterWindow();
        ASSERT_NE(window, nullptr);
        shown = window->isVisible();
        title = window->windowTitle().toStdString();
        RecordingMeterView* view = recordingMeterView();
        ASSERT_NE(view, nullptr);
        const auto look = [&](Look& l, const char* name) {
            const int w = view->width(), h = view->height();
            const MeterPicture p = computeRecordingMeter(w, h, clockCs);
            ASSERT_GE(p.levels.size(), 8u);
            l.newest.assign(p.levels.end() - 8, p.levels.end());
            ASSERT_FALSE(p.bars.empty());
            const MeterRect& bar = p.bars.back();
            l.barTop = bar.top;
            // The window shows the bar: the first coloured pixel down its
            // column.
            const QImage shot = view->grab().toImage();
            const int x = bar.left;
            for (int y = 0; y < shot.height(); ++y)
                if ((shot.pixel(x, y) & 0xFFFFFF) != 0x202020) {
                    l.paintedTop = y;
                    break;
                }
            const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
            std::filesystem::create_directories(folder);
            shot.save(QString::fromStdString((folder / name).string()));
        };
        play(kRate * 5 / 2);
        look(atLoud, "recording_meter_loud.png");
        play(kRate * 3);
        look(atQuiet, "recording_meter_quiet.png");
        ASSERT_TRUE(frame.sendCommand(kRecord));
        ASSERT_TRUE(waitForEnd());
        hiddenAfter = !window->isVisible();
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, loadResString(10468) + loadResString(10369) + "Test file");
    for (std::uint32_t level : atLoud.newest) EXPECT_NEAR(level, loud, 2.0);
    for (std::uint32_t level : atQuiet.newest) EXPECT_NEAR(level, quiet, 2.0);
    // The loud bars stand high, the quiet ones low, as the window shows them.
    EXPECT_LT(atLoud.barTop, atQuiet.barTop - 20);
    EXPECT_EQ(atLoud.paintedTop, atLoud.barTop);
    EXPECT_EQ(atQuiet.paintedTop, atQuiet.barTop);
    EXPECT_TRUE(hiddenAfter);
}

// The meter of the tray's MIDI input mode: after a while of quiet input it
// hints at the recording settings; a click on it opens them, and the hint,
// having been followed, goes for good.
TEST_F(ProgramRecording, AClickOnTheMeterInTheTrayModeOpensTheSettingsAndTheHintGoes) {
    // A tone too quiet to count as a good level.
    played.assign(kRate * 8, 0);
    for (std::size_t i = 0; i < played.size(); ++i)
        played[i] = static_cast<std::int16_t>(std::lround(1040.0 * std::sin(2.0 * M_PI * 220.5 * i / kRate)));
    ::test::writeMonoWave(source, played, kRate);
    ASSERT_LT(levelOf({played.begin(), played.begin() + kRate}), 3 * kMeterMaxLevel / 8);
    const auto hinted = [](const MeterPicture& p) {
        return std::any_of(p.texts.begin(), p.texts.end(),
                           [](const MeterText& t) { return t.text == loadResString(10404); });
    };
    bool hintBefore = false, hintAfter = true, dismissed = false, settingsOpened = false, hintLater = true;
    runProgram([&](MainFrame& frame) {
        chooseTestDeviceAndCountIn();
        trackDocument().metronomeState = 0;
        recordingMeterState().hintDismissed = false;
        ASSERT_TRUE(frame.sendCommand(kRecordNewTrack));
        RecordingMeterView* view = recordingMeterView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(recordingMeterWindow()->isVisible());
        play(kRate * 13 / 2);
        hintBefore = hinted(computeRecordingMeter(view->width(), view->height(), clockCs));
        const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(folder);
        view->grab().save(QString::fromStdString((folder / "recording_meter_hint.png").string()));

        inputAssistantState().midiInputActive = true;
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, view->height() / 2));
        inputAssistantState().midiInputActive = false;
        dismissed = recordingMeterState().hintDismissed;
        settingsOpened = preferencesState().prefsDialog != nullptr;
        closePreferences();
        QCoreApplication::processEvents();
        hintAfter = hinted(computeRecordingMeter(view->width(), view->height(), clockCs));
        view->grab().save(QString::fromStdString((folder / "recording_meter_hint_gone.png").string()));
        play(kRate);
        hintLater = hinted(computeRecordingMeter(view->width(), view->height(), clockCs));
        ASSERT_TRUE(frame.sendCommand(kRecord));
        ASSERT_TRUE(waitForEnd());
    });
    EXPECT_TRUE(hintBefore);
    EXPECT_TRUE(dismissed);
    EXPECT_TRUE(settingsOpened);
    EXPECT_FALSE(hintAfter);
    EXPECT_FALSE(hintLater);
    recordingMeterState().hintDismissed = false;
}

TEST_F(ProgramRecording, ShutdownReleasesTheCaptureDevice) {
    runProgram([&](MainFrame&) {
        chooseTestDeviceAndCountIn();
        openCaptureDevice();
        ASSERT_TRUE(captureState().captureDeviceOk);
        ASSERT_NE(captureState().captureDevice, nullptr);
    });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(captureState().captureDevice, nullptr);
    EXPECT_FALSE(captureState().captureDeviceOk);
}

// A melody bowed legato: each note turns into the next without a gap or a
// dip of level, several of them a semitone apart, with a little vibrato.
std::vector<std::int16_t> legatoMelody(const std::vector<int>& pitches, double lead, double note) {
    const double partials[] = {1.0, 0.6, 0.4, 0.25, 0.15, 0.1};
    const double length = lead + note * static_cast<double>(pitches.size()) + 1.0;
    std::vector<std::int16_t> out(static_cast<std::size_t>(length * kRate), 0);
    double phase = 0.0;
    for (std::size_t i = static_cast<std::size_t>(lead * kRate); i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate - lead;
        const double end = note * static_cast<double>(pitches.size());
        if (t > end + 0.05) break;
        const auto k = std::min<std::size_t>(static_cast<std::size_t>(t / note), pitches.size() - 1);
        const double level = std::min({1.0, t / 0.02, (end + 0.05 - t) / 0.05});
        const double hz = 440.0 * std::pow(2.0, (pitches[k] - 69) / 12.0) * (1.0 + 0.004 * std::sin(2.0 * M_PI * 5.5 * t));
        phase += 2.0 * M_PI * hz / kRate;
        double v = 0.0;
        for (std::size_t h = 0; h < std::size(partials); ++h) v += partials[h] * std::sin(static_cast<double>(h + 1) * phase);
        out[i] = static_cast<std::int16_t>(std::lround(5000.0 * level * v));
    }
    return out;
}

struct HeardNote {
    int pitch;
    double start;
};

std::vector<HeardNote> trackNotes() {
    std::vector<HeardNote> out;
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t i = 0; i < t.noteCount; ++i) out.push_back({t.notes[i].chordEntries[0].pitch, t.notes[i].start});
    return out;
}

std::string describe(const std::vector<HeardNote>& notes) {
    std::string text;
    for (const HeardNote& n : notes) text += " " + std::to_string(n.pitch) + "@" + std::to_string(n.start);
    return text;
}

// The same legato melody recorded from the capture device and opened as a
// file: on both roads every played note is a note of its own, at its pitch
// and onset. A chain whose pitch steps a semitone and stays there is two
// notes on either road; the file's analysis once ran a note on into the next
// one, which vanished (a violin's pick-up swallowing its first downbeat note).
TEST_F(ProgramRecording, ALegatoMelodyRecordedAndOpenedAsAFileGivesEveryPlayedNote) {
    const std::vector<int> pitches = {70, 69, 71, 72, 71, 67, 66, 67, 69, 70};
    constexpr double kLead = 0.3, kNote = 0.34;
    played = legatoMelody(pitches, kLead, kNote);
    ::test::writeMonoWave(source, played, kRate);
    std::vector<HeardNote> recorded, opened;
    runProgram([&](MainFrame& frame) {
        chooseTestDeviceAndCountIn();
        trackDocument().metronomeState = 0;
        ASSERT_TRUE(frame.sendCommand(kRecordNewTrack));
        play(played.size() + kRate);
        ASSERT_TRUE(frame.sendCommand(kRecord));
        ASSERT_TRUE(waitForEnd());
        recorded = trackNotes();
        queueDocument(source.string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForEnd());
        opened = trackNotes();
    });
    for (const auto& [road, notes] : {std::pair{"recorded", &recorded}, std::pair{"opened", &opened}}) {
        for (std::size_t i = 0; i < pitches.size(); ++i) {
            const double onset = kLead + kNote * static_cast<double>(i);
            const bool found = std::any_of(notes->begin(), notes->end(), [&](const HeardNote& n) {
                return n.pitch == pitches[i] && std::fabs(n.start - onset) < 0.06;
            });
            EXPECT_TRUE(found) << road << ": note " << i << " (" << pitches[i] << " at " << onset << ") not found in"
                               << describe(*notes);
        }
    }
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

// Every note the track writes (not left out of the notation) with all its
// entries, and the staves and voices they are written in.
struct WrittenTrack {
    std::vector<HeardNote> entries;
    std::set<std::pair<int, int>> voices;
    std::string instrument;
};

WrittenTrack writtenTrack() {
    WrittenTrack out;
    const TrackRecord& t = currentTrackRecord();
    const char16_t* name = t.instrumentName;
    for (const char16_t* c = name; c < name + kInstrumentNameLength && *c; ++c) out.instrument += static_cast<char>(*c);
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (n.voice >= kVoiceHidden) continue;
        out.voices.insert({n.staff, n.voice});
        for (int c = 0; c < std::min<int>(n.chordEntryCount, kMaxChordEntries); ++c)
            out.entries.push_back({n.chordEntries[c].pitch, n.start});
    }
    return out;
}

void setNewTrackInstrument(const std::u16string& name) {
    char16_t* target = trackDocument().defaultInstrumentName;
    std::fill(target, target + kInstrumentNameLength, u'\0');
    std::copy(name.begin(), name.end(), target);
}

// A solo line of an instrument that plays one note at a time (the new-track
// page's choice, which names the staff) opened as a file is analysed as the
// same audio recorded live is, one note at a time: every played note and no
// other, in one voice, with no ghost of the next note over the end of a note.
// Analysed as music that may hold chords, the file gave a ghost of the last
// note after it.
TEST_F(ProgramRecording, ASoloLineOpenedAsAFileIsAnalysedAsTheSameAudioRecordedLive) {
    const std::vector<int> pitches = {70, 69, 71, 72, 71, 67, 66, 67, 69, 70};
    constexpr double kLead = 0.3, kNote = 0.34;
    played = legatoMelody(pitches, kLead, kNote);
    ::test::writeMonoWave(source, played, kRate);
    WrittenTrack recorded, opened;
    runProgram([&](MainFrame& frame) {
        chooseTestDeviceAndCountIn();
        trackDocument().metronomeState = 0;
        setNewTrackInstrument(u"Violin");
        ASSERT_TRUE(frame.sendCommand(kRecordNewTrack));
        play(played.size() + kRate);
        ASSERT_TRUE(frame.sendCommand(kRecord));
        ASSERT_TRUE(waitForEnd());
        recorded = writtenTrack();
        queueDocument(source.string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForEnd());
        opened = writtenTrack();
    });
    EXPECT_EQ(recorded.instrument, "Violin");
    EXPECT_EQ(opened.instrument, "Violin");
    EXPECT_EQ(opened.voices.size(), 1u) << "written in " << opened.voices.size() << " staves or voices:"
                                        << describe(opened.entries);
    EXPECT_EQ(opened.entries.size(), pitches.size()) << describe(opened.entries);
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        const double onset = kLead + kNote * static_cast<double>(i);
        const auto at = [&](const HeardNote& n) { return n.pitch == pitches[i] && std::fabs(n.start - onset) < 0.06; };
        EXPECT_TRUE(std::any_of(opened.entries.begin(), opened.entries.end(), at))
            << "note " << i << " (" << pitches[i] << " at " << onset << ") not opened:" << describe(opened.entries)
            << "\nrecorded:" << describe(recorded.entries);
    }
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

// Piano chords: struck together, dying away.
std::vector<std::int16_t> pianoChords(const std::vector<std::vector<int>>& chords, double lead, double length) {
    const double seconds = lead + length * static_cast<double>(chords.size()) + 0.5;
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate), 0);
    for (std::size_t k = 0; k < chords.size(); ++k) {
        const auto first = static_cast<std::size_t>((lead + length * static_cast<double>(k)) * kRate);
        const auto count = static_cast<std::size_t>(length * kRate);
        for (int pitch : chords[k]) {
            const double hz = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
            for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
                const double t = static_cast<double>(i) / kRate;
                const double level = std::min(1.0, t / 0.005) * std::exp(-2.5 * t) * std::min(1.0, (length - t) / 0.03);
                double v = 0.0;
                for (int h = 1; h <= 5; ++h) v += std::sin(2.0 * M_PI * hz * h * t) / h;
                out[first + i] = static_cast<std::int16_t>(std::clamp<long>(
                    out[first + i] + std::lround(3000.0 * level * v), -32767, 32767));
            }
        }
    }
    return out;
}

// Music that may hold chords is analysed as a file still: piano chords opened
// as a file keep every note of every chord.
TEST_F(ProgramRecording, PianoChordsOpenedAsAFileKeepTheirChords) {
    const std::vector<std::vector<int>> chords = {{60, 64, 67}, {65, 69, 72}, {62, 67, 71}, {60, 64, 67}};
    constexpr double kLead = 0.3, kLength = 0.9;
    ::test::writeMonoWave(source, pianoChords(chords, kLead, kLength), kRate);
    WrittenTrack opened;
    runProgram([&](MainFrame&) {
        trackDocument().metronomeState = 0;
        setNewTrackInstrument(u"Piano");
        queueDocument(source.string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForEnd());
        opened = writtenTrack();
    });
    EXPECT_EQ(opened.instrument, "Piano");
    for (std::size_t k = 0; k < chords.size(); ++k) {
        const double onset = kLead + kLength * static_cast<double>(k);
        for (int pitch : chords[k]) {
            const bool found = std::any_of(opened.entries.begin(), opened.entries.end(), [&](const HeardNote& n) {
                return n.pitch == pitch && std::fabs(n.start - onset) < 0.06;
            });
            EXPECT_TRUE(found) << "chord " << k << ": " << pitch << " at " << onset << " not found in"
                               << describe(opened.entries);
        }
    }
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

}  // namespace
}  // namespace cx
