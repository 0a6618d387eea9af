// The recording and recognition dialogs and the instrument windows in the
// running program, opened the way the program opens them and driven with
// the mouse and keys:
//   - the recorder (the button bars' action 4100) records ten seconds from a
//     capture device that plays a file, and "&Cantorixon" makes a track that
//     holds the file's notes; "&Display Instruments" shows the definitions;
//   - the recognition options (action 4101) change the settings as typed,
//     the switches only with OK;
//   - the tempo and time signature page of the new-track flow (Create New
//     Track) sets 3/4 at 90, which the new track's bars and Create Score
//     use; for a file opened the page takes the tempo from the performance;
//   - the instrument page after it names the new track;
//   - the preferences' device page lists the MIDI inputs and the audio
//     layer's capture devices, and the device chosen there is the one the
//     next start uses;
//   - View > Instrument Training opens the training window; a sound labelled
//     there and stored is named as that instrument when the file is read
//     again.
// Pictures of each window go to the folder "screenshots" of the build.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QCursor>
#include <QGuiApplication>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "app/file_dialogs.h"
#include "interface/button_bar.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/tool_window.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "common/ui_clock.h"
#include "platform/audio/output_presence.h"
#include "playback/playback_state.h"
#include "playback/segment_player.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/instruments/definitions_display.h"
#include "engine/instruments/instrument_recognition.h"
#include "engine/analysis/recognition_settings.h"
#include "engine/instruments/training_database.h"
#include "engine/instruments/training_window.h"
#include "ui/engine/definitions_window.h"
#include "ui/engine/training_window_view.h"
#include "platform/audio/clocked_capture_device.h"
#include "platform/audio/wave_command_device.h"
#include "platform/disk_space.h"
#include "platform/midi/fake_midi_in_port.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/tempo_model.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "ui/score/instrument_dialogs.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/support/mono_wave.h"
#include "tests/support/new_track_pages.h"
#include "trackview/track_commands.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "ui/trackdoc/forms/recognition_options_form.h"
#include "ui/trackdoc/forms/recorder_form.h"
#include "ui/trackdoc/forms/tempo_dialog_form.h"
#include "trackdoc/capture_devices.h"
#include "ui/trackdoc/forms/recording_device_pages.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_midi_input.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/new_track_dialogs.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "ui/trackdoc/dialog_controls.h"
#include "ui/trackdoc/recorder_dialog.h"
#include "ui/trackdoc/tempo_dialog.h"
#include "ui/trackdoc/recording_preference_pages.h"
#include "trackdoc/wave_feed.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 22050;
constexpr int kCreateScore = 42118;
constexpr int kCreateNewTrack = 42246;
constexpr int kInstrumentTraining = 42401;

// A harmonic tone (six partials falling 1/h).
struct Tone {
    double start, length, frequency;
};

double pitchFrequency(int pitch) { return 440.0 * std::pow(2.0, (pitch - 69) / 12.0); }

void writeTones(const fs::path& path, const std::vector<Tone>& tones, double seconds) {
    std::vector<double> s(static_cast<std::size_t>(seconds * kRate));
    for (const Tone& t : tones) {
        double phase = 0;
        const auto first = static_cast<std::size_t>(t.start * kRate);
        const auto count = static_cast<std::size_t>(t.length * kRate);
        for (std::size_t i = 0; i < count && first + i < s.size(); ++i) {
            const double at = static_cast<double>(i) / kRate;
            phase += 2 * M_PI * t.frequency / kRate;
            const double envelope = std::min(1.0, at / 0.01) * std::min(1.0, (t.length - at) / 0.02);
            double v = 0;
            for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / h;
            s[first + i] += 0.5 * envelope * v;
        }
    }
    std::vector<std::int16_t> samples;
    samples.reserve(s.size());
    for (double v : s) samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 20000)));
    ::test::writeMonoWave(path, samples, kRate);
}

// The pitch and start of each note of a track.
std::vector<std::pair<int, double>> trackNotes(std::uint32_t track) {
    std::vector<std::pair<int, double>> out;
    if (track >= trackDocument().trackCount) return out;
    const TrackRecord& t = trackRecord(track);
    for (std::uint32_t i = 0; i < t.noteCount; ++i) out.emplace_back(t.notes[i].chordEntries[0].pitch, t.notes[i].start);
    return out;
}

// The numerator and the denominator's value code of the first time signature
// of the score's first staff; 0 and 0 when it has none.
std::pair<int, int> firstScoreTimeSignature() {
    const std::span<const std::uint8_t> stream = scoreModel().stream(1);
    for (std::size_t at = 0; at < stream.size();) {
        const std::uint8_t* r = stream.data() + at;
        if (recordKind(r) == SymbolKind::TimeSignature && (r[1] & 0x80) == 0) return {r[0] >> 3, r[1] & 7};
        const int length = symbolRecordLength(r);
        if (length <= 0) break;
        at += static_cast<std::size_t>(length);
    }
    return {0, 0};
}

class RecordingDialogsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetInputAssistantState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
        fs::create_directories(shots);
        // The recorder's input plays the melody when the test moves it on;
        // its output is silent.
        melody = dir.path() / "melody.wav";
        std::vector<Tone> tones;
        for (std::size_t i = 0; i < kMelody.size(); ++i)
            tones.push_back({0.3 + 1.2 * static_cast<double>(i), 0.8, pitchFrequency(kMelody[i])});
        writeTones(melody, tones, 10.0);
        audio::setCaptureFileSetting(melody);
        audio::waveCommandInterface().setInputOpener([this](int, audio::AudioStatus* status) {
            auto d = audio::ClockedCaptureDevice::openFile(melody, {audio::Pacing::Manual, {}}, status);
            device = d.get();
            return std::unique_ptr<audio::CaptureDevice>(std::move(d));
        });
        audio::OutputStreamOptions output;
        output.device = audio::OutputDeviceChoice::Null;
        output.nullPacing = audio::Pacing::Manual;
        audio::waveCommandInterface().setOutputOptions(output);
    }
    void TearDown() override {
        audio::waveCommandInterface().closeAll();
        audio::waveCommandInterface().setInputOpener({});
        audio::waveCommandInterface().setOutputOptions({});
        audio::setCaptureFileSetting({});
        instrumentRecognitionState().instrumentRecognitionEnabled = false;
        test::setNewTrackPagesAnsweredByClosing(true);
        test::setInstrumentPagesAnsweredByDefault(true);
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

    // Opens a modal dialog with `open` and drives it with `drive` while it
    // runs; a dialog the drive left open is cancelled.
    static void whileModal(const std::function<void()>& open, const std::function<void(QDialog&)>& drive) {
        bool driven = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << "no dialog opened";
            drive(*dialog);
            driven = true;
            if (dialog->isVisible()) dialog->reject();
        });
        open();
        EXPECT_TRUE(driven);
    }

    // A button bar action of the main toolbar, as its release runs it.
    static void runBarAction(MainFrame& frame, int key) {
        BarButton button;
        button.key = key;
        frame.mainToolbar()->runAction(barButtonAction(button, 0, BarKind::MainToolbar), 0);
    }

    void shoot(QWidget* w, const char* name) {
        QApplication::processEvents();
        const QImage shot = w->grab().toImage();
        EXPECT_FALSE(shot.isNull()) << name;
        EXPECT_TRUE(shot.save(QString::fromStdString((shots / name).string()))) << name;
    }

    // Clicks a control; check boxes and radio buttons on their indicator.
    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
        else
            QTest::mouseClick(w, Qt::LeftButton);
    }
    static void retype(QLineEdit* edit, const char* text) {
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromLatin1(text));
    }

    // The feed's end is finished on this thread: the wait serves its events.
    static bool waitForInput() {
        return QTest::qWaitFor([] { return !waveFeedRunning() && !inputFeedState().openingFile; }, 120000);
    }

    const std::vector<int> kMelody = {60, 62, 64, 65, 67, 69, 71, 72};
    const fs::path shots = fs::current_path() / "screenshots";
    test::TempHome home;
    test::TempDir dir;
    test::RecordingUiBridge bridge;
    fs::path melody;
    audio::ClockedCaptureDevice* device = nullptr;
};

