// The button bars without a window: the command button table, how a bar
// lays its buttons out, hover and press tracking with groups, toggles and
// repeating buttons, what a released button does, greying, tooltips, the
// view strips' lighting rules and the tool windows' press codes.
#include <gtest/gtest.h>

#include <set>

#include "common/app_settings.h"
#include "interface/button_bar.h"
#include "interface/command_buttons.h"
#include "interface/tool_window_procedures.h"

namespace cx {
namespace {

// Drives the bars and view strips as plain data: a test builds a ButtonBar or ViewStrip, feeds it
// pointer positions, and reads back button states, returned actions and hint texts. A press goes
// through trackBarButton, which marks a button as hot, and the matching release call then decides
// whether its action runs. The hot button is a single record for all bars and holds a pointer to
// its bar, so the fixture resets it around each test; otherwise a bar that has gone out of scope
// could stay hot. Bars are filled in order, since each button's place depends on the one before
// it.
class BarTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetBarHotState();
        resetButtonBarServices();
    }
    void TearDown() override {
        resetBarHotState();
        resetButtonBarServices();
        // The settings are one shared object that the tool window test writes to, so they are put
        // back here for the tests that follow.
        resetAppSettings();
    }
};

TEST_F(BarTest, TheTableHoldsEveryButtonOnceWithItsIconLabelCommandAndTooltip) {
    const auto table = commandButtonTable();
    // A button added to or taken from the table changes this count. The assertion is fatal, so a
    // wrong size ends the test before the rows are read.
    ASSERT_EQ(table.size(), 71u);
    std::set<int> keys;
    for (const CommandButtonInfo& row : table) {
        // insert() reports false in second when the key is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(keys.insert(row.key).second) << "key " << row.key << " twice";
        EXPECT_NE(row.icon, 0) << row.key;
        EXPECT_NE(row.tooltip, 0) << row.key;
        EXPECT_FALSE(loadTooltipText(BarKind::MainToolbar, row.tooltip).empty()) << "tooltip of " << row.key;
        // A label number of 0 means the button has only its icon, so there is no text to look up.
        if (row.label != 0) {
            EXPECT_FALSE(loadButtonLabel(row.label).empty()) << "label of " << row.key;
        }
    }
    // Keys of the score side below 4096, of the track side from 4096.
    const CommandButtonInfo* record = findCommandButton(4096);
    // Fatal, because the next lines read through the pointer.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->command, 42120);
    EXPECT_EQ(loadButtonLabel(record->label), "Record new track");
    // Key 33 is a gap in the table and gives a null pointer; the layout test uses the same key for
    // its unknown button.
    EXPECT_EQ(findCommandButton(33), nullptr);
}

