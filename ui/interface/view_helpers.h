// Helpers every view window shares: repainting (later, or at once under the
// paint mutex), the view's title on its document window, the keyboard focus
// kept and given back, the drawing geometry of a view, and a font made to
// fit a text into a fixed width.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>

#include "interface/view_geometry.h"

class QPaintDevice;
class QWidget;

namespace cx {

class DrawContext;
struct RenderState;

// Repaints the whole window later; nothing for a null or hidden window.
void invalidateWindow(QWidget* window);
// Repaints the window now, holding the paint mutex of rs.
void updateWindowNow(RenderState& rs, QWidget* window);
// The caption of the document window that holds the view.
void setViewTitle(QWidget* view, const QString& title);
// The document window that holds a widget (its top-level window outside the
// document area), and showing it normally (restored when minimised).
QWidget* documentWindowOf(QWidget* widget);
void showDocumentWindow(QWidget* widget);

struct FocusRecord {
    QPointer<QWidget> window;
};
FocusRecord saveFocus();
void restoreFocus(const FocusRecord& record);

// The view's geometry: its size with borderCount one-pixel borders, its top
// margin and scroll offsets; the visible flag while it is shown.
ViewGeometry getViewGeometry(QWidget* view, int borderCount, int topMargin, int scrollX, int scrollY);

// Drawing on a view outside the view's own drawing: beginViewDraw makes dc
// (a painter on the view or on its back buffer) the drawing target of rs,
// fills the view's geometry and sets drawing; endViewDraw puts the previous
// target back and clears drawing. The caller holds the paint mutex
// throughout. No view (or a hidden one) draws nothing: begin answers false.
struct ViewDraw {
    ViewGeometry geometry;
    bool drawing = false;
    DrawContext* previous = nullptr;
};
bool beginViewDraw(RenderState& rs, QWidget* view, DrawContext& dc, ViewDraw& draw, int borderCount, int topMargin,
                   int scrollX, int scrollY);
void endViewDraw(RenderState& rs, ViewDraw& draw);

// The font made smaller step by step (to no less than 6 points or 8 pixels)
// until the text drawn in it on the device leaves a pixel to spare within
// the width: for texts whose places are fixed, shown whole and apart.
QFont fontFittingWidth(QFont font, const QString& text, int width, QPaintDevice* device);

}  // namespace cx
