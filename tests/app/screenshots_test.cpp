// Pictures of the running program for a person to look at, taken from the
// program as it is: its own start-up, composition and windows, nothing
// added for the picture. They go to the folder "screenshots" of the build.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPalette>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/render_under_test.h"
#include "app/app_icons.h"
#include "common/app_state.h"
#include "app/command_map.h"
#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/splash_window.h"
#include "app/symbol_menu.h"
#include "app/tray_icon.h"
#include "app/wave_view_setup.h"
#include "platform/disk_space.h"
#include "platform/registry.h"
#include "render/music_glyph_table.h"
#include "render/render_state.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/editor_state.h"
#include "interface/keypad.h"
#include "ui/interface/bar_drawing.h"
#include "ui/interface/keypad_window.h"
#include "ui/interface/toolbar_layouts.h"
#include "ui/trackview/wave_view_canvas.h"
#include "ui/trackview/wave_view_window.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

using test::QueuedUiBridge;

// The tests share one pattern: fill the hooks, build a Program from them, point `running` at it
// and call run. The work is done in loopStarted, inside the running program, and ends by setting
// the quit flag.
class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        // The program is told of 8 GiB free (2 to the power 33 bytes) whatever the disk really
        // has, so the pictures do not depend on the machine.
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 33); });
        fs::create_directories(folder);
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        resetAppState();
    }
    void save(QWidget* w, const char* name) {
        const QImage shot = w->grab().toImage();
        // The picture's size is in device pixels and the widget's in logical ones, so this holds
        // at a scale factor of 1. At a factor of 2 a window of 1024 by 640 would give 2048 by 1280
        // and fail.
        EXPECT_EQ(shot.size(), w->size()) << name;
        EXPECT_TRUE(shot.save(QString::fromStdString((folder / name).string()))) << name;
    }

    // Taken from the working directory when the fixture is made. A later run from the same
    // directory writes over the pictures of the one before.
    const fs::path folder = fs::current_path() / "screenshots";
    test::TempHome home;
    // The hooks hold a plain pointer to the bridge. As a member of the fixture it outlives each
    // Program, which is a local of a test.
    QueuedUiBridge bridge;
};

TEST_F(Screenshots, TheProgramAtStartAndWithTheDemoMelodyOpen) {
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    // The hooks are needed to build the Program, so their callbacks cannot name it yet. They
    // capture this pointer by reference and read it only once run has called them, when it has
    // been set.
    Program* running = nullptr;
    auto scenario = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 640);
        // Resizing and opening only queue layout and paint events. They are worked off here so
        // that the pictures show the finished state.
        QApplication::processEvents();
        // As the program starts: the splash over the main window.
        ASSERT_NE(running->splashWindow(), nullptr);
        save(running->splashWindow(), "splash.png");
        save(&frame, "main_window.png");

        // The demo melody opened and read.
        queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
        drainOpenQueue(renderUnderTest());
        // The file is read while the event loop turns, so the test waits with qWaitFor, which
        // keeps handling events. A minute is the limit, not the expected time.
        ASSERT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 60000));
        ASSERT_GT(trackDocument().trackCount, 0u);
        QApplication::processEvents();
        save(&frame, "main_window_demo_melody.png");

        // Create Score of the demo melody: the score window it opens.
        ASSERT_TRUE(frame.sendCommand(42118));
        QApplication::processEvents();
        QMdiSubWindow* score = frame.documentWindow(DocumentKind::Score);
        ASSERT_NE(score, nullptr);
        QApplication::processEvents();
        save(score, "score_demo_melody.png");
    };
    // The scenario is a function of its own because a failed ASSERT returns from it at once.
    // Control then comes back here, and the quit flag is still set.
    hooks.loopStarted = [&] {
        scenario();
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
}

