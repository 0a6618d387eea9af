/*
 * Exercises the application's main window and the parts beside it: status hints, the save
 * questions at closing, window placement, dropped files, Open and Save, icons, the splash window
 * and menu states. The frame tests make a frame, put lambdas into shared tables (frame services,
 * command map, dialog runner, open dispatch), then close the frame or send it a command or event
 * and read the outcome from settings, recorded lists and message boxes. Those tables, the settings
 * and the documents outlive a single frame, so tests that run several cases reset what the next
 * case depends on. At closing, the score is dealt with before the tracks, and a cancelled question
 * or failed save stops the sequence.
 */
#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "ui/interface/button_bar_widget.h"
#include "app/main_frame.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "app/document_dispatch.h"
#include "app/app_icons.h"
#include "app/score_export_commands.h"
#include "common/string_table.h"
#include "app/dropped_files.h"
#include "app/symbol_menu.h"
#include "app/menu_resources.h"
#include "app/service_composition.h"
#include "app/splash_window.h"
#include "score/score_model.h"
#include "tests/exchange/score_file_fixtures.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "tests/app/frame_fixture.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using MainFrameTest = test::FrameTest;

// ---------------------------------------------------------------- hints

TEST_F(MainFrameTest, AHoveredItemShowsItsHintAndClosingTheMenuBringsTheTextBack) {
    MainFrame& f = showFrame();
    f.setStatusText("Ready");
    f.addDocumentWindow(new QWidget, DocumentKind::Score);
    // The range stops at 52005, so the item at index 6, command 52006, stays without a handler and
    // is greyed for the check further down.
    commandMap().addRange(52000, 52005, DocumentKind::Score, [] {});
    QMenu* barlines = f.findChild<QMenu*>("symbolPopup52000");
    ASSERT_NE(barlines, nullptr);
    // popup() returns at once, unlike exec(), so the test can go on working with the open menu.
    barlines->popup(f.mapToGlobal(QPoint(50, 50)));
    barlines->setActiveAction(barlines->actions()[0]);
    EXPECT_EQ(f.statusText().toStdString(), "Creates a normal barline");
    // A greyed item (no handler for 52006) shows its hint under the mouse all the same.
    ASSERT_FALSE(barlines->actions()[6]->isEnabled());
    // A mouse move over the item's rectangle goes through the menu's own hit testing, the way a
    // user reaches a greyed item.
    QTest::mouseMove(barlines, barlines->actionGeometry(barlines->actions()[6]).center());
    EXPECT_EQ(f.statusText().toStdString(), "Creates a double repeat barline");

    // An item without a text of its own shows the hint of the toolbar button
    // that gives its command; without one either, the hint is empty.
    QMenu* file = f.menuBarMenus(kScoreMenuBar)[0];
    file->popup(f.mapToGlobal(QPoint(50, 50)));
    file->setActiveAction(file->actions()[0]);  // Open
    EXPECT_EQ(f.statusText().toStdString(), loadResString(50212));
    file->setActiveAction(file->actions()[1]);  // Close
    EXPECT_EQ(f.statusText(), "");
    file->hide();
    barlines->hide();
    QCoreApplication::processEvents();  // the held text returns once no menu is open
    EXPECT_EQ(f.statusText(), QStringLiteral("Ready"));
}

