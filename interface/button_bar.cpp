/*
 * Lays out rows of buttons, finds the one under the pointer, and turns moves, presses and releases
 * into button states, redraw lists and actions for the caller to run. All bars share one hot
 * state, so only one bar is tracked at a time, and a bar is taken out of it when it is cleared or
 * destroyed. An ordinary press goes through trackBarButton and gives its action in
 * releaseBarButton; toggles act on the press itself and held repeating buttons through
 * repeatBarButton. View strips keep their own state: trackViewStrip sets it from the pointer
 * position and clickViewBar then reads it.
 */
#include "interface/button_bar.h"

#include <algorithm>
#include <cmath>

#include "common/string_table.h"
#include "Unicode/Utils/text_codec.h"
#include "interface/command_buttons.h"
#include "interface/keypad.h"

namespace cx {

namespace {

// Fallback per UTF-16 unit when the bar has no measuring function: a four-letter label counts as
// 28.
constexpr int kDefaultCharWidth = 7;
// String table entries with exactly this text count as empty, so it never shows as a label or
// tooltip.
constexpr const char* kUnusedText = "Unused";

// Status tips shown after the mode buttons.
constexpr int kTipPitchLayout = 10390;
constexpr int kTipViewMode = 10391;
constexpr int kTipPlaybackStyle = 10392;

// States missing from this list, such as greyed, separator and label only, make hitTest pass over
// the button.
bool hittable(std::uint16_t state) {
    return state == kButtonNormal || state == kButtonHover || state == kButtonPressed || state == kButtonChecked;
}

// Sets a button's state when it differs; records it for a redraw.
void setState(ButtonBar& bar, int index, std::uint16_t state, std::vector<int>& redraw) {
    // Covers the -1 that hitTest and the hot state use for no button.
    if (index < 0 || index >= bar.count()) return;
    BarButton& b = bar.buttons()[static_cast<std::size_t>(index)];
    if (b.state == state) return;
    b.state = state;
    // A button that changes twice in one call is listed once: on a press it goes to hover, then to
    // pressed.
    if (std::find(redraw.begin(), redraw.end(), index) == redraw.end()) redraw.push_back(index);
}

// Whether a button keeps its state when the hover leaves it: greyed
// buttons, separators, labels and latched toggles do.
bool keepsState(const BarButton& b) {
    return b.state == kButtonGreyed || b.state == kButtonSeparator || b.state == kButtonLabelOnly ||
           b.state == kButtonChecked;
}

// Back to normal: the button, or its whole group.
void returnToNormal(ButtonBar& bar, int index, bool wholeGroup, std::vector<int>& redraw) {
    if (index < 0 || index >= bar.count()) return;
    auto [first, last] = wholeGroup ? bar.groupRange(index) : std::pair<int, int>{index, index};
    for (int i = first; i <= last; ++i) {
        if (!keepsState(bar.buttons()[static_cast<std::size_t>(i)])) setState(bar, i, kButtonNormal, redraw);
    }
}

// The hover look: the button and the rest of its group.
void lightUp(ButtonBar& bar, int index, std::vector<int>& redraw) {
    // The index must be valid: groupRange hands a bad one back unchanged and nothing here checks
    // it.
    auto [first, last] = bar.groupRange(index);
    for (int i = first; i <= last; ++i) {
        const BarButton& b = bar.buttons()[static_cast<std::size_t>(i)];
        if (!keepsState(b)) setState(bar, i, kButtonHover, redraw);
    }
}

// The keypad's first ten buttons (tabs, voices, layout toggle) stay checked
// when pressed again.
bool staysChecked(const ButtonBar& bar, int index) { return bar.kind() == BarKind::Keypad && index < 10; }

std::string withoutUnused(std::string text) {
    if (text == kUnusedText) text.clear();
    return text;
}

}  // namespace

// ---------------------------------------------------------------- actions

BarAction barButtonAction(const BarButton& b, int index, BarKind kind) {
    BarAction a;
    a.key = b.key;
    // Keypad cells send their position in the bar as the value, so the order in which cells are
    // added decides what each one does.
    if (kind == BarKind::Keypad) {
        a.kind = BarAction::Kind::Keypad;
        a.value = index;
        return a;
    }
    // A command from the button table wins; the switch on the key is reached only when the command
    // is 0.
    if (b.command != 0) {
        a.kind = BarAction::Kind::Command;
        a.value = b.command;
        return a;
    }
    switch (b.key) {
        case 2:
        case 9:
        case 4097:
        case 4099: a.kind = BarAction::Kind::DropDownMenu; break;
        // The braces replace the whole action in the order kind, value, key, status tip, so the
        // key has to be given again.
        case 10: a = {BarAction::Kind::ScannedPage, -1, b.key, 0}; break;
        case 11: a = {BarAction::Kind::ScannedPage, 1, b.key, 0}; break;
        case 12: a.kind = BarAction::Kind::ZoomBox; break;
        case 19: a = {BarAction::Kind::ScorePage, -1, b.key, 0}; break;
        case 20: a = {BarAction::Kind::ScorePage, 1, b.key, 0}; break;
        case 4100: a.kind = BarAction::Kind::RecorderDialog; break;
        case 4101: a.kind = BarAction::Kind::RecognitionOptions; break;
        case 4115: a = {BarAction::Kind::TogglePlaybackStyle, 0, b.key, kTipPlaybackStyle}; break;
        case 4116: a = {BarAction::Kind::ToggleViewMode, 0, b.key, kTipViewMode}; break;
        case 4117: a = {BarAction::Kind::TogglePitchLayout, 0, b.key, kTipPitchLayout}; break;
        // From here on the value is the mode to set, and it must match the one isModeButtonChecked
        // compares for the same key.
        case 4128: a = {BarAction::Kind::PlaybackStyle, 2, b.key, kTipPlaybackStyle}; break;
        case 4129: a = {BarAction::Kind::PlaybackStyle, 1, b.key, kTipPlaybackStyle}; break;
        case 4130: a = {BarAction::Kind::ViewMode, 4, b.key, kTipViewMode}; break;
        case 4131: a = {BarAction::Kind::ViewMode, 8, b.key, kTipViewMode}; break;
        case 4132: a = {BarAction::Kind::PitchLayout, 16, b.key, kTipPitchLayout}; break;
        case 4133: a = {BarAction::Kind::PitchLayout, 32, b.key, kTipPitchLayout}; break;
        // An unlisted key keeps the default kind, with only the key filled in.
        default: break;
    }
    return a;
}

// Pairs with barButtonAction: key 4132 sends 16 and shows as checked while pitchLayout is 16. The
// toggle keys 4115 to 4117 fall to the default and never show as checked.
bool isModeButtonChecked(int key, const BarModeState& m) {
    switch (key) {
        case 4132: return m.pitchLayout == 16;
        case 4133: return m.pitchLayout == 32;
        case 4131: return m.viewMode == 8;
        case 4130: return m.viewMode == 4;
        case 4129: return m.playbackStyle == 1;
        case 4128: return m.playbackStyle == 2;
        default: return false;
    }
}

// ---------------------------------------------------------------- the bar

ButtonBar::ButtonBar(BarKind kind) : kind_(kind) {}

// The hot state holds a plain pointer to its bar. Left in place, the next trackBarButton on
// another bar would write through it to a destroyed object.
ButtonBar::~ButtonBar() { forgetBar(*this); }

void ButtonBar::clear() {
    // The hot index refers to a button about to be removed, so it is dropped before the list is
    // emptied.
    forgetBar(*this);
    buttons_.clear();
}

int ButtonBar::textWidth(const std::u16string& text) const {
    if (text.empty()) return 0;
    return textWidth_ ? textWidth_(text) : kDefaultCharWidth * static_cast<int>(text.size());
}

// Places a button to the right of the last one. The extra 1 is there because hitTest counts x +
// width as part of a button: after one at x 3 with width 20, a gap of 0 gives 24, the first free
// column.
int ButtonBar::append(BarButton b) {
    if (buttons_.empty()) {
        b.x = b.gap;
    } else {
        const BarButton& previous = buttons_.back();
        b.x = previous.x + previous.width + b.gap + 1;
        // After a separator one pixel further right.
        if (previous.width == 0) ++b.x;
    }
    b.y = kind_ == BarKind::MainToolbar && b.layout != 0 ? 1 : 2;
    buttons_.push_back(std::move(b));
    return static_cast<int>(buttons_.size()) - 1;
}

int ButtonBar::addBarButton(int gap, int width, int height, int icon, const std::u16string& label, int layoutFlag,
                            int groupPos, int groupSize) {
    BarButton b;
    b.gap = gap;
    // A negative width becomes 0 and so makes a separator.
    b.width = std::max(0, width);
    b.height = height;
    b.icon = icon;
    b.label = label.substr(0, kMaxButtonLabel);
    b.layout = static_cast<std::uint8_t>(layoutFlag);
    b.groupPos = static_cast<std::uint8_t>(groupPos);
    b.groupSize = static_cast<std::uint8_t>(groupSize);
    // Zero width is tested first, so it makes a separator even with group values. A button with
    // width but no group position or size is a plain label that cannot be hit.
    if (b.width == 0) b.state = kButtonSeparator;
    else if (groupPos == 0 && groupSize == 0) b.state = kButtonLabelOnly;
    else b.state = kButtonNormal;
    return append(std::move(b));
}

// The table row for the key supplies icon, command, tooltip and label, and the label's measured
// text widens the button: width 20 with a text of 28 gives 20 + 28 + 5 = 53. A key without a row
// still gets a button, but with none of these.
int ButtonBar::addBarCommandButton(int gap, int width, int height, int key, int layoutFlag, int groupPos,
                                   int groupSize) {
    BarButton b;
    b.key = key;
    b.gap = gap;
    b.height = height;
    b.layout = static_cast<std::uint8_t>(layoutFlag);
    b.groupPos = static_cast<std::uint8_t>(groupPos);
    b.groupSize = static_cast<std::uint8_t>(groupSize);
    if (const CommandButtonInfo* row = findCommandButton(key)) {
        b.icon = row->icon;
        b.command = row->command;
        b.tooltip = row->tooltip;
        if (row->label != 0) {
            b.label = utf8ToUtf16(loadButtonLabel(row->label)).substr(0, kMaxButtonLabel);
            width += textWidth(b.label);
        }
    }
    // The padding is added only to a width above 0; otherwise a separator asked for with width 0
    // would become a 5 pixel button.
    if (width > 0) width += 5;
    b.width = std::max(0, width);
    if (b.width == 0) b.state = kButtonSeparator;
    else if (groupPos != 0 || groupSize != 0) b.state = kButtonNormal;
    else b.state = kButtonLabelOnly;
    b.behaviour = kPushButton;
    b.skin = kSkinFace;
    return append(std::move(b));
}

// Cells stand at the given coordinates, so this bypasses append and its left-to-right layout.
int ButtonBar::addKeypadCell(int x, int y, int width, int height, bool latching, int keypadCode,
                             std::uint32_t skin) {
    BarButton b;
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    b.layout = 1;
    b.behaviour = latching ? kToggleButton : kKeypadButton;
    b.keypadCode = keypadCode;
    b.skin = skin;
    // A group of one: groupRange returns the cell alone, so hovering lights no neighbour.
    b.groupPos = 1;
    b.groupSize = 1;
    // Taken before the push, this is the new cell's own index; loadTooltipText hands it to
    // keypadTooltipText.
    b.tooltip = static_cast<int>(buttons_.size());
    buttons_.push_back(std::move(b));
    return static_cast<int>(buttons_.size()) - 1;
}

// With duplicate keys the first button wins; -1 means none has the key.
int ButtonBar::indexOfKey(int key) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

int ButtonBar::hitTest(int x, int y) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const BarButton& b = buttons_[i];
        if (!hittable(b.state)) continue;
        // The right edge is included and the bottom one is not: x 3 with width 20 covers 3 to 23,
        // y 2 with height 22 covers 2 to 23.
        if (x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height - 1) return static_cast<int>(i);
    }
    return -1;
}