// A score file opened on a fresh start, with nothing else open: the score
// window as it comes up, the page in view. The file is the demo melody's
// score, saved by the program in a run before.
TEST_F(Screenshots, AScoreFileOpenedOnAFreshStart) {
    // Declared outside the block below, so the saved score outlives the first program and is still
    // there for the second.
    const test::TempDir docs;
    const fs::path opt = docs / "demo_melody.opt";
    {
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            MainFrame& frame = *running->mainFrame();
            queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
            drainOpenQueue(renderUnderTest());
            // EXPECT and not ASSERT: a failure must not leave the callback before the dialog
            // runner is taken away and the quit flag set.
            EXPECT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 60000));
            EXPECT_TRUE(frame.sendCommand(42118));
            // The runner answers in place of the user, so that saving does not stop at a dialog.
            // It refers to a local path and is removed right after the command.
            setFileDialogRunner([&](const FileDialogRequest&) -> std::optional<FileDialogAnswer> {
                return FileDialogAnswer{{opt.string()}, 1};
            });
            EXPECT_TRUE(frame.sendCommand(40011));
            setFileDialogRunner(nullptr);
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run("");
    }
    // The first Program was destroyed at the end of its block. Without the file it should have
    // left, the second start would have nothing to open.
    ASSERT_TRUE(fs::exists(opt));

    // A second home of its own keeps the settings and files of the first run out of the second.
    // The state held in memory is shared by both, so it is reset separately.
    const test::TempHome fresh;
    resetAppState();
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 720);
        queueDocument(opt);
        drainOpenQueue(renderUnderTest());
        QApplication::processEvents();
        ASSERT_NE(frame.documentWindow(DocumentKind::Score), nullptr);
        save(&frame, "score_opened_from_file.png");
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
}

// The program started with a settings folder that is a loop of symbolic
// links: after its one message it runs on its defaults, its main window up.
TEST_F(Screenshots, TheProgramOnItsDefaultsAfterAnUnreadableSettingsStore) {
    fs::create_directories(home.configHome());
    // The link's target is its own name, read relative to the folder it lies in. Following it
    // leads back to the link, so the system gives up with an error instead of finding a folder.
    fs::create_symlink("Quillmark", home.configHome() / "Quillmark");
    // The notices already given are remembered for the whole process. They are forgotten here so
    // that the message appears in this run, and again at the end so that later tests start afresh.
    resetRegistryFileNotices();
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    hooks.render = &renderUnderTest();
    Program* running = nullptr;
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 640);
        if (running->splashWindow()) running->splashWindow()->close();
        QApplication::processEvents();
        EXPECT_EQ(bridge.boxes().size(), 1u);
        // EXPECT lets the callback go on after a failure, so the first box is taken only if there
        // is one.
        if (!bridge.boxes().empty())
            std::ofstream(folder / "settings_unreadable_message.txt") << bridge.boxes()[0].text;
        save(&frame, "settings_unreadable_main_window.png");
        setQuitFlag(0);
    };
    Program program(hooks);
    running = &program;
    program.run("");
    resetRegistryFileNotices();
}

// A PDF document opened on a fresh start: the page window as it comes up.
TEST_F(Screenshots, APdfDocumentOpenedOnAFreshStart) {
    const test::TempDir docs;
    const fs::path pdf = docs / "page.pdf";
    {
        // The painter is destroyed before the writer, and the file is complete only when both are
        // gone. The block ends their lives before the program opens the page.
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        // Set before painting begins, because the coordinates below count in these dots. At 150 to
        // the inch an A4 page is about 1754 dots high.
        writer.setResolution(150);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.setPen(QPen(Qt::black, 3));
        for (int staff = 0; staff < 8; ++staff)
            for (int line = 0; line < 5; ++line) {
                // Eight groups of five lines: the first runs from 200 to 272, and the last line of
                // the last group is at 200 + 7 * 180 + 4 * 18 = 1532, still on the page.
                const int y = 200 + staff * 180 + line * 18;
                painter.drawLine(120, y, 1120, y);
            }
    }
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    hooks.render = &renderUnderTest();
    Program* running = nullptr;
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 720);
        // The splash may already be gone by now, so the pointer is tested. It is closed to keep it
        // away from the main window.
        if (running->splashWindow()) running->splashWindow()->close();
        queueDocument(pdf);
        drainOpenQueue(renderUnderTest());
        QApplication::processEvents();
        ASSERT_NE(frame.documentWindow(DocumentKind::ScannedPage), nullptr);
        save(&frame, "pdf_page_opened_from_file.png");
        setQuitFlag(0);
    };
    Program program(hooks);
    running = &program;
    program.run("");
}

