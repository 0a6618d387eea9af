#include "ui/interface/basic_windows.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "ui/interface/bar_drawing.h"
#include "ui/interface/pointer_event_filter.h"

namespace cx {

namespace {

// Hands a key of a plain window on to the key target, as a press there.
bool passKeyOn(const KeyTarget& target, const QKeyEvent& key) {
    QWidget* to = target ? target() : nullptr;
    if (!to) return false;
    QKeyEvent copy(QEvent::KeyPress, key.key(), key.modifiers(), key.text(), key.isAutoRepeat(), key.count());
    QCoreApplication::sendEvent(to, &copy);
    return copy.isAccepted();
}

// Hover, mouse position and press-and-hold, as over every window; and keys
// pressed here go on.
class PlainWindowInput : public QObject {
public:
    PlainWindowInput(QObject* parent, KeyTarget target) : QObject(parent), target_(std::move(target)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        return passKeyOn(target_, *static_cast<QKeyEvent*>(event));
    }

private:
    KeyTarget target_;
};

// The page field: on release, the cursor keys go on (Enter applies the
// typed page number, which the field's owner does).
class PageFieldKeys : public QObject {
public:
    PageFieldKeys(QObject* parent, KeyTarget target) : QObject(parent), target_(std::move(target)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyRelease) return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        switch (key.key()) {
            case Qt::Key_Left:
            case Qt::Key_Up:
            case Qt::Key_Right:
            case Qt::Key_Down: passKeyOn(target_, key); return false;
            default: return false;
        }
    }

private:
    KeyTarget target_;
};

void installPlainWindowInput(QWidget* window, KeyTarget target) {
    PointerDispatchOptions options;
    options.pressHold = false;  // a press here begins no hold; one begun elsewhere is tracked
    installPointerDispatch(window, PointerWindowRole::Count, options);
    window->setFocusPolicy(Qt::ClickFocus);
    window->installEventFilter(new PlainWindowInput(window, std::move(target)));
}

}  // namespace

BasicWindow::BasicWindow(QWidget* parent, KeyTarget keyTarget) : QFrame(parent) {
    setObjectName(QStringLiteral("Basic"));
    installPlainWindowInput(this, std::move(keyTarget));
}

MyStaticWindow::MyStaticWindow(const ColourTables& colours, const QString& text, QWidget* parent, KeyTarget keyTarget)
    : QLabel(text, parent), colours_(colours) {
    setObjectName(QStringLiteral("MyStatic"));
    installPlainWindowInput(this, std::move(keyTarget));
}

void BasicWindow::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void MyStaticWindow::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void MyStaticWindow::paintEvent(QPaintEvent*) {
    // The bars' face colour, then the text left aligned and one pixel above
    // the middle, in the system font.
    QPainter p(this);
    p.fillRect(rect(), barColour(colours_, 16));
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(rect().translated(0, -1), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void forwardPageFieldKeys(QLineEdit* field, KeyTarget keyTarget) {
    PointerDispatchOptions options;
    options.pressHold = false;  // a press here begins no hold; one begun elsewhere is tracked
    installPointerDispatch(field, PointerWindowRole::Count, options);
    field->installEventFilter(new PageFieldKeys(field, std::move(keyTarget)));
}

}  // namespace cx
