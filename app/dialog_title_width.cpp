#include "app/dialog_title_width.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QMessageBox>

namespace cx {

namespace {
// The title bar's icon and its close, maximise and minimise buttons.
constexpr int kTitleBarExtras = 130;

class TitleFitter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && !dialog->windowTitle().isEmpty()) {
                const int needed = widthForWindowTitle(*dialog);
                if (dialog->width() < needed) dialog->resize(needed, dialog->height());
            }
        } else if (event->type() == QEvent::Resize) {
            // A message box fixes its own size to its text whenever it is
            // shown or laid out again (with less room for the title than the
            // title bar takes): each time, its width is made whole again.
            auto* box = qobject_cast<QMessageBox*>(watched);
            if (box && box->isVisible() && !box->windowTitle().isEmpty()) {
                const int needed = widthForWindowTitle(*box);
                if (box->width() < needed) box->setFixedWidth(needed);
            }
        }
        return false;
    }
};
}  // namespace

int widthForWindowTitle(const QWidget& window) {
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    return metrics.horizontalAdvance(window.windowTitle()) + kTitleBarExtras;
}

void fitDialogsToTheirTitles(QObject* owner) { qApp->installEventFilter(new TitleFitter(owner)); }

}  // namespace cx