TEST_F(RecordingDialogsProgram, TheRecorderRecordsTenSecondsAndOpensThemAsATrackOfTheirNotes) {
    std::vector<std::pair<int, double>> recorded;
    runProgram([&](MainFrame& frame) {
        whileModal([&] { runBarAction(frame, 4100); }, [&](QDialog& d) {
            RecorderDialog* recorder = openRecorderDialog();
            ASSERT_EQ(recorder, &d);
            EXPECT_EQ(d.windowTitle().toStdString(), "Cantorixon Recorder");
            // 16-bit samples, chosen in the size list with the keyboard.
            auto* size = controlOf<QComboBox>(&d, kRecorderSizeList);
            ASSERT_NE(size, nullptr);
            size->setFocus();
            QTest::keyClick(size, Qt::Key_Down);
            EXPECT_EQ(recorderState().recorderSampleBits, 16);

            click(controlOf<QPushButton>(&d, kRecorderRecord));
            ASSERT_NE(device, nullptr);
            EXPECT_TRUE(recorder->timerRunning());
            for (int half = 0; half < 20; ++half) {
                device->advance(kRate / 2);
                recorder->timerTick();
            }
            const std::string status = controlOf<QLabel>(&d, kRecorderStatusLine)->text().toStdString();
            EXPECT_EQ(status.rfind("recording:", 0), 0u) << status;
            click(controlOf<QPushButton>(&d, kRecorderStop));
            EXPECT_FALSE(recorder->timerRunning());
            EXPECT_NE(controlOf<QLabel>(&d, kRecorderStatusLine)->text().toStdString().find("220,500"),
                      std::string::npos)
                << controlOf<QLabel>(&d, kRecorderStatusLine)->text().toStdString();
            EXPECT_EQ(controlOf<QScrollBar>(&d, kRecorderScrollBar)->maximum(), 32767);
            shoot(&d, "recorder_dialog.png");

            // Into the program: a new track, read as the file was played.
            click(controlOf<QPushButton>(&d, kRecorderIntoProgram));
            ASSERT_TRUE(waitForInput());
            EXPECT_TRUE(fs::exists(makeSharedPath("Cantorixon.wav")));
            ASSERT_EQ(trackDocument().trackCount, 1u);
            recorded = trackNotes(0);
            // The dialog stays open; its instrument display opens the definitions.
            EXPECT_TRUE(d.isVisible());
            click(controlOf<QPushButton>(&d, kDisplayInstruments));
            InstrumentDefinitionsWindow* definitions = instrumentDefinitionsWindow();
            ASSERT_NE(definitions, nullptr);
            EXPECT_TRUE(definitions->isVisible());
            EXPECT_EQ(definitions->windowTitle().toStdString(), "Cantorixon Instrument Definitions Display");
            EXPECT_EQ(definitions->size(), QSize(1018, 742));
            shoot(definitions, "instrument_definitions.png");
            definitions->close();
        });
        EXPECT_EQ(openRecorderDialog(), nullptr);
        shoot(&frame, "main_window_recorded_melody.png");

        // The track holds the notes of the file played into the recorder:
        // the same as the file opened itself gives, every pitch of the
        // melody in its order, starting where the file's tones start.
        newTrackDocument(false, false);
        ASSERT_TRUE(queueDocument(melody));
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForInput());
        const std::vector<std::pair<int, double>> opened = trackNotes(0);
        ASSERT_EQ(recorded.size(), opened.size());
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            EXPECT_EQ(recorded[i].first, opened[i].first) << "note " << i;
            EXPECT_NEAR(recorded[i].second, opened[i].second, 0.01) << "note " << i;
        }
        std::vector<int> melodyOrder;
        for (const auto& [pitch, start] : recorded)
            if (melodyOrder.empty() || melodyOrder.back() != pitch) melodyOrder.push_back(pitch);
        EXPECT_EQ(melodyOrder, kMelody);
        ASSERT_FALSE(recorded.empty());
        EXPECT_NEAR(recorded.front().second, 0.3, 0.15);
    });
    EXPECT_TRUE(bridge.boxes().empty()) << bridge.texts().front();
}

// "&Cantorixon" before anything was recorded: the command ends there with a
// message, saving no file and making no track or window (no tempo page, no
// refused empty wave).
TEST_F(RecordingDialogsProgram, CantorixonWithNothingRecordedSaysSoAndMakesNoFileTrackOrWindow) {
    const std::string nothingRecorded =
        "Nothing has been recorded yet, so there is nothing to open. Press Record, then Stop, then Cantorixon.";
    runProgram([&](MainFrame& frame) {
        whileModal([&] { runBarAction(frame, 4100); }, [&](QDialog& d) {
            bridge.clear();
            click(controlOf<QPushButton>(&d, kRecorderIntoProgram));
            ASSERT_TRUE(waitForInput());
            QApplication::processEvents();
            EXPECT_EQ(bridge.texts(), std::vector<std::string>{nothingRecorded});
            EXPECT_FALSE(fs::exists(makeSharedPath("Cantorixon.wav")));
            EXPECT_EQ(trackDocument().trackCount, 0u);
            EXPECT_EQ(waveViewWindow(), nullptr);
            EXPECT_TRUE(d.isVisible());
        });
        shoot(&frame, "recorder_nothing_recorded.png");
    });
}

// "Play Chromatic" starts the scale and gives the program back at once: it
// plays on, with the wait cursor, until Escape ends it (the recorder stays
// open) or its time has passed. With no sound output device the software
// synthesizer cannot be heard: nothing plays and the message says the
// sequencer did not open.
TEST_F(RecordingDialogsProgram, PlayChromaticReturnsAtOnceAndEndsAtEscapeOrWhenItsTimeHasPassed) {
    // The interface clock moves ten seconds on at each reading: the scale's
    // two minutes pass in a few readings.
    std::int64_t now = 0;
    setTimeCsSource([&now] { return now += 1000; });
    const auto playing = [] {
        const auto& port = playbackState().playbackPort;
        return port && port->IsPlaying() == 0;
    };
    const auto waitCursor = [] {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c && c->shape() == Qt::WaitCursor;
    };
    runProgram([&](MainFrame& frame) {
        whileModal([&] { runBarAction(frame, 4100); }, [&](QDialog& d) {
            auto* play = controlOf<QPushButton>(&d, kPlayChromatic);
            bridge.clear();
            audio::setOutputDevicePresence([] { return true; });
            click(play);
            EXPECT_TRUE(playing()) << "the click returned only after the scale";
            EXPECT_TRUE(waitCursor());
            QWidget* focused = d.focusWidget() ? d.focusWidget() : &d;
            QTest::keyClick(focused, Qt::Key_Escape);
            EXPECT_FALSE(playing());
            EXPECT_FALSE(waitCursor());
            EXPECT_TRUE(d.isVisible()) << "Escape closed the recorder";

            click(play);
            EXPECT_TRUE(playing());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !playing(); }, 20000));
            EXPECT_FALSE(waitCursor());
            EXPECT_TRUE(bridge.texts().empty());

            audio::setOutputDevicePresence([] { return false; });
            click(play);
            EXPECT_FALSE(playing());
            EXPECT_FALSE(waitCursor());
            EXPECT_EQ(bridge.texts(), std::vector<std::string>{"Could not play MIDI because the Sequencer device did "
                                                               "not open\n\nNo sound output device was found."});
        });
    });
    audio::setOutputDevicePresence(nullptr);
    setTimeCsSource({});
}

