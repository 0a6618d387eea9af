/*
 * Computes window positions by integer arithmetic on rectangles, with no calls to a window system.
 * The functions share no state and depend only on their arguments.
 */
#include "common/dialog_placement.h"

#include <algorithm>

namespace cx {

PlacementPoint centreOverFrame(const PlacementRect& frame, int clientWidth, int clientHeight) {
    // A 1006 x 906 frame at 0,0 and a 400 x 300 client give (1006 - 400 - 6) / 2 = 300 and (906 -
    // 300 - 6) / 3 = 200.
    return {frame.left + (frame.width() - clientWidth - 6) / 2, frame.top + (frame.height() - clientHeight - 6) / 3};
}

PlacementPoint placeNearPointer(PlacementPoint pointer, int clientWidth, int clientHeight, int captionHeight,
                             const PlacementRect& workArea) {
    int x = pointer.x - clientWidth / 2;
    int y = pointer.y - captionHeight - clientHeight / 2;
    x = std::max(x, workArea.left + 2);
    x = std::min(x, workArea.right - clientWidth - 8);
    y = std::max(y, workArea.top + 2);
    y = std::min(y, workArea.bottom - clientHeight - captionHeight - 16);
    return {x, y};
}

PlacementRect keepInsideWorkArea(const PlacementRect& window, const PlacementRect& workArea) {
    const int width = std::min(window.width(), workArea.width());
    const int height = std::min(window.height(), workArea.height());
    // The size is capped first, so the upper bound cannot fall below the lower one, as std::clamp
    // requires.
    const int left = std::clamp(window.left, workArea.left, workArea.right - width);
    const int top = std::clamp(window.top, workArea.top, workArea.bottom - height);
    return {left, top, left + width, top + height};
}

}  // namespace cx