TEST_F(MainFrameTest, AToolbarButtonShowsItsHintWhileHovered) {
    MainFrame& f = showFrame();
    f.setStatusText("Ready");
    ButtonBarWidget* bar = f.mainToolbar();
    f.mdiArea()->setFocus();
    // Key 0 is the Open button: its hint is string 50212, the same text the File menu's Open item
    // falls back on.
    const QPoint open = bar->keyRect(0).center();
    QMouseEvent move(QEvent::MouseMove, open, bar->mapToGlobal(open), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the status text can be read on the next line
    // without running the event loop.
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(f.statusText().toStdString(), loadResString(50212));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    EXPECT_EQ(f.statusText(), "Ready");
}

// ---------------------------------------------------------------- closing

struct Asked {
    // Question texts in the order they were asked; the caption beside them is overwritten by each
    // new question.
    std::vector<std::string> texts;
    std::string caption;
};

// Fixture for closing: it answers the save questions from a prepared list and logs questions and
// saves in one sequence, so a test can check their order against each other.
class ClosingTest : public MainFrameTest {
protected:
    // Makes and shows a frame whose save questions take the given answers one after another. Must
    // come before close(), since the question hook is installed here.
    MainFrame& frameAnswering(std::vector<SaveAnswer> answers) {
        MainFrame& f = makeFrame();
        // The lambda is mutable because it owns its copy of the answers and removes the front one
        // at each question.
        f.setSaveQuestion([this, answers](const std::string& caption, const std::string& text) mutable {
            asked.caption = caption;
            asked.texts.push_back(text);
            // The two known questions are logged under short names; another text is logged in
            // full, so an unexpected question shows up in a failed comparison.
            events.push_back(text == loadResString(10475) ? "ask score" : text == loadResString(10477) ? "ask tracks" : text);
            // With the list used up the answer is Cancel, so a question the test did not foresee
            // keeps the window open and makes a close() expected to succeed fail.
            SaveAnswer a = answers.empty() ? SaveAnswer::Cancel : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return a;
        });
        QObject::connect(&f, &MainFrame::closed, [this] { closedSignals++; });
        f.show();
        return f;
    }
    // Save handlers of both documents that answer as told and are logged.
    void saveAnswers(bool scoreOk, bool tracksOk) {
        // The command's parameter goes into the log, which lets a test check what the frame passes
        // with Save while closing. The returned bool is what the frame takes as the success of the
        // save.
        commandMap().add(42002, DocumentKind::Score, [this, scoreOk](const CommandContext& c) {
            events.push_back("save score " + std::to_string(c.param));
            if (scoreOk) setScoreSaved(true);  // as the score file's writer does
            return scoreOk;
        });
        // Unlike the score's handler this one leaves the saved flag alone; tests that end with
        // tracksSaved true get it from the frame, through setDocumentSavedState.
        commandMap().add(42002, DocumentKind::Wave, [this, tracksOk] {
            events.push_back("save tracks");
            return tracksOk;
        });
    }
    // Replaces the track document's saved state by the fixture's own flag and marks it unsaved.
    // Both hooks reach the flag through the fixture, so later changes by the frame are visible in
    // tracksSaved.
    void unsavedTracks() {
        frameServices().isTrackDocumentSaved = [this] { return tracksSaved; };
        frameServices().setDocumentSavedState = [this](bool s) { tracksSaved = s; };
        tracksSaved = false;
    }

    Asked asked;
    std::vector<std::string> events;
    int closedSignals = 0;
    bool tracksSaved = true;
};

TEST_F(ClosingTest, AnUnsavedScoreAsksAndCancelKeepsEverything) {
    setScoreSaved(false);
    MainFrame& f = frameAnswering({SaveAnswer::Cancel});
    EXPECT_FALSE(f.close());
    EXPECT_EQ(asked.texts, std::vector<std::string>{"Would you like to save your created score?"});
    EXPECT_EQ(asked.caption, "Warning from Quillmark Cantorixon");
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(isScoreSaved());
    EXPECT_EQ(closedSignals, 0);
    // Length 0 means no placement was stored; a close that goes through leaves 44 here, so this
    // shows that a refused close does not record the window's position.
    EXPECT_EQ(appSettings().mainWindowPosition.length, 0);
}

// The score's handler returns false, as a failed write would. The close must stop right there: the
// window stays, the score stays unsaved and the closed signal is not sent.
TEST_F(ClosingTest, AFailedSaveAbandonsTheClose) {
    setScoreSaved(false);
    MainFrame& f = frameAnswering({SaveAnswer::Yes});
    saveAnswers(false, true);
    EXPECT_FALSE(f.close());
    EXPECT_EQ(events, (std::vector<std::string>{"ask score", "save score 256"}));
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(isScoreSaved());
    EXPECT_EQ(closedSignals, 0);
}

TEST_F(ClosingTest, ACancelledSaveAsAbandonsTheClose) {
    // The frame's own Save of an unnamed track document opens Save As.
    unsavedTracks();
    // The writer would report success, so a close that fails here can be put down to the cancelled
    // dialog and not to the writing.
    frameServices().writeProjectFile = [](const std::string&) { return true; };
    bool dialogShown = false;
    setFileDialogRunner([&](const FileDialogRequest& r) {
        dialogShown = r.save;
        // An empty optional is the dialog's Cancel.
        return std::optional<FileDialogAnswer>();
    });
    MainFrame& f = frameAnswering({SaveAnswer::Yes});
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(tracksSaved);
    EXPECT_EQ(closedSignals, 0);
}

TEST_F(ClosingTest, YesSavesTheScoreBeforeTheTrackQuestionAndThenCloses) {
    setScoreSaved(false);
    unsavedTracks();
    MainFrame& f = frameAnswering({SaveAnswer::Yes, SaveAnswer::Yes});
    saveAnswers(true, true);
    EXPECT_TRUE(f.close());
    // The whole sequence is compared, so asking both questions first and saving afterwards would
    // fail, as would a track question ahead of the score's save.
    EXPECT_EQ(events, (std::vector<std::string>{"ask score", "save score 256",
                                                "ask tracks", "save tracks"}));
    EXPECT_TRUE(isScoreSaved());
    EXPECT_TRUE(tracksSaved);
    EXPECT_EQ(closedSignals, 1);
    EXPECT_EQ(appSettings().mainWindowPosition.length, 44);
    // A frame that has closed must not take further drops.
    EXPECT_FALSE(f.acceptDrops());
}

// A Save that wrote an export only (Save As with another file type) is the
// save the user chose after Yes: the program goes on closing, as after any
// save that reported success.
TEST_F(ClosingTest, ASaveThatWroteOnlyAnExportLetsTheProgramClose) {
    setScoreSaved(false);
    MainFrame& f = frameAnswering({SaveAnswer::Yes});
    // This handler returns true without calling setScoreSaved, so the score is still marked
    // unsaved when the frame decides. The close must go by the handler's result; testing the flag
    // again would trap the user in the program.
    commandMap().add(42002, DocumentKind::Score, [this] {
        events.push_back("export score");
        return true;
    });
    EXPECT_TRUE(f.close());
    EXPECT_EQ(events, (std::vector<std::string>{"ask score", "export score"}));
    EXPECT_EQ(closedSignals, 1);
}

TEST_F(ClosingTest, NoClosesWithoutSavingAndMarksTheDocumentsSaved) {
    setScoreSaved(false);
    unsavedTracks();
    MainFrame& f = frameAnswering({SaveAnswer::No, SaveAnswer::No});
    saveAnswers(true, true);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(asked.texts.size(), 2u);
    // rfind with position 0 is a prefix test: it counts "save score" and "save tracks" but not the
    // "ask" entries, so 0 means no save handler ran.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("save", 0) == 0; }),
              0);
    // No marks the documents saved although nothing was written.
    EXPECT_TRUE(isScoreSaved());
    EXPECT_TRUE(tracksSaved);
}

