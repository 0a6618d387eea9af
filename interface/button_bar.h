// The program's own button bars: the main toolbar, the score view's and the
// scanned page's toolbars, the wave view's toolbar and the note-entry keypad
// are each an array of button records that this layer fills, lays out,
// hit-tests and tracks; the widget of ui/interface/button_bar_widget.h
// draws them and feeds them the mouse. Also the narrow strips of 22 x 22
// buttons that the views draw inside their client area, with the wave
// view's two sliders.
//
// A command button is added by its button key alone (command_buttons.h):
//
//   ButtonBar bar(BarKind::WaveToolbar);
//   bar.addBarCommandButton(3, 27, 22, 4130, 1, 1, 1);   // gap, width, height, key, layout, group
//   bar.addBarButton(2, 0, 22, 0, u"", 0, 0, 0);           // a separator
//
// One button of the whole program is hot (hovered or pressed) at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace cx {

enum class BarKind : int { MainToolbar = 0, ScoreToolbar, ScannedPageToolbar, WaveToolbar, Keypad };

// Button states.
constexpr std::uint16_t kButtonNormal = 0;
constexpr std::uint16_t kButtonHover = 1;
constexpr std::uint16_t kButtonPressed = 2;
constexpr std::uint16_t kButtonGreyed = 3;
constexpr std::uint16_t kButtonSeparator = 4;
constexpr std::uint16_t kButtonLabelOnly = 5;
constexpr std::uint16_t kButtonChecked = 6;

// Button behaviours.
constexpr std::uint16_t kPushButton = 0;
constexpr std::uint16_t kKeypadButton = 1;
constexpr std::uint16_t kToggleButton = 2;   // latches between normal and checked
constexpr std::uint16_t kRepeatingButton = 3;

// Face sets: the normal faces, and the keypad's second set (also the colour
// index behind a keypad glyph).
constexpr std::uint32_t kSkinFace = 16;
constexpr std::uint32_t kSkinKeypad = 19;

// Mouse states of trackBarButton.
constexpr int kTrackHover = 1;
constexpr int kTrackButtonDown = 2;

// The repeating buttons: the first repeat after 300 ms, then every 50 ms.
constexpr int kRepeatDelayMs = 300;
constexpr int kRepeatIntervalMs = 50;

constexpr std::size_t kMaxButtonLabel = 40;

struct BarButton {
    int x = 0;  // left and top in the bar's client area
    int y = 0;
    int width = 0;  // the button covers x .. x + width and y .. y + height - 1
    int height = 0;
    int gap = 0;   // spacing asked for before the button
    int icon = 0;  // icon resource, 0 none
    int keypadCode = -1;
    std::u16string label;
    std::uint8_t layout = 0;  // 0 icon above the label, 1 icon left of the label (or a keypad glyph)
    std::uint16_t state = kButtonNormal;
    std::uint16_t behaviour = kPushButton;
    std::uint32_t skin = kSkinFace;
    std::uint8_t groupPos = 0;  // 1-based position in its group; 1 of 1 for a single button
    std::uint8_t groupSize = 0;
    int key = -1;     // row key of the command button table
    int command = 0;  // sent to the main frame on release, 0 none
    int tooltip = 0;  // string id (keypad: the button's index)
};

// What a released button does.
struct BarAction {
    enum class Kind {
        None,
        Command,             // value: the command sent to the main frame
        DropDownMenu,        // the options menu of the key drops down below the button
        ScorePage,           // value: -1 previous, +1 next score page
        ScannedPage,         // value: -1 previous, +1 next scanned page (nothing happens)
        ZoomBox,             // the scanned page's zoom box opens (its window does it)
        RecorderDialog,      // the recorder dialog opens or comes to the top
        RecognitionOptions,  // the recognition options dialog opens
        TogglePlaybackStyle, // MIDI or wave editing and playback
        ToggleViewMode,
        TogglePitchLayout,
        PlaybackStyle,  // value: 2 wave, 1 MIDI
        ViewMode,       // value: 4 transcription, 8 the spectrum view
        PitchLayout,    // value: 16 diatonic, 32 chromatic
        Keypad,         // value: the keypad button's index
    };
    Kind kind = Kind::None;
    int value = 0;
    int key = -1;
    // The status-bar tip shown after it (0 none).
    int tip = 0;
    bool operator==(const BarAction&) const = default;
};

// The action of a button of a bar of that kind.
BarAction barButtonAction(const BarButton& button, int index, BarKind kind);

// The modes the mode buttons show checked.
struct BarModeState {
    int viewMode = 4;       // 4 transcription, 8 the spectrum view
    int pitchLayout = 32;   // 16 diatonic, 32 chromatic
    int playbackStyle = 1;  // 1 MIDI, 2 wave
};
// Whether a mode button is drawn checked in that state (false for any
// other key).
bool isModeButtonChecked(int key, const BarModeState& modes);

