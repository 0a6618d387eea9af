/*
 * Wraps the Qt calls for repainting, titles and focus, and hands a widget's size and visibility to
 * makeViewGeometry.
 */
#include "interface/ui/view_helpers.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QWidget>
#include <mutex>

#include "interface/ui/qt_window_host.h"
#include "render/drawing_state.h"

namespace cx {

void invalidateWindow(QWidget* window) {
    if (window && window->isVisible()) window->update();
}

void updateWindowNow(QWidget* window) {
    if (!window || !window->isVisible()) return;
    // repaint() paints before it returns, so the whole painting runs under the mutex.
    std::lock_guard lock(paintMutex());
    window->repaint();
}

void setViewTitle(QWidget* view, const QString& title) {
    if (!view) return;
    // The search starts at the view itself and stops at the nearest QMdiSubWindow; without one,
    // the top-level window gets the title.
    for (QWidget* w = view; w; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            sub->setWindowTitle(title);
            return;
        }
    }
    view->window()->setWindowTitle(title);
}

FocusRecord saveFocus() { return {QApplication::focusWidget()}; }

void restoreFocus(const FocusRecord& record) {
    // The QPointer turns null when its widget is destroyed, so a vanished window is skipped.
    if (record.window) record.window->setFocus();
}

ViewGeometry getViewGeometry(QWidget* view, int borderCount, int topMargin, int scrollX, int scrollY) {
    if (!view) return {};
    return makeViewGeometry(windowRef(view), view->width(), view->height(), borderCount, topMargin, scrollX, scrollY,
                            view->isVisible());
}

}  // namespace cx
