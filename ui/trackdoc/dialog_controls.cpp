#include "ui/trackdoc/dialog_controls.h"

#include <QApplication>

#include "common/dialog_placement.h"
#include "ui/interface/option_controls_qt.h"

namespace cx {

QWidget* tagControl(QWidget* control, int id) {
    control->setObjectName(controlName(id));
    setControlId(control, id);
    return control;
}

QWidget* programMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CANTORIXON_APP")) return w;
    return nullptr;
}

void centreOverMainWindow(QWidget* dialog) {
    QWidget* frame = programMainWindow();
    if (!dialog || !frame) return;
    dialog->adjustSize();
    const QRect f = frame->frameGeometry();
    const PlacementPoint at = centreOverFrame({f.left(), f.top(), f.left() + f.width(), f.top() + f.height()},
                                              dialog->width(), dialog->height());
    dialog->move(at.x, at.y);
}

}  // namespace cx