// The text widths the layout takes: the label's width in the bar's font.
using TextWidthFunction = std::function<int(const std::u16string&)>;

class ButtonBar {
public:
    explicit ButtonBar(BarKind kind);
    ~ButtonBar();
    ButtonBar(const ButtonBar&) = delete;
    ButtonBar& operator=(const ButtonBar&) = delete;

    BarKind kind() const { return kind_; }
    std::vector<BarButton>& buttons() { return buttons_; }
    const std::vector<BarButton>& buttons() const { return buttons_; }
    int count() const { return static_cast<int>(buttons_.size()); }
    void clear();

    // Measures labels; without one a label counts 7 pixels a character.
    void setTextWidth(TextWidthFunction width) { textWidth_ = std::move(width); }
    int textWidth(const std::u16string& text) const;

    // Appends a button that is not in the table (a label, a separator, a
    // spacer). Width 0 makes a separator; a label without a group is
    // label-only. Returns its index.
    int addBarButton(int gap, int width, int height, int icon, const std::u16string& label, int layoutFlag,
                     int groupPos, int groupSize);
    // Appends a button of the command button table by its key; the label's
    // width is added to the width, and a button with width gets 5 pixels
    // more. A key the table does not hold gives a button without icon,
    // label, command or tooltip. Returns its index.
    int addBarCommandButton(int gap, int width, int height, int key, int layoutFlag, int groupPos, int groupSize);
    // Appends a keypad button at a fixed place: latching or not, with its
    // keypad code and face set; its tooltip id is its index.
    int addKeypadCell(int x, int y, int width, int height, bool latching, int keypadCode, std::uint32_t skin);

    // The first button of a key, -1 for none.
    int indexOfKey(int key) const;
    // The button under a point that can be hit (normal, hover, pressed or
    // checked), -1 for none.
    int hitTest(int x, int y) const;
    // The first and last index of the button's group.
    std::pair<int, int> groupRange(int index) const;
    // The width laid out so far: the right edge of the last button.
    int rightEdge() const;
    // A new label for a button; the buttons after it move by the change of
    // its width. Returns whether anything changed.
    bool setButtonLabel(int index, const std::u16string& label);

private:
    int append(BarButton button);

    BarKind kind_;
    std::vector<BarButton> buttons_;
    TextWidthFunction textWidth_;
};

// Greys a button (state 3) or brings it back to normal, only when that
// changes; true when it changed (the caller redraws it).
bool setBarButtonGreyed(ButtonBar& bar, int index, bool greyed);

// The one hot button of the program.
struct BarHotState {
    ButtonBar* bar = nullptr;
    int index = -1;          // hovered or pressed button, -1 none
    bool pressing = false;   // a press is in progress
    bool repeating = false;  // a repeating button's timer runs
    bool firstRepeatFired = false;
};
BarHotState& barHotState();
void resetBarHotState();

struct BarTrackResult {
    std::vector<int> redraw;    // buttons whose look changed
    bool startRepeat = false;   // a repeating button was pressed: start its timer
    bool toggled = false;       // a toggle button flipped: its action runs now
    BarAction action;           // the toggle's action
    int index = -1;             // the button under the point
};
// Hover (kTrackHover) and press (kTrackButtonDown) tracking at a point of
// the bar.
BarTrackResult trackBarButton(ButtonBar& bar, int x, int y, int mouseState);

struct BarReleaseResult {
    std::vector<int> redraw;
    BarAction action;  // None unless released over the pressed button
};
// The release of a press at a point of the bar.
BarReleaseResult releaseBarButton(ButtonBar& bar, int x, int y);
// A tick of the repeat timer: the pressed repeating button's action.
BarAction repeatBarButton(ButtonBar& bar);
// The release while the repeat timer runs: the action runs once more when
// no repeat has fired yet (and the point is still on the button); the
// pressed group returns to normal.
BarReleaseResult releaseRepeatingButton(ButtonBar& bar, int x, int y);
// Returns the hot button of the bar (or its whole group) to normal and
// forgets it; the buttons to redraw.
std::vector<int> clearBarHover(ButtonBar& bar);
std::vector<int> cancelBarPress(ButtonBar& bar);
// A bar goes away: forget its hot button.
void forgetBar(ButtonBar& bar);

// Texts. A string that reads "Unused" shows nothing.
std::string loadButtonLabel(int stringId);
// The tooltip of a bar's button by its tooltip id; a keypad's by the
// keypad's rule (keypad.h).
std::string loadTooltipText(BarKind kind, int tooltipId);

// ---------------------------------------------------------------- view strips

