#include "app/dialog_title_width.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>

namespace cx {

namespace {
// The title bar's icon and its close, maximise and minimise buttons.
constexpr int kTitleBarExtras = 130;

// A message box sizes itself to its text as it shows. Its text is given the
// room the title needs first, so that the box takes the width both need in
// that one sizing: a box sized again and again while the window manager
// puts it on screen can be left in the screen's corner, its title bar above
// the screen, instead of centred on its window. The room goes to the text
// only when the text alone is narrower (a longer text wraps as it would).
void widenTextForTitle(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QLayout* layout = box.layout();
    if (!label || !layout || box.windowTitle().isEmpty()) return;
    // Measured as the box measures it: the text on one line.
    label->setMinimumWidth(0);
    label->setWordWrap(false);
    layout->activate();
    const int shortBy = widthForWindowTitle(box) - layout->totalMinimumSize().width();
    if (shortBy > 0) label->setMinimumWidth(label->minimumSizeHint().width() + shortBy);
}

class TitleFitter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                if (box->isWindow()) widenTextForTitle(*box);
                return false;
            }
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && !dialog->windowTitle().isEmpty()) {
                const int needed = widthForWindowTitle(*dialog);
                if (dialog->width() < needed) dialog->resize(needed, dialog->height());
            }
        } else if (event->type() == QEvent::Resize) {
            // A message box whose text could not be widened fixes its own
            // size with less room for the title than the title bar takes:
            // its width is made whole again.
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
