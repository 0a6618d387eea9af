// The three menu bars against the resource tables of the window-class and
// routing descriptions, written out here by hand.
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <map>
#include <sstream>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "app/document_dispatch.h"
#include "app/menu_resources.h"
#include "app/service_composition.h"
#include "tests/app/frame_fixture.h"

namespace cx {
namespace {

// The structure of a menu bar in the notation of the resource table: ids,
// "|" for a separator, "Name(...)" for a sub-menu, "a..b" for a run of ids.
// Sub-menu names are compared without "&" and without their accelerator.
const std::map<int, std::string> kExpectedBars = {
    {kStartMenuBar,
     "File(40017 42310 40039 | 42002 40011 Send to(42068 42069) | 42119 42234 42120 | 42246 42247 42118 | 57607 | 42088 | "
     "40012) Help(42005 42064 | 42045 | 40002)"},
    {kScoreMenuBar,
     "File(40017 42310 40039 | 42002 40011 Send to(42068 42069) | 42119 42234 42120 | 42247 42246 42118 | 57607 | 42088 | "
     "40012) "
     "Edit(57643 57644 | 57635 57634 57637 42012 42013 42014 | 40034 | 42296) "
     "View(42010 | 40083 40082 42018 42061 | Zoom(42082 42083 42084 42085 | 42075 42074) | 42230) "
     "Notes(Cross-Staff Notes(42254 42255) 42256 | 42072) "
     "Create(Bar Rest(40046 40047) Barline(52000..52006) Clef(53000..53016) 41100 42208 "
     "Key Signature(Major Keys(40051..40057 | 40058 | 40059..40065) Minor Keys(40066..40072 | 40073 | 40074..40080) "
     "| 40050) Line(42031..42035) 42200 Symbol(54000..54008) Text(42300..42304 42210 42212 | 42305..42309) 40081 "
     "42027) "
     "Play(42028 42244 | 42060) Window(40028 40004 40005 40006 | 461) "
     "Help(42005 42064 | 42045 | 40002)"},
    {kWaveMenuBar,
     "File(40017 42310 40039 | 42002 40011 Send to(42068 42069) | 42119 42234 42120 | 42246 42247 42118 | 57607 | 42088 | "
     "40012) "
     "Edit(57643 57644 | 57635 57634 57637 42012 42013 42014 | 42122 | 42242 42240) "
     "View(Mode(42288 42287) Layout(42111 42110) | Zoom(42083 42084 42085 | 42075 42074) | 42401) "
     "Notes(42134 42116 42248 42264 | Pitch(42164 | 42165 42167 42168 42166) "
     "Volume(42139 42140 42141 42142 | 42135 42136 42137 42138) Speed(42181..42185 | 42186 42187 42190) | "
     "Insert Bar(40046 42249 40047) | 42072 | 42289 "
     "42290) "
     "Composition(Key Signature(Major Keys(40051..40057 | 40058 | 40059..40065) Minor Keys(40066..40072 | 40073 | "
     "40074..40080) | 40050) 40081 | 42263) "
     "Play(42233 42231 42028 42244 | 42060) Window(40028 40004 40005 40006) "
     "Help(42005 42064 | 42045 | 40002)"},
};

// The item texts the routing description quotes (the same in every bar
// unless listed per bar below).
const std::map<int, std::string> kTexts = {
    {40017, "&Open...\tCtrl+O"},
    {42310, "Open CD &Track..."},
    {40039, "&Close\tCtrl+W"},
    {40006, "Close &All"},
    {40004, "Tile &Horizontally"},
    {40005, "Tile &Vertically"},
    {40028, "&Cascade"},
    {40012, "E&xit\tAlt+F4"},
    {40002, "&About Quillmark Cantorixon..."},
    {42005, "Quillmark Cantorixon &Help...\tF1"},
    {42064, "Quillmark Cantorixon &Quick Start Guide...\tF2"},
    {42045, "&Quillmark Web Site..."},
    {461, "&Translucent Keypad"},
    {42010, "&Keypad"},
    {40082, "&Voice Colors"},
    {40083, "&Rhythm Playback Problems\tCtrl+T"},
    {42018, "&Attachment"},
    {42061, "S&haded Music\tCtrl+H"},
    {42088, "Pre&ferences..."},
    {42119, "Select &Devices..."},
    {42002, "&Save\tCtrl+S"},
    {40011, "Save &As..."},
    {42234, "Record to C&urrent Track"},
    {42120, "Record Ne&w Track\t*"},
    {42068, "&Engravia\tCtrl+D"},
    {42069, "&Fretlab\tCtrl+G"},
    {42122, "Strip &Ends of Track\tCtrl+E"},
    {42134, "&Join Notes into One\tCtrl+1"},
    {42135, "Set to &25%"},
    {42136, "Set to &50%"},
    {42137, "Set to &75%"},
    {42138, "Set to &100%"},
    {42139, "&Increase (3dB Boost)"},
    {42140, "&Decrease (3dB Cut)"},
    {42141, "D&ouble (10dB Boost)"},
    {42142, "&Halve (10dB Cut)"},
    {42164, "&Quantize\tCtrl+Q"},
    {42165, "&Flatten\tCtrl+F"},
    {42166, "Add &vibrato"},
    {42167, "Slide &up"},
    {42168, "Slide &down"},
    {42181, "Speed &up (10%)"},
    {42182, "Slow &down (10%)"},
    {42183, "D&ouble speed"},
    {42184, "&Halve speed"},
    {42185, "O&riginal speed"},
    {42186, "&Accelerando"},
    {42187, "D&ecelerando"},
    {42190, "&Ritenuto (hold back)\tCtrl+R"},
    {42289, "&Move Notes To Track\tEnter"},
    {42290, "&Copy Notes To Track\tShift+Enter"},
    {42240, "Delete Selected &Tracks"},
    {42242, "Delete Current Trac&k\tCtrl+Del"},
    {42249, "In &All Tracks\tCtrl+Shift+B"},
    {42263, "Set &Instrument for Selected Tracks..."},
    {42287, "&Vivisonic™"},
    {42288, "&Transcription"},
    {42110, "&Diatonic"},
    {42111, "&Chromatic"},
    {40050, "By &Number..."},
    {40081, "&Time Signature...\tT"},
    {42116, "&Split Note into Two\tCtrl+2"},
    {42248, "Sp&lit Note into Three\tCtrl+3"},
    {42264, "Spl&it Note into Four\tCtrl+4"},
    {42028, "P&lay/Pause Score Preview\tSpace"},
    {42244, "&Stop\tS"},
    {42231, "Pl&ay/Pause Performance"},
    {42233, "&Play/Pause Original\tO"},
    {42012, "&Delete\tDel"},
    {42013, "Select &All\tCtrl+A"},
    {42014, "D&eselect All\tEsc"},
    {57634, "&Copy\tCtrl+C"},
    {57635, "Cu&t\tCtrl+X"},
    {57637, "&Paste\tCtrl+V"},
    {57643, "&Undo\tCtrl+Z"},
    {57644, "&Redo\tCtrl+Y"},
    {42074, "Zoom &Out\tCtrl+NUM-"},
    {42075, "Zoom &In\tCtrl+NUM+"},
    {42082, "Zoom to &fit"},
    {42083, "Zoom to &50%"},
    {42084, "Zoom to &100%"},
    {42085, "Zoom to &200%"},
    {42072, "&Transpose...\tShift+T"},
    {42118, "C&reate Score"},
    {57607, "Pr&int...\tCtrl+P"},
    {42027, "Tu&plet..."},
    {41100, "&Clef...\tQ"},
    {42031, "&Crescendo\tH"},
    {42032, "&Diminuendo\tShift+H"},
    {42033, "Slur (above staff)\tS"},
    {42034, "Slur (below staff)\tShift+S"},
    {42035, "Repeat Ending"},
    {42200, "Re&hearsal Mark..."},
    {42208, "Chord &Diagram...\tShift+K"},
    {42210, "C&hord symbol...\tCtrl+K"},
    {42212, "&Fingering..."},
    {42254, "Move &Up a Staff\tCtrl+Shift+Up"},
    {42255, "Move &Down a Staff\tCtrl+Shift+Down"},
    {42256, "&Hide or Show Rests\tCtrl+I"},
    {42230, "&Performance Mode\tCtrl+M"},
    {42296, "&Find and Replace...\tCtrl+F"},
    {42060, "&Reverb..."},
    {40034, "Delete Pa&ge"},
    {42401, "Instrument &Training"},
};

// Texts that differ between the bars.
std::string expectedText(int bar, int id) {
    // The two track commands carry different labels per bar: the score bar gives New Track and
    // Ctrl+N to 42247, the other two give them to 42246. Ids handled by these early returns are
    // kept out of kTexts, except 42244, whose entry there is never reached.
    if (id == 42246) return bar == kScoreMenuBar ? "Create &Empty Track" : "Create &New Track\tCtrl+N";
    if (id == 42247) return bar == kScoreMenuBar ? "Create &New Track\tCtrl+N" : "Create Not&e Filled Track";
    if (id == 40046) return bar == kScoreMenuBar ? "&One\tCtrl+B" : "&In Current Track\tCtrl+B";
    if (id == 40047) return bar == kScoreMenuBar ? "&Multirest...\tAlt+B" : "&Other...\tAlt+B";
    // S is the score view's slur key.
    if (id == 42244) return bar == kScoreMenuBar ? "&Stop" : "&Stop\tS";
    // An id found nowhere gives an empty string, which describe reads as "no text quoted" and not
    // as a demand for an empty label.
    auto it = kTexts.find(id);
    return it != kTexts.end() ? it->second : std::string();
}

// Turns each "a..b" into the ids it stands for, so that the table can be compared with describeBar
// character by character. "Line(42031..42035)" becomes "Line(42031 42032 42033 42034 42035)";
// notation without a run comes back unchanged.
std::string expand(const std::string& notation) {
    static const QRegularExpression run(QStringLiteral("(\\d+)\\.\\.(\\d+)"));
    QString text = QString::fromStdString(notation);
    // The search starts again on the changed text after every replacement, because the offsets of
    // the old match no longer fit it. The inserted ids contain no "..", so each pass removes one
    // run and the loop ends.
    for (auto m = run.match(text); m.hasMatch(); m = run.match(text)) {
        QStringList ids;
        // Both ends belong to the run: 40051..40057 gives seven ids.
        for (int id = m.captured(1).toInt(); id <= m.captured(2).toInt(); ++id) ids << QString::number(id);
        text.replace(m.capturedStart(), m.capturedLength(), ids.join(QLatin1Char(' ')));
    }
    return text.toStdString();
}

// Reduces a title to the form used in the table: the accelerator goes first, from the tab on, then
// the "&" marks. "Symbol\tZ" gives "Symbol" and "B&arline" gives "Barline". The title is taken by
// value because remove changes it in place.
std::string popupName(QString title) {
    title = title.left(title.indexOf(QLatin1Char('\t')) < 0 ? title.size() : title.indexOf(QLatin1Char('\t')));
    return title.remove(QLatin1Char('&')).toStdString();
}

// Writes a menu in the notation above, and checks each item's text.
void describe(const QMenu* menu, int bar, std::ostringstream& out) {
    // A space goes between entries but not after the opening bracket. The spacing has to match the
    // table exactly, since the finished strings are compared as a whole.
    bool first = true;
    for (const QAction* a : menu->actions()) {
        if (!first) out << ' ';
        first = false;
        // This has to be asked before the data is read, because a separator can carry an id too,
        // as the one closing the recent files does with 55002.
        if (a->isSeparator()) {
            out << '|';
        } else if (a->menu()) {
            // Only the bare name goes into the string, so a wrong "&" or accelerator on a sub-menu
            // does not show here.
            out << popupName(a->text()) << '(';
            describe(a->menu(), bar, out);
            out << ')';
        } else {
            // An action without data yields 0, which then stands in the string and makes the
            // comparison with the table fail.
            const int id = a->data().toInt();
            out << id;
            const std::string expected = expectedText(bar, id);
            // A quoted text must match in full, with its "&" and the accelerator after the tab.
            // EXPECT lets the walk go on after a mismatch, so one run reports every wrong label
            // and the string is still complete.
            if (!expected.empty()) {
                EXPECT_EQ(a->text().toStdString(), expected) << "item " << id << " of bar " << bar;
            } else if (id < 52000) {
                // Ids below 52000 without a quoted text, such as 40058 or 42300, must at least
                // have some label. From 52000 on, as with the barlines 52000..52006, an unquoted
                // text is not checked at all.
                EXPECT_FALSE(a->text().isEmpty()) << "item " << id << " of bar " << bar;
            }
        }
    }
}

// Joins the top-level menus in the order the frame gives them, in the same form as sub-menus.
// Calling it also runs the text checks in describe, so a test that only wants the string can fail
// on a label as well.
std::string describeBar(const MainFrame& frame, int bar) {
    std::ostringstream out;
    bool first = true;
    for (const QMenu* menu : frame.menuBarMenus(bar)) {
        if (!first) out << ' ';
        first = false;
        out << popupName(menu->title()) << '(';
        describe(menu, bar, out);
        out << ')';
    }
    return out.str();
}

using MenuTest = test::FrameTest;

// One string comparison per bar covers ids, order, separators and nesting together. The table
// lists no recent files, and describe writes whatever it finds, so the frame must have none in its
// File menus here.
TEST_F(MenuTest, EveryBarHoldsItsItemsWithTheirIdsAndTexts) {
    MainFrame& f = makeFrame();
    for (const auto& [bar, notation] : kExpectedBars) {
        SCOPED_TRACE(bar);
        EXPECT_EQ(describeBar(f, bar), expand(notation));
    }
    // The barline and symbol pop-ups carry the texts of the items they
    // replace; the clef pop-up follows the barlines.
    QMenu* create = f.menuBarMenus(kScoreMenuBar)[4];
    // The positions below hold only for this menu, so a wrong one stops the test. Counted from 0
    // its entries are Bar Rest, Barline, Clef, 41100, 42208, Key Signature, Line, 42200 and
    // Symbol, which puts Symbol at 8.
    ASSERT_EQ(create->title(), "&Create");
    EXPECT_EQ(create->actions()[1]->text(), "B&arline");
    EXPECT_EQ(create->actions()[2]->text(), "Cle&f");
    EXPECT_EQ(create->actions()[8]->text(), "Symbol\tZ");
}

// Every item of every menu bar and of the toolbar's pop-ups gives a command
// that the composed program registers, with its handler, its availability and
// its hint; an item whose command nobody registers would stay greyed for good.
// The status bar shows the hint registered for the item's command.
TEST_F(MenuTest, EveryItemsCommandIsRegisteredWithItsHandlerAndHint) {
    MainFrame& f = makeFrame();
    composeProgramServices(f, renderUnderTest());
    // Failures are gathered with the path of the item and compared with an empty list at the end,
    // so that one run names every item concerned.
    std::vector<std::string> unregistered, wrongHint;
    // A std::function, because the lambda calls itself for sub-menus and needs a name it can
    // capture. The path grows with each level, which tells apart items that share an id.
    std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* menu, const std::string& where) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            const std::string path = where + " > " + a->text().toStdString();
            if (a->menu()) {
                walk(a->menu(), path);
                continue;
            }
            const int id = a->data().toInt();
            if (id >= kFirstRecentFileId) continue;  // the recent files, listed as they come
            // Without a registration there is no hint to compare, so the item is noted once and
            // left.
            if (!commandMap().isRegistered(id)) {
                unregistered.push_back(std::to_string(id) + " " + path);
                continue;
            }
            // Emitting the signal takes the place of the mouse moving over the item. The status
            // text is read straight afterwards, so the frame has to set it during the emission.
            // The hint is looked up for the active document kind; this test opens no document
            // window.
            Q_EMIT menu->hovered(a);
            if (f.statusText().toStdString() != commandMap().hintText(id, f.activeDocumentKind()))
                wrongHint.push_back(std::to_string(id) + " " + path);
        }
    };
    for (int bar : {kStartMenuBar, kScoreMenuBar, kWaveMenuBar})
        for (QMenu* menu : f.menuBarMenus(bar)) walk(menu, std::to_string(bar) + " " + menu->title().toStdString());
    // The toolbar pop-ups hang under no menu bar, so they need their own walk.
    walk(f.recordPopup(), "record pop-up");
    walk(f.newTrackPopup(), "new track pop-up");
    EXPECT_EQ(unregistered, std::vector<std::string>{});
    EXPECT_EQ(wrongHint, std::vector<std::string>{});
}

