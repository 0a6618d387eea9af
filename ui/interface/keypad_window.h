// The note-entry keypad's window: a tool window "Keypad" (class
// "EgvKeypad") whose client is the keypad bar. It draws the keypad of
// interface/keypad.h, passes its clicks to it, hands the keys it gets
// to the keypad first and the others to the score view, and shows every
// press the score editor takes as its keypadInput signal.
//
//   KeypadWindow* k = createKeypadWindow(rs, frameWindow);   // hidden
//   k->setScoreView(scoreViewClient);
//   QObject::connect(k->bar(), &KeypadBar::keypadInput, ...);
//
// Its size follows the layout kind (compact 112 x 189, wide 336 x 112) and
// its opacity 220 or 235 while translucent windows are on (where the
// window system composes; plain elsewhere).
#pragma once

#include <QPointer>

#include "interface/keypad.h"
#include "interface/tool_window_geometry.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/tool_window.h"

namespace cx {

class KeypadBar : public ButtonBarWidget {
    Q_OBJECT
public:
    explicit KeypadBar(RenderState& rs, QWidget* parent = nullptr);
    ~KeypadBar() override;

    ButtonBar& bar() override { return noteKeypad().buttons(); }
    // Where the keys and the focus go back to.
    void setScoreView(QWidget* view);
    QWidget* scoreView() const { return scoreView_; }

Q_SIGNALS:
    // A press handed to the score editor.
    void keypadInput(const cx::KeypadInput& input);

protected:
    void paintButton(QPainter& p, int index) override;
    void afterRelease() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> scoreView_;
};

// The keypad's window with its placement kept in the general settings
// ("Palette x-offset" and the rest); created hidden.
class KeypadWindow : public ToolWindow {
    Q_OBJECT
public:
    KeypadWindow(RenderState& rs, ToolWindowPlacement& placement, QWidget* owner);
    ~KeypadWindow() override;

    KeypadBar* bar() const { return bar_; }
    void setScoreView(QWidget* view) { bar_->setScoreView(view); }

private:
    KeypadBar* bar_ = nullptr;
};

// Builds the keypad's window (one at a time; a new one replaces the old),
// with its cells and layout (wide when "Use Notaviewer Keypad" is on) and
// its voice reset.
KeypadWindow* createKeypadWindow(RenderState& rs, QWidget* owner);
// The keypad's window, or null.
KeypadWindow* keypadWindow();
// Shows it without activating it, or hides it.
void showKeypadWindow(bool shown);
// The keypad's placement (corner, offsets, size, opacity).
ToolWindowPlacement& keypadPlacement();

// The keypad's key handling as a Qt key event reaches it (while the keypad
// is shown): true when the keypad took the key.
bool keypadKeyEvent(const QKeyEvent& event);
// A key of the numeric keypad, without Ctrl or Alt, that the shown keypad
// takes: it goes to the keypad before the frame's shortcuts (numeric "*"
// presses a keypad button and does not start a recording). Ctrl with a
// keypad key stays the frame's (Ctrl + numeric plus zooms).
bool keypadTakesKeyFirst(const QKeyEvent& event);

}  // namespace cx