// Works from the button's 1-based place in its group, so a group's buttons must be added one after
// another. Index 6 at position 2 of 3 gives 5 to 7.
std::pair<int, int> ButtonBar::groupRange(int index) const {
    if (index < 0 || index >= count()) return {index, index};
    const BarButton& b = buttons_[static_cast<std::size_t>(index)];
    if (b.groupSize <= 1 || b.groupPos < 1 || b.groupPos > b.groupSize) return {index, index};
    // Both ends are kept within the bar, in case the group is not completely added yet.
    const int first = std::max(0, index - (b.groupPos - 1));
    const int last = std::min(count() - 1, index + (b.groupSize - b.groupPos));
    return {first, last};
}

int ButtonBar::rightEdge() const {
    // The result is the first column past the furthest button, or 0 for an empty bar.
    int edge = 0;
    for (const BarButton& b : buttons_) edge = std::max(edge, b.x + b.width + 1);
    return edge;
}

bool ButtonBar::setButtonLabel(int index, const std::u16string& label) {
    if (index < 0 || index >= count()) return false;
    BarButton& b = buttons_[static_cast<std::size_t>(index)];
    const std::u16string text = label.substr(0, kMaxButtonLabel);
    // Compared after the cut, so a change beyond the kept length reports nothing to redraw.
    if (b.label == text) return false;
    // Only the difference in text width is applied, which keeps the icon space and padding: going
    // from 4 to 6 letters at the fallback width adds 14.
    const int change = textWidth(text) - textWidth(b.label);
    b.label = text;
    // Stays at 1 or more because append reads a width of 0 as a separator.
    b.width = std::max(1, b.width + change);
    // The buttons laid out after it move with it (keypad cells stand where
    // they were put).
    if (kind_ != BarKind::Keypad) {
        for (std::size_t i = static_cast<std::size_t>(index) + 1; i < buttons_.size(); ++i) buttons_[i].x += change;
    }
    return true;
}