TEST_F(MenuTest, TheBarFollowsTheActiveDocumentWindow) {
    MainFrame& f = makeFrame();
    EXPECT_EQ(f.currentMenuBar(), kStartMenuBar);
    // A plain widget is enough as content, since the kind passed with it is what the bar has to
    // follow. Adding a window is expected to make it the active one, with no separate call.
    f.addDocumentWindow(new QWidget, DocumentKind::Wave);
    EXPECT_EQ(f.currentMenuBar(), kWaveMenuBar);
    f.addDocumentWindow(new QWidget, DocumentKind::Score);
    EXPECT_EQ(f.currentMenuBar(), kScoreMenuBar);
    // The count shows that the visible bar was really exchanged, and not just the value
    // currentMenuBar reports: the score bar has eight top-level menus, the start bar at the end
    // only File and Help.
    EXPECT_EQ(f.menuBar()->actions().size(), 8);
    // Going back to a window that is already open must switch the bar as well, not only adding a
    // new one.
    f.activateDocumentWindow(DocumentKind::Wave);
    EXPECT_EQ(f.currentMenuBar(), kWaveMenuBar);
    f.sendCommand(40006);  // Close All
    // Handles the events that closing the windows has queued before the bar is read.
    QApplication::processEvents();
    EXPECT_EQ(f.currentMenuBar(), kStartMenuBar);
    EXPECT_EQ(f.menuBar()->actions().size(), 2);
}

