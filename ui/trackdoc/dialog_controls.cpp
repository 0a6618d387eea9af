/*
 * Places the track document's dialogs by the program's main window and its screen. Rectangles go
 * to the placement code as four edges. frameAllowance estimates caption and border;
 * dialogClientRoom and keepDialogOnScreen both take it off, so they agree on how large a dialog
 * may be.
 */
#include "ui/trackdoc/dialog_controls.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

#include "common/dialog_placement.h"
#include "ui/interface/option_controls_qt.h"

namespace cx {

QWidget* tagControl(QWidget* control, int id) {
    control->setObjectName(controlName(id));
    setControlId(control, id);
    return control;
}

void centreOverMainWindow(QWidget* dialog) {
    QWidget* frame = programMainWindow();
    if (!dialog || !frame) return;
    dialog->adjustSize();
    const QRect f = frame->frameGeometry();
    // Right and bottom are built as left + width and top + height, since QRect::right() is one
    // pixel less.
    const PlacementPoint at = centreOverFrame({f.left(), f.top(), f.left() + f.width(), f.top() + f.height()},
                                              dialog->width(), dialog->height());
    dialog->move(at.x, at.y);
}

namespace {

// The window system's frame is not known before a dialog is shown: room for
// a caption and a border of a few pixels.
QSize frameAllowance(const QWidget* dialog) {
    const int border = 2 * dialog->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    return {border, border + dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight)};
}

}  // namespace

QRect dialogWorkArea(const QWidget* dialog) {
    const QWidget* frame = programMainWindow();
    // The dialog's own screen serves only without a main window; with neither, the area is empty.
    QScreen* screen = frame ? frame->screen() : dialog ? dialog->screen() : nullptr;
    return screen ? screen->availableGeometry() : QRect();
}

QSize dialogClientRoom(const QWidget* dialog) {
    return dialogWorkArea(dialog).size() - frameAllowance(dialog);
}

void keepDialogOnScreen(QWidget* dialog) {
    const QRect area = dialogWorkArea(dialog);
    if (!dialog || area.isEmpty()) return;
    const QSize frame = frameAllowance(dialog);
    const QPoint at = dialog->pos();
    const PlacementRect outer = keepInsideWorkArea(
        {at.x(), at.y(), at.x() + dialog->width() + frame.width(), at.y() + dialog->height() + frame.height()},
        {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
    // The allowance added above comes off again, as resize sets the size without the window's
    // frame.
    dialog->resize(outer.width() - frame.width(), outer.height() - frame.height());
    dialog->move(outer.left, outer.top);
}

}  // namespace cx
