// The keys of the wave view in the running program (offscreen) after the
// commands that remove a track or open the instrument page, given as the
// user gives them: from the menu or the toolbar with the mouse, by their
// keys with no menu open, and by the key a menu item shows while that menu
// is open. A key goes where the keyboard goes (the open menu, else the
// widget with the focus), and afterwards Ctrl+Z and Home do what they do in
// the view without a click in it first.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "tests/app/midi_notes_file.h"
#include "tests/app/wave_view_program_fixture.h"
#include "tests/support/new_track_pages.h"
#include "tests/ui/score/modal_dialog.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/score/instrument_dialogs.h"

namespace cx {
namespace {

class ViewKeysAfterCommands : public test::WaveViewProgramTest {
protected:
    void SetUp() override {
        prepare({{60, 0, 1}});
        ASSERT_TRUE(test::writeMidiTracks(
            midi, {{0, {{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1}, {67, 4, 4}}},
                   {73, {{76, 0, 1}, {74, 1, 1}, {72, 2, 1}, {71, 3, 1}, {69, 4, 4}}},
                   {40, {{67, 0, 2}, {69, 2, 2}, {71, 4, 4}}}}));
    }
    // A key typed on the keyboard: an open menu takes it, else the widget
    // with the focus, else the active window.
    static void type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::processEvents();
        QWidget* target = QApplication::activePopupWidget();
        if (!target) target = QApplication::focusWidget();
        if (!target) target = QApplication::activeWindow();
        if (target) QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        QApplication::processEvents();
    }
    // A click on a menu's title in the menu bar: the menu opens.
    static QMenu* openMenu(MainFrame& frame, const QString& title) {
        QMenuBar* bar = frame.menuBar();
        for (QAction* a : bar->actions()) {
            if (a->text() != title || !a->menu()) continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
            QApplication::processEvents();
            return a->menu();
        }
        ADD_FAILURE() << "no menu " << title.toStdString();
        return nullptr;
    }
    // A click on a menu's item (the item as it opens, enabled).
    static void clickItem(MainFrame& frame, const QString& title, int id) {
        QMenu* menu = openMenu(frame, title);
        ASSERT_NE(menu, nullptr);
        QAction* item = frame.findCommandAction(frame.currentMenuBar(), id);
        ASSERT_TRUE(item && item->isEnabled() && menu->actions().contains(item)) << id;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QApplication::processEvents();
    }
};

TEST_F(ViewKeysAfterCommands, CtrlZAndHomeWorkAfterATrackIsRemovedOrTheInstrumentPageClosed) {
    struct Case {
        std::string command;
        std::uint32_t tracksBefore = 0, tracksAfterCommand = 0, tracksAfterUndo = 0;
        bool menuLeftOpen = false;
        bool homeSelectedFirstNote = false;
        std::string keysWentTo;
    };
    std::vector<Case> cases;
    test::setInstrumentPagesAnsweredByDefault(false);
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        ASSERT_EQ(trackDocument().trackCount, 3u);
        canvas()->setFocus();
        // The current track's header selected, as a click on it does.
        const auto selectCurrent = [] { trackDocument().trackSelected[trackDocument().currentTrack] = 1; };
        // The instrument page of a new track, answered Cancel.
        const auto cancelPage = [] {
            test::onNextDialog<InstrumentChooser>([](InstrumentChooser& d) { test::click(d, "back"); });
        };
        struct Command {
            std::string name;
            bool removes;
            std::function<void()> give;
        };
        const std::vector<Command> commands = {
            {"Ctrl+Del", true, [] { type(Qt::Key_Delete, Qt::ControlModifier); }},
            {"Edit > Delete Current Track", true, [&] { clickItem(frame, QStringLiteral("&Edit"), 42242); }},
            {"Ctrl+Del with the Edit menu open", true,
             [&] {
                 openMenu(frame, QStringLiteral("&Edit"));
                 type(Qt::Key_Delete, Qt::ControlModifier);
             }},
            {"Edit > Delete Selected Tracks", true,
             [&] {
                 selectCurrent();
                 clickItem(frame, QStringLiteral("&Edit"), 42240);
             }},
            {"Ctrl+N with the File menu open, its instrument page cancelled", false,
             [&] {
                 openMenu(frame, QStringLiteral("&File"));
                 cancelPage();
                 type(Qt::Key_N, Qt::ControlModifier);
             }},
            {"the toolbar's Create track button, its instrument page cancelled", false,
             [&] {
                 ButtonBarWidget* bar = frame.mainToolbar();
                 ASSERT_FALSE(bar->isKeyGreyed(4098));
                 cancelPage();
                 QTest::mouseClick(bar, Qt::LeftButton, {}, bar->keyRect(4098).center());
                 QApplication::processEvents();
             }},
            {"Composition > Set Instrument for Selected Tracks, cancelled", false,
             [&] {
                 selectCurrent();
                 cancelPage();
                 clickItem(frame, QStringLiteral("&Composition"), 42263);
             }},
        };
        for (const Command& c : commands) {
            Case k{c.name};
            k.tracksBefore = trackDocument().trackCount;
            c.give();
            k.tracksAfterCommand = trackDocument().trackCount + (c.removes ? 1 : 0);
            k.menuLeftOpen = QApplication::activePopupWidget() != nullptr;
            QApplication::processEvents();
            const QWidget* keys = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                    : QApplication::focusWidget();
            k.keysWentTo = keys ? keys->metaObject()->className() : "nothing";
            if (c.removes) type(Qt::Key_Z, Qt::ControlModifier);
            k.tracksAfterUndo = trackDocument().trackCount;
            // Home selects the current track's first note.
            clearNoteSelection();
            type(Qt::Key_Home);
            const auto& selection = editorState().noteSelection;
            k.homeSelectedFirstNote = !selection.empty() && selection.front().note == 0;
            // Whatever is left open closes before the next command.
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            canvas()->setFocus();
            cases.push_back(k);
        }
    });
    test::setInstrumentPagesAnsweredByDefault(true);
    ASSERT_EQ(cases.size(), 7u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(c.tracksAfterCommand, c.tracksBefore) << "the command ran";
        EXPECT_FALSE(c.menuLeftOpen);
        EXPECT_EQ(c.tracksAfterUndo, c.tracksBefore) << "Ctrl+Z took the removal back";
        EXPECT_TRUE(c.homeSelectedFirstNote) << "the keys went to " << c.keysWentTo;
    }
}

}  // namespace
}  // namespace cx
