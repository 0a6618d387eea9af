/*
 * Builds the zoom box and routes its input to the pointer dispatch. Mouse presses pass through the
 * buttons to the box, where controlAt() turns the point into a control number; Enter and Esc in
 * the field take another path, through eventFilter() and press(), which builds an equivalent left
 * press. Both paths rely on the same number-indexed button table.
 */
#include "ui/score/zoom_box_window.h"

#include <QGridLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/string_table.h"
#include "interface/pointer_dispatch.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/pointer_event_filter.h"
#include "ui/interface/qt_window_host.h"

namespace cx {

namespace {

constexpr int kPercentControlId = 1027;
constexpr int kTitleText = 50306;  // "Zoom page"

}  // namespace

ZoomBoxWindow::ZoomBoxWindow(QWidget* owner, int percent) : QWidget(owner, Qt::Tool) {
    setObjectName(QStringLiteral("ZoomBox"));
    setWindowTitle(QString::fromStdString(loadResString(kTitleText)));
    // Closing destroys the box, so a pointer kept to it is not valid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    field_ = new QLineEdit(QString::number(percent), this);
    field_->setObjectName(QStringLiteral("percent"));
    field_->setMaxLength(3);
    field_->setValidator(new QIntValidator(1, 999, field_));
    setControlId(field_, kPercentControlId);
    auto* percentSign = new QLabel(QStringLiteral("%"), this);

    // The buttons are drawn by their widgets, but their presses reach the
    // box, which hands them to the pointer dispatch with their numbers.
    auto button = [this](int number, const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // With this attribute Qt delivers the mouse events to the box instead, so the button
        // itself never emits clicked.
        b->setAttribute(Qt::WA_TransparentForMouseEvents);
        b->setFocusPolicy(Qt::NoFocus);
        // The control number is the index, so entries without a button stay null and lookups must
        // test for that.
        controls_[number] = b;
        return b;
    };
    auto* layout = new QGridLayout(this);
    layout->addWidget(field_, 0, 0, 1, 3);
    layout->addWidget(percentSign, 0, 3);
    layout->addWidget(button(kZoomBox25, "zoom25", QStringLiteral("25%")), 1, 0);
    layout->addWidget(button(kZoomBox50, "zoom50", QStringLiteral("50%")), 1, 1);
    layout->addWidget(button(kZoomBox100, "zoom100", QStringLiteral("100%")), 1, 2);
    layout->addWidget(button(kZoomBoxFit, "fit", QStringLiteral("Fit")), 1, 3);
    layout->addWidget(button(kZoomBoxApply, "ok", QStringLiteral("OK")), 2, 0, 1, 2);
    layout->addWidget(button(kZoomBoxClose, "close", QStringLiteral("Close")), 2, 2, 1, 2);

    registerOptionWindow(OptionWindow::ZoomBox, this);
    installPointerDispatch(this, PointerWindowRole::ZoomBox,
                           {.controlKind = [this](QPoint point) { return controlAt(point); }, .pressHold = false});
    field_->installEventFilter(this);
    field_->selectAll();
    setFocusProxy(field_);
}

// Buttons are direct children, so their geometry is in the box's own coordinates, as the point
// must be. A point on the 50% button gives 1; one on the field or in a gap gives -1.
int ZoomBoxWindow::controlAt(const QPoint& point) const {
    for (int n = 1; n <= 12; ++n)
        if (controls_[n] && controls_[n]->isVisible() && controls_[n]->geometry().contains(point)) return n;
    return -1;
}

QPushButton* ZoomBoxWindow::control(int number) const {
    return number >= 1 && number <= 12 ? controls_[number] : nullptr;
}

// The number must be a valid index of the table, 0 to 12; an entry without a button sends the
// point (0, 0).
void ZoomBoxWindow::press(int control) {
    PointerEvent e;
    const QPoint at = controls_[control] ? controls_[control]->geometry().center() : QPoint();
    e.x = at.x();
    // The event's y is the negated widget y: a button centred at (40, 60) is sent as (40, -60).
    e.y = -at.y();
    e.buttonCode = kPointerLeftPress;
    e.window = windowRef(this);
    e.controlKind = control;
    dispatchWindowEvent(e);
}

bool ZoomBoxWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            press(kZoomBoxApply);
            // Returning true stops the key here, so neither the field nor the box handles it a
            // second time.
            return true;
        }
        if (key == Qt::Key_Escape) {
            press(kZoomBoxClose);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace cx