// Returns true only when the state really changed.
bool setBarButtonGreyed(ButtonBar& bar, int index, bool greyed) {
    if (index < 0 || index >= bar.count()) return false;
    BarButton& b = bar.buttons()[static_cast<std::size_t>(index)];
    if (b.state == kButtonSeparator || b.state == kButtonLabelOnly) return false;
    if (greyed == (b.state == kButtonGreyed)) return false;
    // The earlier state is not remembered: a checked button that is greyed and then enabled comes
    // back as normal.
    b.state = greyed ? kButtonGreyed : kButtonNormal;
    BarHotState& hot = barHotState();
    // Without this, repeatBarButton would go on giving the action of a button greyed while it is
    // held.
    if (greyed && hot.bar == &bar && hot.index == index) {
        hot.index = -1;
        hot.pressing = false;
        hot.repeating = false;
    }
    return true;
}

// ---------------------------------------------------------------- tracking

BarHotState& barHotState() {
    static BarHotState state;
    return state;
}

void resetBarHotState() { barHotState() = BarHotState{}; }

// Handles presses and moves in a fixed order: another bar's hot button, a new press, a press being
// held, then plain hover. Each case returns before the next, apart from the first.
BarTrackResult trackBarButton(ButtonBar& bar, int x, int y, int mouseState) {
    BarTrackResult r;
    BarHotState& hot = barHotState();
    const int hit = bar.hitTest(x, y);
    r.index = hit;

    // Another bar's hot button goes cold first.
    if (hot.bar && hot.bar != &bar) {
        // The indexes in r.redraw belong to this bar, so the other bar's changes go into a
        // separate list.
        std::vector<int> ignored;
        returnToNormal(*hot.bar, hot.index, !hot.pressing, ignored);
        hot = BarHotState{};
    }

    if (mouseState == kTrackButtonDown) {
        if (hot.bar == &bar && hot.index >= 0 && hot.index != hit) returnToNormal(bar, hot.index, true, r.redraw);
        hot.bar = &bar;
        // A press off every button is recorded as well, with index -1, so moves light nothing
        // until the release.
        hot.pressing = true;
        hot.index = hit;
        if (hit < 0) return r;
        BarButton& b = bar.buttons()[static_cast<std::size_t>(hit)];
        if (b.behaviour == kToggleButton) {
            // A toggle latches at once and its action runs now.
            if (b.state == kButtonChecked) {
                // A keypad button that stays checked still reports its action when pressed again.
                if (!staysChecked(bar, hit)) setState(bar, hit, kButtonNormal, r.redraw);
            } else {
                setState(bar, hit, kButtonChecked, r.redraw);
            }
            r.toggled = true;
            r.action = barButtonAction(b, hit, bar.kind());
            // The press is finished here: with no hot bar, the later releaseBarButton returns no
            // second action.
            hot = BarHotState{};
            return r;
        }
        // The rest of the group shows hover, the button itself pressed.
        lightUp(bar, hit, r.redraw);
        // Must follow lightUp, which puts the hover look on this button too.
        setState(bar, hit, kButtonPressed, r.redraw);
        // The flag lasts until the release, so one hold asks for repeats only once.
        if (b.behaviour == kRepeatingButton && !hot.repeating) {
            r.startRepeat = true;
            hot.repeating = true;
            hot.firstRepeatFired = false;
        }
        return r;
    }

    if (hot.pressing && hot.bar == &bar) {
        // While a press is held only the pressed button changes: pressed over
        // itself, hover away from it.
        if (hot.index >= 0) {
            const BarButton& p = bar.buttons()[static_cast<std::size_t>(hot.index)];
            if (p.state != kButtonGreyed) setState(bar, hot.index, hit == hot.index ? kButtonPressed : kButtonHover, r.redraw);
        }
        return r;
    }

    // Staying on the same button lights its group again, but setState records only those that
    // differ, such as one no longer greyed.
    if (hot.bar == &bar && hot.index == hit) {
        if (hit >= 0) lightUp(bar, hit, r.redraw);
        return r;
    }
    // Moving within a group sends it to normal and then back to hover, so its buttons are listed
    // for redraw although they look the same.
    if (hot.bar == &bar && hot.index >= 0) returnToNormal(bar, hot.index, true, r.redraw);
    hot.bar = hit >= 0 ? &bar : nullptr;
    hot.index = hit;
    hot.pressing = false;
    if (hit >= 0) lightUp(bar, hit, r.redraw);
    return r;
}

