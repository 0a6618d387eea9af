/*
 * Carries out window operations on Qt widgets for callers that hold only a WindowRef. A shared
 * map, filled by registerInterfaceWindow, turns a reference back into its widget; an unknown or
 * dead one gives null, which the geometry, capture and closing operations check before they touch
 * the widget. qtWindowHost makes the host on first use and installs it together with the view
 * operations, and both are uninstalled when the application is destroyed. Timers report through
 * onWindowTimer, and a resize, move or show of the document area or frame places the tool windows
 * again.
 */
#include "ui/interface/qt_window_host.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <mutex>

#include "common/debug_stream.h"
#include "interface/pointer_dispatch.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/qt_view_windows.h"
#include "ui/interface/tool_window.h"
#include "ui/interface/view_helpers.h"

namespace cx {

namespace {

std::map<WindowRef, QPointer<QWidget>>& knownWindows() {
    static std::map<WindowRef, QPointer<QWidget>> windows;
    return windows;
}

// ScreenRect's right and bottom lie one past the last pixel, while QRect::right() is the last
// pixel itself. A rectangle at left 10 with width 100 gives right 110, where QRect::right() would
// say 109.
ScreenRect toScreenRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QRect globalRect(const QWidget* w) {
    if (w->isWindow()) return w->frameGeometry();
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

}  // namespace

// The reference is the widget's address used as a key. widgetOf looks it up instead of casting it
// back, so a stale reference is not dereferenced.
WindowRef windowRef(const QWidget* widget) { return reinterpret_cast<WindowRef>(widget); }

QWidget* programMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CANTORIXON_APP")) return w;
    return nullptr;
}

QWidget* widgetOf(WindowRef window) {
    auto& windows = knownWindows();
    const auto it = windows.find(window);
    if (it == windows.end()) return nullptr;
    if (!it->second) {
        windows.erase(it);
        return nullptr;
    }
    return it->second.data();
}

void registerInterfaceWindow(QWidget* widget) {
    if (!widget) return;
    const WindowRef ref = windowRef(widget);
    auto& windows = knownWindows();
    // Registering the same living widget again must not add a second destroyed connection. If a
    // new widget has the address of a dead one, the stored QPointer differs from it and the entry
    // is replaced.
    if (windows.count(ref) && windows[ref] == widget) return;
    windows[ref] = widget;
    // By the time destroyed is emitted the QWidget part is already gone, so the handler works from
    // the captured reference alone.
    QObject::connect(widget, &QObject::destroyed, [ref] {
        knownWindows().erase(ref);
        // A window that goes takes its timers, its role and its hover along.
        if (pointerWindowRole(ref) != PointerWindowRole::Count) setPointerWindow(pointerWindowRole(ref), kNoWindow);
        if (hoverWindow() == ref) clearHoverWindow();
    });
}

QtWindowHost::QtWindowHost() = default;

QtWindowHost::~QtWindowHost() {
    // Only the installed host uninstalls itself; destroying another instance leaves the installed
    // one in place.
    if (&windowHost() == this) setWindowHost(nullptr);
}

QtWindowHost& qtWindowHost() {
    // The static is initialised once, so installation happens once too. Calls after the
    // application has gone still return this object but do not install it again.
    static QtWindowHost* host = [] {
        auto* h = new QtWindowHost;
        setWindowHost(h);
        installQtViewWindowSystem();
        // Gone with the application, before the widgets' statics.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
                setWindowHost(nullptr);
                removeQtViewWindowSystem();
            });
        return h;
    }();
    return *host;
}

void QtWindowHost::setDocumentArea(QWidget* area, QWidget* frame) {
    // The filters come off the old widgets first, so a replaced area no longer moves the tool
    // windows. Null arguments just detach.
    if (area_) area_->removeEventFilter(this);
    if (frame_) frame_->removeEventFilter(this);
    area_ = area;
    frame_ = frame;
    if (area_) area_->installEventFilter(this);
    if (frame_) frame_->installEventFilter(this);
}

bool QtWindowHost::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == area_ || watched == frame_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show)) {
        positionAllToolWindows();
    }
    // The base filter returns false, so the area and the frame still handle the event themselves.
    return QObject::eventFilter(watched, event);
}

void QtWindowHost::startWindowTimer(WindowRef window, int timerId, int periodMs) {
    // The reference is to the map's own slot, which is null for a new key, so assigning to it
    // stores the timer. An existing timer is only restarted with the new period, without a second
    // connection.
    QTimer*& timer = timers_[{window, timerId}];
    if (!timer) {
        timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [window, timerId] {
            // A window that has gone runs nothing more.
            if (!widgetOf(window)) return;
            onWindowTimer(window, timerId);
        });
        if (QWidget* w = widgetOf(window)) {
            QObject::connect(w, &QObject::destroyed, this, [this, window, timerId] { stopWindowTimer(window, timerId); });
        }
    }
    timer->start(periodMs);
}

void QtWindowHost::stopWindowTimer(WindowRef window, int timerId) {
    const auto it = timers_.find({window, timerId});
    if (it == timers_.end()) return;
    it->second->stop();
    // A timer may be stopped from within its own timeout handler, so the object has to outlive
    // that call. A missing entry was ignored above, which makes a repeated stop harmless.
    it->second->deleteLater();
    timers_.erase(it);
}

