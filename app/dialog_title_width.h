// Dialogs as wide as their titles: the window manager cuts a title that is
// wider than its window ("Please choose the T... and Time Signature"), so a
// dialog about to be shown is widened until its whole title fits. A message
// box, which sizes itself to its text as it shows, has its text given that
// room first, so that it is sized once, before it is centred on its window.
#pragma once

class QObject;
class QWidget;

namespace cx {

// The width a window needs for its title: the title's text in the title
// bar's font, with room for the window's icon and buttons.
int widthForWindowTitle(const QWidget& window);
// Installs the widening for every dialog of the application (owned by owner).
void fitDialogsToTheirTitles(QObject* owner);

}  // namespace cx
