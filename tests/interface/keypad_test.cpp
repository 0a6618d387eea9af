// The note-entry keypad without its window: the layouts and their geometry,
// what a press does to the other keys and to the active codes, the keypad
// input handed to the score editor, the computer's keys, and the keypad
// showing the properties of the selection.
#include <gtest/gtest.h>

#include <vector>

#include "common/app_settings.h"
#include "interface/keypad.h"

namespace cx {
namespace {

constexpr int cell(int slot) { return kKeypadFirstCell + slot; }

class KeypadTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        Keypad& k = noteKeypad();
        k.hooks().inputSent = [this](const KeypadInput& in) { sent.push_back(in); };
        k.buildKeypadCells(false);
        k.setKeypadLayout(0);
    }
    void TearDown() override { resetAll(); }
    static void resetAll() {
        noteKeypad().reset();
        noteKeypad().hooks() = {};
        resetKeypadServices();
        resetBarHotState();
        resetAppSettings();
    }

    Keypad& k = noteKeypad();
    const BarButton& button(int index) { return k.buttons().buttons()[static_cast<std::size_t>(index)]; }
    // A click: latching cells flip first, as the bar's press does.
    void click(int index) {
        BarButton& b = k.buttons().buttons()[static_cast<std::size_t>(index)];
        if (b.behaviour == kToggleButton) {
            if (b.state == kButtonChecked) {
                if (index >= kKeypadFirstCell) b.state = kButtonNormal;
            } else {
                b.state = kButtonChecked;
            }
        }
        k.keypadPress(index);
    }
    static KeypadKeyFlags pad() {
        KeypadKeyFlags f;
        f.numericPad = true;
        return f;
    }

    std::vector<KeypadInput> sent;
};

TEST_F(KeypadTest, TheLayoutsStandWhereTheyShould) {
    EXPECT_EQ(k.layout(), 0);
    EXPECT_EQ(k.voice(), 0);
    ASSERT_EQ(k.buttons().count(), kKeypadFirstCell + kCompactCellCount);
    EXPECT_EQ(button(2).x, 46);  // tabs 20 x 18 at y 2
    EXPECT_EQ(button(2).y, 2);
    EXPECT_EQ(button(kKeypadFirstVoice + 3).x, 66);
    EXPECT_EQ(button(kKeypadFirstVoice + 3).y, 169);
    EXPECT_EQ(button(kKeypadLayoutToggle).x, 103);
    EXPECT_EQ(button(cell(15)).y, 109);  // Tie: 28 x 56
    EXPECT_EQ(button(cell(15)).height, 56);
    EXPECT_EQ(button(cell(16)).width + 1, 56);
    EXPECT_EQ(button(cell(8)).keypadCode, 0);  // quarter note
    EXPECT_EQ(button(0).state, kButtonChecked);
    EXPECT_EQ(button(kKeypadFirstVoice).state, kButtonChecked);
    // The wide layout: rows of 12 cells.
    ButtonBar& wide = k.wideButtons();
    ASSERT_EQ(wide.count(), kKeypadFirstCell + kWideCellCount);
    EXPECT_EQ(wide.buttons()[cell(12)].x, 0);
    EXPECT_EQ(wide.buttons()[cell(12)].y, 28);
    EXPECT_EQ(wide.buttons()[cell(43)].y, 84);
    EXPECT_LT(wide.buttons()[0].y, 0);  // the tabs lie outside the window
    // Unavailable cells are greyed.
    k.setKeypadLayout(1);
    EXPECT_EQ(button(cell(6)).state, kButtonGreyed);  // "Long"
    EXPECT_EQ(button(cell(6)).skin, kSkinFace);
    EXPECT_EQ(button(cell(5)).skin, kSkinKeypad);
}

TEST_F(KeypadTest, TabsAndTheLayoutKeysSwitchTheLayout) {
    click(3);
    EXPECT_EQ(k.layout(), 3);
    EXPECT_EQ(button(3).state, kButtonChecked);
    EXPECT_EQ(button(0).state, kButtonNormal);
    click(cell(11));  // next
    EXPECT_EQ(k.layout(), 4);
    click(cell(11));  // after 4 comes 0
    EXPECT_EQ(k.layout(), 0);
    EXPECT_FALSE(k.isActive(kCodeNextLayout));
    click(2);
    click(cell(7));  // first
    EXPECT_EQ(k.layout(), 0);
    // Tab presses go nowhere else.
    EXPECT_TRUE(sent.empty());
}