// "&Display Instruments" of the recorder brings the definitions window to
// the front, and it takes clicks while the recorder keeps the rest of the
// program waiting: "del" in its header asks before it deletes.
TEST_F(RecordingDialogsProgram, TheDefinitionsComeToTheFrontAndTakeClicksWhileTheRecorderIsUp) {
    runProgram([&](MainFrame& frame) {
        whileModal([&] { runBarAction(frame, 4100); }, [&](QDialog& d) {
            click(controlOf<QPushButton>(&d, kDisplayInstruments));
            QApplication::processEvents();
            InstrumentDefinitionsWindow* definitions = instrumentDefinitionsWindow();
            ASSERT_NE(definitions, nullptr);
            ASSERT_TRUE(definitions->isVisible());
            EXPECT_EQ(QApplication::activeWindow(), definitions);
            // A click as the window system gives it, on "del".
            bridge.clear();
            bridge.queueAnswers({kAnswerNo});
            QTest::mouseClick(definitions->windowHandle(), Qt::LeftButton, {},
                              definitions->viewport()->mapTo(definitions, QPoint(110, 8)));
            QApplication::processEvents();
            EXPECT_TRUE(bridge.sawText("Are you sure you want to delete this instrument definition?"));
            shoot(definitions, "instrument_definitions_over_the_recorder.png");
            definitions->close();
        });
    });
}

// The texts of the definitions' rows stay in their places: the gap before
// each text's place (after the number, the note name, each frequency and
// each pitch name, long names such as "C#/Db1" and four-digit frequencies
// included) holds no ink of any text or mark, over the text's whole height.
TEST_F(RecordingDialogsProgram, TheDefinitionsRowTextsDoNotRunIntoEachOther) {
    runProgram([&](MainFrame& frame) {
        whileModal([&] { runBarAction(frame, 4100); }, [&](QDialog& d) {
            click(controlOf<QPushButton>(&d, kDisplayInstruments));
            InstrumentDefinitionsWindow* definitions = instrumentDefinitionsWindow();
            ASSERT_NE(definitions, nullptr);
            QApplication::processEvents();
            const QImage image = definitions->viewport()->grab().toImage();
            // The gap columns: the pixels between a text's room and the next
            // text's place.
            std::vector<int> gaps;
            std::vector<DefinitionsTextPlace> places = {definitionsTextPlace(DefinitionsRowText::Number),
                                                        definitionsTextPlace(DefinitionsRowText::NoteName)};
            for (int h = 0; h < 32; ++h) {
                places.push_back(definitionsTextPlace(DefinitionsRowText::Frequency, h));
                places.push_back(definitionsTextPlace(DefinitionsRowText::PitchName, h));
            }
            for (const DefinitionsTextPlace& place : places)
                for (int x = place.x + place.room; x < place.x + place.room + kDefinitionsTextGap; ++x)
                    if (x < image.width()) gaps.push_back(x);
            const auto background = [](const QColor& c) {
                return c == QColor(255, 255, 255) || c == QColor(236, 240, 250);
            };
            std::vector<std::string> runs;
            int rowsSeen = 0;
            for (int row = 0; kDefinitionsFirstRowY + kDefinitionsRowHeight * (row + 1) + 3 < image.height(); ++row) {
                const int baseline = kDefinitionsFirstRowY + kDefinitionsRowHeight * (row + 1);
                ++rowsSeen;
                for (int x : gaps) {
                    for (int y = baseline - 10; y <= baseline + 2; ++y) {
                        if (background(image.pixelColor(x, y))) continue;
                        runs.push_back("row " + std::to_string(row + 1) + " x " + std::to_string(x));
                        break;
                    }
                }
            }
            EXPECT_GT(rowsSeen, 10);
            EXPECT_EQ(runs, std::vector<std::string>{});
            shoot(definitions, "instrument_definitions_rows.png");
            definitions->close();
        });
    });
}

// The developer buttons end the main toolbar only with CX_DEVELOPER_TOOLS=1;
// a click on the first opens the recorder.
TEST_F(RecordingDialogsProgram, WithoutDeveloperToolsNoBarHasTheDeveloperButtons) {
    bool ran = false;
    runProgram([&](MainFrame& frame) {
        ran = true;
        EXPECT_LT(frame.mainToolbar()->indexOfKey(4100), 0);
        EXPECT_LT(frame.mainToolbar()->indexOfKey(4101), 0);
    });
    EXPECT_TRUE(ran);
}

TEST_F(RecordingDialogsProgram, TheDeveloperButtonsEndTheMainToolbarAndTheFirstOpensTheRecorder) {
    test::ScopedEnv developer;
    developer.set(kDeveloperToolsVariable, "1");
    bool ran = false;
    runProgram([&](MainFrame& frame) {
        ran = true;
        ButtonBarWidget* bar = frame.mainToolbar();
        const int recorder = bar->indexOfKey(4100);
        ASSERT_GE(recorder, 0);
        EXPECT_EQ(bar->indexOfKey(4101), recorder + 1);
        EXPECT_EQ(static_cast<std::size_t>(recorder) + 2, bar->bar().buttons().size());
        const QPoint at = bar->keyRect(4100).center();
        ASSERT_TRUE(bar->rect().contains(at));
        shoot(&frame, "main_frame_developer_tools.png");
        whileModal([&] { QTest::mouseClick(bar, Qt::LeftButton, {}, at); }, [&](QDialog& d) {
            EXPECT_EQ(&d, openRecorderDialog());
            EXPECT_EQ(d.windowTitle().toStdString(), "Cantorixon Recorder");
            shoot(&d, "recorder_from_its_button.png");
        });
    });
    EXPECT_TRUE(ran);
}

// "Save and Close" offers wave files from the "Save Directory"; a name typed
// without an extension is saved as a wave file, and its folder is the next
// "Save Directory".
TEST_F(RecordingDialogsProgram, TheRecordingIsSavedAsAWaveFileFromTheSaveDirectory) {
    std::vector<FileDialogRequest> asked;
    const fs::path takes = dir.path() / "takes";
    fs::create_directories(takes);
    setFileDialogRunner([&](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
        asked.push_back(request);
        FileDialogAnswer answer;
        answer.paths = {(takes / "take1").string()};
        return answer;
    });
    runProgram([&](MainFrame& frame) {
        const std::string saveDirectory = appSettings().saveDirectory;
        whileModal([&] { runBarAction(frame, 4100); }, [&](QDialog& d) {
            RecorderDialog* recorder = openRecorderDialog();
            click(controlOf<QPushButton>(&d, kRecorderRecord));
            ASSERT_NE(device, nullptr);
            device->advance(kRate);
            recorder->timerTick();
            click(controlOf<QPushButton>(&d, kRecorderStop));
            click(controlOf<QPushButton>(&d, kRecorderSaveAndClose));
        });
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].save);
        EXPECT_EQ(asked[0].folder, saveDirectory);
        EXPECT_EQ(asked[0].fileName, "sample");
        ASSERT_EQ(asked[0].filters.size(), 1u);
        EXPECT_EQ(asked[0].filters[0].description, "Wave audio files");
        EXPECT_EQ(asked[0].filters[0].patterns, "*.wav");
        EXPECT_TRUE(fs::exists(takes / "take1.wav"));
        EXPECT_EQ(appSettings().saveDirectory, takes.string() + "/");
    });
    EXPECT_EQ(asked.size(), 1u);
    setFileDialogRunner(nullptr);
}

