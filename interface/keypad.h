// The note-entry keypad of the score view: a tool window laid out like a
// computer's numeric keypad whose buttons choose note values, dots,
// accidentals, articulations, beams and the voice for the score editor, and
// which shows as pressed the properties of the selected notes and rests.
// Five compact layouts of 18 keys (switched by tab buttons) or one wide
// layout of 44 keys, by the "Use Notaviewer Keypad" setting. The numeric
// keypad of the computer drives it too.
//
// The keypad's state lives here, without a window; the window
// (ui/interface/keypad_window.h) draws it and feeds it the mouse. A
// press that the score editor takes is handed over as a KeypadInput through
// the keypad's input hook:
//
//   Keypad& k = noteKeypad();
//   k.hooks().input = [](const KeypadInput& in) { return false; };
//   k.buildKeypadCells(false);
//   k.setKeypadLayout(0);
//   k.keypadPress(kKeypadFirstCell + 8);   // "Quarter note"
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interface/button_bar.h"

namespace cx {

// The buttons of both layouts, in this order.
constexpr int kKeypadTabCount = 5;        // 0..4
constexpr int kKeypadFirstVoice = 5;      // 5..8
constexpr int kKeypadVoiceCount = 4;
constexpr int kKeypadLayoutToggle = 9;
constexpr int kKeypadFirstCell = 10;
constexpr int kCompactCellCount = 18;
constexpr int kWideCellCount = 44;
constexpr int kCompactLayoutCount = 5;
constexpr int kWideLayout = 5;

// Keypad codes of the tabs, voices and layout toggle.
constexpr int kTabCodeBase = 256;
constexpr int kVoiceCodeBase = 512;
constexpr int kLayoutToggleCode = 517;

// Groups of the cells' codes.
constexpr int kGroupPlain = 0;
constexpr int kGroupNoteValue = 1;
constexpr int kGroupBeam = 2;
constexpr int kGroupDots = 3;
constexpr int kGroupAccidental = 4;
constexpr int kGroupClearing = 8;
constexpr int kGroupUnavailable = 9;

// Codes with a meaning of their own.
constexpr int kCodeClearTools = 16;
constexpr int kCodeUnused = 18;
constexpr int kCodeNextLayout = 80;
constexpr int kCodeFirstLayout = 81;
constexpr int kCodeRest = 128;
constexpr int kCodeRemoveArticulation = 131;
constexpr int kCodeBarRest = 134;
constexpr int kCodeUnusedWide = 146;

// Client sizes of the two kinds, and their opacity with translucent windows.
constexpr int kCompactKeypadWidth = 112;
constexpr int kCompactKeypadHeight = 189;
constexpr int kWideKeypadWidth = 336;
constexpr int kWideKeypadHeight = 112;
constexpr int kCompactKeypadAlpha = 220;
constexpr int kWideKeypadAlpha = 235;
// "Clear tools" shows pressed this long (centiseconds).
constexpr int kClearToolsPressCs = 5;

struct KeypadSlot {
    int code = 0;
    int group = 0;
};

// The code table: five compact layouts of 18 slots, and the wide layout.
const std::array<std::array<KeypadSlot, kCompactCellCount>, kCompactLayoutCount>& compactKeypadLayouts();
const std::array<KeypadSlot, kWideCellCount>& wideKeypadLayout();
// The slot of a cell of a layout (0..4 compact, 5 wide).
KeypadSlot keypadSlot(int layout, int slot);
// The string id of a compact cell's tooltip: 51020 + 20 x layout + slot.
int keypadCellTooltipId(int layout, int slot);

// What the score editor takes from a press: the layout and the button
// pressed, its code (-2 for a voice button), the voice and the codes held
// down (one byte each, non-zero while down).
struct KeypadInput {
    int layout = 0;
    int button = 0;
    int code = 0;
    int voice = 0;
    std::array<std::uint8_t, 256> toggles{};
    bool operator==(const KeypadInput&) const = default;
};

// What the keypad shows of a selected note or rest: the fields of its
// record.
struct KeypadSymbol {
    bool rest = false;
    bool barRest = false;
    int valueCode = 5;  // 0 128th .. 7 whole, 8 breve
    int dots = 0;
    std::vector<int> accidentals;  // of its heads, 1..7 (0 none)
    int articulationFlags = 0;     // bits 0..6
    int dotArticulation = 0;       // the three-bit field
    bool small = false;
    bool appoggiatura = false;
    int headShape = 0;
    bool beamed = false;
    bool beamBreak = false;
    bool tied = false;  // a tie of its voice belongs to it
    int voice = 0;
};
// The codes a symbol has.
std::vector<int> keypadCodesOf(const KeypadSymbol& symbol);

// Keys: virtual key and the modifiers held.
struct KeypadKeyFlags {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    // The key comes from the numeric keypad (not the separate cursor block).
    bool numericPad = false;
};

// What the keypad asks of the score editor. Each answers "no" or does
// nothing when empty.
struct KeypadServices {
    // Applies a press to the selection, the caret symbol or, with neither,
    // arms placing; true when the checked cells are to be released.
    std::function<bool(const KeypadInput& input)> applyKeypadButtonToSelection;
    // The editor's voice for new notes follows the keypad's.
    std::function<void(int voice)> setCurrentVoice;
    // The score editor's state.
    std::function<bool()> placementArmed;
    std::function<void()> disarmPlacement;       // and updates the cursor
    std::function<void()> clearSelectionHighlight;  // the selection box and the symbol highlight
    std::function<bool()> hasCurrentSymbolOrSelection;
    std::function<int()> selectedSymbolCount;
    // The notes and rests of the selection (or the caret symbol), and the
    // voice of the current symbol (-1 none).
    std::function<std::vector<KeypadSymbol>()> selectedSymbols;
    std::function<int()> currentSymbolVoice;
    std::function<bool()> performanceMode;
    std::function<bool()> scorePlaying;
};

KeypadServices& keypadServices();
void resetKeypadServices();

class Keypad {
public:
    // What the keypad's window does for it.
    struct Hooks {
        // A press was handed to the score editor (the window passes it on as
        // its signal).
        std::function<void(const KeypadInput&)> inputSent;
        // The layout kind changed: the window takes the new client size and
        // opacity.
        std::function<void(bool wide)> layoutKindChanged;
        // Repaint the keypad.
        std::function<void()> redraw;
        // A button shows pressed for a moment: the window returns it to
        // normal after that many centiseconds (then calls endBriefPress).
        std::function<void(int index, int centiseconds)> pressBriefly;
    };