TEST_F(BarTest, ButtonsAreLaidOutLeftToRightWithTheirLabelsAndGaps) {
    ButtonBar bar(BarKind::ScoreToolbar);
    // A fixed 6 pixels a character replaces real font measuring, so widths can be worked out by
    // hand. It is set before any button is added, because the width is worked out from it.
    bar.setTextWidth([](const std::u16string& text) { return 6 * static_cast<int>(text.size()); });
    // The first argument is the gap before the button, then come its width, height and key. The
    // last two are its place in its group and the size of that group, here 1 of 1.
    const int zoom = bar.addBarCommandButton(3, 22, 22, 26, 1, 1, 1);    // no label
    const int save = bar.addBarCommandButton(0, 22, 22, 21, 1, 1, 1);
    const int separator = bar.addBarButton(2, 0, 22, 0, u"", 0, 0, 0);
    const int transpose = bar.addBarCommandButton(2, 27, 22, 29, 1, 1, 1);  // "Transpose"
    // This refers to the bar's own list, so buttons added further down can be read through it as
    // well. Index it afresh each time: a reference to one element may not survive a later
    // addition.
    const std::vector<BarButton>& b = bar.buttons();
    EXPECT_EQ(b[zoom].x, 3);
    EXPECT_EQ(b[zoom].width, 27);  // 22 and 5 more
    EXPECT_EQ(b[zoom].y, 2);
    // The previous button's x and width, then the gap asked for (0), then one pixel that is added
    // between neighbours: 31.
    EXPECT_EQ(b[save].x, 3 + 27 + 0 + 1);
    EXPECT_EQ(b[separator].state, kButtonSeparator);
    EXPECT_EQ(b[separator].x, b[save].x + b[save].width + 2 + 1);
    // After a separator a button stands one pixel further right.
    EXPECT_EQ(b[transpose].x, b[separator].x + 0 + 2 + 1 + 1);
    // The bare button is 22 + 5 = 27 wide. Nine letters at 6 pixels add 54 and the label adds 5
    // more, 86 in all.
    EXPECT_EQ(b[transpose].width, 27 + 6 * 9 + 5);
    EXPECT_EQ(b[transpose].label, u"Transpose");
    EXPECT_EQ(b[transpose].command, 42072);
    EXPECT_EQ(b[transpose].tooltip, 50413);

    // A command button without a group is only its label; an unknown key
    // has nothing.
    const int plain = bar.addBarCommandButton(0, 10, 22, 29, 1, 0, 0);
    EXPECT_EQ(b[plain].state, kButtonLabelOnly);
    const int unknown = bar.addBarCommandButton(0, 10, 22, 33, 1, 1, 1);
    EXPECT_EQ(b[unknown].icon, 0);
    EXPECT_EQ(b[unknown].command, 0);
    EXPECT_EQ(b[unknown].tooltip, 0);
    EXPECT_TRUE(b[unknown].label.empty());

    // On the main toolbar the buttons with the icon beside the label stand
    // one pixel higher.
    ButtonBar main(BarKind::MainToolbar);
    // The index expression itself adds the button. That works because buttons() gives the live
    // list and not a copy. The fifth argument, 1 here and 0 in the next line, is what sets the
    // icon beside the label.
    EXPECT_EQ(main.buttons()[main.addBarCommandButton(3, 22, 22, 0, 1, 1, 1)].y, 1);
    EXPECT_EQ(main.buttons()[main.addBarCommandButton(3, 22, 22, 5, 0, 1, 1)].y, 2);
}

// A bar of a grouped pair (Record and its options) and a single button.
struct GroupBar {
    ButtonBar bar{BarKind::MainToolbar};
    int record, options, help;
    GroupBar() {
        // Record is 1 of 2 and its options arrow 2 of 2, which makes them one group; help is 1 of
        // 1 and stands alone.
        record = bar.addBarCommandButton(3, 22, 22, 4096, 1, 1, 2);
        options = bar.addBarCommandButton(0, 8, 22, 4097, 1, 2, 2);
        help = bar.addBarCommandButton(3, 22, 22, 6, 1, 1, 1);
    }
    // Two pixels inside the left edge, which is within even the narrow options button of width 8.
    int xOf(int i) const { return bar.buttons()[i].x + 2; }
    std::uint16_t state(int i) const { return bar.buttons()[i].state; }
};

TEST_F(BarTest, AGroupLightsUpTogetherAndOnlyOneButtonOfTheProgramIsHot) {
    GroupBar g;
    // Only the options arrow is under the pointer, yet its whole group takes the hover look.
    trackBarButton(g.bar, g.xOf(g.options), 5, kTrackHover);
    EXPECT_EQ(g.state(g.record), kButtonHover);
    EXPECT_EQ(g.state(g.options), kButtonHover);
    trackBarButton(g.bar, g.xOf(g.help), 5, kTrackHover);
    EXPECT_EQ(g.state(g.record), kButtonNormal);
    EXPECT_EQ(g.state(g.options), kButtonNormal);
    EXPECT_EQ(g.state(g.help), kButtonHover);

    // Hovering another bar cools this one.
    GroupBar other;
    // Tracking on the second bar also writes to the first, to cool its button, so the bar that was
    // hot must still exist at this point.
    trackBarButton(other.bar, other.xOf(other.record), 5, kTrackHover);
    EXPECT_EQ(g.state(g.help), kButtonNormal);
    EXPECT_EQ(barHotState().bar, &other.bar);
    // The pointer leaving: the hover look goes.
    clearBarHover(other.bar);
    EXPECT_EQ(other.state(other.record), kButtonNormal);
    EXPECT_EQ(barHotState().bar, nullptr);
}

