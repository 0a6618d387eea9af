#include "app/modal_focus.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace cx {

namespace {

// The window a dialog belonged to gets the keys back, once no other modal
// dialog or menu has them and the event loop has let the window system
// answer first.
void returnKeysTo(QWidget* window) {
    if (!window || !window->isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    if (!QApplication::activeWindow()) window->activateWindow();
    if (QApplication::activeWindow() != window || QApplication::focusWidget()) return;
    if (QWidget* last = window->focusWidget()) last->setFocus(Qt::ActiveWindowFocusReason);
}

class ModalFocusReturn final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Hide) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow() || !dialog->testAttribute(Qt::WA_ShowModal)) return false;
        QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        if (!owner) return false;
        QTimer::singleShot(0, this, [window = QPointer<QWidget>(owner)] { returnKeysTo(window.data()); });
        return false;
    }
};

}  // namespace

void returnKeysAfterModalDialogs(QObject* owner) { qApp->installEventFilter(new ModalFocusReturn(owner)); }

}  // namespace cx
