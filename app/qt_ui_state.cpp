/*
 * Keeps a picture of the modifier keys, Esc and the application's focus, and passes cursor, beep
 * and status-bar requests on to Qt. The event filter updates the key flags as events are
 * delivered, and isKeyDown reads them. For Esc the X server can also be asked directly, which
 * works while key events are still waiting in the queue. Requests that change the interface go
 * through runOnUiThread, so they may come from other threads.
 */
#include "app/qt_ui_state.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QThread>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace cx {

namespace {

// The keycode that carries Escape on the X server (0 when none does).
std::uint8_t escapeKeycode(xcb_connection_t* connection) {
    constexpr std::uint32_t kEscapeKeysym = 0xFF1B;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(connection,
                                       xcb_get_keyboard_mapping(connection, xcb_keycode_t(first), std::uint8_t(count)),
                                       nullptr),
        &std::free);
    if (!map || map->keysyms_per_keycode == 0) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perKey = map->keysyms_per_keycode;
    // The reply holds perKey symbols for each keycode in turn. With first 8 and perKey 7, a match
    // at index 9 is in row k = 1, which gives keycode 9.
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < perKey; ++i)
            if (syms[k * perKey + i] == kEscapeKeysym) return std::uint8_t(first + k);
    return 0;
}

}  // namespace

QtUiState::QtUiState() {
    if (qApp) qApp->installEventFilter(this);
    // The native interface is null when the program does not run on X; display_ then stays null
    // and Esc is known from events alone.
    if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        display_ = x11->connection();
        if (display_) escapeKeycode_ = escapeKeycode(display_);
    }
    setUiStateProvider(this);
}

QtUiState::~QtUiState() {
    setUiStateProvider(nullptr);
    // Takes back an override cursor that is still set, which would otherwise outlive this object.
    if (waitCursor_ && qApp) QApplication::restoreOverrideCursor();
}

bool QtUiState::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool down = event->type() == QEvent::KeyPress;
            // Qt gives a key event the modifiers as they are just after it, so pressing Shift
            // itself already sets shift_.
            const Qt::KeyboardModifiers m = key->modifiers();
            shift_ = m.testFlag(Qt::ShiftModifier);
            control_ = m.testFlag(Qt::ControlModifier);
            alt_ = m.testFlag(Qt::AltModifier);
            // Auto-repeat also sends releases while the key is held; skipping them keeps escape_
            // steady until the real release.
            if (key->key() == Qt::Key_Escape && !key->isAutoRepeat()) escape_ = down;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            // A press carries the modifiers held at that moment.
            const Qt::KeyboardModifiers m = static_cast<QInputEvent*>(event)->modifiers();
            shift_ = m.testFlag(Qt::ShiftModifier);
            control_ = m.testFlag(Qt::ControlModifier);
            alt_ = m.testFlag(Qt::AltModifier);
            break;
        }
        case QEvent::ApplicationStateChange:
            focused_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
            // Keys released while another program has the focus send no event here, so the flags
            // are cleared lest a key seem held for good.
            if (!focused_) shift_ = control_ = alt_ = escape_ = false;
            break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool QtUiState::isKeyDown(int virtualKey) {
    switch (virtualKey) {
        case kKeyShift: return shift_;
        case kKeyControl: return control_;
        case kKeyAlt: return alt_;
        case kKeyEscape: return escape_;
        default: return false;
    }
}

bool QtUiState::escapeHeldOnDisplay() const {
    if (!display_ || escapeKeycode_ == 0) return false;
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keys(
        xcb_query_keymap_reply(display_, xcb_query_keymap(display_), nullptr), &std::free);
    // The reply has one bit for each keycode: keycode 9 is bit 1 of byte 1. A failed query counts
    // as not held.
    return keys && (keys->keys[escapeKeycode_ >> 3] >> (escapeKeycode_ & 7) & 1) != 0;
}

bool QtUiState::isEscapePressed() {
    // While a long step lets the loop take no input, the key's event waits
    // in the queue: the display's key state tells that Esc is held.
    if (!focused_ && QGuiApplication::applicationState() != Qt::ApplicationActive) return false;
    // The key state covers the whole display, so without the focus check above an Esc meant for
    // another program would count here.
    return escape_ || escapeHeldOnDisplay();
}

void QtUiState::runOnUiThread(std::function<void()> fn) {
    if (!qApp) return;
    // Another thread does not wait for fn. Queued with this as context, a call still pending when
    // the object is destroyed is dropped.
    if (QThread::currentThread() == qApp->thread()) fn();
    else QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtUiState::setCursor(CursorShape shape) {
    runOnUiThread([this, shape] {
        const bool wait = shape == CursorShape::Wait;
        // Qt stacks override cursors. Two Wait requests in a row push one cursor, so a single
        // restore brings the normal one back.
        if (wait == waitCursor_) return;
        waitCursor_ = wait;
        if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    });
}

void QtUiState::beep() {
    runOnUiThread([] { QApplication::beep(); });
}

void QtUiState::setStatusBarText(const std::string& text) {
    runOnUiThread([this, text] {
        if (statusSink_) statusSink_(text);
    });
}

void QtUiState::setStatusBarTimeText(const std::string& text) {
    runOnUiThread([this, text] {
        if (timeSink_) timeSink_(text);
    });
}

}  // namespace cx