TEST_F(ClosingTest, WhileRecordingOrOpeningTheProgramStaysEvenForAnImmediateExit) {
    struct Case {
        bool recording, opening;
        int message;
    };
    for (const Case c : {Case{true, false, 10334}, Case{false, true, 10335}}) {
        resetFrameServices();
        // The case is captured by value because the hooks stay in the service table after this
        // pass's c has gone out of scope.
        frameServices().isRecordingAudio = [c] { return c.recording; };
        frameServices().isOpeningAudio = [c] { return c.opening; };
        bridge.clear();
        MainFrame& f = frameAnswering({});
        EXPECT_FALSE(f.close());
        // The immediate exit is put to the same test as the ordinary close: it also leaves the
        // window visible and adds its own message, which makes the two boxes counted below.
        f.requestImmediateExit();
        EXPECT_TRUE(f.isVisible());
        ASSERT_EQ(bridge.boxes().size(), 2u);
        EXPECT_EQ(bridge.boxes()[0].kind, MessageKind::Information);
        EXPECT_EQ(bridge.boxes()[0].text, loadResString(c.message));
        EXPECT_EQ(closedSignals, 0);
    }
}

// Sets no recording or opening hooks of its own; the frame's answer has to come from the shared
// input feed state. Recording from a MIDI device gives the same message as audio capture, 10334,
// and opening a file gives 10335.
TEST_F(ClosingTest, TheInputFeedTellsWhetherAudioIsRecordedOrOpened) {
    struct Case {
        void (*set)(InputFeedState&);
        int message;
    };
    const Case cases[] = {
        {[](InputFeedState& s) { s.captureActive = true; }, 10334},
        {[](InputFeedState& s) { s.midiDeviceRecording = true; }, 10334},
        {[](InputFeedState& s) { s.openingFile = true; }, 10335},
    };
    for (const Case& c : cases) {
        // Without the reset the flag of the case before would stay set, and the opening case could
        // be answered with the recording message.
        resetInputFeedState();
        c.set(inputFeedState());
        bridge.clear();
        MainFrame& f = frameAnswering({});
        EXPECT_FALSE(f.close());
        ASSERT_EQ(bridge.boxes().size(), 1u);
        EXPECT_EQ(bridge.boxes()[0].text, loadResString(c.message));
    }
    resetInputFeedState();
}

