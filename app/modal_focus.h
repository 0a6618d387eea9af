// The keys after a modal dialog: when a dialog the program ran to its end
// (a page, a question) goes, the window it belonged to is the active one
// again and the widget that had the keys there has them again. On a
// display whose window manager activates no other window, and offscreen,
// nothing else gives them back, and the view's keys would go nowhere until
// a click in it.
#pragma once

class QObject;

namespace cx {

// Installs the return of the keys for every modal dialog of the application
// (owned by owner).
void returnKeysAfterModalDialogs(QObject* owner);

}  // namespace cx