TEST_F(RecordingDialogsProgram, LearningFromAWaveAsksForTheRecognitionOptionsAndTheirCancelStopsIt) {
    std::vector<FileDialogRequest> asked;
    setFileDialogRunner([&](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
        asked.push_back(request);
        FileDialogAnswer answer;
        answer.paths = {melody.string()};
        return answer;
    });
    runProgram([&](MainFrame& frame) {
        const std::string definitions = definitionsHeaderLine();
        whileModal([&] { runBarAction(frame, 4100); }, [&](QDialog& recorder) {
            bool optionsShown = false;
            whileModal([&] { click(controlOf<QPushButton>(&recorder, kLearnInstruments)); }, [&](QDialog& options) {
                optionsShown = true;
                EXPECT_EQ(options.windowTitle().toStdString(), "Recognition options");
                // While instruments are learned the block rate is not shown.
                EXPECT_TRUE(recognitionSettings().instrumentLearning);
                EXPECT_FALSE(recognitionSettings().compandInput);
                EXPECT_EQ(controlOf<QLabel>(&options, kBlockRateLabel)->text().toStdString(), "");
                click(controlOf<QPushButton>(&options, kRecognitionCancel));
            });
            EXPECT_TRUE(optionsShown);
        });
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].multipleFiles);
        ASSERT_EQ(asked[0].filters.size(), 1u);
        EXPECT_EQ(asked[0].filters[0].patterns, "*.wav;*.ftb");
        EXPECT_EQ(asked[0].filters[0].description, "Wave and Frequency files");
        // Nothing was learned.
        EXPECT_EQ(definitionsHeaderLine(), definitions);
        const InstrumentDefinitionsWindow* shown = instrumentDefinitionsWindow();
        EXPECT_TRUE(!shown || !shown->isVisible());
    });
    setFileDialogRunner(nullptr);
    resetRecognitionSettings();
}

TEST_F(RecordingDialogsProgram, RecognitionOptionsTakeEditsAsTypedAndSwitchesOnlyWithOk) {
    runProgram([&](MainFrame& frame) {
        whileModal([&] { runBarAction(frame, 4101); }, [&](QDialog& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), "Recognition options");
            // No track: the block rate cannot be worked out.
            EXPECT_EQ(controlOf<QLabel>(&d, kBlockRateLabel)->text().toStdString(), "(1/0)");
            retype(controlOf<QLineEdit>(&d, kBlockDurationEdit), "64");
            EXPECT_FLOAT_EQ(recognitionSettings().blockDurationSetting, 1.0f / 64);
            auto* mono = controlOf<QCheckBox>(&d, kMonophonicSwitch);
            ASSERT_NE(mono, nullptr);
            EXPECT_FALSE(mono->isChecked());
            click(mono);
            EXPECT_FALSE(audioInputOptions().monophonicRecognition);  // not before OK
            shoot(&d, "recognition_options.png");
            click(controlOf<QPushButton>(&d, kRecognitionOk));
            EXPECT_FALSE(d.isVisible());
        });
        EXPECT_TRUE(audioInputOptions().monophonicRecognition);

        // Cancel keeps the switches but not the numbers typed.
        whileModal([&] { runBarAction(frame, 4101); }, [&](QDialog& d) {
            EXPECT_EQ(controlOf<QLineEdit>(&d, kBlockDurationEdit)->text().toStdString(), "64");
            click(controlOf<QCheckBox>(&d, kMonophonicSwitch));
            retype(controlOf<QLineEdit>(&d, kBlockDurationEdit), "16");
            click(controlOf<QPushButton>(&d, kRecognitionCancel));
        });
        EXPECT_TRUE(audioInputOptions().monophonicRecognition);
        EXPECT_FLOAT_EQ(recognitionSettings().blockDurationSetting, 1.0f / 16);
    });
    resetRecognitionSettings();
    audioInputOptions() = AudioInputOptions{};
}

// The recognition options are taller than a low screen: the dialog fits the
// screen's work area, OK and Cancel in view, and its options scroll.
TEST_F(RecordingDialogsProgram, TheRecognitionOptionsFitTheScreenWithOkAndCancelInView) {
    runProgram([&](MainFrame& frame) {
        whileModal([&] { runBarAction(frame, 4101); }, [&](QDialog& d) {
            QApplication::processEvents();
            const QRect area = d.screen()->availableGeometry();
            ASSERT_LT(area.height(), 1000) << "a screen lower than the options";
            EXPECT_TRUE(area.contains(d.frameGeometry())) << d.frameGeometry().height();
            for (int id : {kRecognitionOk, kRecognitionCancel}) {
                auto* button = controlOf<QPushButton>(&d, id);
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisible());
                const QRect r(button->mapTo(&d, QPoint(0, 0)), button->size());
                EXPECT_TRUE(d.rect().contains(r)) << id;
                EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()))) << id;
            }
            // The last option shown is reached by scrolling.
            auto* last = controlOf<QLineEdit>(&d, 1162);
            ASSERT_NE(last, nullptr);
            auto* scroll = d.findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
            scroll->ensureWidgetVisible(last);
            QApplication::processEvents();
            EXPECT_TRUE(scroll->viewport()->rect().contains(
                QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())));
            shoot(&d, "recognition_options_low_screen.png");
        });
    });
}

TEST_F(RecordingDialogsProgram, ThreeFourAtNinetyFromTheTempoPageIsWhatTheNewTrackAndTheScoreUse) {
    test::setNewTrackPagesAnsweredByClosing(false);
    runProgram([&](MainFrame& frame) {
        // File > Create New Track asks for the first track's tempo and time
        // signature.
        whileModal([&] { frame.sendCommand(kCreateNewTrack); }, [&](QDialog& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), "Please choose the Tempo and Time Signature");
            EXPECT_EQ(controlOf<QPushButton>(&d, kTempoFinish)->text().toStdString(), "&Create");
            // A track made with bars has no performance to take a tempo from.
            EXPECT_FALSE(controlOf<QAbstractButton>(&d, kTempoCalculated)->isEnabled());
            click(controlOf<QAbstractButton>(&d, 1268));  // 3/4
            click(controlOf<QAbstractButton>(&d, kTempoCustom));
            retype(controlOf<QLineEdit>(&d, kTempoEdit), "90");
            EXPECT_EQ(controlOf<QLabel>(&d, kTempoNoteLabel)->text().toStdString().rfind("NOTE: Minimum note value", 0),
                      0u);
            shoot(&d, "tempo_dialog.png");
            click(controlOf<QPushButton>(&d, kTempoFinish));
        });
        EXPECT_EQ(trackDocument().metronomeState, 2);
        EXPECT_EQ(documentTiming().metronomeTempo, 90);
        EXPECT_EQ(documentTiming().timeSignature.numerator, 3);
        EXPECT_EQ(documentTiming().timeSignature.denominator, 4);

        // The new track is barred in three beats at 90: bars of 2 s.
        ASSERT_EQ(trackDocument().trackCount, 1u);
        const TrackRecord& t = trackRecord(0);
        ASSERT_GE(t.barCount, 1u);
        EXPECT_NEAR(t.barEndTimes[0] - t.firstBarTime, 2.0, 0.02);

        // A melody opened into the next track is analysed in 3/4 at 90, and
        // Create Score writes 3/4.
        ASSERT_TRUE(queueDocument(melody));
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForInput());
        ASSERT_EQ(trackDocument().trackCount, 2u);
        EXPECT_GT(trackRecord(1).noteCount, 0u);
        const CTimeSignature& rhythm = getTempoModel().timeSignature;
        EXPECT_EQ(rhythm.numerator, 3);
        EXPECT_EQ(rhythm.denominator, 4);
        ASSERT_TRUE(frame.sendCommand(kCreateScore));
        ASSERT_GE(scoreModel().pageCount, 1);
        EXPECT_EQ(firstScoreTimeSignature(), (std::pair<int, int>{3, 5}));
    });
}