TEST_F(KeypadTest, ANoteValueReleasesTheOtherAndEveryPressIsHandedToTheEditor) {
    click(cell(8));  // quarter
    EXPECT_TRUE(k.isActive(0));
    click(cell(14));  // eighth
    EXPECT_TRUE(k.isActive(1));
    EXPECT_FALSE(k.isActive(0));
    EXPECT_EQ(button(cell(8)).state, kButtonNormal);
    EXPECT_EQ(button(cell(14)).state, kButtonChecked);
    // A plain key and an accidental stay with it.
    click(cell(1));  // accent
    click(cell(5));  // sharp
    click(cell(4));  // natural releases the sharp
    EXPECT_TRUE(k.isActive(1));
    EXPECT_TRUE(k.isActive(6));
    EXPECT_TRUE(k.isActive(14));
    EXPECT_FALSE(k.isActive(13));

    ASSERT_EQ(sent.size(), 5u);
    const KeypadInput& last = sent.back();
    EXPECT_EQ(last.layout, 0);
    EXPECT_EQ(last.button, cell(4));
    EXPECT_EQ(last.code, 14);
    EXPECT_EQ(last.voice, 0);
    EXPECT_EQ(last.toggles[1], 1);
    EXPECT_EQ(last.toggles[6], 1);
    EXPECT_EQ(last.toggles[14], 1);
    EXPECT_EQ(last.toggles[13], 0);
    EXPECT_EQ(last.toggles[0], 0);

    // A voice button: code -2 and the new voice.
    click(kKeypadFirstVoice + 2);
    EXPECT_EQ(k.voice(), 2);
    EXPECT_EQ(sent.back().code, -2);
    EXPECT_EQ(sent.back().voice, 2);
    EXPECT_EQ(sent.back().button, kKeypadFirstVoice + 2);

    // Pressing a checked key again releases its code.
    click(cell(1));
    EXPECT_FALSE(k.isActive(6));
    EXPECT_EQ(sent.back().toggles[6], 0);
}

TEST_F(KeypadTest, ClearToolsDisarmsPlacingOrClearsEverything) {
    bool armed = true;
    int disarmed = 0, cleared = 0;
    KeypadServices& s = keypadServices();
    s.placementArmed = [&] { return armed; };
    s.disarmPlacement = [&] { ++disarmed; armed = false; };
    s.clearSelectionHighlight = [&] { ++cleared; };
    std::vector<int> briefly;
    k.hooks().pressBriefly = [&](int index, int cs) {
        briefly.push_back(index);
        EXPECT_EQ(cs, 5);
    };
    click(cell(8));
    click(cell(16));  // rest
    k.keypadPress(cell(0));
    EXPECT_EQ(disarmed, 1);
    EXPECT_EQ(cleared, 0);
    EXPECT_TRUE(k.isActive(0));
    // The clearing key released the checked cells.
    EXPECT_EQ(button(cell(8)).state, kButtonNormal);
    EXPECT_EQ(button(cell(0)).state, kButtonPressed);
    k.endBriefPress(cell(0));
    EXPECT_EQ(button(cell(0)).state, kButtonNormal);
    // With nothing to place every code goes.
    k.keypadPress(cell(0));
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(k.isActive(0));
    EXPECT_FALSE(k.isActive(kCodeRest));
    EXPECT_EQ(briefly, (std::vector<int>{cell(0), cell(0)}));
}

TEST_F(KeypadTest, TheNumericKeypadPressesItsKeysAndTheWideLayoutTakesOnlyEscape) {
    KeypadKeyFlags none;
    EXPECT_TRUE(k.keypadKey(0x90, none));  // Num Lock: Clear tools
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().code, kCodeClearTools);
    EXPECT_TRUE(k.keypadKey(0x64, none));  // numeric 4: the quarter note
    EXPECT_TRUE(k.isActive(0));
    EXPECT_TRUE(k.keypadKey(0x61, none));  // numeric 1: the 32nd note
    EXPECT_TRUE(k.isActive(74));
    EXPECT_FALSE(k.isActive(0));
    // The cursor keys count only from the numeric keypad.
    EXPECT_FALSE(k.keypadKey(0x25, none));   // the cursor block's Left
    EXPECT_TRUE(k.keypadKey(0x25, pad()));   // numeric 4 without Num Lock
    EXPECT_TRUE(k.isActive(0));
    KeypadKeyFlags shift;
    shift.shift = true;
    EXPECT_TRUE(k.keypadKey(0x6B, shift));  // Shift and numeric +: the first layout
    EXPECT_EQ(k.layout(), 0);
    EXPECT_TRUE(k.keypadKey(0x6B, none));  // numeric +: the next layout
    EXPECT_EQ(k.layout(), 1);
    // With Ctrl (the zoom keys) or Alt the numeric keys press no cell.
    KeypadKeyFlags ctrl = pad();
    ctrl.ctrl = true;
    KeypadKeyFlags altPad = pad();
    altPad.alt = true;
    for (const KeypadKeyFlags& held : {ctrl, altPad}) {
        const std::size_t sentBefore = sent.size();
        for (int vk : {0x6B, 0x6D, 0x64}) EXPECT_FALSE(k.keypadKey(vk, held)) << vk;
        EXPECT_EQ(k.layout(), 1);
        EXPECT_EQ(sent.size(), sentBefore);
    }
    EXPECT_TRUE(k.keypadKey(0x7B, none));  // F12: the accidentals
    EXPECT_EQ(k.layout(), 4);
    KeypadKeyFlags alt;
    alt.alt = true;
    EXPECT_TRUE(k.keypadKey('3', alt));
    EXPECT_EQ(k.voice(), 2);
    EXPECT_FALSE(k.keypadKey('3', none));

    // A greyed cell is not pressed: "Long" of layout 1 (numeric 9).
    k.setKeypadLayout(1);
    const std::size_t before = sent.size();
    EXPECT_TRUE(k.keypadKey(0x69, none));
    EXPECT_EQ(sent.size(), before);
    EXPECT_EQ(button(cell(6)).state, kButtonGreyed);

    // While the score plays the keys are taken and nothing happens.
    bool playing = true;
    keypadServices().scorePlaying = [&] { return playing; };
    EXPECT_TRUE(k.keypadKey(0x64, none));
    EXPECT_EQ(sent.size(), before);
    playing = false;

    // The wide layout: numeric 7 does nothing; Escape clears.
    k.setKeypadLayout(kWideLayout);
    EXPECT_FALSE(k.keypadKey(0x67, none));
    int cleared = 0;
    keypadServices().clearSelectionHighlight = [&] { ++cleared; };
    EXPECT_TRUE(k.keypadKey(0x1B, none));
    EXPECT_EQ(cleared, 1);
}

