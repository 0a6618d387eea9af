/*
 * Draws and runs small frameless windows with their own caption, and turns mouse input into
 * pointer events or a held drag. makeToolWindow builds the window, ties it to its placement and
 * role and positions it; the caller then adds content and shows it. Presses on the content come
 * through the event filter into clientPress, as do those on the bare client area, while a left
 * press in the caption starts a hold that moves feed and the release ends. The placement is shared
 * state and must outlive the window, which keeps a reference to it.
 */
#include "ui/interface/tool_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>
#include <algorithm>
#include <vector>

#include "common/app_settings.h"
#include "common/string_table.h"
#include "interface/press_hold.h"
#include "interface/tool_window_procedures.h"
#include "ui/interface/qt_window_host.h"

namespace cx {

namespace {

constexpr int kTitleCapacity = 256;
constexpr int kCloseBoxSize = 13;

// Entries are QPointers, which turn null when a window dies, so each loop over the list tests them
// before use.
std::vector<QPointer<ToolWindow>>& toolWindows() {
    static std::vector<QPointer<ToolWindow>> windows;
    return windows;
}

// Gives 0 for a button without a code, which clientPress takes as a press it does not handle.
int pressCode(const QMouseEvent& e, bool doubleClick) {
    const bool alt = e.modifiers().testFlag(Qt::AltModifier);
    switch (e.button()) {
        case Qt::LeftButton:
            if (doubleClick) return alt ? kPointerAltDoubleClick : kPointerDoubleClick;
            // buttons() includes the button just pressed, so that one is masked out first. With
            // the right button held, a left press leaves Right in the mask and counts as a middle
            // press.
            if ((e.buttons() & ~e.button()).testFlag(Qt::RightButton)) return kPointerMiddlePress;
            return alt ? kPointerAltLeftPress : kPointerLeftPress;
        case Qt::RightButton: return kPointerRightPress;
        case Qt::MiddleButton: return kPointerMiddlePress;
        default: return 0;
    }
}

}  // namespace

ToolWindow::ToolWindow(ToolWindowPlacement& placement, PointerWindowRole role, const QString& className,
                       const QString& title, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), placement_(placement), role_(role) {
    setObjectName(className);
    setWindowTitle(title);
    setMouseTracking(true);
    // Showing the window must not take the activation from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (placement_.resizable) {
        grip_ = new QSizeGrip(this);
        grip_->resize(grip_->sizeHint());
    }
    const ScreenSize outer = toolWindowOuterSize(placement_);
    resize(outer.width, outer.height);
    // Called for its side effect: the host is made and installed before the window registers.
    qtWindowHost();
    registerInterfaceWindow(this);
    toolWindows().push_back(this);
}

ToolWindow::~ToolWindow() {
    auto& windows = toolWindows();
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [this](const QPointer<ToolWindow>& w) { return !w || w == this; }),
                  windows.end());
    // A placement may by now belong to a newer window. Its handle is cleared only if it still
    // names this one, and the role only if it is still registered with this placement.
    if (placement_.window == windowRef(this)) {
        placement_.window = kNoWindow;
        if (toolWindowPlacement(role_) == &placement_) registerToolWindow(role_, nullptr);
    }
}

QRect ToolWindow::captionRect() const {
    const int border = placement_.resizable ? 1 : 0;
    return QRect(border, border, width() - 2 * border, kToolCaptionHeight);
}

// A resizable window 200 wide has a client 198 wide starting at x = 1. The height is held at zero
// when the window is shorter than its caption and borders.
QRect ToolWindow::clientRect() const {
    const int border = placement_.resizable ? 1 : 0;
    return QRect(border, border + kToolCaptionHeight, width() - 2 * border,
                 std::max(0, height() - kToolCaptionHeight - 2 * border));
}

QRect ToolWindow::closeBoxRect() const {
    // A null rectangle contains no point, so hit tests fail and painting leaves the box out.
    if (!placement_.closeBox) return {};
    const QRect caption = captionRect();
    // QRect::right() is the last column inside. For a caption over columns 0 to 99 the box starts
    // at 99 - 13 - 1 = 85 and ends at 97, two columns short of the edge.
    return QRect(caption.right() - kCloseBoxSize - 1, caption.top() + (caption.height() - kCloseBoxSize) / 2,
                 kCloseBoxSize, kCloseBoxSize);
}

// Pass a widget other than the current content, which is scheduled for deletion here. Null just
// empties the window.
void ToolWindow::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    if (!content) return;
    content->setParent(this);
    content->setGeometry(clientRect());
    content->setMouseTracking(true);
    content->installEventFilter(this);
    // The content covers the whole client area, so the grip has to be raised above it to stay
    // reachable.
    if (grip_) grip_->raise();
    // setParent hides a widget, so it needs an explicit show even when the window is already
    // visible.
    content->show();
}

