/*
 * Runs the note keypad: it turns clicks and keys into a set of active symbol codes, and a
 * selection back into such a set. A compact and a wide button bar share one button order, and the
 * layout tables give each cell its code and group. keypadKey sets a button's look as a click would
 * and calls keypadPress, which settles the groups and active codes and passes them on through
 * emitInput; updateKeypadState may then rebuild the set from the selection. setKeypadLayout has to
 * run first, since it builds the bars and presses do nothing before that.
 */
#include "interface/keypad.h"

#include <algorithm>
#include <initializer_list>

#include "common/app_settings.h"
#include "common/string_table.h"
#include "interface/pointer_dispatch.h"
#include "interface/press_hold.h"

namespace cx {

namespace {

using Layout = std::array<KeypadSlot, kCompactCellCount>;

// The five compact layouts: common notes, more notes, beams, articulation,
// accidentals.
constexpr std::array<Layout, kCompactLayoutCount> kCompact{{
    {{{16, 8}, {6, 0}, {8, 0}, {7, 0}, {14, 4}, {13, 4}, {12, 4}, {81, 0}, {0, 1},
      {3, 1}, {4, 1}, {80, 0}, {74, 1}, {2, 1}, {1, 1}, {29, 0}, {128, 0}, {5, 3}}},
    {{{16, 8}, {87, 0}, {51, 0}, {52, 9}, {76, 9}, {54, 1}, {55, 9}, {81, 0}, {57, 1},
      {56, 1}, {75, 9}, {80, 0}, {5, 3}, {59, 3}, {58, 3}, {73, 0}, {134, 1}, {18, 9}}},
    {{{16, 8}, {60, 9}, {63, 2}, {18, 9}, {61, 2}, {62, 2}, {18, 9}, {81, 0}, {64, 9},
      {65, 9}, {18, 9}, {80, 0}, {66, 9}, {67, 9}, {68, 9}, {18, 9}, {146, 9}, {69, 0}}},
    {{{16, 8}, {6, 0}, {8, 0}, {7, 0}, {31, 9}, {32, 0}, {33, 0}, {81, 0}, {34, 0},
      {35, 0}, {36, 0}, {80, 0}, {9, 0}, {37, 9}, {38, 9}, {18, 9}, {131, 8}, {39, 0}}},
    {{{16, 8}, {40, 4}, {41, 4}, {18, 9}, {14, 4}, {13, 4}, {12, 4}, {81, 0}, {42, 4},
      {43, 9}, {44, 9}, {80, 0}, {45, 4}, {46, 9}, {47, 9}, {18, 9}, {132, 4}, {48, 9}}},
}};

// The rows here hold eleven cells, but buildKeypadCells puts twelve in a row on screen, so {131,
// 8} ends the first row there.
constexpr std::array<KeypadSlot, kWideCellCount> kWide{{
    {16, 8}, {6, 0},   {8, 0},   {7, 0},   {9, 0},  {34, 0}, {35, 0}, {36, 0}, {32, 0}, {33, 0}, {39, 0},
    {131, 8}, {14, 4}, {13, 4},  {12, 4},  {40, 4}, {41, 4}, {42, 4}, {45, 4}, {18, 9}, {18, 9}, {18, 9},
    {54, 1}, {134, 1}, {4, 1},   {3, 1},   {0, 1},  {1, 1},  {2, 1},  {74, 1}, {57, 1}, {56, 1}, {5, 3},
    {59, 3}, {58, 3},  {29, 0},  {128, 0}, {63, 2}, {61, 2}, {62, 2}, {69, 0}, {87, 0}, {73, 0}, {51, 0},
}};

// Compact geometry of the 18 cells: x, y, width, height.
struct CellBox {
    int x, y, w, h;
};
// The cells lie as the keys of a numeric keypad do: slot 15, pressed by Enter, is two rows high
// and slot 16, pressed by 0, is two columns wide.
constexpr std::array<CellBox, kCompactCellCount> kCompactBoxes{{
    {0, 25, 28, 28},  {28, 25, 28, 28},  {56, 25, 28, 28}, {84, 25, 28, 28},  {0, 53, 28, 28},  {28, 53, 28, 28},
    {56, 53, 28, 28}, {84, 53, 28, 28},  {0, 81, 28, 28},  {28, 81, 28, 28},  {56, 81, 28, 28}, {84, 81, 28, 28},
    {0, 109, 28, 28}, {28, 109, 28, 28}, {56, 109, 28, 28}, {84, 109, 28, 56}, {0, 137, 56, 28}, {56, 137, 28, 28},
}};

constexpr int kTabTooltipBase = 51000;
constexpr int kVoiceTooltipBase = 51005;
constexpr int kToggleTooltip = 51009;
constexpr int kCellTooltipBase = 51020;

// The codes of a list are cleared together in keypadPress. The lists are needed beside the groups
// of the cells, because a code may be active from a layout that is not shown and so has no button
// to release.
constexpr std::initializer_list<int> kNoteValueCodes = {0, 1, 2, 3, 4, 54, 56, 57, 74};
constexpr std::initializer_list<int> kBeamCodes = {61, 62, 63, 129};
constexpr std::initializer_list<int> kDotCodes = {5, 58, 59};
constexpr std::initializer_list<int> kAccidentalCodes = {12, 13, 14, 40, 41, 42, 45, 132};
// Articulations do not exclude one another; this list serves the cell that removes them all, and
// the test that switches that cell off again.
constexpr std::initializer_list<int> kArticulationCodes = {6, 7, 8, 9, 32, 33, 34, 35, 36, 39};

bool isArticulation(int code) {
    return std::find(kArticulationCodes.begin(), kArticulationCodes.end(), code) != kArticulationCodes.end();
}

// The virtual keys the keypad reads.
namespace keys {
constexpr int Clear = 0x0C;
constexpr int Enter = 0x0D;
constexpr int Escape = 0x1B;
constexpr int PageUp = 0x21, PageDown = 0x22, End = 0x23, Home = 0x24;
constexpr int Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
constexpr int Insert = 0x2D, Delete = 0x2E;
constexpr int Numpad0 = 0x60;
constexpr int Multiply = 0x6A, Add = 0x6B, Subtract = 0x6D, Decimal = 0x6E, Divide = 0x6F;
constexpr int F7 = 0x76, F8 = 0x77, F9 = 0x78, F10 = 0x79, F12 = 0x7B;
constexpr int NumLock = 0x90;
}  // namespace keys

// The keypad slot a key presses in the compact layouts, or -1.
int slotOfKey(int vk, const KeypadKeyFlags& f) {
    // The cursor and editing keys count only from the numeric keypad.
    auto pad = [&](int key) { return vk == key && f.numericPad; };
    if (vk == keys::NumLock) return 0;
    if (vk == keys::Divide) return 1;
    if (vk == keys::Multiply) return 2;
    if (vk == keys::Subtract) return 3;
    // With Num Lock on the key sends its digit, with it off a cursor key, so both forms lead to
    // the same slot.
    if (vk == keys::Numpad0 + 7 || pad(keys::Home)) return 4;
    if (vk == keys::Numpad0 + 8 || pad(keys::Up)) return 5;
    if (vk == keys::Numpad0 + 9 || pad(keys::PageUp)) return 6;
    // The tall "+" key covers two cells of the right-hand column; Shift picks the upper one.
    if (vk == keys::Add) return f.shift ? 7 : 11;
    if (vk == keys::Numpad0 + 4 || pad(keys::Left)) return 8;
    // Clear is what the 5 of the numeric keypad sends with Num Lock off. It needs no numericPad
    // test, and neither does Enter below, which counts from either part of the keyboard.
    if (vk == keys::Numpad0 + 5 || vk == keys::Clear) return 9;
    if (vk == keys::Numpad0 + 6 || pad(keys::Right)) return 10;
    if (vk == keys::Numpad0 + 1 || pad(keys::End)) return 12;
    if (vk == keys::Numpad0 + 2 || pad(keys::Down)) return 13;
    if (vk == keys::Numpad0 + 3 || pad(keys::PageDown)) return 14;
    if (vk == keys::Enter) return 15;
    if (vk == keys::Numpad0 || pad(keys::Insert)) return 16;
    if (vk == keys::Decimal || pad(keys::Delete)) return 17;
    return -1;
}

// The keypad button a key presses, or -1.
int buttonOfKey(int vk, const KeypadKeyFlags& f) {
    // The function keys choose the tabs and are tested before the modifiers, so they work whatever
    // else is held. F11 is not among them.
    switch (vk) {
        case keys::F7: return 0;
        case keys::F8: return 1;
        case keys::F9: return 2;
        case keys::F10: return 3;
        case keys::F12: return 4;
        default: break;
    }
    // Alt+1 to Alt+4 choose the voices. This has to come before the test that turns every other
    // key with Alt away.
    if (f.alt && vk >= '1' && vk <= '4') return kKeypadFirstVoice + (vk - '1');
    // A cell answers to its key alone (and "+" to Shift): with Ctrl or Alt
    // held the key is another command's, as Ctrl and numeric "+" or "-"
    // zoom the view.
    if (f.ctrl || f.alt) return -1;
    const int slot = slotOfKey(vk, f);
    return slot < 0 ? -1 : kKeypadFirstCell + slot;
}

// A service that is not set counts as the answer no.
bool ask(const std::function<bool()>& f) { return f && f(); }

// A drag of the score view is under way.
bool scoreViewDragging() {
    const PressHoldState& p = pressHoldState();
    const WindowRef score = pointerWindow(PointerWindowRole::ScoreView);
    // Without the test against kNoWindow, a hold on no window would pass for a drag while no score
    // view is known.
    return p.active && score != kNoWindow && p.holdWindow == score;
}

}  // namespace

const std::array<std::array<KeypadSlot, kCompactCellCount>, kCompactLayoutCount>& compactKeypadLayouts() {
    return kCompact;
}

const std::array<KeypadSlot, kWideCellCount>& wideKeypadLayout() { return kWide; }

// Any layout or slot out of range, including the layout -1 of a keypad not yet set up, yields an
// unavailable slot, so callers can index without checking first.
KeypadSlot keypadSlot(int layout, int slot) {
    if (layout == kWideLayout) {
        if (slot < 0 || slot >= kWideCellCount) return {kCodeUnused, kGroupUnavailable};
        return kWide[static_cast<std::size_t>(slot)];
    }
    if (layout < 0 || layout >= kCompactLayoutCount || slot < 0 || slot >= kCompactCellCount)
        return {kCodeUnused, kGroupUnavailable};
    return kCompact[static_cast<std::size_t>(layout)][static_cast<std::size_t>(slot)];
}

// Each layout has a block of 20 ids: layout 2, slot 5 gives 51020 + 40 + 5 = 51065.
int keypadCellTooltipId(int layout, int slot) { return kCellTooltipBase + 20 * layout + slot; }

// Lists the codes whose cells describe a symbol, sorted and without duplicates. A note with
// valueCode 5, one dot and accidental 1, and nothing else set, gives 0, 5, 14.
std::vector<int> keypadCodesOf(const KeypadSymbol& s) {
    static constexpr int kValueCodes[9] = {56, 57, 74, 2, 1, 0, 3, 4, 54};
    // Entry 0 here and in kAccidentals is only a filler, since the range tests below start at 1.
    static constexpr int kDotCodesByCount[4] = {0, 5, 59, 58};
    static constexpr int kAccidentals[8] = {0, 14, 13, 12, 40, 41, 42, 45};
    static constexpr int kArticulationBits[7] = {6, 32, 7, 35, 36, 39, 34};
    std::vector<int> codes;
    auto value = [&] {
        if (s.valueCode >= 0 && s.valueCode <= 8) codes.push_back(kValueCodes[s.valueCode]);
        if (s.dots >= 1 && s.dots <= 3) codes.push_back(kDotCodesByCount[s.dots]);
    };
    if (s.rest) {
        // A bar rest has no value of its own, so its code stands alone; other rests carry value
        // and dots, but none of the marks a note can have.
        if (s.barRest) {
            codes.push_back(kCodeBarRest);
        } else {
            codes.push_back(kCodeRest);
            value();
        }
        return codes;
    }
    value();
    for (int a : s.accidentals) {
        if (a >= 1 && a <= 7) codes.push_back(kAccidentals[a]);
    }
    for (int bit = 0; bit < 7; ++bit) {
        // Each bit stands for the articulation at its place in the table: flags 5, bits 0 and 2,
        // give codes 6 and 7.
        if (s.articulationFlags & (1 << bit)) codes.push_back(kArticulationBits[bit]);
    }
    if (s.small) codes.push_back(s.appoggiatura ? 87 : 73);
    if (s.headShape == 1) codes.push_back(51);
    if (s.headShape == 2) codes.push_back(52);
    // Only value codes 0 to 4 get a beam code, and then exactly one of the three: 63 without a
    // beam, 61 at a beam break, 62 otherwise.
    if (s.valueCode >= 0 && s.valueCode <= 4) {
        if (!s.beamed) codes.push_back(63);
        else codes.push_back(s.beamBreak ? 61 : 62);
    }
    switch (s.dotArticulation) {
        case 1: codes.push_back(9); break;
        case 3: codes.push_back(38); break;
        case 4: codes.push_back(37); break;
        case 5: codes.push_back(8); break;
        case 6: codes.push_back(33); break;
        default: break;
    }
    if (s.tied) codes.push_back(29);
    // updateKeypadState intersects these lists with std::set_intersection, which gives right
    // results only for sorted input.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// ---------------------------------------------------------------- services

KeypadServices& keypadServices() {
    static KeypadServices services;
    return services;
}

void resetKeypadServices() { keypadServices() = KeypadServices{}; }

// ---------------------------------------------------------------- the keypad

Keypad::Keypad() = default;

Keypad& noteKeypad() {
    static Keypad keypad;
    return keypad;
}

// Returns to the state before the first layout but leaves the hooks in place. The -1 in voice_
// makes the next setKeypadLayout choose voice 0.
void Keypad::reset() {
    compact_.clear();
    wide_.clear();
    layout_ = -1;
    voice_ = -1;
    built_ = false;
    active_.fill(0);
}

void Keypad::setActive(int code, bool on) {
    // Codes outside 0 to 255 are ignored, as the code indexes the array directly.
    if (code >= 0 && code < 256) active_[static_cast<std::size_t>(code)] = on ? 1 : 0;
}

void Keypad::redraw() {
    if (hooks_.redraw) hooks_.redraw();
}

// Builds both bars whatever the argument, so that a later change of layout only has to refill
// cells. The order of the calls fixes the button indexes: tabs, voices, layout toggle, cells. The
// kKeypad index constants and slotOfIndex depend on it.
void Keypad::buildKeypadCells(bool) {
    for (ButtonBar* bar : {&compact_, &wide_}) {
        const bool wide = bar == &wide_;
        bar->clear();
        // The wide bar has its tabs too, placed out of sight at y -100, so that an index means the
        // same button in both bars.
        for (int i = 0; i < kKeypadTabCount; ++i)
            bar->addKeypadCell(wide ? 6 + 20 * i : 6 + 20 * i, wide ? -100 : 2, 19, 18, true, kTabCodeBase + i,
                               kSkinFace);
        for (int i = 0; i < kKeypadVoiceCount; ++i)
            bar->addKeypadCell(wide ? 236 + 20 * i : 6 + 20 * i, wide ? 93 : 169, 19, 18, true, kVoiceCodeBase + i,
                               kSkinFace);
        bar->addKeypadCell(wide ? 327 : 103, wide ? 103 : 180, 8, 9, false, kLayoutToggleCode, kSkinFace);
        const int cells = wide ? kWideCellCount : kCompactCellCount;
        for (int slot = 0; slot < cells; ++slot) {
            int x, y, w, h;
            if (wide) {
                // Twelve cells to a row: slot 25 lies at x 28, y 56.
                x = 28 * (slot % 12);
                y = 28 * (slot / 12);
                w = h = 28;
            } else {
                const CellBox& box = kCompactBoxes[static_cast<std::size_t>(slot)];
                x = box.x;
                y = box.y;
                w = box.w;
                h = box.h;
            }
            // "Clear tools" shows pressed and returns; every other cell latches.
            const bool latching = slot != 0;
            // The compact bar starts with the codes of layout 0; fillLayout replaces them when a
            // layout is shown.
            const KeypadSlot s = keypadSlot(wide ? kWideLayout : 0, slot);
            bar->addKeypadCell(x, y, w - 1, h, latching, s.code, kSkinKeypad);
        }
    }
    built_ = true;
}

// Gives the cells of a bar the codes of a layout and draws their state from active_. That is how a
// symbol latched on one layout is still down when the user comes back to it, or shows on another
// layout that has the same code.
void Keypad::fillLayout(int layout) {
    ButtonBar& bar = layout == kWideLayout ? wide_ : compact_;
    const int cells = layout == kWideLayout ? kWideCellCount : kCompactCellCount;
    for (int slot = 0; slot < cells; ++slot) {
        const std::size_t index = static_cast<std::size_t>(kKeypadFirstCell + slot);
        // Ends the loop at a bar that has not been built.
        if (index >= bar.buttons().size()) break;
        BarButton& b = bar.buttons()[index];
        const KeypadSlot s = keypadSlot(layout, slot);
        b.keypadCode = s.code;
        if (s.group == kGroupUnavailable) {
            b.state = kButtonGreyed;
            b.skin = kSkinFace;
        } else {
            b.skin = kSkinKeypad;
            // "Clear tools" is an action and not a state, so it never shows as checked.
            b.state = s.code != kCodeClearTools && isActive(s.code) ? kButtonChecked : kButtonNormal;
        }
    }
}

void Keypad::setKeypadLayout(int layout) {
    if (layout < 0 || layout > kWideLayout) return;
    if (!built_) buildKeypadCells(layout == kWideLayout);
    for (int i = 0; i < kKeypadTabCount; ++i) {
        compact_.buttons()[static_cast<std::size_t>(i)].state = kButtonNormal;
        wide_.buttons()[static_cast<std::size_t>(i)].state = kButtonNormal;
    }
    // Has to be read before layout_ is overwritten. On the first call layout_ is -1, which counts
    // as compact, so the hook runs then only if the wide layout is chosen.
    const bool wasWide = layout_ == kWideLayout;
    const bool wide = layout == kWideLayout;
    layout_ = layout;
    if (wasWide != wide) {
        forgetBar(compact_);
        forgetBar(wide_);
        if (hooks_.layoutKindChanged) hooks_.layoutKindChanged(wide);
    }
    // The wide layout belongs to no tab, so none is checked for it.
    if (!wide) compact_.buttons()[static_cast<std::size_t>(layout)].state = kButtonChecked;
    fillLayout(layout);
    // The first call goes through selectKeypadVoice, which also tells the service; later calls
    // only repaint the buttons, because the voice itself has not changed.
    if (voice_ < 0) selectKeypadVoice(0);
    else {
        // The voice buttons of the kind now shown.
        ButtonBar& bar = buttons();
        for (int v = 0; v < kKeypadVoiceCount; ++v)
            bar.buttons()[static_cast<std::size_t>(kKeypadFirstVoice + v)].state =
                v == voice_ ? kButtonChecked : kButtonNormal;
    }
    redraw();
}

void Keypad::selectKeypadVoice(int voice) {
    if (voice < 0 || voice >= kKeypadVoiceCount) return;
    // Both bars are kept in step, and a bar not yet built is passed over.
    for (ButtonBar* bar : {&compact_, &wide_}) {
        if (bar->count() < kKeypadFirstCell) continue;
        for (int v = 0; v < kKeypadVoiceCount; ++v)
            bar->buttons()[static_cast<std::size_t>(kKeypadFirstVoice + v)].state =
                v == voice ? kButtonChecked : kButtonNormal;
    }
    // Set before the service is called, so that a callback reading the keypad finds the new voice.
    voice_ = voice;
    if (const auto& set = keypadServices().setCurrentVoice) set(voice);
    redraw();
}

// Changes only the look of the cells. The codes in active_ stay, and the next fillLayout shows
// them checked again unless updateKeypadState has replaced them by then.
void Keypad::releaseKeypadButtons() {
    ButtonBar& bar = buttons();
    for (int i = kKeypadFirstCell; i < bar.count(); ++i) {
        BarButton& b = bar.buttons()[static_cast<std::size_t>(i)];
        if (b.state == kButtonChecked) b.state = kButtonNormal;
    }
    redraw();
}

void Keypad::endBriefPress(int index) {
    ButtonBar& bar = buttons();
    if (index < 0 || index >= bar.count()) return;
    BarButton& b = bar.buttons()[static_cast<std::size_t>(index)];
    // Only a button still pressed goes back; one that was checked or greyed in the meantime keeps
    // its state.
    if (b.state == kButtonPressed) b.state = kButtonNormal;
    redraw();
}

// Tells whether a compact layout holds an active symbol, so that its tab can point to it while
// another layout is shown. The cells that clear or change layouts do not count.
bool Keypad::tabHighlighted(int tab) const {
    if (tab < 0 || tab >= kCompactLayoutCount) return false;
    for (const KeypadSlot& s : kCompact[static_cast<std::size_t>(tab)]) {
        if (s.group != kGroupUnavailable && s.code != kCodeClearTools && s.code != kCodeFirstLayout &&
            s.code != kCodeNextLayout && isActive(s.code))
            return true;
    }
    return false;
}

// Reports a press in a fixed order: first the hook, then the service that applies it to the
// selection, then the refresh, which has to see the selection as the press left it. A voice press
// arrives with code -2.
void Keypad::emitInput(int index, int code) {
    KeypadInput in;
    in.layout = layout_;
    in.button = index;
    in.code = code;
    in.voice = std::max(0, voice_);
    in.toggles = active_;
    if (hooks_.inputSent) hooks_.inputSent(in);
    const auto& apply = keypadServices().applyKeypadButtonToSelection;
    if (apply && apply(in)) releaseKeypadButtons();
    // With neither symbol nor selection the refresh is left out, because updateKeypadState would
    // clear the codes the user has just latched.
    if (ask(keypadServices().hasCurrentSymbolOrSelection)) updateKeypadState();
}

// Carries out a press on a button whose look has already changed: the caller must have checked or
// released it, since the state found here decides whether the code goes on or off.
void Keypad::keypadPress(int index) {
    if (!built_ || layout_ < 0) return;
    ButtonBar& bar = buttons();
    if (index < 0 || index >= bar.count()) return;

    // Tabs.
    if (index < kKeypadTabCount) {
        setKeypadLayout(index);
        return;
    }
    // The layout toggle.
    if (index == kKeypadLayoutToggle) {
        AppSettings& s = appSettings();
        s.useNotaviewerKeypad = !s.useNotaviewerKeypad;
        setKeypadLayout(s.useNotaviewerKeypad ? kWideLayout : 0);
        writeGeneralSettings();
        return;
    }
    // Voices.
    if (index < kKeypadLayoutToggle) {
        selectKeypadVoice(index - kKeypadFirstVoice);
        fillLayout(layout_);
        emitInput(index, -2);
        redraw();
        return;
    }

    const int slot = slotOfIndex(index);
    const KeypadSlot s = keypadSlot(layout_, slot);
    BarButton& pressed = bar.buttons()[static_cast<std::size_t>(index)];
    if (s.group == kGroupUnavailable) return;

    // The first and the next layout.
    if (layout_ != kWideLayout && (s.code == kCodeFirstLayout || s.code == kCodeNextLayout)) {
        setActive(s.code, false);
        pressed.state = kButtonNormal;
        setKeypadLayout(s.code == kCodeFirstLayout ? 0 : (layout_ + 1) % kCompactLayoutCount);
        return;
    }

    // The cells of a group release each other; the clearing keys release the
    // rest.
    for (int i = kKeypadFirstCell; i < bar.count(); ++i) {
        if (i == index) continue;
        BarButton& other = bar.buttons()[static_cast<std::size_t>(i)];
        if (other.state != kButtonChecked) continue;
        const int group = keypadSlot(layout_, slotOfIndex(i)).group;
        bool release = false;
        // On layout 0, pressing slot 4 (group 4) releases slot 5 of the same group but leaves slot
        // 8 (group 1) down. A plain cell releases only the clearing ones, so plain cells can be
        // down together.
        if (s.group >= 1 && s.group <= 7) release = group == s.group || group == kGroupClearing;
        else if (s.group == kGroupPlain) release = group == kGroupClearing;
        else if (s.group == kGroupClearing) release = true;
        if (release) other.state = kButtonNormal;
    }

    if (s.code == kCodeClearTools) {
        pressed.state = kButtonPressed;
        // The hook shows the press for a moment, to be ended through endBriefPress; without a hook
        // the button comes up at once.
        if (hooks_.pressBriefly) hooks_.pressBriefly(index, kClearToolsPressCs);
        else pressed.state = kButtonNormal;
        const KeypadServices& services = keypadServices();
        // While a placement is armed the press only disarms it and the active codes stay;
        // otherwise it drops all codes and the highlight.
        if (ask(services.placementArmed)) {
            if (services.disarmPlacement) services.disarmPlacement();
        } else {
            active_.fill(0);
            if (services.clearSelectionHighlight) services.clearSelectionHighlight();
        }
    }

    // The active codes.
    auto clear = [&](std::initializer_list<int> codes) {
        for (int c : codes) setActive(c, false);
    };
    switch (s.group) {
        case kGroupNoteValue:
            // A bar rest and a note value exclude each other, and choosing the bar rest also drops
            // the ordinary rest.
            clear(kNoteValueCodes);
            setActive(kCodeBarRest, false);
            if (s.code == kCodeBarRest) setActive(kCodeRest, false);
            break;
        case kGroupBeam: clear(kBeamCodes); break;
        case kGroupDots: clear(kDotCodes); break;
        case kGroupAccidental: clear(kAccidentalCodes); break;
        default: break;
    }
    if (isArticulation(s.code)) setActive(kCodeRemoveArticulation, false);
    if (s.code == kCodeRemoveArticulation) clear(kArticulationCodes);
    // Follows the button: a second click, which released it, switches the code off. It has to come
    // after the clearing above, which may have removed this very code.
    setActive(s.code, pressed.state == kButtonChecked);
    // Cells of released codes show it.
    for (int i = kKeypadFirstCell; i < bar.count(); ++i) {
        BarButton& b = bar.buttons()[static_cast<std::size_t>(i)];
        // The first loop released buttons by group; this one goes by code and so also brings up
        // checked cells whose code was cleared just now.
        if (b.state == kButtonChecked && !isActive(b.keypadCode)) b.state = kButtonNormal;
    }

    // Sent only once active_ is settled, because the input carries it as its toggles.
    emitInput(index, s.code);
    redraw();
}

// Tells without changing anything whether the keypad wants a key. The wide layout takes only
// Escape, and during a drag of the score view no key is taken.
bool Keypad::takesKey(int vk, const KeypadKeyFlags& flags) const {
    if (!built_ || layout_ < 0 || scoreViewDragging()) return false;
    if (vk == keys::Escape) return true;
    if (layout_ == kWideLayout) return false;
    const int index = buttonOfKey(vk, flags);
    return index >= 0 && index < buttons().count();
}

// Returns true for every key the keypad takes, even when the key then does nothing: in performance
// mode, during playback or on a greyed button it is swallowed and reaches no other command.
bool Keypad::keypadKey(int vk, const KeypadKeyFlags& flags) {
    if (!takesKey(vk, flags)) return false;
    const KeypadServices& services = keypadServices();
    const bool locked = ask(services.performanceMode) || ask(services.scorePlaying);
    if (vk == keys::Escape) {
        if (locked) return true;
        // Escape works in two stages: the first press disarms a placement, and only with none
        // armed is the highlight cleared.
        if (ask(services.placementArmed)) {
            if (services.disarmPlacement) services.disarmPlacement();
        } else if (services.clearSelectionHighlight) {
            services.clearSelectionHighlight();
        }
        updateKeypadState();
        return true;
    }
    if (locked) return true;
    const int index = buttonOfKey(vk, flags);
    // The index needs no test here, because takesKey has refused keys that lead to no button of
    // the bar.
    BarButton& b = buttons().buttons()[static_cast<std::size_t>(index)];
    if (b.state == kButtonGreyed) return true;
    const int selected = services.selectedSymbolCount ? services.selectedSymbolCount() : 0;
    // With exactly one symbol selected, the key of the tab or voice already chosen does nothing
    // and sends no input again.
    if (index < kKeypadFirstCell && b.state == kButtonChecked && selected == 1) return true;
    // The button's look changes as a click changes it.
    if (b.behaviour == kToggleButton) {
        if (b.state == kButtonChecked) {
            // Only cells come up on a second press; a tab or voice stays down until another one is
            // chosen.
            if (index >= kKeypadFirstCell) b.state = kButtonNormal;
        } else {
            b.state = kButtonChecked;
        }
    } else if (hooks_.pressBriefly && index >= kKeypadFirstCell) {
        b.state = kButtonPressed;
        hooks_.pressBriefly(index, kClearToolsPressCs);
    }
    keypadPress(index);
    return true;
}

// Rebuilds the active codes from the selection, so that the keypad shows what the selected symbols
// have in common. Whatever was latched before is lost.
void Keypad::updateKeypadState() {
    const KeypadServices& services = keypadServices();
    if (services.currentSymbolVoice) {
        const int v = services.currentSymbolVoice();
        // The comparison with voice_ keeps the service from being told a voice the keypad already
        // has.
        if (v >= 0 && v < kKeypadVoiceCount && v != voice_) selectKeypadVoice(v);
    }
    active_.fill(0);
    const std::vector<KeypadSymbol> symbols =
        services.selectedSymbols ? services.selectedSymbols() : std::vector<KeypadSymbol>{};
    if (symbols.empty()) {
        if (layout_ >= 0) fillLayout(layout_);
        selectKeypadVoice(0);
        redraw();
        return;
    }
    std::vector<int> common = keypadCodesOf(symbols.front());
    for (std::size_t i = 1; i < symbols.size(); ++i) {
        const std::vector<int> codes = keypadCodesOf(symbols[i]);
        std::vector<int> kept;
        // Keeps the codes that each symbol has: 0, 5, 14 and 0, 14, 29 leave 0, 14.
        std::set_intersection(common.begin(), common.end(), codes.begin(), codes.end(), std::back_inserter(kept));
        common = std::move(kept);
    }
    for (int c : common) setActive(c, true);
    if (layout_ >= 0) fillLayout(layout_);
    redraw();
}

// ---------------------------------------------------------------- tooltips

std::string keypadTooltipText(int index) {
    auto text = [](int id) {
        std::string t = loadResString(id);
        // A string that reads "Unused" marks a cell without a tooltip and must not be shown.
        return t == "Unused" ? std::string() : t;
    };
    if (index < 0) return {};
    if (index < kKeypadTabCount) return text(kTabTooltipBase + index);
    if (index < kKeypadLayoutToggle) return text(kVoiceTooltipBase + index - kKeypadFirstVoice);
    if (index == kKeypadLayoutToggle) return text(kToggleTooltip);
    const Keypad& k = noteKeypad();
    // Before a layout has been chosen the cells are read as those of layout 0.
    const int layout = std::max(0, k.layout());
    const int slot = index - kKeypadFirstCell;
    const KeypadSlot s = keypadSlot(layout, slot);
    if (s.code == kCodeUnused || s.code == kCodeUnusedWide || s.group == kGroupUnavailable) return {};
    if (index < k.buttons().count() && k.buttons().buttons()[static_cast<std::size_t>(index)].state == kButtonGreyed)
        return {};
    if (layout != kWideLayout) return text(keypadCellTooltipId(layout, slot));
    // The wide cells have no strings of their own and borrow that of the first compact cell with
    // the same code: wide slot 12, code 14, is found at layout 0, slot 4, which gives 51024.
    for (int l = 0; l < kCompactLayoutCount; ++l) {
        for (int c = 0; c < kCompactCellCount; ++c) {
            if (kCompact[static_cast<std::size_t>(l)][static_cast<std::size_t>(c)].code == s.code)
                return text(keypadCellTooltipId(l, c));
        }
    }
    return {};
}

}  // namespace cx
