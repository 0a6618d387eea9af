// The score's files in the running program (offscreen): Save always writes
// the score file, whatever was exported before; a score file that cannot be
// opened loses nothing of the open work; a score opened from a file shows
// its page; the folder of the last save is kept for the next start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/recent_files.h"
#include "app/score_window_setup.h"
#include "app/wave_view_setup.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/settings_store.h"
#include "common/string_table.h"
#include "exchange/score_file.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/app/midi_notes_file.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/exchange/score_file_fixtures.h"
#include "tests/playback/mido_reader.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "ui/score/score_window.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fileStart(const fs::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool isScoreFile(const fs::path& path) { return fileStart(path, 9) == std::string("Vavorive\0", 9); }

// The staff streams of a score's music staves: its notes, rests, barlines
// and the rest of what each staff holds, record by record.
std::vector<std::vector<std::uint8_t>> staffStreams(const ScoreModel& m = scoreModel()) {
    std::vector<std::vector<std::uint8_t>> streams;
    for (int staff = 1; staff < m.staffCount; ++staff) {
        const auto stream = m.stream(staff);
        streams.emplace_back(stream.begin(), stream.end());
    }
    return streams;
}

// The staff streams of a score file, read without touching the open score;
// nothing when it is no score file.
std::vector<std::vector<std::uint8_t>> staffStreamsOfFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ParsedScoreFile parsed;
    if (parseScoreFile(bytes, false, false, parsed) != ScoreFileStatus::Ok) return {};
    return staffStreams(parsed.model);
}

// The program with a melody of eight notes as its composition: a MIDI file
// opened, as a recording would be, with its settings folder kept from one
// run of a test to the next.
class ScoreFileProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!test::midoAvailable(&why)) GTEST_SKIP() << why;
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        resetProjectDocument();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
        ASSERT_TRUE(test::writeMidiNotes(melody, {{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1},
                                                  {67, 4, 2}, {65, 6, 1}, {64, 7, 1}, {60, 8, 4}}));
    }
    void TearDown() override {
        setFileDialogRunner(nullptr);
        setFreeSpaceQuery(nullptr);
        resetScoreDocumentState();
        resetProjectDocument();
        resetAppState();
    }

    // Runs the program once, as a new start reading the settings folder;
    // during gets the main frame once the loop runs, and the program ends
    // after it unless it ended already.
    void run(const std::function<void(MainFrame&)>& during) {
        resetAppState();
        resetAppSettings();
        resetScoreDocumentState();
        resetProjectDocument();
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        bool looped = false;
        hooks.loopStarted = [&] {
            looped = true;
            MainFrame& frame = *running->mainFrame();
            frame.setSaveQuestion([this](const std::string&, const std::string& text) {
                asked.push_back(text);
                return text == loadResString(10475) ? scoreAnswer : SaveAnswer::No;
            });
            during(frame);
            if (!appState().quitFlag) setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        exitCode = program.run("");
        EXPECT_TRUE(looped);
    }

    // Opens a document as one handed to the program, and waits until its
    // window stands.
    static bool open(const fs::path& path) {
        queueDocument(path);
        drainOpenQueue(renderUnderTest());
        return test::serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 60s);
    }

    // The melody's composition, then the score created from it (unsaved, in
    // the active window).
    static bool composeAndCreateScore(MainFrame& frame, const fs::path& melodyFile) {
        if (!open(melodyFile) || !waveViewWindow()) return false;
        if (!frame.sendCommand(42118)) return false;
        QApplication::processEvents();
        return scoreModel().pageCount > 0 && scoreModel().staffCount > 1 &&
               frame.activeDocumentKind() == DocumentKind::Score;
    }

    // The save dialog answers with this file and file type.
    void saveDialogAnswers(const fs::path& path, int type) {
        setFileDialogRunner([this, path, type](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
            offered.push_back(request);
            return FileDialogAnswer{{path.string()}, type};
        });
    }

    test::TempHome home;
    test::TempDir docs;
    test::RecordingUiBridge bridge;
    fs::path melody = docs / "melody.mid";
    SaveAnswer scoreAnswer = SaveAnswer::Yes;
    std::vector<std::string> asked;
    std::vector<FileDialogRequest> offered;
    int exitCode = -1;
};