TEST_F(MenuTest, SendToOffersOnlyTheInstalledProgramsAndGoesWithoutEither) {
    struct Case {
        bool engravia, fretlab;
        const char* sendTo;  // the File menu's sixth entry
    };
    // With neither program the sub-menu is gone altogether, and the entry after 40011 is the
    // separator that otherwise follows it.
    const Case cases[] = {{true, false, "Send to(42068)"}, {false, true, "Send to(42069)"}, {false, false, "|"}};
    for (const Case& c : cases) {
        // Each case gets its own home, and the list of installed programs is reset before the case
        // installs anything. All this comes before makeFrame, because the menus are examined on
        // the frame built from that state.
        test::TempHome other;
        resetInstalledPrograms();
        if (c.engravia) test::installEdition("Engravia 7");
        if (c.fretlab) test::installEdition("Fretlab");
        // The old frame goes first, then the command map, which is reached apart from the frame
        // and would otherwise carry entries over to the next case. Clearing it after makeFrame
        // would also drop anything the new frame had put there.
        frame.reset();
        commandMap().clear();
        MainFrame& f = makeFrame();
        for (int bar : {kStartMenuBar, kScoreMenuBar, kWaveMenuBar}) {
            const std::string file = describeBar(f, bar);
            // The 6 skips the five digits of 40011 and the space after them, so reading starts at
            // the entry that follows Save As.
            std::istringstream words(file.substr(file.find("40011") + 6));
            std::string entry;
            std::getline(words, entry, ')');
            // getline drops the bracket it stops at, so it is put back: "Send to(42068" becomes
            // "Send to(42068)". Without a sub-menu the text read runs on to the end of the File
            // menu, and only its first character, the "|", counts.
            EXPECT_EQ(c.engravia || c.fretlab ? entry + ")" : entry.substr(0, 1), c.sendTo) << bar;
        }
    }
}

