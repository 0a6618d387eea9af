#include "ui/interface/keypad_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "common/app_settings.h"
#include "common/string_table.h"
#include "interface/press_hold.h"
#include "ui/interface/bar_drawing.h"
#include "ui/interface/qt_keys.h"
#include "ui/interface/qt_window_host.h"
#include "render/render_state.h"

namespace cx {

namespace {

constexpr int kKeypadTitle = 9;
constexpr int kNumLockKey = 0x90;
constexpr int kClearKey = 0x0C;

QPointer<KeypadWindow>& currentWindow() {
    static QPointer<KeypadWindow> window;
    return window;
}

// The placement as the general settings keep it.
void loadPlacement(ToolWindowPlacement& p) {
    const AppSettings& s = appSettings();
    p.xOffset = s.paletteXOffset;
    p.yOffset = s.paletteYOffset;
    p.corner = s.paletteAnchor;
    const bool wide = s.useNotaviewerKeypad;
    p.width = wide ? kWideKeypadWidth : kCompactKeypadWidth;
    p.height = wide ? kWideKeypadHeight : kCompactKeypadHeight;
    p.alpha = static_cast<std::uint8_t>(wide ? kWideKeypadAlpha : kCompactKeypadAlpha);
    p.resizable = false;
    p.closeBox = true;
}

void storePlacement(const ToolWindowPlacement& p) {
    AppSettings& s = appSettings();
    s.paletteXOffset = p.xOffset;
    s.paletteYOffset = p.yOffset;
    s.paletteAnchor = p.corner;
}

}  // namespace

ToolWindowPlacement& keypadPlacement() {
    static ToolWindowPlacement placement;
    return placement;
}

// ---------------------------------------------------------------- the bar

KeypadBar::KeypadBar(RenderState& rs, QWidget* parent) : ButtonBarWidget(rs, BarKind::Keypad, parent) {
    Keypad& k = noteKeypad();
    k.hooks().redraw = [this] { update(); };
    k.hooks().pressBriefly = [this](int index, int centiseconds) {
        QTimer::singleShot(centiseconds * 10, this, [index] { noteKeypad().endBriefPress(index); });
    };
    k.hooks().inputSent = [this](const KeypadInput& input) { Q_EMIT keypadInput(input); };
}

KeypadBar::~KeypadBar() {
    Keypad::Hooks& h = noteKeypad().hooks();
    h.redraw = nullptr;
    h.pressBriefly = nullptr;
    h.inputSent = nullptr;
    forgetBar(noteKeypad().compactButtons());
    forgetBar(noteKeypad().wideButtons());
}

void KeypadBar::setScoreView(QWidget* view) {
    scoreView_ = view;
    setFocusView(nullptr);
}

void KeypadBar::paintButton(QPainter& p, int index) {
    const ButtonBar& b = bar();
    if (index < 0 || index >= b.count()) return;
    const bool highlighted = index < kKeypadTabCount && noteKeypad().tabHighlighted(index);
    drawKeypadButton(rs_, p, b.buttons()[static_cast<std::size_t>(index)], index, highlighted);
}

void KeypadBar::afterRelease() {
    // The keys go on to the score view.
    if (scoreView_) scoreView_->setFocus(Qt::OtherFocusReason);
}

void KeypadBar::keyPressEvent(QKeyEvent* event) {
    if (keypadKeyEvent(*event)) {
        event->accept();
        return;
    }
    if (scoreView_) {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       static_cast<ushort>(event->count()));
        QApplication::sendEvent(scoreView_, &copy);
        event->accept();
        return;
    }
    ButtonBarWidget::keyPressEvent(event);
}

namespace {

// The keypad's virtual key and modifiers of a Qt key event; key 0 when the
// event holds none of its keys, or the keypad is not shown (then it takes
// no keys).
struct KeypadKeyEvent {
    int vk = 0;
    KeypadKeyFlags flags;
};

KeypadKeyEvent keypadKeyOf(const QKeyEvent& event) {
    const KeypadWindow* window = keypadWindow();
    if (!window || !window->isVisible()) return {};
    const Qt::KeyboardModifiers m = event.modifiers();
    KeypadKeyEvent k;
    if (event.key() == Qt::Key_NumLock) k.vk = kNumLockKey;
    else if (event.key() == Qt::Key_Clear) k.vk = kClearKey;
    else k.vk = virtualKeyOf(event);
    k.flags.shift = m.testFlag(Qt::ShiftModifier);
    k.flags.ctrl = m.testFlag(Qt::ControlModifier);
    k.flags.alt = m.testFlag(Qt::AltModifier);
    k.flags.numericPad = m.testFlag(Qt::KeypadModifier);
    return k;
}

}  // namespace

