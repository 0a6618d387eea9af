#include "app/dialog_title_width.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>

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