BarReleaseResult releaseBarButton(ButtonBar& bar, int x, int y) {
    BarReleaseResult r;
    BarHotState& hot = barHotState();
    // No press is held on this bar, for example after a toggle has already acted, so the result
    // stays empty.
    if (hot.bar != &bar || !hot.pressing) {
        if (hot.bar == &bar) hot.pressing = false;
        return r;
    }
    const int pressed = hot.index;
    hot.pressing = false;
    hot.repeating = false;
    hot.firstRepeatFired = false;
    if (pressed < 0) return r;
    const int hit = bar.hitTest(x, y);
    // The pressed button's group returns to normal before the action runs.
    returnToNormal(bar, pressed, true, r.redraw);
    // Sliding off before letting go cancels the press, even when the pointer ends on another
    // button of the same group.
    if (hit == pressed) {
        r.action = barButtonAction(bar.buttons()[static_cast<std::size_t>(pressed)], pressed, bar.kind());
        // Still under the pointer: it shows hover again.
        lightUp(bar, pressed, r.redraw);
        // The bar stays hot as well, so the next move off the button takes the hover away.
        hot.index = pressed;
    } else {
        hot.bar = nullptr;
        hot.index = -1;
    }
    return r;
}

// Gives the held button's action once more on each call, and an empty action when no repeating
// press is held on this bar.
BarAction repeatBarButton(ButtonBar& bar) {
    BarHotState& hot = barHotState();
    if (hot.bar != &bar || !hot.pressing || !hot.repeating || hot.index < 0) return {};
    // Tells releaseRepeatingButton that this hold has already acted.
    hot.firstRepeatFired = true;
    return barButtonAction(bar.buttons()[static_cast<std::size_t>(hot.index)], hot.index, bar.kind());
}

