// The window of a button bar ("OwnToolbar"): paints the bar's background and
// its buttons, turns the mouse into the bar's hover and press tracking,
// repeats a held repeating button, shows each button's tooltip and its hint
// in the status bar, and runs a released button's action: its command goes
// to the bar's command sink (the main frame), the drop-down buttons open
// their menu below themselves, the mode buttons set the wave view's modes.
// The bar never takes the keyboard focus; it passes it on to its view.
//
//   auto* bar = new ButtonBarWidget(rs, BarKind::WaveToolbar, window);
//   bar->setCommandSink([](int id) { frame.sendCommand(id); });
//   bar->setCommandView(3);                 // greyed as the wave view's menu items
//   bar->addCommandButton(3, 27, 22, 4130);
//   bar->addSeparator(2);
//
// Every bar greys its command buttons as their menu items are greyed
// (ButtonBarServices::isCommandEnabled) whenever refreshAllButtonBars runs.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "interface/button_bar.h"

class QMenu;
class QTimer;

namespace cx {

struct RenderState;

// Paints with the colour tables of the drawing state it is given, under its
// paint mutex.
class ButtonBarWidget : public QWidget {
    Q_OBJECT
public:
    ButtonBarWidget(RenderState& rs, BarKind kind, QWidget* parent = nullptr);
    ~ButtonBarWidget() override;

    // The buttons shown (the keypad: its current layout's).
    virtual ButtonBar& bar() { return bar_; }
    BarKind kind() const { return kind_; }
    // The drawing state the bar draws with.
    RenderState& renderStateOfBar() const { return rs_; }

    // Filling, left to right (button_bar.h).
    int addCommandButton(int gap, int width, int height, int key, int layoutFlag = 1, int groupPos = 1,
                         int groupSize = 1);
    int addButton(int gap, int width, int height, int icon, const QString& label, int layoutFlag, int groupPos,
                  int groupSize);
    int addSeparator(int gap, int height = 22);
    // A label of the string table (label-only).
    int addLabel(int gap, int stringId, int height = 22);
    // Makes a button repeat while held.
    void setRepeating(int index, bool repeating = true);

    // Where released commands go.
    void setCommandSink(std::function<void(int command)> sink) { commandSink_ = std::move(sink); }
    const std::function<void(int command)>& commandSink() const { return commandSink_; }
    // The menu a drop-down button (keys 2, 9, 4097, 4099) shows.
    void setDropDownMenu(int key, QMenu* menu);
    QMenu* dropDownMenu(int key) const;
    // The window kind whose menu items grey this bar's command buttons (0
    // none, 1 score, 2 scanned page, 3 wave view); -1: never greyed by them.
    void setCommandView(int view) { commandView_ = view; }
    // The owner's own answer whether a command is enabled, in place of the
    // program's (the main frame's toolbar asks the frame itself).
    void setCommandEnabled(std::function<bool(int command)> enabled) { commandEnabled_ = std::move(enabled); }
    // The owner's own status-bar hints, in place of the program's.
    void setHintSink(std::function<void(const std::string&)> show, std::function<void()> restore) {
        hintShow_ = std::move(show);
        hintRestore_ = std::move(restore);
    }
    // Further greying of the owner (a key greyed when it answers true).
    void setExtraGreying(std::function<bool(int key)> greyed) { extraGreying_ = std::move(greyed); }
    // The widget whose focus lets the bar light its buttons under the pointer
    // (null: any focus of the program).
    void setFocusView(QWidget* view) { focusView_ = view; }
    QWidget* focusView() const { return focusView_; }
    // The owner's own handling of the mode buttons (view mode, pitch layout,
    // playback style and their toggles) and the modes it shows; without them
    // the program's (ButtonBarServices) serve.
    void setModeHandler(std::function<void(const BarAction&)> handler) { modeHandler_ = std::move(handler); }
    void setModeState(std::function<BarModeState()> state) { modeState_ = std::move(state); }
    BarModeState modeState() const;
    // Whether a button shows checked: latched, or a mode button of the
    // current mode.
    bool isKeyChecked(int key) const;
    // Returns the hot button to normal and puts the status text back.
    void clearHover();

    // Greying by key (Icon_SetGreyed).
    void setKeyGreyed(int key, bool greyed);
    bool isKeyGreyed(int key) const;
    // The button of a key, its rectangle and its label.
    int indexOfKey(int key) const;
    QRect buttonRect(int index) const;
    QRect keyRect(int key) const;
    QString buttonLabel(int key) const;
    void setButtonLabel(int key, const QString& label);

    // Applies the menu states and the owner's greying to the command
    // buttons, and repaints the mode buttons.
    void refreshStates();
    // Runs a button's action as its release does.
    void runAction(const BarAction& action, int index);
    // Presses and releases a button by its key as a click does (tests and
    // the keyboard); false when it is greyed or absent.
    bool clickKey(int key);

    QSize sizeHint() const override;

Q_SIGNALS:
    // A button's action ran (after it ran).
    void actionRun(int kind, int value, int key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    // Drawing of one button (the keypad draws its own cells).
    virtual void paintButton(QPainter& p, int index);
    // The release of the keypad goes to the keypad; others run their action.
    virtual void afterRelease() {}
    void redrawButtons(const std::vector<int>& indices);
    bool hoverAllowed() const;
    void showHintOf(int index);

    RenderState& rs_;

private:
    void repeatTick();

    BarKind kind_;
    ButtonBar bar_;
    std::function<void(int)> commandSink_;
    std::map<int, QPointer<QMenu>> menus_;
    int commandView_ = -1;
    std::function<bool(int)> extraGreying_;
    std::function<bool(int)> commandEnabled_;
    std::function<void(const std::string&)> hintShow_;
    std::function<void()> hintRestore_;
    QPointer<QWidget> focusView_;
    std::function<void(const BarAction&)> modeHandler_;
    std::function<BarModeState()> modeState_;
    BarModeState shownModes_;
    QTimer* repeatTimer_ = nullptr;
    bool hintShown_ = false;
    int lastHover_ = -1;
};

// Every bar of the program applies its states (the frame runs it with its
// menu states).
void refreshAllButtonBars();
// The bar widget that shows a bar model, or null.
ButtonBarWidget* barWidgetOf(const ButtonBar* bar);
// Clears the hover look of the bar in a window (the pointer dispatch's
// hover change).
void clearBarHoverOfWindow(QWidget* window);

}  // namespace cx