TEST_F(BarTest, AReleaseOverThePressedButtonRunsItsActionAndElsewhereNothing) {
    GroupBar g;
    trackBarButton(g.bar, g.xOf(g.record), 5, kTrackButtonDown);
    EXPECT_EQ(g.state(g.record), kButtonPressed);
    // Away from it the pressed button shows hover, back over it pressed.
    trackBarButton(g.bar, 500, 5, kTrackHover);
    // The press is still held while the pointer is away; hover instead of pressed shows that
    // letting go here would run nothing.
    EXPECT_EQ(g.state(g.record), kButtonHover);
    trackBarButton(g.bar, g.xOf(g.record), 5, kTrackHover);
    EXPECT_EQ(g.state(g.record), kButtonPressed);
    BarReleaseResult r = releaseBarButton(g.bar, g.xOf(g.record), 5);
    // The fields are kind, value, key and tip. For a command button the value is the command from
    // the table, 42120 for key 4096.
    EXPECT_EQ(r.action, (BarAction{BarAction::Kind::Command, 42120, 4096, 0}));

    // The options arrow drops its menu down.
    trackBarButton(g.bar, g.xOf(g.options), 5, kTrackButtonDown);
    r = releaseBarButton(g.bar, g.xOf(g.options), 5);
    EXPECT_EQ(r.action.kind, BarAction::Kind::DropDownMenu);
    EXPECT_EQ(r.action.key, 4097);

    // Released over another button, or outside: nothing, and back to normal.
    trackBarButton(g.bar, g.xOf(g.help), 5, kTrackButtonDown);
    // The press was on help and the release is over Record, so neither acts: the release must hit
    // the same button that was pressed.
    r = releaseBarButton(g.bar, g.xOf(g.record), 5);
    EXPECT_EQ(r.action.kind, BarAction::Kind::None);
    EXPECT_EQ(g.state(g.help), kButtonNormal);
    trackBarButton(g.bar, g.xOf(g.help), 5, kTrackButtonDown);
    r = releaseBarButton(g.bar, 900, 900);
    EXPECT_EQ(r.action.kind, BarAction::Kind::None);
    EXPECT_EQ(g.state(g.help), kButtonNormal);
}

TEST_F(BarTest, ButtonsWithoutACommandActThroughTheirKeys) {
    // Each row gives a key and the kind, value and tip expected from it. Paging buttons carry a
    // direction, -1 or 1, and mode buttons the mode they choose. A mode's toggle and its two
    // direct buttons share one tip number, such as 10391 for 4116, 4130 and 4131. The last row is
    // the contrast: key 24 has a command, so its value is that command.
    const struct {
        int key;
        BarAction::Kind kind;
        int value;
        int tip;
    } cases[] = {
        {19, BarAction::Kind::ScorePage, -1, 0},
        {20, BarAction::Kind::ScorePage, 1, 0},
        {10, BarAction::Kind::ScannedPage, -1, 0},
        {12, BarAction::Kind::ZoomBox, 0, 0},
        {2, BarAction::Kind::DropDownMenu, 0, 0},
        {9, BarAction::Kind::DropDownMenu, 0, 0},
        {4099, BarAction::Kind::DropDownMenu, 0, 0},
        {4100, BarAction::Kind::RecorderDialog, 0, 0},
        {4101, BarAction::Kind::RecognitionOptions, 0, 0},
        {4115, BarAction::Kind::TogglePlaybackStyle, 0, 10392},
        {4116, BarAction::Kind::ToggleViewMode, 0, 10391},
        {4117, BarAction::Kind::TogglePitchLayout, 0, 10390},
        {4128, BarAction::Kind::PlaybackStyle, 2, 10392},
        {4129, BarAction::Kind::PlaybackStyle, 1, 10392},
        {4130, BarAction::Kind::ViewMode, 4, 10391},
        {4131, BarAction::Kind::ViewMode, 8, 10391},
        {4132, BarAction::Kind::PitchLayout, 16, 10390},
        {4133, BarAction::Kind::PitchLayout, 32, 10390},
        {24, BarAction::Kind::Command, 57607, 0},
    };
    for (const auto& c : cases) {
        ButtonBar bar(BarKind::WaveToolbar);
        const int i = bar.addBarCommandButton(0, 22, 22, c.key, 1, 1, 1);
        // The action is asked for directly, without a press, so it depends on the button, its
        // index and the kind of bar, not on any tracking.
        const BarAction a = barButtonAction(bar.buttons()[i], i, bar.kind());
        EXPECT_EQ(a.kind, c.kind) << c.key;
        EXPECT_EQ(a.value, c.value) << c.key;
        EXPECT_EQ(a.tip, c.tip) << c.key;
    }
    // The mode buttons show the mode in force checked, pressed or not.
    BarModeState modes;
    // Only the view mode is set. That 4133 and 4129 count as checked below therefore rests on the
    // defaults of the other fields, pitch layout 32 and playback style 1.
    modes.viewMode = 8;
    EXPECT_TRUE(isModeButtonChecked(4131, modes));
    EXPECT_FALSE(isModeButtonChecked(4130, modes));
    EXPECT_TRUE(isModeButtonChecked(4133, modes));
    EXPECT_TRUE(isModeButtonChecked(4129, modes));
    // Key 29 is an ordinary command button and belongs to no mode, so it is not checked.
    EXPECT_FALSE(isModeButtonChecked(29, modes));
}