TEST_F(KeypadTest, TheKeypadShowsWhatEverySelectedSymbolHas) {
    // A dotted half note and a dotted quarter note: only the dot is common.
    KeypadSymbol half;
    half.valueCode = 6;
    half.dots = 1;
    half.voice = 1;
    KeypadSymbol quarter = half;
    quarter.valueCode = 5;
    std::vector<KeypadSymbol> selection{half, quarter};
    keypadServices().selectedSymbols = [&] { return selection; };
    keypadServices().currentSymbolVoice = [] { return 1; };
    k.updateKeypadState();
    EXPECT_TRUE(k.isActive(5));
    EXPECT_FALSE(k.isActive(3));
    EXPECT_FALSE(k.isActive(0));
    EXPECT_EQ(k.voice(), 1);
    EXPECT_EQ(button(cell(17)).state, kButtonChecked);  // the rhythm dot cell
    EXPECT_EQ(button(cell(9)).state, kButtonNormal);
    EXPECT_TRUE(k.tabHighlighted(0));
    EXPECT_TRUE(k.tabHighlighted(1));
    EXPECT_FALSE(k.tabHighlighted(2));

    // Nothing selected: no codes, voice 1.
    selection.clear();
    k.updateKeypadState();
    EXPECT_FALSE(k.isActive(5));
    EXPECT_EQ(k.voice(), 0);
}

TEST_F(KeypadTest, TheCodesOfASymbolFollowItsRecord) {
    KeypadSymbol n;
    n.valueCode = 4;  // eighth
    n.dots = 2;
    n.accidentals = {2, 0};
    n.articulationFlags = 0b0000101;  // accent, tenuto
    n.dotArticulation = 5;            // staccato
    n.small = true;
    n.appoggiatura = true;
    n.headShape = 1;
    n.beamed = true;
    n.beamBreak = true;
    n.tied = true;
    EXPECT_EQ(keypadCodesOf(n), (std::vector<int>{1, 6, 7, 8, 13, 29, 51, 59, 61, 87}));
    KeypadSymbol rest;
    rest.rest = true;
    rest.valueCode = 7;
    EXPECT_EQ(keypadCodesOf(rest), (std::vector<int>{kCodeRest, 4}));
    rest.barRest = true;
    EXPECT_EQ(keypadCodesOf(rest), (std::vector<int>{kCodeBarRest}));
}

TEST_F(KeypadTest, TooltipsOfTheCells) {
    EXPECT_EQ(keypadTooltipText(0), "Common notes (F7)");
    EXPECT_EQ(keypadTooltipText(kKeypadFirstVoice + 1), "Voice 2 (Alt+2)");
    EXPECT_EQ(keypadTooltipText(cell(8)), "Quarter note");
    k.setKeypadLayout(2);
    EXPECT_EQ(keypadTooltipText(cell(3)), "");  // "Unused"
    EXPECT_EQ(keypadTooltipText(cell(8)), "");  // greyed
    // A wide cell takes the text of the first compact layout with its code.
    k.setKeypadLayout(kWideLayout);
    EXPECT_EQ(keypadTooltipText(cell(5)), "Plus/Closed");
    EXPECT_EQ(keypadTooltipText(cell(36)), "Rest");
    EXPECT_EQ(keypadTooltipText(cell(19)), "");
}

}  // namespace
}  // namespace cx