bool keypadKeyEvent(const QKeyEvent& event) {
    const KeypadKeyEvent k = keypadKeyOf(event);
    return k.vk != 0 && noteKeypad().keypadKey(k.vk, k.flags);
}

bool keypadTakesKeyFirst(const QKeyEvent& event) {
    const Qt::KeyboardModifiers m = event.modifiers();
    if (!m.testFlag(Qt::KeypadModifier) || m.testFlag(Qt::ControlModifier) || m.testFlag(Qt::AltModifier))
        return false;
    const KeypadKeyEvent k = keypadKeyOf(event);
    return k.vk != 0 && noteKeypad().takesKey(k.vk, k.flags);
}

// ---------------------------------------------------------------- the window

KeypadWindow::KeypadWindow(RenderState& rs, ToolWindowPlacement& placement, QWidget* owner)
    : ToolWindow(placement, PointerWindowRole::Keypad, QStringLiteral("EgvKeypad"),
                 QString::fromStdString(loadResString(kKeypadTitle)), owner) {
    // A click on the keypad leaves the keys with the window the user works
    // in: the window system does not give the keypad the focus.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    bar_ = new KeypadBar(rs);
    setContent(bar_);
    connect(this, &ToolWindow::closedByUser, this, [] {
        // The caption's close box: the keypad is no longer to be shown.
        endPressHold();
        AppSettings& s = appSettings();
        s.viewPalette = !s.viewPalette;
        showKeypadWindow(s.viewPalette);
    });
}

KeypadWindow::~KeypadWindow() {
    storePlacement(placement());
    noteKeypad().hooks().layoutKindChanged = nullptr;
}

KeypadWindow* createKeypadWindow(RenderState& rs, QWidget* owner) {
    // One keypad at a time: the old one goes (with its hooks) before the new
    // one sets its own.
    if (KeypadWindow* old = currentWindow()) {
        currentWindow() = nullptr;
        delete old;
    }
    ToolWindowPlacement& placement = keypadPlacement();
    loadPlacement(placement);
    auto* window = new KeypadWindow(rs, placement, owner);
    placement.window = windowRef(window);
    registerToolWindow(PointerWindowRole::Keypad, &placement);
    currentWindow() = window;

    Keypad& k = noteKeypad();
    k.hooks().layoutKindChanged = [](bool wide) {
        ToolWindowPlacement& p = keypadPlacement();
        p.alpha = static_cast<std::uint8_t>(wide ? kWideKeypadAlpha : kCompactKeypadAlpha);
        resizeToolWindow(p, wide ? kWideKeypadWidth : kCompactKeypadWidth,
                         wide ? kWideKeypadHeight : kCompactKeypadHeight);
        if (KeypadWindow* w = keypadWindow()) {
            // Without a window system the host does not move windows: size it here.
            const ScreenSize outer = toolWindowOuterSize(p);
            if (w->size() != QSize(outer.width, outer.height)) w->resize(outer.width, outer.height);
            w->applyTranslucency(appSettings().translucentWindows);
        }
    };
    // A new window starts with its cells, its layout and voice 1, and with
    // nothing pressed: what an earlier score's keypad held is not this one's.
    const bool wide = appSettings().useNotaviewerKeypad;
    k.reset();
    k.buildKeypadCells(wide);
    k.setKeypadLayout(wide ? kWideLayout : 0);
    k.selectKeypadVoice(0);
    window->applyTranslucency(appSettings().translucentWindows);
    positionToolWindow(placement);
    window->hide();
    return window;
}

KeypadWindow* keypadWindow() { return currentWindow(); }

void showKeypadWindow(bool shown) {
    KeypadWindow* w = keypadWindow();
    if (!w) return;
    if (shown) {
        positionToolWindow(w->placement());
        w->show();
    } else {
        w->hide();
    }
}

}  // namespace cx
