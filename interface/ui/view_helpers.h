// Helpers every view window shares: repainting (later, or at once under the
// paint mutex), the view's title on its document window, the keyboard focus
// kept and given back, and the drawing geometry of a view.
#pragma once

#include <QPointer>
#include <QString>

#include "interface/view_geometry.h"

class QWidget;

namespace cx {

// Repaints the whole window later; nothing for a null or hidden window.
void invalidateWindow(QWidget* window);
// Repaints the window now, holding the paint mutex.
void updateWindowNow(QWidget* window);
// The caption of the document window that holds the view.
void setViewTitle(QWidget* view, const QString& title);

struct FocusRecord {
    QPointer<QWidget> window;
};
FocusRecord saveFocus();
void restoreFocus(const FocusRecord& record);

// The view's geometry: its size with borderCount one-pixel borders, its top
// margin and scroll offsets; the visible flag while it is shown.
ViewGeometry getViewGeometry(QWidget* view, int borderCount, int topMargin, int scrollX, int scrollY);

}  // namespace cx
