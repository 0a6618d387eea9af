// The program's icons and image lists, drawn at run time with QPainter in
// one consistent style (no image files are shipped). Icons are looked up by
// their resource id, as the button table and the window classes name them.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <vector>

namespace cx {

// Resource ids of the icons of the window classes.
constexpr int kAppIcon = 481;
constexpr int kAppSmallIcon = 184;
constexpr int kScoreViewIcon = 190;
constexpr int kScoreViewSmallIcon = 175;
constexpr int kScannedPageIcon = 191;

// The icon of a resource id (16 and 32 pixels); a null icon for an id the
// program has no picture for. Icons are drawn once and kept.
QIcon loadAppIcon(int resourceId);
// Every icon id the program draws.
const std::vector<int>& appIconIds();
// The picture of a resource id drawn at pixels x pixels (the icon files of
// the desktop integration are made from it); a null pixmap for an id the
// program has no picture for.
QPixmap appIconPixmap(int resourceId, int pixels);

// Image list 265: the seven barline kinds of the barline menu (25 x 27 each).
QPixmap barlineImage(int index);
constexpr int kBarlineImageCount = 7;

// The splash picture (473 x 384).
QPixmap splashImage();
// The about box's picture, 486 x 384, with room for two text lines near
// its foot.
QPixmap aboutImage();

}  // namespace cx