TEST_F(BarTest, AHeldRepeatingButtonRunsOnceOnAQuickReleaseAndNotAgainAfterItsRepeats) {
    ButtonBar bar(BarKind::ScoreToolbar);
    const int next = bar.addBarCommandButton(0, 22, 22, 20, 1, 1, 1);
    // Repeating is a property set on the button after it is added; the add call takes no argument
    // for it.
    bar.buttons()[next].behaviour = kRepeatingButton;
    const int x = bar.buttons()[next].x + 3;

    BarTrackResult t = trackBarButton(bar, x, 5, kTrackButtonDown);
    // startRepeat asks the caller to begin the repeats. The test plays that part itself by calling
    // repeatBarButton, so no timer is involved.
    EXPECT_TRUE(t.startRepeat);
    BarReleaseResult r = releaseRepeatingButton(bar, x, 5);
    // No repeat has run yet, so the release has to run the action, or a quick click would do
    // nothing.
    EXPECT_EQ(r.action, (BarAction{BarAction::Kind::ScorePage, 1, 20, 0}));

    t = trackBarButton(bar, x, 5, kTrackButtonDown);
    EXPECT_TRUE(t.startRepeat);
    // Each call is one repeat and returns the action to run, so this line and the next make two
    // page turns.
    EXPECT_EQ(repeatBarButton(bar).kind, BarAction::Kind::ScorePage);
    EXPECT_EQ(repeatBarButton(bar).value, 1);
    r = releaseRepeatingButton(bar, x, 5);
    // The repeats have already acted, so the release adds no further page turn. The pointer is
    // still over the button, which leaves it in hover.
    EXPECT_EQ(r.action.kind, BarAction::Kind::None);
    EXPECT_EQ(bar.buttons()[next].state, kButtonHover);
    // No press, no repeat.
    EXPECT_EQ(repeatBarButton(bar).kind, BarAction::Kind::None);
}

TEST_F(BarTest, AToggleLatchesAtOnceAndGreyedButtonsCannotBeHit) {
    ButtonBar bar(BarKind::WaveToolbar);
    const int t = bar.addBarCommandButton(0, 22, 22, 4131, 1, 1, 1);
    bar.buttons()[t].behaviour = kToggleButton;
    const int x = bar.buttons()[t].x + 3;
    BarTrackResult r = trackBarButton(bar, x, 5, kTrackButtonDown);
    EXPECT_TRUE(r.toggled);
    // A toggle acts on the press: the action comes back from the tracking call, not from the
    // release.
    EXPECT_EQ(r.action.kind, BarAction::Kind::ViewMode);
    EXPECT_EQ(bar.buttons()[t].state, kButtonChecked);
    // The release returns nothing, or the mode change would run twice for one click.
    EXPECT_EQ(releaseBarButton(bar, x, 5).action.kind, BarAction::Kind::None);
    r = trackBarButton(bar, x, 5, kTrackButtonDown);
    EXPECT_EQ(bar.buttons()[t].state, kButtonNormal);

    // Greying: state 3, once; a greyed button is not hit.
    EXPECT_TRUE(setBarButtonGreyed(bar, t, true));
    // The result tells whether the state changed, so the caller can skip a redraw when it did not.
    EXPECT_FALSE(setBarButtonGreyed(bar, t, true));  // nothing to redraw
    // A greyed button gives -1, the same as no button at all, and so the press and release that
    // follow find nothing to act on.
    EXPECT_EQ(bar.hitTest(x, 5), -1);
    EXPECT_TRUE(trackBarButton(bar, x, 5, kTrackButtonDown).redraw.empty());
    EXPECT_EQ(releaseBarButton(bar, x, 5).action.kind, BarAction::Kind::None);
    EXPECT_TRUE(setBarButtonGreyed(bar, t, false));
    EXPECT_EQ(bar.buttons()[t].state, kButtonNormal);
}