// Saved as a score file, then exported as MusicXML: Ctrl+S, and Yes to
// "save your created score?" on leaving, write the score file again, never
// the export into it; the export leaves the unsaved mark alone.
TEST_F(ScoreFileProgramTest, SaveAfterAnExportWritesTheScoreFileAndTheExportStaysBesideIt) {
    const fs::path opt = docs / "score.opt", xml = docs / "score.xml";
    std::vector<std::vector<std::uint8_t>> staves;
    bool savedAfterExport = true, optAfterExport = false, optAfterSave = false, savedAfterSave = false;
    std::u16string titleAfterExport;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(composeAndCreateScore(frame, melody));
        staves = staffStreams();
        saveDialogAnswers(opt, 1);
        ASSERT_TRUE(frame.sendCommand(40011));
        ASSERT_TRUE(isScoreFile(opt));
        saveDialogAnswers(xml, 5);
        ASSERT_TRUE(frame.sendCommand(40011));
        optAfterExport = isScoreFile(opt);
        // An edit after the export: only a save of the score takes the mark.
        setScoreSaved(false);
        saveDialogAnswers(docs / "not asked.xml", 5);
        offered.clear();
        ASSERT_TRUE(frame.sendCommand(42002));
        optAfterSave = isScoreFile(opt);
        savedAfterSave = isScoreSaved();
        EXPECT_TRUE(offered.empty());  // Save asked nothing
        // The export alone leaves the score unsaved.
        setScoreSaved(false);
        saveDialogAnswers(xml, 5);
        ASSERT_TRUE(frame.sendCommand(40011));
        savedAfterExport = isScoreSaved();
        titleAfterExport = scoreDocumentDisplayName();
        // Leaving: Yes to the score's question, No to the composition's.
        frame.close();
    });
    EXPECT_TRUE(optAfterExport);
    EXPECT_TRUE(optAfterSave);
    EXPECT_TRUE(savedAfterSave);
    EXPECT_FALSE(savedAfterExport);
    EXPECT_EQ(titleAfterExport, u"score.opt");
    EXPECT_EQ(exitCode, 0);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), loadResString(10475));

    // The score file is still the score, every staff as it was, after all of it.
    ASSERT_TRUE(isScoreFile(opt));
    EXPECT_EQ(staffStreamsOfFile(opt), staves);
    // The MusicXML beside it is whole and valid.
    ASSERT_TRUE(fs::exists(xml));
    const auto wellFormed = test::mxl::runCommand("xmllint --noout --nonet '" + xml.string() + "'");
    EXPECT_EQ(wellFormed.status, 0) << wellFormed.output;
    if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
        const auto valid = test::mxl::validateAgainstDtd(xml, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    }
}

// A score saved last as an export (MIDI, MusicXML, NIFF, wave), which
// leaves its unsaved mark: Ctrl+W and Yes to "save your created score?"
// write the export again, once (Save asks where, the score having no score
// file), and the window closes.
TEST_F(ScoreFileProgramTest, YesAfterAnExportWritesItAgainAndTheScoreWindowCloses) {
    const struct {
        const char* file;
        int type;
    } cases[] = {{"score.mid", 4}, {"score.xml", 5}, {"score.nif", 6}, {"score.wav", 7}};
    struct Seen {
        bool exported = false, unsavedAfterExport = false, written = false, windowOpen = true;
        std::size_t questions = 0, dialogs = 0;
        int pages = -1;
    };
    std::vector<Seen> seen;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(composeAndCreateScore(frame, melody));
        for (const auto& c : cases) {
            Seen s;
            if (!frame.documentWindow(DocumentKind::Score)) {
                frame.activateDocumentWindow(DocumentKind::Wave);
                if (!frame.sendCommand(42118)) break;
                QApplication::processEvents();
            }
            const fs::path file = docs / c.file;
            saveDialogAnswers(file, c.type);
            s.exported = frame.sendCommand(40011) && fs::exists(file);
            s.unsavedAfterExport = !isScoreSaved();
            fs::remove(file);
            asked.clear();
            offered.clear();
            frame.activateWindow();
            frame.activateDocumentWindow(DocumentKind::Score);
            QTest::keyClick(&frame, Qt::Key_W, Qt::ControlModifier);
            QApplication::processEvents();
            s.questions = asked.size();
            s.dialogs = offered.size();
            s.written = fs::exists(file);
            s.windowOpen = frame.documentWindow(DocumentKind::Score) != nullptr;
            s.pages = scoreModel().pageCount;
            seen.push_back(s);
            if (s.windowOpen) break;
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        SCOPED_TRACE(cases[i].file);
        EXPECT_TRUE(s.exported);
        EXPECT_TRUE(s.unsavedAfterExport);
        EXPECT_EQ(s.questions, 1u);
        EXPECT_EQ(s.dialogs, 1u);
        EXPECT_TRUE(s.written);
        EXPECT_FALSE(s.windowOpen);
        EXPECT_EQ(s.pages, 0);
    }
}