BarReleaseResult releaseRepeatingButton(ButtonBar& bar, int x, int y) {
    BarHotState& hot = barHotState();
    // Has to be read first, because releaseBarButton clears the flag.
    const bool fired = hot.bar == &bar && hot.firstRepeatFired;
    BarReleaseResult r = releaseBarButton(bar, x, y);
    // A hold that repeated three times gives three actions, not four; a short click with no repeat
    // still acts on release.
    if (fired) r.action = {};
    return r;
}

std::vector<int> clearBarHover(ButtonBar& bar) {
    std::vector<int> redraw;
    BarHotState& hot = barHotState();
    if (hot.bar != &bar) return redraw;
    returnToNormal(bar, hot.index, true, redraw);
    // This ends a held press too, which is why cancelBarPress can simply call this function.
    hot = BarHotState{};
    return redraw;
}

std::vector<int> cancelBarPress(ButtonBar& bar) { return clearBarHover(bar); }

// Leaves the button states alone and resets only the shared state, and only when it points at this
// bar; another bar's hover is unaffected.
void forgetBar(ButtonBar& bar) {
    if (barHotState().bar == &bar) resetBarHotState();
}

// ---------------------------------------------------------------- texts

std::string loadButtonLabel(int stringId) { return withoutUnused(loadResString(stringId)); }