// The tempo page's metronome preview with no sound output device: its clicks
// are silent, and (as the run's first play) it says so.
TEST_F(RecordingDialogsProgram, TheMetronomePreviewWithoutASoundDeviceSaysItIsSilent) {
    test::setNewTrackPagesAnsweredByClosing(false);
    audio::setOutputDevicePresence([] { return false; });
    runProgram([&](MainFrame& frame) {
        whileModal([&] { frame.sendCommand(kCreateNewTrack); }, [&](QDialog& d) {
            bridge.clear();
            click(controlOf<QPushButton>(&d, kTempoPreview));
            EXPECT_EQ(bridge.texts(),
                      std::vector<std::string>{"No sound output device was found: playback runs silently."});
        });
    });
    audio::setOutputDevicePresence(nullptr);
}

TEST_F(RecordingDialogsProgram, AFileOpenedIntoAnEmptyDocumentTakesItsTempoFromThePerformance) {
    test::setNewTrackPagesAnsweredByClosing(false);
    runProgram([&](MainFrame&) {
        trackDocument().metronomeState = 2;
        whileModal(
            [&] {
                ASSERT_TRUE(queueDocument(melody));
                drainOpenQueue(renderUnderTest());
            },
            [&](QDialog& d) {
                EXPECT_EQ(controlOf<QPushButton>(&d, kTempoFinish)->text().toStdString(), "&Open");
                EXPECT_TRUE(controlOf<QAbstractButton>(&d, kTempoCalculated)->isChecked());
                EXPECT_FALSE(controlOf<QAbstractButton>(&d, kTempoCustom)->isEnabled());
                click(controlOf<QAbstractButton>(&d, 1268));  // 3/4
                click(controlOf<QPushButton>(&d, kTempoFinish));
            });
        ASSERT_TRUE(waitForInput());
        EXPECT_EQ(trackDocument().metronomeState, 1);
        ASSERT_EQ(trackDocument().trackCount, 1u);
        EXPECT_GT(trackRecord(0).noteCount, 0u);
        const CTimeSignature& rhythm = getTempoModel().timeSignature;
        EXPECT_EQ(rhythm.numerator, 3);
        EXPECT_EQ(rhythm.denominator, 4);
    });
}

// The tempo page takes the last track's time signature again; one other
// than 4/4 is said in words, so that a recording in 4/4 is not analysed in
// the waltz's 3/4 unnoticed.
TEST_F(RecordingDialogsProgram, ARememberedTimeSignatureIsSaidInWords) {
    test::setNewTrackPagesAnsweredByClosing(false);
    runProgram([&](MainFrame& frame) {
        frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
        for (const int numerator : {3, 4}) {
            SCOPED_TRACE(numerator);
            frame.sendCommand(40006);  // Close All
            QApplication::processEvents();
            ASSERT_EQ(trackDocument().trackCount, 0u);
            documentTiming().timeSignature.numerator = numerator;
            documentTiming().timeSignature.denominator = 4;
            documentTiming().timeSignatureType = 0;
            whileModal(
                [&] {
                    ASSERT_TRUE(queueDocument(melody));
                    drainOpenQueue(renderUnderTest());
                },
                [&](QDialog& d) {
                    const auto* said = d.findChild<QLabel*>(QStringLiteral("rememberedSignature"));
                    ASSERT_NE(said, nullptr);
                    EXPECT_EQ(controlOf<QAbstractButton>(&d, numerator == 3 ? 1268 : 1269)->isChecked(), true);
                    EXPECT_EQ(said->isVisible(), numerator == 3);
                    if (numerator == 3) {
                        EXPECT_EQ(said->text().toStdString(),
                                  "Set to 3/4 as for the last track: please check that it fits this one.");
                        shoot(&d, "tempo_dialog_remembered_signature.png");
                    }
                    click(controlOf<QPushButton>(&d, kTempoFinish));
                });
            ASSERT_TRUE(waitForInput());
        }
    });
}

std::u16string instrumentOf(std::uint32_t track) {
    const char16_t* name = trackRecord(track).instrumentName;
    return std::u16string(name, std::find(name, name + kInstrumentNameLength, u'\0'));
}

TEST_F(RecordingDialogsProgram, TheInstrumentPageNamesTheNewTrack) {
    test::setInstrumentPagesAnsweredByDefault(false);
    // As in a fresh program: no tempo page was finished without this page.
    resetNewTrackFlowMemory();
    runProgram([&](MainFrame& frame) {
        // The first track: the tempo page goes on to the instrument page,
        // where a click on Strings and then on Cello chooses the name.
        test::onNextDialog<InstrumentChooser>([&](QDialog& c) {
            EXPECT_EQ(c.windowTitle().toStdString(), "Please choose an Instrument");
            EXPECT_EQ(test::control<QPushButton>(c, "continue")->text().toStdString(), "&Create");
            EXPECT_EQ(test::control<QPushButton>(c, "back")->text().toStdString(), "< &Back");
            EXPECT_TRUE(test::control<QCheckBox>(c, "allTracks")->isEnabled());
            auto* sections = test::control<QListWidget>(c, "sections");
            auto* available = test::control<QListWidget>(c, "available");
            ASSERT_EQ(sections->count(), 9);
            ASSERT_EQ(sections->item(1)->text().toStdString(), "Strings");
            QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(sections->item(1)).center());
            const auto cello = available->findItems(QStringLiteral("Cello"), Qt::MatchExactly);
            ASSERT_EQ(cello.size(), 1);
            QTest::mouseClick(available->viewport(), Qt::LeftButton, {}, available->visualItemRect(cello.front()).center());
            EXPECT_EQ(test::control<QLineEdit>(c, "name")->text().toStdString(), "Cello");
            shoot(&c, "instrument_page.png");
            test::click(c, "continue");
        });
        frame.sendCommand(kCreateNewTrack);
        ASSERT_EQ(trackDocument().trackCount, 1u);
        EXPECT_EQ(instrumentOf(0), u"Cello");
        EXPECT_EQ(std::u16string(trackDocument().defaultInstrumentName), u"Cello");

        // With a track there the page starts from the last name and Cancel
        // makes no track.
        test::onNextDialog<InstrumentChooser>([&](QDialog& c) {
            EXPECT_EQ(test::control<QLineEdit>(c, "name")->text().toStdString(), "Cello");
            EXPECT_EQ(test::control<QPushButton>(c, "back")->text().toStdString(), "Ca&ncel");
            EXPECT_FALSE(test::control<QCheckBox>(c, "allTracks")->isEnabled());
            test::click(c, "back");
        });
        frame.sendCommand(kCreateNewTrack);
        EXPECT_EQ(trackDocument().trackCount, 1u);

        // A name the lists lack is taken as typed.
        test::onNextDialog<InstrumentChooser>([&](QDialog& c) {
            test::typeInto(c, "name", QStringLiteral("My Recorder"));
            QTest::keyClick(test::control<QLineEdit>(c, "name"), Qt::Key_Return);
        });
        frame.sendCommand(kCreateNewTrack);
        ASSERT_EQ(trackDocument().trackCount, 2u);
        EXPECT_EQ(instrumentOf(trackDocument().currentTrack), u"My Recorder");
        EXPECT_EQ(instrumentOf(0), u"Cello");
    });
}

