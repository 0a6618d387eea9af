/*
 * Exercises the path from a command id to the code that runs it, first on a bare CommandMap, then
 * through a real frame. A map answers three separate questions: whether a handler can run for the
 * active window kind, whether the menu item is enabled, and which hint belongs to the command. The
 * frame tests register into the shared commandMap(), and then send key presses, commands or menu
 * triggers through the frame and look at what ran or was greyed. Menu states there also depend on
 * frameServices(), whose functions a test replaces to describe a situation such as two tracks or a
 * locked page.
 */
#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "app/command_map.h"

#include <QMdiSubWindow>
#include <QShortcut>

#include "ui/interface/button_bar_widget.h"
#include "app/menu_resources.h"
#include "app/service_composition.h"
#include "common/string_table.h"
#include "tests/app/frame_fixture.h"

namespace cx {
namespace {

// The result of run() has three outcomes: true after a handler that returns nothing, the handler's
// own bool if it returns one, and nullopt when no handler fits. The last must stay distinct from
// false, which means that a handler did run.
TEST(CommandMap, AWindowsOwnHandlerComesBeforeTheOneForAnyWindow) {
    CommandMap map;
    std::vector<std::string> ran;
    map.add(42012, [&] { ran.push_back("any"); });
    map.add(42012, DocumentKind::Wave, [&](const CommandContext& c) { ran.push_back("wave " + std::to_string(c.id)); });
    // One handler serves the whole range and finds its member from the context's id: 52003 - 52000
    // gives "barline 3". It returns false on purpose, so that its answer can be told from the true
    // of the other two handlers.
    map.addRange(52000, 52006, DocumentKind::Score, [&](const CommandContext& c) {
        ran.push_back("barline " + std::to_string(c.id - 52000));
        return false;
    });

    EXPECT_EQ(map.run({42012, 0, DocumentKind::Wave}), true);
    EXPECT_EQ(map.run({42012, 0, DocumentKind::Score}), true);
    EXPECT_EQ(map.run({52003, 0, DocumentKind::Score}), false);  // the handler's own answer
    // A command of a view that is not active does nothing.
    EXPECT_EQ(map.run({52003, 0, DocumentKind::Wave}), std::nullopt);
    EXPECT_EQ(map.run({99, 0, DocumentKind::None}), std::nullopt);
    // Three entries for five calls: the two that gave nullopt ran nothing. For 42012 just one
    // handler ran per call, the wave one without the general one after it.
    EXPECT_EQ(ran, (std::vector<std::string>{"wave 42012", "any", "barline 3"}));

    // 52006 is the last id of the range, so both ends given to addRange belong to it.
    EXPECT_TRUE(map.hasHandler(52006, DocumentKind::Score));
    EXPECT_FALSE(map.hasHandler(52006, DocumentKind::None));
    map.remove(42012, DocumentKind::Wave);
    EXPECT_TRUE(map.hasHandler(42012, DocumentKind::Wave));  // the handler for any window is left
    // Removing without a window kind takes away the general handler, and as the wave one went
    // before it, nothing is left for 42012.
    map.remove(42012);
    EXPECT_FALSE(map.hasHandler(42012, DocumentKind::Wave));
}

// The third argument is asked anew at each call, not once at registration: flipping the captured
// flag is enough to make the same handler count. The final count of 1 also proves that the first
// run(), which gave nullopt, never entered the handler.
TEST(CommandMap, AHandlerThatCannotRunNowCountsAsNone) {
    CommandMap map;
    bool available = false;
    int runs = 0;
    map.add(42088, [&] { ++runs; }, [&] { return available; });
    EXPECT_FALSE(map.hasHandler(42088, DocumentKind::None));
    EXPECT_EQ(map.run({42088}), std::nullopt);
    available = true;
    EXPECT_EQ(map.run({42088}), true);
    EXPECT_EQ(runs, 1);
}

TEST(CommandMap, AvailabilityAndHintAreRegisteredWithTheHandler) {
    CommandMap map;
    int tracks = 0;
    // One handler for any window, whose availability asks which window is active.
    map.add(42234, [] {}, [&](DocumentKind active) {
        // A wave window needs at least one track, other windows need nothing more, and no window
        // at all refuses. With tracks at 0 the wave window is refused; at 1 it is accepted.
        return active != DocumentKind::None && (active != DocumentKind::Wave || tracks > 0);
    });
    // Items greyed while the handler can still run (from a view's key).
    bool selection = false;
    // The empty braces leave availability open, so the handler can run, while CommandItem's
    // function governs only the menu item. That is why run() gives true below while isEnabled() is
    // still false.
    map.add(42012, DocumentKind::Wave, [] {}, {}, CommandItem{[&] { return selection; }});
    map.add(40017, [] {}, {}, CommandItem{{}, CommandHint{50212}});
    // A hint of 0 means that the command has no text, which differs from giving no hint: 52000
    // below gives none and gets the string of its own id.
    map.add(40039, [] {}, {}, CommandItem{{}, CommandHint{0}});
    map.add(52000, DocumentKind::Score, [] {});

    EXPECT_FALSE(map.hasHandler(42234, DocumentKind::None));
    EXPECT_TRUE(map.hasHandler(42234, DocumentKind::Score));
    EXPECT_FALSE(map.hasHandler(42234, DocumentKind::Wave));
    EXPECT_EQ(map.run({42234, 0, DocumentKind::Wave}), std::nullopt);
    tracks = 1;
    EXPECT_TRUE(map.hasHandler(42234, DocumentKind::Wave));
    EXPECT_TRUE(map.isEnabled(42234, DocumentKind::Wave));
    EXPECT_EQ(map.run({42234, 0, DocumentKind::Wave}), true);

    EXPECT_FALSE(map.isEnabled(42012, DocumentKind::Wave));
    EXPECT_EQ(map.run({42012, 0, DocumentKind::Wave}), true);
    selection = true;
    EXPECT_TRUE(map.isEnabled(42012, DocumentKind::Wave));
    // The selection is still there, but 42012 was registered for the wave window alone, and an
    // item without a handler for the active window is not enabled.
    EXPECT_FALSE(map.isEnabled(42012, DocumentKind::Score));

    // A hint given with the handler, none, or the string of the command's own id.
    EXPECT_EQ(map.hintText(40017, DocumentKind::None), loadResString(50212));
    EXPECT_EQ(map.hintText(40039, DocumentKind::None), "");
    EXPECT_EQ(map.hintText(52000, DocumentKind::Score), "Creates a normal barline");
    // The hint is the command's whichever window is active; a command that
    // nobody registered has none of its own.
    EXPECT_EQ(map.hint(52000, DocumentKind::Wave).value_or(CommandHint{0}).text, CommandHint::kDefault);
    EXPECT_TRUE(map.isRegistered(52000));
    EXPECT_FALSE(map.isRegistered(52001));
    EXPECT_FALSE(map.hint(52001, DocumentKind::Score).has_value());
}

TEST(CommandMap, EditCommandsCarryTheViewsKeyCodes) {
    const std::pair<int, int> codes[] = {{42012, 127}, {42013, 577}, {42014, 27},  {57634, 579},
                                         {57635, 600}, {57637, 598}, {57643, 602}, {57644, 601}};
    for (const auto& [id, code] : codes) EXPECT_EQ(editCommandKeyCode(id), code) << id;
    // 0 is the answer for a command that has no key code, so it cannot serve as a real code in the
    // table.
    EXPECT_EQ(editCommandKeyCode(42002), 0);
}

using FrameCommandTest = test::FrameTest;

TEST_F(FrameCommandTest, AcceleratorsReachTheirCommands) {
    MainFrame& f = showFrame();
    std::vector<int> ran;
    // 42296 is registered although no key below should reach it: it shares Ctrl+F with 42165, and
    // a wrong choice between the two would show up in the list of ids that ran.
    for (int id : {42246, 42165, 42296, 42075, 42074, 42120, 42254, 40047})
        commandMap().add(id, [&ran, id] { ran.push_back(id); });

    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // The expected list follows the order of this table, with 42120 in it twice because two key
    // presses lead to it.
    const Key keys[] = {
        {Qt::Key_N, Qt::ControlModifier},                                 // 42246
        {Qt::Key_F, Qt::ControlModifier},                                 // 42165: the first of the two Ctrl+F
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier},         // 42075
        {Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier},        // 42074
        {Qt::Key_Asterisk, Qt::NoModifier},                               // 42120, "*" on the keypad
        {Qt::Key_Asterisk, Qt::ShiftModifier},                            // 42120, "*" typed with Shift
        {Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier},            // 42254
        {Qt::Key_B, Qt::AltModifier},                                     // 40047
    };
    for (const Key& k : keys) QTest::keyClick(&f, k.key, k.modifiers);
    EXPECT_EQ(ran, (std::vector<int>{42246, 42165, 42075, 42074, 42120, 42120, 42254, 40047}));

