// The view helpers' window operations (interface/view_windows.h) on the
// program's widgets: repaint a window at once, show a document window, and
// delete a window's widget. The window host installs them with itself and
// removes them when the application goes.
#pragma once

namespace cx {

void installQtViewWindowSystem();
void removeQtViewWindowSystem();

}  // namespace cx