// The new-track pages say what they take over without asking: the tempo
// page which instrument its default button gives, the instrument page that
// its name is the last track's and, in a composition (where no tempo page
// comes first), the composition's time signature. A section chosen on the
// instrument page shows no name of another section.
TEST_F(RecordingDialogsProgram, TheNewTrackPagesSayWhatTheyTakeOverFromTheLastTrack) {
    test::setInstrumentPagesAnsweredByDefault(false);
    test::setNewTrackPagesAnsweredByClosing(false);
    resetNewTrackFlowMemory();
    // The chooser shows the section it showed last: here the first, as in a
    // fresh program, so that a click on Strings changes the section.
    chooserSection() = 0;
    runProgram([&](MainFrame&) {
        // As after a saxophone's track.
        TrackDocumentState& d = trackDocument();
        std::fill(std::begin(d.defaultInstrumentName), std::end(d.defaultInstrumentName), u'\0');
        std::copy_n(u"Alto Saxophone", 14, d.defaultInstrumentName);
        auto sectionRow = [](QListWidget* sections, const char* name) {
            const auto found = sections->findItems(QString::fromLatin1(name), Qt::MatchExactly);
            EXPECT_EQ(found.size(), 1) << name;
            return found.isEmpty() ? QPoint() : sections->visualItemRect(found.front()).center();
        };
        auto clickItem = [](QListWidget* list, const QPoint& at) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        };
        bool tempoAsked = false, instrumentAsked = false;
        test::onNextDialog<TempoDialog>([&](TempoDialog& page) {
            tempoAsked = true;
            const auto* note = page.findChild<QLabel*>(QStringLiteral("instrumentNote"));
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->text().toStdString(),
                      "Open gives this track and the next ones the instrument Alto Saxophone; Instrument > chooses "
                      "another.");
            shoot(&page, "tempo_page_instrument_note.png");
            test::onNextDialog<InstrumentChooser>([&](InstrumentChooser& c) {
                instrumentAsked = true;
                auto* name = test::control<QLineEdit>(c, "name");
                auto* next = test::control<QPushButton>(c, "continue");
                auto* sections = test::control<QListWidget>(c, "sections");
                auto* available = test::control<QListWidget>(c, "available");
                const auto* said = test::control<QLabel>(c, "note");
                ASSERT_TRUE(name && next && sections && available && said);
                EXPECT_EQ(name->text().toStdString(), "Alto Saxophone");
                EXPECT_TRUE(said->isVisible());
                EXPECT_EQ(said->text().toStdString(),
                          "Set to Alto Saxophone as for the last track: please check that it fits this one.");
                shoot(&c, "instrument_page_opened.png");
                // Choosing a section refills the list and leaves the name as
                // it is; Continue stays open to it.
                clickItem(sections, sectionRow(sections, "Strings"));
                EXPECT_EQ(name->text().toStdString(), "Alto Saxophone");
                EXPECT_TRUE(next->isEnabled());
                EXPECT_TRUE(said->isVisible());
                const auto violin = available->findItems(QStringLiteral("Violin"), Qt::MatchExactly);
                ASSERT_EQ(violin.size(), 1);
                clickItem(available, available->visualItemRect(violin.front()).center());
                EXPECT_EQ(name->text().toStdString(), "Violin");
                // Another name chosen: the line about the last track goes.
                EXPECT_FALSE(said->isVisible());
                shoot(&c, "instrument_page_another_name_chosen.png");
                // Woodwind: the violin stays until the flute is chosen there.
                clickItem(sections, sectionRow(sections, "Woodwind"));
                EXPECT_EQ(name->text().toStdString(), "Violin");
                const auto flute = available->findItems(QStringLiteral("Flute"), Qt::MatchExactly);
                ASSERT_EQ(flute.size(), 1);
                clickItem(available, available->visualItemRect(flute.front()).center());
                EXPECT_EQ(name->text().toStdString(), "Flute");
                EXPECT_FALSE(said->isVisible());
                // An empty name greys nothing.
                test::typeInto(c, "name", QString());
                EXPECT_TRUE(next->isEnabled());
                // A name typed by the user stays when another section is chosen.
                test::typeInto(c, "name", QStringLiteral("Fife in G"));
                clickItem(sections, sectionRow(sections, "Strings"));
                EXPECT_EQ(name->text().toStdString(), "Fife in G");
                clickItem(sections, sectionRow(sections, "Woodwind"));
                const auto again = available->findItems(QStringLiteral("Flute"), Qt::MatchExactly);
                ASSERT_EQ(again.size(), 1);
                clickItem(available, available->visualItemRect(again.front()).center());
                EXPECT_EQ(name->text().toStdString(), "Flute");
                shoot(&c, "instrument_page_carried_over.png");
                test::click(c, "continue");
            });
            click(controlOf<QPushButton>(&page, kTempoInstrumentPage));
        });
        ASSERT_TRUE(queueDocument(melody));
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForInput());
        EXPECT_TRUE(tempoAsked);
        EXPECT_TRUE(instrumentAsked);
        ASSERT_EQ(trackDocument().trackCount, 1u);
        EXPECT_EQ(instrumentOf(0), u"Flute");

        // A file opened into the composition: no tempo page; the instrument
        // page says what it takes over, and its Cancel opens nothing.
        bool asked = false;
        test::onNextDialog<InstrumentChooser>([&](InstrumentChooser& c) {
            asked = true;
            EXPECT_EQ(test::control<QPushButton>(c, "back")->text().toStdString(), "Ca&ncel");
            EXPECT_EQ(test::control<QPushButton>(c, "continue")->text().toStdString(), "&Open");
            EXPECT_EQ(test::control<QLabel>(c, "note")->text().toStdString(),
                      "Set to Flute as for the last track: please check that it fits this one.\n"
                      "The new track takes the time signature of this composition, 4/4.");
            shoot(&c, "instrument_page_in_composition.png");
            test::click(c, "back");
        });
        ASSERT_TRUE(queueDocument(melody));
        drainOpenQueue(renderUnderTest());
        EXPECT_TRUE(asked);
        EXPECT_EQ(trackDocument().trackCount, 1u);
    });
}