// The notification-area icon's menu as the MIDI input driver's back end
// shows it, with its icon and tooltip beside it.
TEST_F(Screenshots, TheTrayMenuOfTheDriverMode) {
    // The tray is reported as available whatever the desktop offers, so the icon and its menu are
    // made even where there is no notification area.
    setSystemTrayAvailability([] { return true; });
    resetInputAssistantState();
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    hooks.loopStarted = [&] {
        InputAssistantTray* tray = inputAssistantTray();
        ASSERT_NE(tray, nullptr);
        ASSERT_NE(tray->menu(), nullptr);
        tray->updateMenu();
        // The menu is never popped up, so it has not been given its size. It is fitted to its
        // items here, and grab then draws it without showing it.
        tray->menu()->adjustSize();
        const QImage menu = tray->menu()->grab().toImage();
        const QString tip = tray->icon()->toolTip();
        // The icon and tooltip take the top 56 pixels, the menu lies below, and 8 pixels are left
        // around. A menu of 200 by 120 gives a sheet of 576 by 184, and the tooltip gets 520
        // pixels of its width.
        QImage sheet(std::max(menu.width(), 560) + 16, menu.height() + 64, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        p.drawPixmap(8, 8, tray->icon()->icon().pixmap(32, 32));
        p.drawText(QRect(48, 8, sheet.width() - 56, 40), Qt::AlignVCenter | Qt::TextWordWrap, tip);
        p.drawImage(8, 56, menu);
        // The painter must be finished with the image before the image is saved.
        p.end();
        EXPECT_TRUE(sheet.save(QString::fromStdString((folder / "tray_menu.png").string())));
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("MIDIDriver");
    (void)running;
    setSystemTrayAvailability({});
    resetInputAssistantState();
}

// The wave window of the demo melody after the track editor's commands,
// each given as its menu item or key gives it: two notes joined, a note at a
// quarter of full volume, a note split into three, a bar inserted in all
// tracks; then a new track made after the first.
TEST_F(Screenshots, TheWaveWindowAfterTheTrackEditorsCommands) {
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    auto scenario = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 720);
        queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
        drainOpenQueue(renderUnderTest());
        // The wave window is waited for as well, because the keys below are sent straight to its
        // canvas.
        ASSERT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); },
                                    60000));
        // The edits address notes by index, up to 5, so a melody read with too few notes has to
        // stop the scenario here.
        ASSERT_GE(currentTrackRecord().noteCount, 8u);
        QApplication::processEvents();
        frame.activateDocumentWindow(DocumentKind::Wave);
        QMdiSubWindow* wave = frame.documentWindow(DocumentKind::Wave);
        ASSERT_NE(wave, nullptr);
        wave->showMaximized();
        QApplication::processEvents();
        const std::uint32_t notes = currentTrackRecord().noteCount;

        // Each command works on the selection, and selectNoteChord adds to it, which is how notes
        // 1 and 2 are joined. Without clearing in between, the next command would also take the
        // notes of the one before.
        clearNoteSelection();
        selectNoteChord(currentTrackRecord(), 1);
        selectNoteChord(currentTrackRecord(), 2);
        QTest::keyClick(waveViewWindow()->canvas(), Qt::Key_1, Qt::ControlModifier);
        clearNoteSelection();
        selectNoteChord(currentTrackRecord(), 3);
        EXPECT_TRUE(frame.sendCommand(42135));
        clearNoteSelection();
        selectNoteChord(currentTrackRecord(), 5);
        QTest::keyClick(waveViewWindow()->canvas(), Qt::Key_3, Qt::ControlModifier);
        // Joining two notes takes one away and splitting one into three adds two. From 20 notes it
        // goes to 19 and then to 21.
        EXPECT_EQ(currentTrackRecord().noteCount, notes + 1) << "one joined away, two split off";
        clearNoteSelection();
        selectNoteChord(currentTrackRecord(), 0);
        QTest::keyClick(waveViewWindow()->canvas(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::processEvents();
        save(wave, "wave_window_edited.png");
        EXPECT_TRUE(frame.sendCommand(42246));
        EXPECT_EQ(trackDocument().trackCount, 2u);
        QApplication::processEvents();
        save(wave, "wave_window_new_track.png");
    };
    hooks.loopStarted = [&] {
        scenario();
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
}

// The note-value symbols where the program draws them: the keypad's
// compact layouts of note values and its wide layout, over the score of the
// demo melody, and the wave window's track pane with its minimum-duration
// slider. With CX_SCREENSHOT_DIR set the pictures go there too.
TEST_F(Screenshots, TheNoteValueSymbolsOfTheKeypadAndTheSlider) {
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    const char* shots = std::getenv("CX_SCREENSHOT_DIR");
    // The picture in the build folder must be saved or the test fails. The second copy is a
    // convenience whose result is not checked.
    auto keep = [&](const QImage& shot, const char* name) {
        EXPECT_TRUE(shot.save(QString::fromStdString((folder / name).string()))) << name;
        if (shots) shot.save(QString::fromStdString((fs::path(shots) / name).string()));
    };
    auto scenario = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 720);
        queueDocument((test::dataDir() / "demo" / "demo_melody.wav").string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy() && waveViewWindow(); },
                                    60000));
        QApplication::processEvents();
        frame.activateDocumentWindow(DocumentKind::Wave);
        QMdiSubWindow* wave = frame.documentWindow(DocumentKind::Wave);
        ASSERT_NE(wave, nullptr);
        wave->showMaximized();
        QApplication::processEvents();
        const QImage pane = wave->grab().toImage();
        keep(pane, "wave_window_slider.png");
        // The right-hand strip of 160 pixels, enlarged three times in both directions, so that its
        // proportions stay as they are on screen.
        keep(pane.copy(pane.width() - 160, 0, 160, pane.height()).scaled(480, 3 * pane.height()),
             "wave_window_slider_zoomed.png");
        // The slider under the pointer: opaque, with its label.
        waveViewStrip().sliders[1].active = true;
        // The flag was changed directly and not by a pointer movement, so the canvas has to be
        // told to redraw, and the redraw worked off, before the picture is taken.
        waveViewWindow()->canvas()->update();
        QApplication::processEvents();
        const QImage active = wave->grab().toImage();
        keep(active.copy(active.width() - 320, 0, 320, active.height()).scaled(960, 3 * active.height()),
             "wave_window_slider_active_zoomed.png");
        // Put back so that the slider does not stay highlighted once its picture is taken.
        waveViewStrip().sliders[1].active = false;

        ASSERT_TRUE(frame.sendCommand(42118));
        QApplication::processEvents();
        KeypadWindow* keypad = keypadWindow();
        ASSERT_NE(keypad, nullptr);
        showKeypadWindow(true);
        for (int layout : {0, 1, 5}) {
            noteKeypad().setKeypadLayout(layout);
            // The layout is changed on the keypad's state, not through the window, so the bar is
            // asked to redraw before each picture.
            keypad->bar()->update();
            QApplication::processEvents();
            const QImage shot = keypad->bar()->grab().toImage();
            const std::string name = "keypad_layout_" + std::to_string(layout) + ".png";
            keep(shot, name.c_str());
            keep(shot.scaled(shot.size() * 4), ("keypad_layout_" + std::to_string(layout) + "_zoomed.png").c_str());
        }
        noteKeypad().setKeypadLayout(0);
        // The note-value pictures of the cells, eight times their size.
        const int codes[] = {56, 57, 74, 2, 1, 0, 3, 4, 54};
        // Nine cells of 160 pixels, each holding a picture of 144 with 8 pixels around it. The
        // last cell starts at 1280 and its picture ends at 1432 of 1440.
        QImage sheet(9 * 160, 160, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int i = 0; i < 9; ++i)
            p.drawPixmap(QRect(i * 160 + 8, 8, 144, 144), keypadGlyph(renderUnderTest(), codes[i]));
        p.end();
        keep(sheet, "keypad_note_values.png");
    };
    hooks.loopStarted = [&] {
        scenario();
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
}