bool QtWindowHost::isTimerRunning(WindowRef window, int timerId) const {
    const auto it = timers_.find({window, timerId});
    return it != timers_.end() && it->second->isActive();
}

void QtWindowHost::captureMouse(WindowRef window) {
    QWidget* w = widgetOf(window);
    if (!w || !w->isVisible()) return;
    w->grabMouse();
    grabber_ = w;
}

void QtWindowHost::releaseMouse() {
    // The QPointer is null if the grabbing widget has died, and then there is nothing to release.
    if (grabber_) grabber_->releaseMouse();
    grabber_ = nullptr;
}

void QtWindowHost::runWithWindowDrawing(WindowRef window, const std::function<void()>& work) {
    (void)window;
    if (!work) return;
    if (!drawingLock_) {
        work();
        return;
    }
    // The mutex is recursive, so work that takes it again on the same thread, such as a repaint,
    // does not deadlock.
    std::lock_guard lock(*drawingLock_);
    work();
}

ScreenPoint QtWindowHost::cursorPosition() {
    const QPoint p = cursorKnown_ ? cursor_ : QCursor::pos();
    return {p.x(), p.y()};
}

ScreenPoint QtWindowHost::clientToScreen(WindowRef window, ScreenPoint point) {
    QWidget* w = widgetOf(window);
    if (!w) return point;
    const QPoint g = w->mapToGlobal(QPoint(point.x, point.y));
    return {g.x(), g.y()};
}

bool QtWindowHost::isChildWindow(WindowRef child, WindowRef parent) {
    QWidget* c = widgetOf(child);
    QWidget* p = widgetOf(parent);
    // isAncestorOf looks only within one top-level window, so a tool window does not count as a
    // child of its owner. A window is not its own child either.
    return c && p && c != p && p->isAncestorOf(c);
}

ScreenRect QtWindowHost::documentAreaRect() { return area_ ? toScreenRect(globalRect(area_)) : ScreenRect{}; }

ScreenRect QtWindowHost::workAreaRect() {
    QScreen* screen = nullptr;
    // screenAt gives null when the frame's centre lies off every screen; the frame's own screen is
    // tried next, then the primary one.
    if (frame_) screen = QGuiApplication::screenAt(frame_->frameGeometry().center());
    if (!screen && frame_) screen = frame_->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? toScreenRect(screen->availableGeometry()) : ScreenRect{};
}

ScreenRect QtWindowHost::windowRect(WindowRef window) {
    QWidget* w = widgetOf(window);
    return w ? toScreenRect(globalRect(w)) : ScreenRect{};
}

void QtWindowHost::moveWindow(WindowRef window, ScreenPoint topLeft) {
    QWidget* w = widgetOf(window);
    if (!w) return;
    QPoint to(topLeft.x, topLeft.y);
    // A child is placed relative to its parent, a top-level window on the screen. With the
    // parent's origin at (100, 50), the screen point (130, 80) becomes (30, 30).
    if (!w->isWindow() && w->parentWidget()) to = w->parentWidget()->mapFromGlobal(to);
    w->move(to);
}

void QtWindowHost::setWindowRect(WindowRef window, const ScreenRect& rect) {
    QWidget* w = widgetOf(window);
    if (!w) return;
    QPoint to(rect.left, rect.top);
    if (!w->isWindow() && w->parentWidget()) to = w->parentWidget()->mapFromGlobal(to);
    w->setGeometry(QRect(to, QSize(rect.width(), rect.height())));
}

ScreenSize QtWindowHost::activeViewSize() {
    if (QWidget* score = widgetOf(pointerWindow(PointerWindowRole::ScoreView))) return {score->width(), score->height()};
    if (area_) return {area_->width(), area_->height()};
    return {};
}

void QtWindowHost::invalidateWindow(WindowRef window) {
    QWidget* w = widgetOf(window);
    if (!w || !w->isVisible()) return;
    w->update();
    // A tool window's client is an opaque widget of its own, which an update
    // of the frame around it does not repaint.
    if (auto* tool = qobject_cast<ToolWindow*>(w); tool && tool->content()) tool->content()->update();
}

void QtWindowHost::closeViewWindow(WindowRef window) {
    QWidget* w = widgetOf(window);
    if (!w) return;
    // A view closes with its document window; a window of its own (a tool
    // window such as the zoom box) closes alone.
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(p)) {
            sub->close();
            return;
        }
        // parentWidget also leads from a tool window to its owner. Without this stop the walk
        // could reach a document window around the owner and close that instead.
        if (p->isWindow()) break;
    }
    w->close();
}

void QtWindowHost::setFieldInt(WindowRef window, int field, int value) { Icon_SetInt(widgetOf(window), field, value); }

int QtWindowHost::fieldInt(WindowRef window, int field) { return Icon_GetInt(widgetOf(window), field); }

void QtWindowHost::openSoundSettings() {
    // The desktop's sound settings: the PulseAudio mixer when installed, else
    // the desktop's own settings page. Fixed program names, no outside text.
    const std::pair<const char*, QStringList> candidates[] = {
        {"pavucontrol", {}},
        {"gnome-control-center", {QStringLiteral("sound")}},
    };
    for (const auto& [program, arguments] : candidates) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (path.isEmpty()) continue;
        // A program that is found but fails to start falls through to the next candidate.
        if (QProcess::startDetached(path, arguments)) return;
    }
    debugStream() << "no sound settings program found" << std::endl;
}

}  // namespace cx
