#include "app/qt_ui_state.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThread>

namespace cx {

QtUiState::QtUiState() {
    if (qApp) qApp->installEventFilter(this);
    setUiStateProvider(this);
}

QtUiState::~QtUiState() {
    setUiStateProvider(nullptr);
    if (waitCursor_ && qApp) QApplication::restoreOverrideCursor();
}

bool QtUiState::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool down = event->type() == QEvent::KeyPress;
            const Qt::KeyboardModifiers m = key->modifiers();
            shift_ = m.testFlag(Qt::ShiftModifier);
            control_ = m.testFlag(Qt::ControlModifier);
            alt_ = m.testFlag(Qt::AltModifier);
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

bool QtUiState::isEscapePressed() {
    return escape_ && (focused_ || QGuiApplication::applicationState() == Qt::ApplicationActive);
}

void QtUiState::runOnUiThread(std::function<void()> fn) {
    if (!qApp) return;
    if (QThread::currentThread() == qApp->thread()) fn();
    else QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtUiState::setCursor(CursorShape shape) {
    runOnUiThread([this, shape] {
        const bool wait = shape == CursorShape::Wait;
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

}  // namespace cx