    Keypad();

    Hooks& hooks() { return hooks_; }

    // -1 before the first build.
    int layout() const { return layout_; }
    int voice() const { return voice_; }
    bool wide() const { return layout_ == kWideLayout; }
    bool built() const { return built_; }
    const std::array<std::uint8_t, 256>& activeCodes() const { return active_; }
    bool isActive(int code) const { return code >= 0 && code < 256 && active_[static_cast<std::size_t>(code)] != 0; }
    void setActive(int code, bool on);
    ButtonBar& compactButtons() { return compact_; }
    ButtonBar& wideButtons() { return wide_; }
    // The buttons of the current layout kind.
    ButtonBar& buttons() { return layout_ == kWideLayout ? wide_ : compact_; }
    const ButtonBar& buttons() const { return layout_ == kWideLayout ? wide_ : compact_; }

    // Fills both arrays with their geometry (tabs, voices, toggle, cells).
    void buildKeypadCells(bool wide);
    // Switches to a layout (0..4 compact, 5 wide).
    void setKeypadLayout(int layout);
    void selectKeypadVoice(int voice);
    // Every checked cell of the current layout back to normal.
    void releaseKeypadButtons();
    // A press of a button (after its look was updated by the bar's press
    // tracking).
    void keypadPress(int index);
    // A computer key for the keypad; true when consumed.
    bool keypadKey(int virtualKey, const KeypadKeyFlags& flags);
    // Whether keypadKey would consume the key, without pressing anything.
    bool takesKey(int virtualKey, const KeypadKeyFlags& flags) const;
    // Shows the selection's properties.
    void updateKeypadState();
    // The brief press of a button has ended.
    void endBriefPress(int index);
    // Whether a tab's layout holds an active code (the tab's highlight).
    bool tabHighlighted(int tab) const;

    // Forgets layout, voice, codes and cells (tests, a new start).
    void reset();

private:
    void fillLayout(int layout);
    void redraw();
    void emitInput(int index, int code);
    int slotOfIndex(int index) const { return index - kKeypadFirstCell; }

    Hooks hooks_;
    ButtonBar compact_{BarKind::Keypad};
    ButtonBar wide_{BarKind::Keypad};
    int layout_ = -1;
    int voice_ = -1;
    bool built_ = false;
    std::array<std::uint8_t, 256> active_{};
};

// The program's keypad.
Keypad& noteKeypad();

// The keypad's tooltip text of a button of the current layout by its index:
// tabs, voices and toggle their strings; a compact cell its layout's string
// ("Unused" shows nothing); a wide cell the text of the first compact layout
// that holds its code; cells with codes 18 or 146 and greyed cells none.
std::string keypadTooltipText(int index);

}  // namespace cx