// The Save As type is a stored setting: MusicXML chosen in an earlier run
// neither decides what Save writes into the score file opened now nor the
// type the Save As dialog offers for it.
TEST_F(ScoreFileProgramTest, ATypeChosenInAnEarlierRunDoesNotDecideSave) {
    const fs::path opt = docs / "score.opt";
    std::vector<std::vector<std::uint8_t>> staves;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(composeAndCreateScore(frame, melody));
        staves = staffStreams();
        saveDialogAnswers(opt, 1);
        ASSERT_TRUE(frame.sendCommand(40011));
        saveDialogAnswers(docs / "score.mid", 4);
        ASSERT_TRUE(frame.sendCommand(40011));
    });
    ASSERT_EQ(appSettings().saveFilter, 4);

    int typeOffered = 0;
    bool openedAsScore = false;
    run([&](MainFrame& frame) {
        ASSERT_EQ(appSettings().saveFilter, 4);  // read back from the settings
        ASSERT_TRUE(open(opt));
        openedAsScore = scoreDocument().scoreDocumentPath == opt && scoreModel().pageCount > 0;
        setScoreSaved(false);
        frame.sendCommand(42002);
        setFileDialogRunner([&](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
            typeOffered = request.filterIndex;
            return std::nullopt;
        });
        frame.sendCommand(40011);
    });
    EXPECT_TRUE(openedAsScore);
    EXPECT_EQ(typeOffered, 1);
    ASSERT_TRUE(isScoreFile(opt));
    EXPECT_EQ(staffStreamsOfFile(opt), staves);
}

// A score file that cannot be opened, opened over unsaved work from each
// place a file is opened from: the program runs on, the composition and the
// score are there and still unsaved, and one message names the file and
// what is wrong with it; nothing was asked about saving.
TEST_F(ScoreFileProgramTest, AScoreFileThatCannotBeOpenedLosesNothingAndSaysWhichAndWhy) {
    // A whole score file to spoil.
    test::loadMinimalScore();
    const fs::path whole = docs / "whole.opt";
    ASSERT_TRUE(writeScoreFile(whole, true, kSendNone, false, false, 0));
    std::string wholeBytes = fileStart(whole, 1 << 20);
    resetScoreDocumentState();

    enum class From { Handed, RecentList, OpenDialog };
    const struct {
        const char* what;
        std::string bytes;
        From from;
        std::string reason;
    } cases[] = {
        {"MusicXML saved under a score file's name",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\"/>\n", From::RecentList,
         loadResString(10052)},
        {"a score file cut short", wholeBytes.substr(0, wholeBytes.size() / 2), From::OpenDialog,
         "This Notaviewer file is damaged and cannot be opened."},
        {"an empty file", "", From::Handed, loadResString(10052)},
    };
    struct Seen {
        bool running = false, composition = false, score = false;
        std::vector<test::RecordedBox> boxes;
    };
    std::vector<Seen> seen;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(composeAndCreateScore(frame, melody));
        const auto scoreStaves = staffStreams();
        const std::uint32_t trackNotes = trackRecord(0).noteCount;
        ASSERT_GT(trackNotes, 0u);
        for (const auto& c : cases) {
            const fs::path damaged = docs / (std::string(c.what) + ".opt");
            std::ofstream(damaged, std::ios::binary) << c.bytes;
            setDocumentSavedState(false);
            setScoreSaved(false);
            bridge.clear();
            switch (c.from) {
                case From::Handed: open(damaged); break;
                case From::RecentList:
                    addRecentFile(damaged.string());
                    frame.sendCommand(kFirstRecentFileId);
                    break;
                case From::OpenDialog:
                    setFileDialogRunner([damaged](const FileDialogRequest&) -> std::optional<FileDialogAnswer> {
                        return FileDialogAnswer{{damaged.string()}, 1};
                    });
                    frame.sendCommand(40017);
                    break;
            }
            QApplication::processEvents();
            Seen s;
            s.running = !appState().quitFlag && frame.isVisible();
            s.composition = trackDocument().trackCount == 1 && trackRecord(0).noteCount == trackNotes &&
                            !isTrackDocumentSaved() && waveViewWindow();
            s.score = staffStreams() == scoreStaves && !isScoreSaved() && frame.documentWindow(DocumentKind::Score);
            s.boxes = bridge.boxes();
            seen.push_back(s);
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const fs::path damaged = docs / (std::string(cases[i].what) + ".opt");
        EXPECT_TRUE(seen[i].running);
        EXPECT_TRUE(seen[i].composition);
        EXPECT_TRUE(seen[i].score);
        ASSERT_EQ(seen[i].boxes.size(), 1u);
        EXPECT_NE(seen[i].boxes[0].text.find(damaged.string()), std::string::npos) << seen[i].boxes[0].text;
        EXPECT_NE(seen[i].boxes[0].text.find(cases[i].reason), std::string::npos) << seen[i].boxes[0].text;
    }
}