TEST_F(MenuTest, WithoutTranslucentWindowsTheScoreWindowMenuEndsWithCloseAll) {
    MainFrame& f = makeFrame(MainFrameOptions{false});
    // The other two bars have no 461 in any case; the score bar is the one where the option makes
    // the difference.
    for (int bar : {kStartMenuBar, kScoreMenuBar, kWaveMenuBar}) EXPECT_EQ(f.findCommandAction(bar, 461), nullptr);
    const QMenu* window = f.menuBarMenus(kScoreMenuBar)[6];
    ASSERT_EQ(window->title(), "&Window");
    // The last action must be Close All itself, so the separator that stands before 461 in the
    // full menu has to go along with it.
    EXPECT_EQ(window->actions().back()->data().toInt(), 40006);
}

TEST_F(MenuTest, CheckMarksFollowTheSettingsAndTheirCommandsFlipThem) {
    // Both settings are given opposite values before the frame is built, so a mark that ignores
    // its setting fails one of the two checks: 40083 follows showBadTiming, 40082 follows
    // showVoiceNumbers.
    appSettings().showBadTiming = true;
    appSettings().showVoiceNumbers = false;
    MainFrame& f = makeFrame();
    EXPECT_TRUE(f.findCommandAction(kScoreMenuBar, 40083)->isChecked());
    EXPECT_FALSE(f.findCommandAction(kScoreMenuBar, 40082)->isChecked());
    EXPECT_TRUE(f.findCommandAction(kScoreMenuBar, 461)->isChecked());
    // Triggering the action takes the way of a user's click. The setting, the mark and a repaint
    // must all follow from it.
    f.findCommandAction(kScoreMenuBar, 40082)->trigger();
    EXPECT_TRUE(appSettings().showVoiceNumbers);
    EXPECT_TRUE(f.findCommandAction(kScoreMenuBar, 40082)->isChecked());
    EXPECT_GT(bridge.repaintCount(), 0);

    // The keypad switch works only with the score window, and shows or hides it.
    std::vector<bool> shown;
    // Records each call instead of showing a keypad, so both the number of calls and their values
    // can be checked.
    frameServices().showKeypad = [&](bool on) { shown.push_back(on); };
    f.sendCommand(42010);
    EXPECT_TRUE(shown.empty());
    f.addDocumentWindow(new QWidget, DocumentKind::Score);
    f.sendCommand(42010);
    // The keypad counts as shown at first, so the one command that gets through switches it off,
    // and the earlier one without a score window has left no trace.
    EXPECT_EQ(shown, std::vector<bool>{false});
    EXPECT_FALSE(f.findCommandAction(kScoreMenuBar, 42010)->isChecked());
}