TEST_F(BarTest, ANewLabelMovesTheButtonsAfterIt) {
    ButtonBar bar(BarKind::MainToolbar);
    bar.setTextWidth([](const std::u16string& text) { return 5 * static_cast<int>(text.size()); });
    const int record = bar.addBarCommandButton(2, 22, 22, 4096, 1, 1, 2);
    const int options = bar.addBarCommandButton(0, 8, 22, 4097, 1, 2, 2);
    // Place and width are noted before the change, so the test checks how far they move and not
    // fixed positions.
    const int x = bar.buttons()[options].x;
    const int width = bar.buttons()[record].width;
    EXPECT_TRUE(bar.setButtonLabel(record, u"Cancel processing"));
    // "Record new track" has 16 characters and "Cancel processing" 17, so at 5 pixels each the
    // button grows by 5 and its neighbour moves right by the same amount.
    EXPECT_EQ(bar.buttons()[record].width, width + 5);
    EXPECT_EQ(bar.buttons()[options].x, x + 5);
    // The same label again changes nothing, and false reports that.
    EXPECT_FALSE(bar.setButtonLabel(record, u"Cancel processing"));
}

TEST_F(BarTest, ATooltipThatReadsUnusedShowsNoText) {
    EXPECT_EQ(loadTooltipText(BarKind::ScoreToolbar, 50410), "Print score");
    // The keypad's "Unused" cells (layout 2, slot 3) have no tooltip text.
    EXPECT_EQ(loadButtonLabel(51063), "");
    EXPECT_EQ(loadButtonLabel(51020), "Clear tools (Esc)");
}