std::string loadTooltipText(BarKind kind, int tooltipId) {
    // For keypad cells the id is the cell index, not a string table id.
    if (kind == BarKind::Keypad) return keypadTooltipText(tooltipId);
    return withoutUnused(loadResString(tooltipId));
}

// ---------------------------------------------------------------- view strips

void addViewBarButton(ViewStrip& strip, int column, int xOffset, int key) {
    ViewStripItem item;
    item.column = column;
    item.x = xOffset + 1;
    item.y = 1;
    item.key = key;
    if (const CommandButtonInfo* row = findCommandButton(key)) {
        item.icon = row->icon;
        item.command = row->command;
        item.tooltip = row->tooltip;
    }
    strip.items.push_back(item);
}

std::optional<std::array<int, 4>> stripItemRect(const ViewStrip& strip, int index) {
    if (index < 0 || index >= static_cast<int>(strip.items.size())) return std::nullopt;
    const ViewStripItem& item = strip.items[static_cast<std::size_t>(index)];
    if (item.column < 0 || item.column >= kStripColumns) return std::nullopt;
    const auto& origin = strip.origins[static_cast<std::size_t>(item.column)];
    // A column without an origin has not been placed, so its items have no rectangle and
    // trackViewStrip puts them back to normal.
    if (!origin) return std::nullopt;
    // With an origin of 100, 40 and an xOffset of 5, the left is 106 and the top 41.
    const int left = origin->first + item.x;
    const int top = origin->second + item.y;
    return std::array<int, 4>{left, top, left + item.width, top + item.height};
}

namespace {

bool isPlayCommand(int command) { return command == 42028 || command == 42231 || command == 42233; }
bool isRecordCommand(int command) { return command == 42120 || command == 42234; }

// Right and bottom are excluded, so the rectangle 0, 0, -1, -1 of a hidden slider contains no
// point.
bool inside(const std::array<int, 4>& r, int x, int y) { return x >= r[0] && x < r[2] && y >= r[1] && y < r[3]; }

}  // namespace

int stripSliderAt(const ViewStrip& strip, int x, int y) {
    for (std::size_t i = 0; i < strip.sliders.size(); ++i) {
        const StripSlider& s = strip.sliders[i];
        // The pane clips the slider: a part of the track or arrow scrolled out of it cannot be
        // hit.
        if ((inside(s.track, x, y) || inside(s.arrow, x, y)) && inside(s.pane, x, y)) return static_cast<int>(i);
    }
    return -1;
}

// Shifts the rectangles by a distance rather than setting them, so calling it twice moves the
// slider twice.
void placeStripSlider(ViewStrip& strip, int slider, int dx, int dy, const std::array<int, 4>& pane) {
    if (slider < 0 || slider >= static_cast<int>(strip.sliders.size())) return;
    StripSlider& s = strip.sliders[static_cast<std::size_t>(slider)];
    for (std::array<int, 4>* r : {&s.track, &s.arrow}) {
        // Hidden rectangles have their right below their left and keep that mark; only the pane is
        // updated for them.
        if ((*r)[2] < (*r)[0]) continue;  // not drawn
        *r = {(*r)[0] + dx, (*r)[1] + dy, (*r)[2] + dx, (*r)[3] + dy};
    }
    s.pane = pane;
}