// The preferences dialog's two pages of the audio input, hosted as the
// preferences dialog hosts them.
struct PreferencePages {
    QDialog dialog;
    RecordingDevicesPage* devices = new RecordingDevicesPage(false, &dialog);
    InputProcessingPage* processing = new InputProcessingPage(&dialog);
    PreferencePages() {
        auto* layout = new QHBoxLayout(&dialog);
        layout->addWidget(devices);
        layout->addWidget(processing);
        dialog.setWindowTitle(QStringLiteral("Quillmark Cantorixon preferences"));
        registerOptionWindow(OptionWindow::PreferencesDialog, &dialog);
        registerPreferencesPage(0, devices);
        registerPreferencesPage(1, processing);
        initRecordingDevicePage();
        setRecordingPreferenceControls();
        updateLatencyTexts();
    }
    ~PreferencePages() {
        registerPreferencesPage(0, nullptr);
        registerPreferencesPage(1, nullptr);
        registerOptionWindow(OptionWindow::PreferencesDialog, nullptr);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int i = 0; i < devices->deviceList()->count(); ++i)
            out.push_back(devices->deviceList()->itemText(i).toStdString());
        return out;
    }
};

TEST_F(RecordingDialogsProgram, TheDevicePageListsTheDevicesAndTheChoiceOutlivesTheProgram) {
    // Two MIDI keyboards besides the audio layer's capture devices.
    const auto piano = std::make_shared<midi::FakeMidiInPort>("Stage piano");
    const auto wind = std::make_shared<midi::FakeMidiInPort>("Wind controller");
    setMidiInputPortSource({
        [&](std::size_t) { return std::vector<midi::MidiPortInfo>{piano->info(), wind->info()}; },
        [&](const std::string& id, midi::MidiStatus*, std::string*) -> std::shared_ptr<midi::MidiInPort> {
            return id == wind->info().id ? wind : piano;
        },
    });
    runProgram([&](MainFrame&) {
        PreferencePages pages;
        // One row a MIDI input, then one a capture device of the audio layer
        // (the sound system's devices and the configured file).
        std::vector<std::string> expected = {"MIDI - Stage piano", "MIDI - Wind controller"};
        for (const audio::CaptureDeviceInfo& d : audio::enumerateCaptureDevices()) expected.push_back("Wave - " + d.description);
        EXPECT_EQ(pages.rows(), expected);
        EXPECT_NE(std::find(expected.begin(), expected.end(), "Wave - " + audio::fileCaptureDescription(melody)),
                  expected.end());
        EXPECT_NE(controlOf<QLabel>(pages.processing, kMinimumLatencyText)->text().toStdString().find("0.2 secs"),
                  std::string::npos);

        // The second keyboard, chosen with the keyboard.
        QComboBox* list = pages.devices->deviceList();
        pages.dialog.show();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentIndex(), 1);
        EXPECT_TRUE(trackAudioSettings().useMidiRecordingDevice);
        EXPECT_EQ(trackAudioSettings().midiRecordingDevice, 1);
        getRecordingPreferenceControls();
        shoot(&pages.dialog, "recording_preference_pages.png");
    });
    // The next start reads the choice back, and the page shows it.
    trackAudioSettings().useMidiRecordingDevice = false;
    trackAudioSettings().midiRecordingDevice = 0;
    runProgram([&](MainFrame&) {
        EXPECT_TRUE(trackAudioSettings().useMidiRecordingDevice);
        EXPECT_EQ(trackAudioSettings().midiRecordingDevice, 1);
        PreferencePages pages;
        EXPECT_EQ(pages.devices->deviceList()->currentText().toStdString(), "MIDI - Wind controller");
    });
    setMidiInputPortSource({});
}

// File > Select Devices... shows the devices page alone, File > Preferences...
// the three pages as tabs; in either, the controls shown lie whole inside
// the dialog and none is drawn over another.
TEST_F(RecordingDialogsProgram, SelectDevicesAndPreferencesShowTheirPagesAsTabsAndNothingOverlaps) {
    const struct {
        const char* name;
        int command;
        std::vector<std::string> tabs;
    } cases[] = {
        {"select_devices", 42119, {" Devices "}},
        {"preferences", 42088, {" Devices ", " Editing ", " Advanced "}},
    };
    runProgram([&](MainFrame& frame) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            whileModal([&] { frame.sendCommand(c.command); }, [&](QDialog& d) {
                QApplication::processEvents();
                auto* tabs = d.findChild<QTabWidget*>();
                ASSERT_NE(tabs, nullptr);
                std::vector<std::string> labels;
                for (int i = 0; i < tabs->count(); ++i) labels.push_back(tabs->tabText(i).toStdString());
                EXPECT_EQ(labels, c.tabs);
                EXPECT_GE(d.width(), d.minimumSizeHint().width());
                EXPECT_GE(d.height(), d.minimumSizeHint().height());
                // The controls shown, in the dialog's coordinates.
                std::vector<std::pair<QWidget*, QRect>> shown;
                for (QWidget* w : d.findChildren<QWidget*>()) {
                    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                         qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w) ||
                                         qobject_cast<QSlider*>(w);
                    if (!control || !w->isVisible() || qobject_cast<QTabBar*>(w->parentWidget())) continue;
                    shown.emplace_back(w, QRect(w->mapTo(&d, QPoint(0, 0)), w->size()));
                }
                EXPECT_FALSE(shown.empty());
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    const auto& [w, r] = shown[i];
                    const std::string name = (w->metaObject()->className() + std::string(" \"")) +
                                             w->property("text").toString().toStdString() + "\"";
                    EXPECT_TRUE(d.rect().contains(r)) << name;
                    for (std::size_t j = i + 1; j < shown.size(); ++j) {
                        const auto& [other, o] = shown[j];
                        if (w->isAncestorOf(other) || other->isAncestorOf(w)) continue;
                        EXPECT_FALSE(r.intersects(o)) << name << " and " << other->metaObject()->className() << " \""
                                                      << other->property("text").toString().toStdString() << "\"";
                    }
                }
                shoot(&d, (std::string(c.name) + ".png").c_str());
            });
        }
    });
}

// The note's sound: the harmonic group of the first chord entry of the
// track's longest note.
HarmonicGroup* longestNoteSound() {
    if (trackDocument().trackCount == 0) return nullptr;
    const TrackRecord& t = trackRecord(0);
    HarmonicGroup* best = nullptr;
    double length = -1;
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        if (t.notes[i].end - t.notes[i].start > length && t.notes[i].chordEntries[0].envelope) {
            length = t.notes[i].end - t.notes[i].start;
            best = t.notes[i].chordEntries[0].envelope;
        }
    return best;
}

// The shipped database in the training window: the piano, violin and flute
// samples are listed under their own names when their instrument is chosen.
TEST_F(RecordingDialogsProgram, TheTrainingWindowNamesTheShippedSamplesAsTheirInstruments) {
    const fs::path note = dir.path() / "note.wav";
    writeTones(note, {{0.2, 1.2, pitchFrequency(67)}}, 1.8);
    runProgram([&](MainFrame& frame) {
        ASSERT_TRUE(queueDocument(note));  // the wave view offers View > Instrument Training
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForInput());
        ASSERT_TRUE(frame.sendCommand(kInstrumentTraining));
        ToolWindow* window = trainingToolWindow();
        TrainingCanvas* canvas = trainingCanvas();
        ASSERT_NE(canvas, nullptr);
        const auto at = [](int column, int row) {
            int x = 2;
            for (int c = 0; c < column; ++c) x += kTrainingColumnWidths[static_cast<std::size_t>(c)];
            return QPoint(x + 4, 2 + 16 * row + 8);
        };
        const auto press = [canvas](Qt::MouseButton button, QPoint point) {
            canvas->grab();
            QTest::mouseClick(canvas, button, {}, point);
        };
        press(Qt::RightButton, at(kGroupsColumn, 0));
        ASSERT_EQ(window->windowTitle().toStdString(), "Instrument DATABASE (Filtered)");
        struct Chosen {
            int family, type;
            const char* name;
            const char* shot;
        };
        for (const Chosen& c : {Chosen{0, 0, "Piano", "training_database_piano.png"},
                                Chosen{1, 0, "Violin", "training_database_violin.png"},
                                Chosen{2, 1, "Flute", "training_database_flute.png"}}) {
            press(Qt::LeftButton, at(kFamilyColumn, c.family));
            press(Qt::LeftButton, at(kTypeColumn, c.type));
            int listed = 0;
            for (const TrainingPaintItem& item : layoutTrainingWindow().items) {
                if (item.column != kGroupsColumn) continue;
                ++listed;
                EXPECT_EQ(item.text.rfind(std::string(c.name) + ", ", 0), 0u) << item.text;
                EXPECT_NE(item.text.find(std::string("[") + c.name + " ("), std::string::npos) << item.text;
                EXPECT_NE(item.colour, training_colours::kWarning) << item.text;  // in the instrument's range
            }
            EXPECT_GT(listed, 5) << c.name;
            shoot(window, c.shot);
        }
        hideTrainingWindowView();
    });
}