    // Ctrl+F runs Flatten in every window, never Find and Replace.
    f.addDocumentWindow(new QWidget, DocumentKind::Score);
    // Emptied so that the comparison sees only the press made with the score window open, not the
    // ids from the table.
    ran.clear();
    QTest::keyClick(&f, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(ran, std::vector<int>{42165});
}

// The keys the menu shows next to its items work: with no document window
// (the frame's own File and Help menus), each shown key runs its item.
TEST_F(FrameCommandTest, EveryKeyTheMenuShowsRunsItsItem) {
    MainFrame& f = showFrame();
    std::vector<std::pair<int, QKeySequence>> shown;
    // A std::function rather than a plain lambda, because it calls itself for submenus. An item's
    // key is the part of its text after the tab, so "Name\tCtrl+X" would give the sequence Ctrl+X;
    // items without a tab show no key and are passed over.
    std::function<void(const QMenu*)> walk = [&](const QMenu* menu) {
        for (const QAction* a : menu->actions()) {
            if (a->menu()) walk(a->menu());
            const qsizetype tab = a->text().indexOf(QLatin1Char('\t'));
            if (a->isSeparator() || a->menu() || tab < 0) continue;
            shown.emplace_back(a->data().toInt(), QKeySequence::fromString(a->text().mid(tab + 1)));
        }
    };
    for (const QMenu* menu : f.menuBarMenus(kStartMenuBar)) walk(menu);
    // With nothing collected, the loops below would have no rounds and the test would pass without
    // checking a key.
    ASSERT_FALSE(shown.empty());
    std::vector<int> ran;
    // Recorders for all the ids are in place before the first key is sent, so a key that runs
    // another item's command is noticed too.
    for (const auto& [id, keys] : shown) commandMap().add(id, [&ran, id = id] { ran.push_back(id); });
    for (const auto& [id, keys] : shown) {
        SCOPED_TRACE(keys.toString().toStdString());
        // Only keys[0] is sent below, so a sequence of several strokes would be pressed
        // incompletely.
        ASSERT_EQ(keys.count(), 1);
        ran.clear();
        QTest::keyClick(&f, keys[0].key(), keys[0].keyboardModifiers());
        EXPECT_EQ(ran, std::vector<int>{id});
    }
}

TEST_F(FrameCommandTest, AnAcceleratorWhoseItemIsGreyedDoesNothing) {
    MainFrame& f = showFrame();
    f.addDocumentWindow(new QWidget, DocumentKind::Wave);
    int deletes = 0;
    int tracks = 1;
    // The availability is left empty and only the item has a condition, so the handler itself
    // could run with one track. The accelerator must therefore respect the greyed item, not just
    // the presence of a handler.
    commandMap().add(42242, DocumentKind::Wave, [&] { ++deletes; }, {}, CommandItem{[&] { return tracks > 1; }});
    QTest::keyClick(&f, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(deletes, 0);
    tracks = 2;
    QTest::keyClick(&f, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(deletes, 1);
}

TEST_F(FrameCommandTest, ItemsWithoutAHandlerAreGreyedUntilTheOwnerRegistersOne) {
    MainFrame& f = makeFrame();
    f.updateMenuStates();
    EXPECT_FALSE(item(42119)->isEnabled());  // Select Devices: the preferences are not in place
    EXPECT_TRUE(item(40017)->isEnabled());   // Open: the frame's own
    EXPECT_FALSE(item(42002)->isEnabled());  // Save: no document window
    ButtonBarWidget* bar = f.mainToolbar();
    // The key is looked up first, so that the greyed checks that follow are about a button the
    // toolbar really has.
    ASSERT_GE(bar->indexOfKey(5), 0);  // the preferences button, command 42088
    EXPECT_TRUE(bar->isKeyGreyed(5));
    commandMap().add(42119, [] {});
    commandMap().add(42088, [] {});
    // Items and buttons come alive without a menu being opened, as soon as
    // the frame's loop runs.
    EXPECT_TRUE(bar->isKeyGreyed(5));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isKeyGreyed(5));
    EXPECT_TRUE(item(42119)->isEnabled());
    // Commands that need no window run whatever is active.
    f.addDocumentWindow(new QWidget, DocumentKind::Wave);
    EXPECT_TRUE(item(42119)->isEnabled());
}

// The enabling table of the menus, one window kind at a time, as the
// program's commands register it with their handlers.
struct EnableCase {
    const char* what;
    DocumentKind window;
    int id;
    // Fills in the services that the case depends on; whatever it leaves alone keeps the value it
    // has after the reset.
    std::function<void(FrameServices&)> state;
    bool enabled;
};

TEST_F(FrameCommandTest, MenuStatesFollowTheEnablingTable) {
    auto busy = [](FrameServices& s) { s.isAudioInputBusy = [] { return true; }; };
    // The count is copied into both the returned function and the service it installs, since each
    // is called after this helper has returned and a reference to n would dangle.
    auto tracks = [](int n) { return [n](FrameServices& s) { s.trackCount = [n] { return n; }; }; };
    auto notes = [](int selected) {
        return [selected](FrameServices& s) {
            s.trackCount = [] { return 1; };
            s.currentTrackHasNotes = [] { return true; };
            s.selectedNoteCount = [selected] { return selected; };
        };
    };
    auto page = [](bool locked) {
        return [locked](FrameServices& s) {
            s.scoreHasPage = [] { return true; };
            s.scoreViewLocked = [locked] { return locked; };
        };
    };
    // Limits are tested from both sides: 31 tracks allow a new one and 32 do not, and splitting
    // accepts one selected note but not two. Where the track count has no bearing on the command,
    // as for zooming a page image, tracks(0) just fills the column.
    const EnableCase cases[] = {
        {"record into a track needs one", DocumentKind::Wave, 42234, tracks(0), false},
        {"record into a track", DocumentKind::Wave, 42234, tracks(1), true},
        {"new track below 32", DocumentKind::Wave, 42246, tracks(31), true},
        {"no 33rd track", DocumentKind::Wave, 42246, tracks(32), false},
        {"no new track while busy", DocumentKind::Wave, 42246, busy, false},
        {"delete the only track", DocumentKind::Wave, 42242, tracks(1), false},
        {"delete one of two tracks", DocumentKind::Wave, 42242, tracks(2), true},
        {"split one note", DocumentKind::Wave, 42116, notes(1), true},
        {"split needs exactly one", DocumentKind::Wave, 42116, notes(2), false},
        {"pitch of selected notes", DocumentKind::Wave, 42165, notes(2), true},
        {"pitch needs a selection", DocumentKind::Wave, 42165, notes(0), false},
        {"strip ends of a track with notes", DocumentKind::Wave, 42122, notes(0), true},
        {"no printing of tracks", DocumentKind::Wave, 57607, tracks(1), false},
        {"stop while nothing plays", DocumentKind::Wave, 42244, tracks(1), false},
        {"print a score page", DocumentKind::Score, 57607, page(false), true},
        {"no print without pages", DocumentKind::Score, 57607, tracks(0), false},
        {"select all while unlocked", DocumentKind::Score, 42013, page(false), true},
        {"select all while locked", DocumentKind::Score, 42013, page(true), false},
        {"transpose while locked", DocumentKind::Score, 42072, page(true), false},
        {"create score from the score", DocumentKind::Score, 42118, page(false), false},
        {"copy a page image", DocumentKind::ScannedPage, 57634, tracks(0), false},
        {"no edits of a page image", DocumentKind::ScannedPage, 42012, tracks(0), false},
        {"zoom a page image", DocumentKind::ScannedPage, 42084, tracks(0), true},
        {"record with no document", DocumentKind::None, 42234, tracks(1), false},
        {"keypad only in the score window", DocumentKind::Wave, 42010, tracks(1), false},
        {"keypad in the score window", DocumentKind::Score, 42010, tracks(1), true},
    };
    MainFrame& f = makeFrame();
    // Done once before the loop, since this registers the commands under test. The reset in each
    // round clears the services only and leaves these handlers in place.
    composeProgramServices(f, renderUnderTest());
    for (const EnableCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before the case's own state, or cases would leak into each other: the busy
        // input of the fifth would still be set for the sixth.
        resetFrameServices();
        c.state(frameServices());
        // The window kind is passed in directly, so no document window has to be opened for a
        // case.
        EXPECT_EQ(f.isCommandEnabled(c.id, c.window), c.enabled);
    }
}

TEST_F(FrameCommandTest, TheCreateMenuNeedsAnUnlockedScorePage) {
    MainFrame& f = makeFrame();
    f.addDocumentWindow(new QWidget, DocumentKind::Score);
    // Menus are found by their position counted from 0, so this is the fifth one of the score bar;
    // adding a menu before it would shift the index. The same holds for index 6 in the next test.
    QMenu* create = f.menuBarMenus(kScoreMenuBar)[4];
    f.updateMenuStates();
    // The check is on the menu's own action, which greys the whole menu in the bar, not on the
    // items inside it. The page service installed next is the only difference between the two
    // states.
    EXPECT_FALSE(create->menuAction()->isEnabled());
    frameServices().scoreHasPage = [] { return true; };
    f.updateMenuStates();
    EXPECT_TRUE(create->menuAction()->isEnabled());
}

TEST_F(FrameCommandTest, TheWindowMenuListsTheDocumentWindowsAndActivatesThem) {
    MainFrame& f = makeFrame();
    QWidget* wave = new QWidget;
    wave->setWindowTitle("Song & dance");
    f.addDocumentWindow(wave, DocumentKind::Wave);
    f.addDocumentWindow(new QWidget, DocumentKind::Score);
    QMenu* window = f.menuBarMenus(kScoreMenuBar)[6];
    // The menu is never opened here, so the signal is sent by hand; the window entries have to be
    // there before the actions are read on the next line.
    Q_EMIT window->aboutToShow();
    const auto actions = window->actions();
    ASSERT_EQ(actions.back()->data().toInt(), 50001);
    // The score window was added last and is therefore the active one, which the check mark shows.
    EXPECT_TRUE(actions.back()->isChecked());
    // A single "&" marks the shortcut letter in a Qt menu text, so the one in the title is doubled
    // to be shown as a character, while "&1" makes the digit the shortcut.
    EXPECT_EQ(actions[actions.size() - 2]->text(), "&1 Song && dance");
    actions[actions.size() - 2]->trigger();
    EXPECT_EQ(f.activeDocumentKind(), DocumentKind::Wave);
    EXPECT_EQ(f.currentMenuBar(), kWaveMenuBar);
}

TEST_F(FrameCommandTest, CloseAsksTheActiveWindowWhichMayRefuse) {
    struct Refusing : QWidget {
        bool agree = false;
        // Ignoring a close event keeps a Qt widget open. doc may still be used after the first
        // close command only because that one was refused.
        void closeEvent(QCloseEvent* e) override { agree ? e->accept() : e->ignore(); }
    };
    MainFrame& f = makeFrame();
    auto* doc = new Refusing;
    f.addDocumentWindow(doc, DocumentKind::Wave);
    f.sendCommand(40039);
    EXPECT_NE(f.documentWindow(DocumentKind::Wave), nullptr);
    doc->agree = true;
    f.sendCommand(40039);
    // Qt puts off a deleteLater() until control returns to the event loop, which does not happen
    // inside the test, so the pending deletions are carried out here before the window is looked
    // up.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.documentWindow(DocumentKind::Wave), nullptr);
}

TEST_F(FrameCommandTest, TilingPutsTheWindowsAboveOrBesideEachOther) {
    MainFrame& f = showFrame();
    QMdiSubWindow* a = f.addDocumentWindow(new QWidget, DocumentKind::Wave);
    QMdiSubWindow* b = f.addDocumentWindow(new QWidget, DocumentKind::Score);
    const QRect area = f.mdiArea()->viewport()->rect();
    f.sendCommand(40004);
    EXPECT_EQ(a->geometry().width(), area.width());
    // QRect::bottom() is top + height - 1, so the + 1 means touching without gap or overlap: a
    // window at top 0 with height 300 has bottom 299, and the next starts at 300. right() below
    // works the same way.
    EXPECT_EQ(b->geometry().top(), a->geometry().bottom() + 1);
    f.sendCommand(40005);
    EXPECT_EQ(a->geometry().height(), area.height());
    EXPECT_EQ(b->geometry().left(), a->geometry().right() + 1);
}

}  // namespace
}  // namespace cx