TEST_F(ClosingTest, ThePluginModeHidesToTheTrayAndOnlyTheImmediateExitEnds) {
    inputAssistantState().startedAsApplication = false;
    int midiInputStarts = 0;
    // Returning true tells the frame that the window went to the tray, so close() is refused and
    // the MIDI input mode is started instead.
    frameServices().closeMainWindowToTray = [] { return true; };
    frameServices().startMidiInputMode = [&] { ++midiInputStarts; };
    MainFrame& f = frameAnswering({});
    EXPECT_FALSE(f.close());
    EXPECT_EQ(midiInputStarts, 1);
    EXPECT_EQ(closedSignals, 0);
    // The immediate exit passes the tray by: the closed signal arrives although the tray hook
    // would still return true.
    f.requestImmediateExit();
    EXPECT_EQ(closedSignals, 1);
}

// ---------------------------------------------------------------- placement

TEST_F(MainFrameTest, AStoredPlacementIsRestoredAndMinimisedOpensMaximised) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect normal(screen.left() + 40, screen.top() + 30, 500, 400);
    for (int show : {kShowMinimized, kShowNormal}) {
        SCOPED_TRACE(show);
        WindowPlacementRecord& stored = appSettings().mainWindowPosition;
        // The stored right and bottom lie one past the last pixel, while QRect::right() is left +
        // width - 1. On a screen starting at 0 the rectangle runs from 40 to 539 with width 500,
        // and 540 is stored; likewise 429 becomes 430 for the bottom.
        stored = {44, 0, show, -1, -1, -1, -1, normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1};
        // The frame of the pass before is destroyed and its commands cleared, so the new frame
        // starts with an empty command map.
        frame.reset();
        commandMap().clear();
        MainFrame& f = makeFrame();
        f.place();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.isMaximized(), show == kShowMinimized);
        // The normal rectangle must survive even when the window opens maximised, or restoring it
        // later would lose the user's size.
        EXPECT_EQ(f.normalGeometry(), normal);
        const WindowPlacementRecord kept = f.placement();
        EXPECT_EQ(kept.length, 44);
        // A stored minimised state comes back as maximised, so a window once closed while
        // minimised does not keep that state.
        EXPECT_EQ(kept.showCommand, show == kShowMinimized ? kShowMaximized : kShowNormal);
        EXPECT_EQ(kept.left, normal.left());
        EXPECT_EQ(kept.bottom, normal.bottom() + 1);
    }
}