TEST_F(BarTest, TheStripLightsTheItemUnderThePointerAsTheInputAndPlaybackAllow) {
    ViewStrip strip;
    // The arguments are the column, the offset in it and the key. The item is placed one pixel
    // further along, so offset 48 gives x 49.
    addViewBarButton(strip, 0, 0, 4134);   // play the track, 42231
    addViewBarButton(strip, 0, 24, 4135);  // stop, 42244
    addViewBarButton(strip, 0, 48, 4102);  // record into the track, 42234
    addViewBarButton(strip, 1, 0, 4113);
    ASSERT_EQ(strip.items[0].x, 1);
    ASSERT_EQ(strip.items[2].x, 49);
    // Nothing is hit while the column has not been drawn.
    EXPECT_FALSE(trackViewStrip(strip, 10, 10, {}));
    strip.origins[0] = std::pair<int, int>{100, 50};
    auto at = [&](int item) {
        // Dereferenced without a check, so at() may be called only for items of column 0, the one
        // whose origin is set.
        const auto r = stripItemRect(strip, item);
        return std::pair<int, int>{(*r)[0] + 5, (*r)[1] + 5};
    };
    bool changed = false;
    auto [px, py] = at(0);
    EXPECT_TRUE(trackViewStrip(strip, px, py, {}, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(strip.items[0].state, kButtonHover);
    EXPECT_EQ(strip.hint, "Plays or pauses the current track with its original timing");
    // The click takes no position: it runs the item that the last tracking call lit, so tracking
    // must come first.
    EXPECT_EQ(clickViewBar(strip, true), 42231);
    // The rectangle reaches a pixel left and up, and two to the right.
    const auto r0 = *stripItemRect(strip, 0);
    EXPECT_TRUE(trackViewStrip(strip, r0[0] - 1, r0[1] - 1, {}));
    // Taking r0[2] as the first pixel outside the rectangle, r0[2] + 1 is the second and still
    // counts.
    EXPECT_TRUE(trackViewStrip(strip, r0[2] + 1, r0[1] + 3, {}));

    // Recording: the play buttons do not light; playing: the record buttons.
    StripTrackContext busy;
    busy.inputBusy = true;
    // True means only that an item is under the pointer. This one stays unlit, and so the click
    // below returns 0.
    EXPECT_TRUE(trackViewStrip(strip, px, py, busy));
    EXPECT_EQ(strip.items[0].state, kButtonNormal);
    EXPECT_EQ(clickViewBar(strip, true), 0);
    StripTrackContext playing;
    playing.playbackActive = true;
    // With the left button held, an allowed item shows pressed instead of hover. The record item
    // below stays normal even so, because playback rules it out.
    playing.leftButtonDown = true;
    std::tie(px, py) = at(2);
    trackViewStrip(strip, px, py, playing);
    EXPECT_EQ(strip.items[2].state, kButtonNormal);
    std::tie(px, py) = at(1);
    trackViewStrip(strip, px, py, playing);
    EXPECT_EQ(strip.items[1].state, kButtonPressed);
    EXPECT_EQ(strip.hint, "Stops playing or recording");
    EXPECT_EQ(clickViewBar(strip, true), 42244);
    // Off the strip nothing is lit and nothing is clicked.
    EXPECT_FALSE(trackViewStrip(strip, 0, 0, {}));
    // Leaving the strip drops the lit item, so a later click cannot run the stop command that was
    // lit before.
    EXPECT_EQ(clickViewBar(strip, true), 0);
}

TEST_F(BarTest, ASliderTakesTheValueOfThePointAlongItsTrack) {
    StripSlider s;
    s.steps = 4;
    // Left, top, right and bottom. The track is 80 pixels high and has 4 steps, so one step is 20
    // pixels, counted from the top: 129 lies 29 below the top, and 29 / 20 = 1.45.
    s.track = {10, 100, 22, 180};
    EXPECT_EQ(stripSliderValueAt(s, 100), 0);
    EXPECT_EQ(stripSliderValueAt(s, 129), 1);   // 1.45 rounds down
    EXPECT_EQ(stripSliderValueAt(s, 131), 2);   // 1.55 rounds up
    // Points beyond either end are held to the range 0 to steps.
    EXPECT_EQ(stripSliderValueAt(s, 500), 4);
    EXPECT_EQ(stripSliderValueAt(s, -5), 0);
    ViewStrip strip;
    strip.sliders[1] = s;
    // The result is the slider's index, 1 here, or -1 when the point is on no slider. The other
    // sliders keep their defaults and must not claim the point.
    EXPECT_EQ(stripSliderAt(strip, 15, 120), 1);
    EXPECT_EQ(stripSliderAt(strip, 5, 120), -1);
}

TEST_F(BarTest, DetailTakesOnlyCtrlClicksAndClosingAToolWindowClearsItsSetting) {
    EXPECT_EQ(outImagePressCode(false, false), 1024);
    EXPECT_EQ(outImagePressCode(true, false), 256);
    EXPECT_EQ(outImagePressCode(false, true), 4);
    EXPECT_EQ(outImagePressCode(true, true), 1);
    // With a single flag set, Detail gives the same codes as the out image, 256 and 4; they part
    // on the plain click, 0 here against 1024.
    EXPECT_EQ(detailPressCode(false, false), 0);  // a plain click does nothing
    EXPECT_EQ(detailPressCode(true, false), 256);
    EXPECT_EQ(detailPressCode(false, true), 4);
    EXPECT_EQ(rhythmErrorPressCode(false), 256);

    AppSettings& s = appSettings();
    s.viewFullDetail = true;
    // The result is the new state, so false means the window is now hidden. The setting behind it
    // changes in the same call.
    EXPECT_FALSE(toggleToolWindowShown(PointerWindowRole::Detail));
    EXPECT_FALSE(s.viewFullDetail);
    s.viewPalette = true;
    EXPECT_FALSE(toggleToolWindowShown(PointerWindowRole::Keypad));
    EXPECT_FALSE(s.viewPalette);
    // Nothing in this test has switched this window on, so its first toggle shows it.
    EXPECT_TRUE(toggleToolWindowShown(PointerWindowRole::RhythmError));
    // The score view has no such setting and gives a null pointer, so a caller must check before
    // reading through it.
    EXPECT_EQ(toolWindowShownSetting(PointerWindowRole::ScoreView), nullptr);
}

}  // namespace
}  // namespace cx
