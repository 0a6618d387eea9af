/*
 * Gives the views their common window handling and lets code outside a paint event draw on them.
 * Most functions accept a null widget and then do nothing or return an empty result. The drawing
 * pair swaps the draw target held in the render state, which is shared, so each successful begin
 * needs its end.
 */
#include "ui/interface/view_helpers.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMdiSubWindow>
#include <QWidget>
#include <algorithm>
#include <mutex>

#include "ui/interface/qt_window_host.h"
#include "render/drawing_state.h"
#include "render/render_state.h"

namespace cx {

void invalidateWindow(QWidget* window) {
    if (window && window->isVisible()) window->update();
}

void updateWindowNow(RenderState& rs, QWidget* window) {
    // Tested before locking, so a hidden window never waits for the mutex.
    if (!window || !window->isVisible()) return;
    std::lock_guard lock(paintMutex(rs.drawing));
    // repaint() runs the paint event before it returns, so the lock covers the whole painting.
    window->repaint();
}

QWidget* documentWindowOf(QWidget* widget) {
    // The walk starts at the widget itself. It is needed because window() passes over a subwindow
    // and returns the main window around it.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(w)) return w;
    return widget ? widget->window() : nullptr;
}

void showDocumentWindow(QWidget* widget) {
    QWidget* top = documentWindowOf(widget);
    if (!top) return;
    // A window already visible and not minimised is left alone; it is not raised or activated.
    if (top->isMinimized()) top->showNormal();
    else if (!top->isVisible()) top->show();
}

void setViewTitle(QWidget* view, const QString& title) {
    if (QWidget* top = documentWindowOf(view)) top->setWindowTitle(title);
}

FocusRecord saveFocus() { return {QApplication::focusWidget()}; }

void restoreFocus(const FocusRecord& record) {
    // The record holds a guarded pointer, so a widget deleted in the meantime reads as null and is
    // skipped.
    if (record.window) record.window->setFocus();
}

ViewGeometry getViewGeometry(QWidget* view, int borderCount, int topMargin, int scrollX, int scrollY) {
    if (!view) return {};
    return makeViewGeometry(windowRef(view), view->width(), view->height(), borderCount, topMargin, scrollX, scrollY,
                            view->isVisible());
}

bool beginViewDraw(RenderState& rs, QWidget* view, DrawContext& dc, ViewDraw& draw, int borderCount, int topMargin,
                   int scrollX, int scrollY) {
    // A drawing still open is closed first; otherwise its own target would be saved as the
    // previous one and the real one lost.
    if (draw.drawing) endViewDraw(rs, draw);
    if (!view || !view->isVisible()) return false;
    draw.geometry = getViewGeometry(view, borderCount, topMargin, scrollX, scrollY);
    draw.previous = rs.drawing.drawDc;
    // Only the address is stored, so dc must live until endViewDraw. Nested drawings with separate
    // ViewDraw objects must end in reverse order.
    rs.drawing.drawDc = &dc;
    draw.drawing = true;
    return true;
}

void endViewDraw(RenderState& rs, ViewDraw& draw) {
    // Makes a second end harmless: it cannot put a stale target back.
    if (!draw.drawing) return;
    rs.drawing.drawDc = draw.previous;
    draw.previous = nullptr;
    draw.drawing = false;
}

QFont fontFittingWidth(QFont font, const QString& text, int width, QPaintDevice* device) {
    constexpr double kSmallestPoints = 6.0;
    constexpr int kSmallestPixels = 8;
    // Text exactly as wide as the space still counts as too wide. Measuring on the device matters
    // because point sizes depend on its resolution.
    while (QFontMetrics(font, device).horizontalAdvance(text) >= width) {
        // pixelSize() is -1 for a font set in points, which picks the other branch.
        if (font.pixelSize() > 0) {
            if (font.pixelSize() <= kSmallestPixels) break;
            font.setPixelSize(font.pixelSize() - 1);
        } else {
            if (font.pointSizeF() <= kSmallestPoints) break;
            // The lower bound makes the size land on 6 exactly: 6.3 goes to 6.0, not 5.8, and the
            // next round stops.
            font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() - 0.5));
        }
    }
    return font;
}

}  // namespace cx