TEST_F(MainFrameTest, NothingStoredOpensMaximisedAndThePluginModeStartsHiddenInTheTray) {
    MainFrame& f = makeFrame();
    f.place();
    EXPECT_TRUE(f.isMaximized());

    frame.reset();
    commandMap().clear();
    // With the main window marked as not open, place() must call the tray hook once and leave the
    // frame hidden.
    inputAssistantState().mainWindowOpen = false;
    int toTray = 0;
    frameServices().minimiseWindowToTray = [&] { ++toTray; };
    MainFrame& hidden = makeFrame();
    hidden.place();
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_EQ(toTray, 1);
}

// ---------------------------------------------------------------- dropped files

TEST_F(MainFrameTest, DroppedFilesOfTheOpenedKindsAreQueued) {
    test::TempDir dir;
    // The upper-case extension shows that the type is matched without regard to case; the text
    // file is the one that must be left out.
    const fs::path wav = dir / "Take.WAV", txt = dir / "notes.txt", qcx = dir / "song.qcx";
    for (const fs::path& p : {wav, txt, qcx}) std::ofstream(p) << "x";
    MainFrame& f = makeFrame();
    f.setAcceptDrops(true);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(wav.string())),
                  QUrl::fromLocalFile(QString::fromStdString(txt.string())),
                  QUrl::fromLocalFile(QString::fromStdString(qcx.string()))});
    // The event keeps a pointer to the mime data and does not own it, so data has to live until
    // the event has been handled.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the frame, as the drag manager hands it over; the queue is
    // then opened in path order.
    std::vector<fs::path> opened;
    openDispatchServices().openDocument = [&](const OpenQueueEntryKind& e) { opened.push_back(e.path); };
    // The cast is needed because event() is public in QObject but protected in QWidget; the
    // virtual call still reaches the frame's override.
    static_cast<QObject&>(f).event(&drop);
    resetOpenDispatchServices();
    // Both files share a folder, so the names decide: "song" comes before "Take" when case is
    // ignored, whereas a plain byte comparison would put the capital T first.
    EXPECT_EQ(opened, (std::vector<fs::path>{qcx, wav}));
    EXPECT_EQ(openQueueCount(), 0);
}

TEST(DroppedFiles, AFullQueueTakesOnlyWhatFits) {
    clearOpenQueue();
    // With 395 entries queued and a capacity of 400, five of the ten dropped files fit: numbers 0
    // to 4, in the order given, which is why 4.mid ends up last.
    for (int i = 0; i < 395; ++i) queueDocument("/queued/" + std::to_string(i) + ".wav");
    std::vector<fs::path> drop;
    for (int i = 0; i < 10; ++i) drop.emplace_back("/dropped/" + std::to_string(i) + ".mid");
    EXPECT_EQ(queueDroppedFiles(drop), 5);
    EXPECT_EQ(openQueueCount(), kOpenQueueCapacity);
    EXPECT_EQ(openQueueEntries().back().path, "/dropped/4.mid");
    // A full queue takes nothing and reports 0; the entries already there are left for
    // clearOpenQueue.
    EXPECT_EQ(queueDroppedFiles(drop), 0);
    clearOpenQueue();
}