constexpr int kStripItemSize = 22;
constexpr int kStripColumns = 3;

struct ViewStripItem {
    int column = 0;  // the group of items drawn together
    int x = 0;       // within the column
    int y = 1;
    int width = kStripItemSize;
    int height = kStripItemSize;
    int icon = 0;
    std::uint16_t state = kButtonNormal;
    int command = 0;
    int tooltip = 0;
    int key = -1;
};

// One slider of the wave view: 0 the note sensitivity, 1 the minimum note
// duration.
struct StripSlider {
    int steps = 0;
    int value = 0;
    // Its track and end-arrow rectangles in window pixels, as last drawn
    // (left, top, right, bottom); right < left when not shown.
    std::array<int, 4> track{0, 0, -1, -1};
    std::array<int, 4> arrow{0, 0, -1, -1};
    // The part of the window its pane shows (left, top, right, bottom): the
    // slider takes the pointer only there.
    std::array<int, 4> pane{std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
                            std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    bool active = false;  // under the pointer
};

struct ViewStrip {
    std::vector<ViewStripItem> items;
    // Where each column was last drawn, window pixels; none while hidden.
    std::array<std::optional<std::pair<int, int>>, kStripColumns> origins{};
    std::array<StripSlider, 2> sliders{};
    // The hint line of the view (the hovered command's hint).
    std::string hint;
};

// Appends a 22 x 22 item of the command button table at x = offset + 1, y 1.
void addViewBarButton(ViewStrip& strip, int column, int xOffset, int key);
// The window rectangle of an item (left, top, right, bottom), none while
// its column is not shown.
std::optional<std::array<int, 4>> stripItemRect(const ViewStrip& strip, int index);

struct StripTrackContext {
    bool leftButtonDown = false;
    bool inputBusy = false;       // audio is being recorded or opened
    bool playbackActive = false;  // playback runs
};
// Hover over the strip at a window point: every item back to normal, the
// item under the point lights (pressed with the left button down, else
// hover) unless it may not now; its command's hint becomes the strip's hint.
// Sliders under the point become active. changed tells whether a look
// changed; true when the point is on an item or a slider.
bool trackViewStrip(ViewStrip& strip, int x, int y, const StripTrackContext& context, bool* changed = nullptr);
// A click on the strip: the lit item's command (0 for none).
int clickViewBar(ViewStrip& strip, bool released);

// The value of a slider at a window y on its track, clamped to 0 .. steps.
int stripSliderValueAt(const StripSlider& slider, int y);
// The slider under a window point, -1 for none.
int stripSliderAt(const ViewStrip& strip, int x, int y);
// A slider drawn into a pane's buffer recorded its track and arrow in the
// buffer's pixels: they move by (dx, dy), where the buffer stands in the
// window, and the slider takes the pointer only inside pane (window pixels,
// left, top, right, bottom), where it can be seen.
void placeStripSlider(ViewStrip& strip, int slider, int dx, int dy, const std::array<int, 4>& pane);
// A slider that is not drawn takes no pointer.
void hideStripSlider(ViewStrip& strip, int slider);

// ---------------------------------------------------------------- services

// The window kinds whose menu items grey a bar's command buttons.
constexpr int kBarViewNone = 0;
constexpr int kBarViewScore = 1;
constexpr int kBarViewScannedPage = 2;
constexpr int kBarViewWave = 3;
constexpr int kBarViewActive = 4;  // whichever document window is active

// What the bars ask of the rest of the program. Each answers as noted when
// empty.
struct ButtonBarServices {
    // Whether a command's menu item is enabled with a window kind active
    // (kBarViewNone .. kBarViewActive). Empty: enabled.
    std::function<bool(int command, int view)> isCommandEnabled;
    // The wave view's modes, for the mode buttons. Empty: the defaults.
    std::function<BarModeState()> modeState;
    // The actions of buttons without a command.
    std::function<void(int step)> stepScorePage;
    std::function<void()> openRecorderDialog;
    std::function<void()> openRecognitionOptions;
    std::function<void()> togglePlaybackStyle;
    std::function<void()> toggleViewMode;
    std::function<void()> togglePitchLayout;
    std::function<void(int style)> setPlaybackStyle;
    std::function<void(int layout)> setPitchLayout;
    // The status bar: a hint shown over its text (the text is held once)
    // and the held text put back.
    std::function<void(const std::string& hint)> showHint;
    std::function<void()> restoreHint;
    // Whether audio input is being recorded or opened (the strips' lighting
    // rules).
    std::function<bool()> inputBusy;
};

ButtonBarServices& buttonBarServices();
void resetButtonBarServices();

// The mode state through the service, or the defaults.
BarModeState currentBarModeState();

}  // namespace cx
