#include "ui/interface/qt_view_windows.h"

#include <QWidget>

#include "interface/view_windows.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/view_helpers.h"

namespace cx {

namespace {

class QtViewWindowSystem final : public ViewWindowSystem {
public:
    // Repainted at once under the lock the window host holds for work with a
    // window's drawing.
    void updateWindowNow(WindowRef window) override {
        QWidget* widget = widgetOf(window);
        if (!widget || !widget->isVisible()) return;
        windowHost().runWithWindowDrawing(window, [widget] { widget->repaint(); });
    }
    void showWindow(WindowRef window) override { showDocumentWindow(widgetOf(window)); }
    // Deleted at once, so nothing reaches it through its handle afterwards.
    void destroyWindow(WindowRef window) override { delete widgetOf(window); }
};

}  // namespace

void installQtViewWindowSystem() {
    static QtViewWindowSystem views;
    setViewWindowSystem(&views);
}

void removeQtViewWindowSystem() { setViewWindowSystem(nullptr); }

}  // namespace cx