TEST(DroppedFiles, TheContentsTellTheTypeOfAFileWithoutExtension) {
    test::TempDir dir;
    // The TIFF marks contain a zero byte, so those strings are built with an explicit length; from
    // a plain literal they would end at the zero. "II*" is the same mark cut short to three bytes
    // and must not be recognised.
    const std::pair<std::string, std::string> files[] = {
        {std::string("II*\0rest", 8), ".tif"}, {std::string("MM\0*", 4), ".tif"}, {"%PDF-1.4", ".pdf"},
        {"RIFF....", ""}, {"II*", ""},
    };
    int n = 0;
    for (const auto& [bytes, type] : files) {
        const fs::path p = dir / ("file" + std::to_string(n++));
        std::ofstream(p, std::ios::binary) << bytes;
        EXPECT_EQ(sniffDocumentType(p), type) << p;
    }
    // A file that does not exist gives an empty type, as an unknown one does, and no exception.
    EXPECT_EQ(sniffDocumentType(dir / "missing"), "");
    // The dot belongs to the folder name, so there is no extension. In the next check the last dot
    // counts and the case of the letters is kept.
    EXPECT_EQ(fileExtension("/a.b/c"), "");
    EXPECT_EQ(fileExtension("/a/c.tar.GZ"), ".GZ");
}

// ---------------------------------------------------------------- open and save

TEST_F(MainFrameTest, OpenQueuesEveryChosenFileAndRemembersFolderAndFilter) {
    MainFrame& f = makeFrame();
    appSettings().openFilter = 3;
    appSettings().openDirectory = "/music";
    FileDialogRequest seen;
    setFileDialogRunner([&](const FileDialogRequest& r) {
        seen = r;
        // The files are answered out of order and with a different filter, so the checks below can
        // tell sorting and remembering from leaving things as they were.
        return std::optional<FileDialogAnswer>(FileDialogAnswer{{"/songs/b.mid", "/songs/a.wav"}, 4});
    });
    std::vector<fs::path> opened;
    openDispatchServices().openDocument = [&](const OpenQueueEntryKind& e) { opened.push_back(e.path); };
    f.sendCommand(40017);
    EXPECT_EQ(opened, (std::vector<fs::path>{"/songs/a.wav", "/songs/b.mid"}));
    EXPECT_FALSE(seen.save);
    EXPECT_TRUE(seen.multipleFiles);
    // The request carries the filter and folder stored beforehand, 3 and "/music"; the answer then
    // replaces them with 4 and the folder of the chosen files.
    EXPECT_EQ(seen.filterIndex, 3);
    EXPECT_EQ(seen.folder, "/music");
    ASSERT_EQ(seen.filters.size(), 7u);
    EXPECT_EQ(seen.filters[0].patterns, "*.qcx; *.cda; *.mid; *.mp3; *.opt; *.wav");
    EXPECT_EQ(appSettings().openFilter, 4);
    EXPECT_EQ(appSettings().openDirectory, "/songs");

    // The two transcription buttons offer the audio files only and choose the view.
    struct ViewModes : TrackDocumentObserver {
        int mode = 0;
        void viewModeChosen(int chosen) override { mode = chosen; }
    } viewModes;
    // The observer is a local object, so it has to be removed again before the test ends;
    // otherwise the list would keep a dangling reference.
    trackDocumentObservers().add(viewModes);
    f.sendCommand(42292);
    EXPECT_EQ(seen.filters.size(), 4u);
    EXPECT_EQ(seen.filterIndex, 4);
    EXPECT_EQ(viewModes.mode, 8);
    trackDocumentObservers().remove(viewModes);

    // Cancel opens nothing.
    opened.clear();
    setFileDialogRunner([](const FileDialogRequest&) { return std::optional<FileDialogAnswer>(); });
    f.sendCommand(40017);
    EXPECT_TRUE(opened.empty());
    resetOpenDispatchServices();
}