void ToolWindow::applyTranslucency(bool translucent) {
    // An alpha of 204 gives an opacity of 0.8.
    setWindowOpacity(translucent ? placement_.alpha / 255.0 : 1.0);
}

void ToolWindow::keyPressEvent(QKeyEvent* event) {
    // A click may leave the window itself active with nothing in it
    // focused: its keys go to its content, as they would in it (the
    // keypad's keys to the keypad and on to the score view).
    // (An event the content ignores comes back up here: it is not sent again.)
    if (content_ && !forwardingKey_) {
        forwardingKey_ = true;
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                       event->nativeVirtualKey(), event->nativeModifiers(), event->text(), event->isAutoRepeat(),
                       static_cast<ushort>(event->count()));
        // A copy is sent so that its accepted flag shows whether the content took the key, while
        // the original stays untouched for the base class.
        const bool taken = QApplication::sendEvent(content_, &copy) && copy.isAccepted();
        forwardingKey_ = false;
        if (taken) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void ToolWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    if (placement_.resizable) {
        p.setPen(pal.color(QPalette::Dark));
        // An unfilled drawRect covers one pixel more than the rectangle's width and height, so
        // both are cut by one to keep the right and bottom lines inside.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const QRect caption = captionRect();
    p.fillRect(caption, pal.color(QPalette::Highlight));
    QFont small = font();
    // A 10 point font becomes 8.5. The floor of 6 also covers a font set in pixels, whose
    // pointSizeF is -1.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    p.setFont(small);
    p.setPen(pal.color(QPalette::HighlightedText));
    const QRect box = closeBoxRect();
    // With a close box the text stops 13 + 6 = 19 pixels before the caption's end: in a caption of
    // 100 columns it ends at 80 and the box starts at 85.
    QRect text = caption.adjusted(4, 0, box.isNull() ? -4 : -(box.width() + 6), 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(windowTitle(), Qt::ElideRight, text.width()));
    if (!box.isNull()) {
        p.fillRect(box, pal.color(QPalette::Button));
        p.setPen(QPen(pal.color(QPalette::ButtonText), 1.5));
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF cross = QRectF(box).adjusted(3.5, 3.5, -3.5, -3.5);
        p.drawLine(cross.topLeft(), cross.bottomRight());
        p.drawLine(cross.topRight(), cross.bottomLeft());
    }
}

void ToolWindow::resizeEvent(QResizeEvent*) {
    const QRect client = clientRect();
    // The placement holds the client size, not the outer one, so a resize with the grip is stored
    // without the caption and border.
    placement_.width = client.width();
    placement_.height = client.height();
    if (content_) content_->setGeometry(client);
    if (grip_) grip_->move(width() - grip_->width(), height() - grip_->height());
}

// Takes the point in window coordinates and returns whether the press was handled. The role can
// replace the general code from pressCode before the event is dispatched.
bool ToolWindow::clientPress(QMouseEvent* event, QPoint at, bool doubleClick) {
    qtWindowHost().noteCursor(event->globalPosition().toPoint());
    int code = pressCode(*event, doubleClick);
    const bool left = event->button() == Qt::LeftButton;
    if (role_ == PointerWindowRole::Detail) {
        // A plain click in "Detail" does nothing; Ctrl makes it a press.
        code = left ? detailPressCode(event->modifiers().testFlag(Qt::ControlModifier), doubleClick) : 0;
    } else if (role_ == PointerWindowRole::RhythmError) {
        // A press anywhere in "RhythmError" drags it as its caption does.
        code = left ? rhythmErrorPressCode(doubleClick) : 0;
        // The hold gets window coordinates, the same system trackMove uses later, not the client
        // coordinates of the pointer event below.
        if (code != 0) beginPressHold(windowRef(this), at.x(), at.y(), PressKind::CaptionLeft);
    } else if (role_ == PointerWindowRole::RecordingMeter) {
        // A plain left press on the meter opens the recording settings.
        if (left) code = meterPressCode(doubleClick);
    }
    if (code == 0) return false;
    const QRect client = clientRect();
    PointerEvent pointer;
    pointer.x = at.x() - client.left();
    // The event's y axis points up from the client's top edge: a press 12 pixels below it is sent
    // as -12.
    pointer.y = -(at.y() - client.top());
    pointer.buttonCode = code;
    pointer.window = windowRef(this);
    return dispatchWindowEvent(pointer);
}

void ToolWindow::trackMove(QMouseEvent* event, QPoint at) {
    qtWindowHost().noteCursor(event->globalPosition().toPoint());
    const WindowRef ref = windowRef(this);
    setHoverWindow(ref);
    trackPressHold(ref, at.x(), at.y());
}

void ToolWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (captionRect().contains(at)) {
        qtWindowHost().noteCursor(event->globalPosition().toPoint());
        // A press on the close box starts no hold; the closing itself waits for the release.
        if (closeBoxRect().contains(at)) {
            event->accept();
            return;
        }
        if (event->button() == Qt::LeftButton) beginPressHold(windowRef(this), at.x(), at.y(), PressKind::CaptionLeft);
        event->accept();
        return;
    }
    if (!clientPress(event, at, false)) QWidget::mousePressEvent(event);
}

void ToolWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The second press of a double click arrives here instead of in mousePressEvent, so it starts
    // no hold in the caption.
    if (captionRect().contains(at)) return;
    if (!clientPress(event, at, true)) QWidget::mouseDoubleClickEvent(event);
}

void ToolWindow::mouseMoveEvent(QMouseEvent* event) { trackMove(event, event->position().toPoint()); }

void ToolWindow::mouseReleaseEvent(QMouseEvent* event) {
    qtWindowHost().noteCursor(event->globalPosition().toPoint());
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // Read before endPressHold, which ends the state it looks at. A drag that finishes over the
    // close box therefore does not close the window.
    const bool wasDrag = pressHoldState().active;
    endPressHold();
    if (!wasDrag && closeBoxRect().contains(at)) {
        // Hidden before the signal, so a handler already finds the window gone from the screen.
        hide();
        Q_EMIT closedByUser();
    }
}

void ToolWindow::leaveEvent(QEvent*) {
    // Another window may have taken the hover already, and its claim must stay.
    if (hoverWindow() == windowRef(this)) clearHoverWindow();
}

bool ToolWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != content_) return false;
    // Only a mouse event is one: the content sees every other kind too.
    const auto mouse = [event] { return static_cast<QMouseEvent*>(event); };
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // The position is relative to the content and is mapped to the window first. A press
            // that clientPress handles is kept from the content; otherwise the content receives it
            // as usual.
            return clientPress(mouse(), content_->mapTo(this, mouse()->position().toPoint()), false);
        case QEvent::MouseButtonDblClick:
            return clientPress(mouse(), content_->mapTo(this, mouse()->position().toPoint()), true);
        case QEvent::MouseMove: trackMove(mouse(), content_->mapTo(this, mouse()->position().toPoint())); return false;
        case QEvent::MouseButtonRelease:
            // A hold begun by a press on the content gets its release here, since the window's own
            // release handler may not see it.
            if (mouse()->button() == Qt::LeftButton) endPressHold();
            return false;
        default: return false;
    }
}

ToolWindow* makeToolWindow(ToolWindowPlacement& placement, PointerWindowRole role, const char* className,
                           const std::string& title, QWidget* owner) {
    auto* window = new ToolWindow(placement, role, QString::fromLatin1(className), QString::fromStdString(title), owner);
    // The handle has to be in the placement before the window is positioned, because
    // positionToolWindow receives nothing but the placement.
    placement.window = windowRef(window);
    registerToolWindow(role, &placement);
    window->applyTranslucency(appSettings().translucentWindows);
    positionToolWindow(placement);
    return window;
}

ToolWindow* createToolWindow(ToolWindowPlacement& placement, PointerWindowRole role, const char* className,
                             int titleStringId, QWidget* owner) {
    std::string title = loadResString(titleStringId);
    // The limit leaves room for a terminator and counts bytes: a title of 300 bytes is cut to 255.
    if (title.size() >= kTitleCapacity) title.resize(kTitleCapacity - 1);
    return makeToolWindow(placement, role, className, title, owner);
}

ToolWindow* toolWindowOf(PointerWindowRole role) {
    for (const QPointer<ToolWindow>& w : toolWindows()) {
        // A window whose placement now names a different one is passed over, even if its role
        // matches.
        if (w && w->role() == role && w->placement().window == windowRef(w.data())) return w.data();
    }
    return nullptr;
}

void positionAllToolWindows() {
    // The loop runs over a copy, so a window added or removed while another is being moved cannot
    // invalidate it; one deleted meanwhile shows up as null.
    for (const QPointer<ToolWindow>& w : std::vector<QPointer<ToolWindow>>(toolWindows())) {
        if (w) positionToolWindow(w->placement());
    }
}

void setToolWindowsTranslucent(bool translucent) {
    for (const QPointer<ToolWindow>& w : toolWindows()) {
        if (w) w->applyTranslucency(translucent);
    }
}

}  // namespace cx