// On a fresh settings folder a score file opened on its own shows its page:
// the window fills the document area, not only its toolbar.
TEST_F(ScoreFileProgramTest, AScoreOpenedFromAFileOnAFreshStartShowsItsPage) {
    test::loadLargerScore();
    const fs::path opt = docs / "larger.opt";
    ASSERT_TRUE(writeScoreFile(opt, true, kSendNone, false, false, 0));
    resetScoreDocumentState();
    QSize area, window, view;
    bool maximised = false;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(opt));
        QApplication::processEvents();
        QMdiSubWindow* score = frame.documentWindow(DocumentKind::Score);
        ASSERT_NE(score, nullptr);
        area = frame.mdiArea()->viewport()->size();
        window = score->size();
        maximised = score->isMaximized();
        ScoreWindow* w = openScoreWindowWidget();
        ASSERT_NE(w, nullptr);
        view = w->view()->size();
        // Restored, it keeps three quarters of the area.
        score->showNormal();
        QApplication::processEvents();
        EXPECT_GE(score->width(), area.width() * 3 / 4 - 1);
        EXPECT_GE(score->height(), area.height() * 3 / 4 - 1);
    });
    EXPECT_TRUE(maximised);
    EXPECT_GE(window.width(), area.width());
    EXPECT_GE(window.height(), area.height());
    EXPECT_GT(view.height(), area.height() / 2) << view.width() << "x" << view.height();
}

// The folder of the last save is stored when it is chosen: a start after a
// run that never reached its end (the settings folder as that run left it)
// begins its first Save As there.
TEST_F(ScoreFileProgramTest, TheLastSaveFolderIsKeptForTheNextStart) {
    const fs::path songs = docs / "songs";
    fs::create_directories(songs);
    const fs::path store = home.configHome() / "Quillmark";
    const fs::path leftBehind = docs / "settings as the crash left them";
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(melody));
        saveDialogAnswers(songs / "take.qcx", 1);
        ASSERT_TRUE(frame.sendCommand(40011));
        ASSERT_TRUE(fs::exists(songs / "take.qcx"));
        // What a crash at this moment would leave of the settings.
        fs::copy(store, leftBehind, fs::copy_options::recursive);
    });
    fs::remove_all(store);
    fs::copy(leftBehind, store, fs::copy_options::recursive);

    std::string startedIn;
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open(melody));
        trackDocumentFile().documentPath.clear();  // a new recording: no folder of its own
        setFileDialogRunner([&](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
            startedIn = request.folder;
            return std::nullopt;
        });
        frame.sendCommand(40011);
    });
    EXPECT_EQ(startedIn, songs.string());
}

}  // namespace
}  // namespace cx