// Save writes the score file under the document's name, in the version of
// the last Save As of a score file; an export chosen last changes neither.
TEST_F(MainFrameTest, SaveWritesTheScoreFileAndAnUnnamedScoreGoesToSaveAs) {
    MainFrame& f = makeFrame();
    f.addDocumentWindow(new QWidget, DocumentKind::Score);
    test::loadLargerScore();
    test::TempDir dir;
    const std::string piece = (dir.path() / "piece").string();
    std::vector<std::string> written;
    auto& s = frameServices();
    std::string name;
    s.scoreHasPage = [] { return true; };
    // The name is read at the time of the call. It is empty at first, which sends Save to the Save
    // As dialog; once it is set below, the same command writes directly.
    s.scoreDocumentName = [&] { return name; };
    s.writeScoreFile = [&](const std::string& p, int v) {
        written.push_back("opt " + std::to_string(v) + " " + p);
        return true;
    };
    FileDialogRequest seen;
    setFileDialogRunner([&](const FileDialogRequest& r) {
        seen = r;
        return std::optional<FileDialogAnswer>(FileDialogAnswer{{piece}, 5});
    });
    EXPECT_TRUE(f.sendCommand(42002));
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.filters.size(), 7u);
    EXPECT_EQ(appSettings().saveFilter, 5);
    // The MusicXML writer wrote the score under the type's extension.
    EXPECT_TRUE(std::filesystem::exists(piece + ".xml"));
    // The remembered save filter is still 5, the export, yet Save must now write the score file
    // under this name and in version 0.
    name = piece + ".opt";
    EXPECT_TRUE(f.sendCommand(42002));
    scoreDocument().saveVersion = 3;  // the older score file chosen before
    EXPECT_TRUE(f.sendCommand(42002));
    // Two entries for three Saves: the first went to the MusicXML writer and left no call to
    // writeScoreFile.
    EXPECT_EQ(written, (std::vector<std::string>{"opt 0 " + piece + ".opt", "opt 3 " + piece + ".opt"}));
    scoreModel().clear();
}

// ---------------------------------------------------------------- pictures

TEST(AppIcons, EveryIconIsDrawnAndTheBarlinesDiffer) {
    for (int id : appIconIds()) {
        const QImage image = loadAppIcon(id).pixmap(16, 16).toImage();
        ASSERT_FALSE(image.isNull()) << id;
        int inked = 0;
        // Counts the pixels that are not fully transparent. More than 10 of the 256 are required,
        // so an icon that loads but comes out blank fails as well.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 10) << id;
    }
    EXPECT_TRUE(loadAppIcon(12345).isNull());
    // Compares each pair once, pixel by pixel, so two barline kinds that share a picture are
    // reported with both indices.
    for (int i = 0; i < kBarlineImageCount; ++i) {
        for (int j = i + 1; j < kBarlineImageCount; ++j)
            EXPECT_NE(barlineImage(i).toImage(), barlineImage(j).toImage()) << i << " " << j;
    }
}