void hideStripSlider(ViewStrip& strip, int slider) {
    if (slider < 0 || slider >= static_cast<int>(strip.sliders.size())) return;
    StripSlider& s = strip.sliders[static_cast<std::size_t>(slider)];
    s.track = s.arrow = {0, 0, -1, -1};
    s.active = false;
}

// Counts from the top of the track down and rounds to the nearest step: on a track from 10 to 110
// with 5 steps, y 52 gives 2.1 and so 2.
int stripSliderValueAt(const StripSlider& slider, int y) {
    const int top = slider.track[1];
    const int bottom = slider.track[3];
    // A track without height would divide by zero, so the current value is kept, held within
    // range; with no steps the result is 0.
    if (bottom <= top || slider.steps <= 0) return std::clamp(slider.value, 0, std::max(0, slider.steps));
    const double v = std::round(static_cast<double>(y - top) * slider.steps / (bottom - top));
    // A drag beyond either end of the track stops at 0 or at the last step.
    return std::clamp(static_cast<int>(v), 0, slider.steps);
}

// Works out every item's state afresh from the pointer, so items left behind return to normal
// without a separate step. The return value says whether the pointer is over an item or slider;
// changed says whether a state differs.
bool trackViewStrip(ViewStrip& strip, int x, int y, const StripTrackContext& context, bool* changed) {
    bool anyChange = false;
    int lit = -1;
    for (std::size_t i = 0; i < strip.items.size(); ++i) {
        ViewStripItem& item = strip.items[i];
        std::uint16_t state = kButtonNormal;
        if (const auto r = stripItemRect(strip, static_cast<int>(i))) {
            // Widened by a pixel left and up and two to the right.
            const bool over = x >= (*r)[0] - 1 && x < (*r)[2] + 2 && y >= (*r)[1] - 1 && y < (*r)[3];
            const bool barred = (context.inputBusy && isPlayCommand(item.command)) ||
                                (context.playbackActive && isRecordCommand(item.command));
            // Widened rectangles can overlap, so the first item wins and later ones stay normal.
            if (over && lit < 0) {
                lit = static_cast<int>(i);
                // A barred item still claims the pointer but stays normal, which also keeps its
                // hint empty and clickViewBar from returning its command.
                if (!barred) state = context.leftButtonDown ? kButtonPressed : kButtonHover;
            }
        }
        if (item.state != state) {
            item.state = state;
            anyChange = true;
        }
    }
    std::string hint;
    if (lit >= 0) {
        const ViewStripItem& item = strip.items[static_cast<std::size_t>(lit)];
        if (item.state != kButtonNormal && item.command != 0) {
            // The command number doubles as the id of its hint text, which is cut to 63 bytes.
            hint = loadResString(item.command);
            if (hint.size() > 63) hint.resize(63);
        }
    }
    strip.hint = hint;
    const int slider = stripSliderAt(strip, x, y);
    for (std::size_t i = 0; i < strip.sliders.size(); ++i) {
        const bool active = static_cast<int>(i) == slider;
        if (strip.sliders[i].active != active) {
            strip.sliders[i].active = active;
            anyChange = true;
        }
    }
    if (changed) *changed = anyChange;
    return lit >= 0 || slider >= 0;
}

// Takes no coordinates and relies on the states left by trackViewStrip, which must have run for
// the current pointer position. Returns 0 when no item is lit.
int clickViewBar(ViewStrip& strip, bool released) {
    (void)released;
    for (ViewStripItem& item : strip.items) {
        if (item.state == kButtonHover || item.state == kButtonPressed) {
            // A pressed item drops back to hover, as the pointer is still over it.
            item.state = kButtonHover;
            return item.command;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- services

ButtonBarServices& buttonBarServices() {
    // Created on first use and shared by every caller; the reference lets them set the callbacks
    // in place.
    static ButtonBarServices services;
    return services;
}

void resetButtonBarServices() { buttonBarServices() = ButtonBarServices{}; }

BarModeState currentBarModeState() {
    // With no callback set, the default mode state is used.
    const auto& state = buttonBarServices().modeState;
    return state ? state() : BarModeState{};
}

}  // namespace cx