TEST_F(MenuTest, RecentFilesAreListedBeforeExitInEveryFileMenu) {
    // The first name contains "&", which Qt would take as the mark of a mnemonic; the label must
    // double it to show it.
    appSettings().recentFiles = {"/music/b&w.qcx", "/music/song.mid"};
    MainFrame& f = makeFrame();
    f.updateMenuStates();
    for (int bar : {kStartMenuBar, kScoreMenuBar, kWaveMenuBar}) {
        const auto actions = f.menuBarMenus(bar)[0]->actions();
        const auto n = actions.size();
        // The items are counted from the end, and a shorter menu would make n - 4 a negative
        // index. The last four are the two files, a separator and Exit.
        ASSERT_GE(n, 4);
        EXPECT_EQ(actions[n - 4]->text(), "1 b&&w.qcx");
        EXPECT_EQ(actions[n - 4]->data().toInt(), 55000);
        EXPECT_EQ(actions[n - 3]->text(), "2 song.mid");
        EXPECT_TRUE(actions[n - 2]->isSeparator());
        // The separator carries the id after the last file: two files take 55000 and 55001, which
        // leaves 55002.
        EXPECT_EQ(actions[n - 2]->data().toInt(), 55002);
        EXPECT_EQ(actions[n - 1]->data().toInt(), 40012);
    }
    // Choosing one opens its path.
    std::vector<std::filesystem::path> opened;
    // The lambda refers to the local vector, so the services are reset below before the vector
    // goes out of scope.
    openDispatchServices().openDocument = [&](const OpenQueueEntryKind& e) { opened.push_back(e.path); };
    // Third from the end is the second file, song.mid, after which come only the separator and
    // Exit.
    f.menuBarMenus(kStartMenuBar)[0]->actions()[f.menuBarMenus(kStartMenuBar)[0]->actions().size() - 3]->trigger();
    resetOpenDispatchServices();
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/music/song.mid"});
    // Rebuilding does not pile items up.
    f.updateMenuStates();
    // The File menus of these two bars hold the same items, so their sizes must still agree after
    // another update.
    EXPECT_EQ(f.menuBarMenus(kStartMenuBar)[0]->actions().size(), f.menuBarMenus(kWaveMenuBar)[0]->actions().size());
}

TEST_F(MenuTest, ThePopupsOfTheToolbarCopyTheStartMenuItems) {
    MainFrame& f = makeFrame();
    // Reduces a menu to pairs of id and label, so that order, number and texts are compared in one
    // step.
    auto items = [](const QMenu* m) {
        std::vector<std::pair<int, std::string>> v;
        for (const QAction* a : m->actions()) v.emplace_back(a->data().toInt(), a->text().toStdString());
        return v;
    };
    // The extra brackets around the vector are needed because the macro would otherwise split its
    // arguments at the commas inside the braces.
    EXPECT_EQ(items(f.recordPopup()), (std::vector<std::pair<int, std::string>>{
                                          {42119, "Select &Devices..."},
                                          {42234, "Record to C&urrent Track"},
                                          {42120, "Record Ne&w Track\t*"}}));
    // These are the labels of the start bar; the score bar calls 42246 "Create Empty Track".
    EXPECT_EQ(items(f.newTrackPopup()), (std::vector<std::pair<int, std::string>>{
                                            {42246, "Create &New Track\tCtrl+N"},
                                            {42247, "Create Not&e Filled Track"}}));
}

}  // namespace
}  // namespace cx