TEST(Splash, ShowsCentredOnTopAndGoesWhenItsTimeIsUp) {
    // QPointer turns null when the window is deleted, which is how the test sees the splash go
    // without touching a dead object.
    QPointer<SplashWindow> splash = SplashWindow::showFor();
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->windowTitle(), "Loading Cantorixon");
    EXPECT_EQ(splash->size(), QSize(475, 386));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Integer halves of the space left over: on a 1920 by 1080 screen that is (1920 - 475) / 2 =
    // 722 and (1080 - 386) / 2 = 347.
    EXPECT_EQ(splash->pos(), QPoint((screen.width() - 475) / 2, (screen.height() - 386) / 2));
    // Its timer runs for the time asked; when it fires the window goes.
    auto* timer = splash->findChild<QTimer*>(QStringLiteral("closeTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), kSplashDuration.count());
    EXPECT_FALSE(splash.isNull());
    // Fires the timer's signal by hand, so the test need not wait for the interval.
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    // The window is deleted through a deferred delete event, which stays queued until it is
    // flushed here; without this the pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
}

// ---------------------------------------------------------------- menu states

// The wave view's items that depend on the tracks, with the program's own
// answers: the track store's count and the current track's notes.
TEST_F(MainFrameTest, TheWaveViewsItemsFollowTheTrackStore) {
    MainFrame& f = makeFrame();
    // Installs the program's own services, so the answers checked below come from the track store
    // and not from hooks of the test.
    composeProgramServices(f, renderUnderTest());
    // The commands on the current track's notes are the track editor's; a
    // stand-in lets their items be asked.
    for (int id : {42013, 42122})
        if (!commandMap().hasHandler(id, DocumentKind::Wave)) commandMap().add(id, DocumentKind::Wave, [] {});
    // One state of the track store and the items expected to be enabled in it. Recording and
    // Create Score need a track; selectAll stands for two commands that also need notes on the
    // current track.
    struct Case {
        std::uint32_t tracks;
        std::uint32_t notesOfCurrent;
        bool record, createScore, selectAll;
    };
    const Case cases[] = {
        {0, 0, false, false, false},
        {1, 0, true, true, false},
        {2, 3, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tracks << " tracks, " << c.notesOfCurrent << " notes");
        resetTrackDocument();
        trackDocument().trackCount = c.tracks;
        // The last track is made current, index 1 of two. With no tracks the index is set to 0,
        // since 0 - 1 would wrap round in an unsigned count.
        trackDocument().currentTrack = c.tracks > 0 ? c.tracks - 1 : 0;
        if (c.notesOfCurrent > 0) {
            ASSERT_TRUE(CXSetNumNotes(trackDocument().currentTrack, c.notesOfCurrent));
        }
        EXPECT_EQ(f.isCommandEnabled(42234, DocumentKind::Wave), c.record);
        EXPECT_EQ(f.isCommandEnabled(42118, DocumentKind::Wave), c.createScore);
        EXPECT_EQ(f.isCommandEnabled(42013, DocumentKind::Wave), c.selectAll);
        EXPECT_EQ(f.isCommandEnabled(42122, DocumentKind::Wave), c.selectAll);
    }
    resetTrackDocument();
}

// With no document window the menu offers what can run there: Close waits
// for a window to close and Create Score for a composition with a track;
// Print and Record to Current Track stay greyed, Open is offered.
TEST_F(MainFrameTest, WithoutADocumentWindowTheMenuOffersOnlyWhatCanRun) {
    MainFrame& f = showFrame();
    composeProgramServices(f, renderUnderTest());
    resetTrackDocument();
    ASSERT_EQ(f.activeDocumentKind(), DocumentKind::None);
    f.updateMenuStates();
    // Uses EXPECT because ASSERT cannot be used in a lambda that returns a value; the null check
    // on return then keeps a missing item from crashing the test.
    auto enabled = [&](int id) {
        QAction* a = item(id);
        EXPECT_NE(a, nullptr) << id;
        return a && a->isEnabled();
    };
    EXPECT_FALSE(enabled(40039));
    EXPECT_FALSE(enabled(42118));
    EXPECT_FALSE(enabled(57607));
    EXPECT_FALSE(enabled(42234));
    EXPECT_TRUE(enabled(40017));

    // A composition with a track, its window closed: Create Score makes its score.
    trackDocument().trackCount = 1;
    // The items hold the state of the last update, so a change of the track count has to be
    // followed by this call before they are read.
    f.updateMenuStates();
    EXPECT_TRUE(enabled(42118));
    EXPECT_FALSE(enabled(40039));

    // A document window: Close closes it.
    f.addDocumentWindow(new QWidget, DocumentKind::Wave);
    // Lets the new window's activation be processed, so that the active document kind is up to
    // date when it is checked.
    QApplication::processEvents();
    ASSERT_EQ(f.activeDocumentKind(), DocumentKind::Wave);
    EXPECT_TRUE(f.isCommandEnabled(40039, DocumentKind::Wave));
    ASSERT_TRUE(f.sendCommand(40039));
    QApplication::processEvents();
    EXPECT_EQ(f.activeDocumentKind(), DocumentKind::None);
    // With the window gone Close is refused again, although the composition still has its track.
    EXPECT_FALSE(f.isCommandEnabled(40039, DocumentKind::None));
    resetTrackDocument();
}

}  // namespace
}  // namespace cx
