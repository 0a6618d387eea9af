/*
 * Converts between a tool window's rectangle on screen and its stored placement, a corner plus
 * offsets from the document area. Positioning and resizing read the placement to find the
 * rectangle, while a slide step goes the other way and rewrites the corner and offsets through
 * anchorToolWindow. The last two functions fetch the current areas from the window host and apply
 * the result to the real window.
 */
#include "interface/tool_window_geometry.h"

#include <algorithm>

namespace cx {

ScreenSize toolWindowOuterSize(const ToolWindowPlacement& p) {
    const int border = p.resizable ? 2 : 0;
    return {p.width + border, p.height + kToolCaptionHeight + border};
}

ScreenPoint toolWindowPosition(const ToolWindowPlacement& p, const ScreenRect& area, const ScreenRect& work) {
    const ScreenRect inside{work.left, work.top, work.right - kToolAreaInset, work.bottom - kToolAreaInset};
    const ScreenSize outer = toolWindowOuterSize(p);
    const bool right = p.corner == kCornerTopRight || p.corner == kCornerBottomRight;
    const bool bottom = p.corner == kCornerBottomLeft || p.corner == kCornerBottomRight;
    // A right-anchored window is placed by its right edge, so its outer width is subtracted: with
    // area.right 800, offset 0 and width 200, x is 800 - 6 - 200 = 594.
    int x = right ? area.right - kToolAreaInset + p.xOffset - outer.width : area.left + p.xOffset;
    int y = bottom ? area.bottom - kToolAreaInset + p.yOffset - outer.height : area.top + p.yOffset;
    // The far limits are applied last and win.
    x = std::max(x, inside.left);
    // A window wider than the work area ends up past the left limit: with inside.right 794 and
    // width 900, x becomes -106.
    x = std::min(x, inside.right - outer.width);
    y = std::max(y, inside.top);
    y = std::min(y, inside.bottom - outer.height);
    return {x, y};
}

ScreenRect resizedToolWindowRect(const ToolWindowPlacement& p, int width, int height, const ScreenRect& area) {
    const int outerHeight = height + kToolCaptionHeight;
    const bool right = p.corner == kCornerTopRight || p.corner == kCornerBottomRight;
    const bool bottom = p.corner == kCornerBottomLeft || p.corner == kCornerBottomRight;
    // The anchored edge stays put while the opposite one moves. With area.right 800 and offset
    // -10, the right edge is 790 for width 200 (left 590) and for width 300 (left 490).
    const int left = right ? area.right + p.xOffset - width : area.left + p.xOffset;
    const int top = bottom ? area.bottom + p.yOffset - outerHeight : area.top + p.yOffset;
    return {left, top, left + width, top + outerHeight};
}

void anchorToolWindow(ToolWindowPlacement& p, const ScreenRect& r, const ScreenRect& area) {
    // Centres compared in doubled coordinates, so no half pixel is lost.
    const bool right = r.left + r.right > area.left + area.right;
    const bool lower = r.top + r.bottom > area.top + area.bottom;
    // Bit 0 means right and bit 1 means bottom, matching ToolWindowCorner. A centre exactly on the
    // middle line counts as left or top.
    p.corner = static_cast<std::uint8_t>((right ? 1 : 0) + (lower ? 2 : 0));
    p.xOffset = right ? r.right - area.right : r.left - area.left;
    p.yOffset = lower ? r.bottom - area.bottom : r.top - area.top;
}

ScreenPoint slideToolWindowStep(ToolWindowPlacement& p, ScreenPoint press, ScreenPoint start, ScreenPoint cursor,
                                ScreenSize size, const ScreenRect& area, bool snap) {
    // Measured from the start of the drag, not from the last step, so a snap does not accumulate
    // and the window comes free once the cursor moves far enough.
    int x = start.x + (cursor.x - press.x);
    int y = start.y + (cursor.y - press.y);
    if (snap) {
        // The range is half open: for an edge at 600, values from 584 to 615 snap.
        auto near = [](int value, int edge) { return value >= edge - kToolSnapRange && value < edge + kToolSnapRange; };
        const int farLeft = area.right - size.width;
        const int farTop = area.bottom - size.height;
        // The near edge is tested first and wins when both are in range.
        if (near(x, area.left)) x = area.left + kToolSnapGap;
        else if (near(x, farLeft)) x = farLeft - kToolSnapGap;
        if (near(y, area.top)) y = area.top + kToolSnapGap;
        else if (near(y, farTop)) y = farTop - kToolSnapGap;
    }
    // Anchors the snapped position, so the placement matches the corner returned.
    anchorToolWindow(p, {x, y, x + size.width, y + size.height}, area);
    return {x, y};
}

void positionToolWindow(const ToolWindowPlacement& p) {
    if (p.window == kNoWindow) return;
    WindowHost& host = windowHost();
    host.moveWindow(p.window, toolWindowPosition(p, host.documentAreaRect(), host.workAreaRect()));
}

void resizeToolWindow(ToolWindowPlacement& p, int width, int height) {
    // The size is stored even when no window exists yet, so later positioning uses it.
    p.width = width;
    p.height = height;
    if (p.window == kNoWindow) return;
    WindowHost& host = windowHost();
    host.setWindowRect(p.window, resizedToolWindowRect(p, width, height, host.documentAreaRect()));
    host.invalidateWindow(p.window);
}

}  // namespace cx