// The names of the filter columns are drawn whole inside their columns: no
// name's ink runs to the edge where its column cuts it ("Other instruments"
// among the families, the types of every family).
TEST_F(RecordingDialogsProgram, TheTrainingWindowShowsTheFilterNamesWhole) {
    const fs::path note = dir.path() / "note.wav";
    writeTones(note, {{0.2, 1.2, pitchFrequency(67)}}, 1.8);
    runProgram([&](MainFrame& frame) {
        ASSERT_TRUE(queueDocument(note));
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForInput());
        ASSERT_TRUE(frame.sendCommand(kInstrumentTraining));
        TrainingCanvas* canvas = trainingCanvas();
        ASSERT_NE(canvas, nullptr);
        const QColor background = QColor(training_colours::kSongBackground.r, training_colours::kSongBackground.g,
                                          training_colours::kSongBackground.b);
        canvas->grab();
        const int families = trainingWindowState().rowsDrawn[kFamilyColumn];
        ASSERT_GE(families, 9);
        std::vector<std::string> cut;
        for (int family = 0; family < families; ++family) {
            QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(2 + 4, 2 + 16 * family + 8));
            const QImage image = canvas->grab().toImage();
            for (const TrainingPaintItem& item : layoutTrainingWindow().items) {
                if (item.column == kGroupsColumn) continue;
                // The last pixel column inside the item's box.
                const int edge = item.x + kTrainingColumnWidths[static_cast<std::size_t>(item.column)] - 3;
                bool ink = false;
                for (int y = std::max(0, item.y); y < item.y + kTrainingRowHeight && y < image.height(); ++y)
                    ink = ink || image.pixelColor(edge, y) != background;
                if (ink) cut.push_back(item.text);
            }
        }
        EXPECT_EQ(cut, std::vector<std::string>{});
        shoot(trainingToolWindow(), "training_window_other_instruments.png");
        hideTrainingWindowView();
    });
}

TEST_F(RecordingDialogsProgram, ASoundLabelledInTheTrainingWindowIsNamedAsThatInstrumentWhenReadAgain) {
    const fs::path note = dir.path() / "note.wav";
    writeTones(note, {{0.2, 1.2, pitchFrequency(67)}}, 1.8);
    runProgram([&](MainFrame& frame) {
        ASSERT_TRUE(queueDocument(note));
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForInput());
        const HarmonicGroup* heard = longestNoteSound();
        ASSERT_NE(heard, nullptr);
        const std::size_t before = trainingGroups().size();

        // The sound among the song's groups, selected (the wave view's
        // selection does this when its groups are clicked).
        ASSERT_TRUE(allocateSongGroups(true));
        HarmonicGroup copy;
        ASSERT_TRUE(duplicateHarmonicGroup(*heard, copy));
        harmonicGroupLists().songGroups.push_back(std::move(copy));
        HarmonicGroup* sound = &harmonicGroupLists().songGroups.back();
        deselectAllHarmonics();
        selectGroupHarmonics(sound);

        // View > Instrument Training.
        ASSERT_TRUE(frame.sendCommand(kInstrumentTraining));
        ToolWindow* window = trainingToolWindow();
        TrainingCanvas* canvas = trainingCanvas();
        ASSERT_NE(window, nullptr);
        ASSERT_NE(canvas, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle().toStdString(), "Instrument TRAINING");

        // Family 1, its type 2, then the group: stored with that label. The
        // clicks hit the rows the last paint drew, as they do on a screen.
        const auto at = [](int column, int row) {
            int x = 2;
            for (int c = 0; c < column; ++c) x += kTrainingColumnWidths[static_cast<std::size_t>(c)];
            return QPoint(x + 4, 2 + 16 * row + 8);
        };
        const auto press = [canvas](Qt::MouseButton button, QPoint point) {
            canvas->grab();  // painted as on a screen (the offscreen platform shows nothing)
            QTest::mouseClick(canvas, button, {}, point);
        };
        press(Qt::LeftButton, at(kFamilyColumn, 1));
        press(Qt::LeftButton, at(kTypeColumn, 2));
        EXPECT_EQ(trainingWindowState().familyFilter, 1);
        EXPECT_EQ(trainingWindowState().typeFilter, 2);
        shoot(window, "training_window_song.png");
        press(Qt::LeftButton, at(kGroupsColumn, 0));
        ASSERT_EQ(trainingGroups().size(), before + 1);
        const TrainingGroupInfo& stored = *trainingGroups().back().sampleDescriptor;
        EXPECT_EQ(stored.family, 1);
        EXPECT_EQ(stored.type, 2);
        EXPECT_EQ(stored.pitch, 67);
        EXPECT_GE(findTrainingGroupByLabel(*sound), 0);
        EXPECT_TRUE(fs::exists(trainingDatabasePath()));
        shoot(window, "training_window_stored.png");

        // A right click shows the database, another the song again.
        press(Qt::RightButton, at(kGroupsColumn, 0));
        EXPECT_EQ(window->windowTitle().toStdString(), "Instrument DATABASE (Filtered)");
        shoot(window, "training_window_database.png");
        press(Qt::RightButton, at(kGroupsColumn, 0));
        EXPECT_EQ(window->windowTitle().toStdString(), "Instrument TRAINING");
        hideTrainingWindowView();

        // The same file read again, with instrument recognition on. Its
        // sound, among the song's groups, is named as the stored sample's
        // instrument by the whole-song recognition.
        const std::int32_t storedId = stored.id;
        instrumentRecognitionState().instrumentRecognitionEnabled = true;
        newTrackDocument(false, false);
        ASSERT_TRUE(queueDocument(note));
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForInput());
        const HarmonicGroup* again = longestNoteSound();
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(allocateSongGroups(true));
        HarmonicGroup readAgain;
        ASSERT_TRUE(duplicateHarmonicGroup(*again, readAgain));
        harmonicGroupLists().songGroups.push_back(std::move(readAgain));
        assignInstrumentsToAllGroups();
        const InstrumentCandidate best = harmonicGroupLists().songGroups.back().timbre.instrumentCandidates[0];
        EXPECT_EQ(best.trainingGroupId, storedId);
        EXPECT_EQ(best.score, 0);
        EXPECT_TRUE(groupIdsSameInstrument(best.trainingGroupId, storedId));
    });
}

}  // namespace
}  // namespace cx