// The score Create Score makes of a MIDI file of a guitar, a bass and a
// piano's two hands: long staff names before the systems, the piano's two
// staves braced under one name. With CX_SCREENSHOT_DIR set the picture goes
// there too.
TEST_F(Screenshots, TheScoreOfAGuitarABassAndAPiano) {
    // The MIDI file is made by a Python script, so the test is skipped, not failed, where the
    // module it needs cannot be imported.
    if (std::system("/usr/bin/python3 -c 'import mido' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const fs::path midi = home.path() / "trio.mid";
    const fs::path script = home.path() / "trio.py";
    // Times are 480 ticks to the beat, and each note ends 20 ticks early: one on beat 1 lasting a
    // beat runs from 480 to 940, before the next at 960. At equal ticks, note ends sort before
    // note starts. Events carry the ticks since the one before, hence `tick - now`. All parts last
    // 16 beats. The stream closes with the statement, so Python reads a complete script.
    std::ofstream(script)
        << "import mido, sys\n"
           "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
           "meta = mido.MidiTrack(); f.tracks.append(meta)\n"
           "meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(96)))\n"
           "def track(channel, program, notes):\n"
           "    t = mido.MidiTrack(); f.tracks.append(t)\n"
           "    t.append(mido.Message('program_change', channel=channel, program=program, time=0))\n"
           "    events = []\n"
           "    for keys, start, beats in notes:\n"
           "        for k in keys:\n"
           "            events.append((int(start * 480), 1, k)); events.append((int((start + beats) * 480) - 20, 0, k))\n"
           "    events.sort(key=lambda e: (e[0], e[1]))\n"
           "    now = 0\n"
           "    for tick, on, k in events:\n"
           "        t.append(mido.Message('note_on' if on else 'note_off', channel=channel, note=k,\n"
           "                              velocity=80 if on else 0, time=tick - now)); now = tick\n"
           "melody = [62, 64, 66, 67, 69, 71, 73, 74, 73, 71, 69, 67, 66, 64, 62, 62]\n"
           "track(0, 24, [([k], i, 1) for i, k in enumerate(melody)])\n"
           "track(1, 33, [([k], 2 * i, 2) for i, k in enumerate([38, 45, 43, 45, 38, 43, 45, 38])])\n"
           "track(2, 0, [([74, 78, 81], 4 * i, 4) for i in range(4)] + [([50, 57], 2 * i, 2) for i in range(8)])\n"
           "f.save(sys.argv[1])\n";
    // The single quotes keep each path one argument for the shell even if it holds spaces.
    // Anything but 0 means that the file was not made.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + midi.string() + "'").c_str()), 0);
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    auto scenario = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.resize(1024, 900);
        queueDocument(midi.string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(QTest::qWaitFor([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 60000));
        // The file has four MIDI tracks, but the first carries only the tempo, so three are
        // expected in the document. The piano's two hands share one of them.
        ASSERT_EQ(trackDocument().trackCount, 3u);
        QApplication::processEvents();
        ASSERT_TRUE(frame.sendCommand(42118));
        QApplication::processEvents();
        QMdiSubWindow* score = frame.documentWindow(DocumentKind::Score);
        ASSERT_NE(score, nullptr);
        score->showMaximized();
        QApplication::processEvents();
        ASSERT_TRUE(frame.sendCommand(42082));
        QApplication::processEvents();
        save(score, "score_guitar_bass_piano.png");
        // Unlike the picture above, this copy is not checked: a folder that cannot be written to
        // does not fail the test.
        if (const char* shots = std::getenv("CX_SCREENSHOT_DIR"))
            score->grab().save(QString::fromStdString((fs::path(shots) / "score_guitar_bass_piano.png").string()));

    };
    hooks.loopStarted = [&] {
        scenario();
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
}

// Every icon at 32 pixels, then the barline and symbol pictures of the menus:
// a sheet of the program's pictures, not a window.
TEST_F(Screenshots, IconSheet) {
    // The glyph table must be ready before the barline and symbol pictures are drawn, and it is
    // freed again only after the sheet is saved.
    initMusicGlyphTable(renderUnderTest().glyphTable);
    const auto& ids = appIconIds();
    // Ten cells of 40 pixels to a row. With 47 icons they fill rows 0 to 4, and the height is (4 +
    // 3) * 40 = 280, which leaves room for the barline row and the symbol row.
    QImage sheet(10 * 40, (static_cast<int>(ids.size()) / 10 + 3) * 40, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (std::size_t i = 0; i < ids.size(); ++i)
        p.drawPixmap(static_cast<int>(i % 10) * 40 + 4, static_cast<int>(i / 10) * 40 + 4,
                     loadAppIcon(ids[i]).pixmap(32, 32));
    // The first row below the icons. For 47 icons this is 200, with the symbols 40 further down at
    // 240. When the count is a multiple of ten, one row stays empty in between.
    const int row = (static_cast<int>(ids.size()) / 10 + 1) * 40;
    for (int i = 0; i < kBarlineImageCount; ++i) p.drawPixmap(i * 40 + 4, row, barlineImage(i));
    // Nine neighbouring command ids from 54000 to 54008, each drawn by the routine that draws the
    // menu item, into a cell of 25 by 35 pixels.
    for (int i = 0; i < 9; ++i) drawSymbolMenuItem(renderUnderTest(), p, QRect(i * 40 + 4, row + 40, 25, 35), 54000 + i, false, QPalette());
    p.end();
    EXPECT_TRUE(sheet.save(QString::fromStdString((folder / "icons.png").string())));
    freeMusicGlyphTable(renderUnderTest().glyphTable);
}

}  // namespace
}  // namespace cx
