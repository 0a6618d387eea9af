// The one drawing state of the process and the primitives every hand-drawn
// window draws with. Primitives take integer logical coordinates whose y axis
// points up and draw at target y = -y; pens and brushes are made per call in
// the drawing colour. Text primitives take target coordinates as they are.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPainterPath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "render/draw_context.h"

namespace cx {

struct IntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct DrawingState {
    // The target every primitive draws on; set by a painter between its
    // set-up and clean-up (ScopedDrawTarget).
    DrawContext* drawDc = nullptr;
    // Colour of every pen, brush and filled shape (0x00BBGGRR).
    std::uint32_t drawColour = 0;
    // Current point in target coordinates (y already negated).
    QPoint drawPoint{0, 0};
    // The filled path between beginFilledPath and endFilledPath.
    bool pathOpen = false;
    QPainterPath path;
    // Opacity of translucent fills; the setting "CX Draw transparencies".
    std::uint8_t fillAlpha = 255;
    bool translucentFills = true;
    std::optional<QCursor> viewCursor;
    // The cursor last shown through setCursorHandle.
    std::optional<QCursor> shownCursor;
    // The area of the window being painted.
    IntRect paintClip;
    // The paint area's bounds as the primitives take them: left and right,
    // then minus bottom and minus top (y drawn as minus y).
    int clipBoundLeft = 0;
    int clipBoundRight = 0;
    int clipBoundBottom = 0;
    int clipBoundTop = 0;
    // The pixels of the back buffer being drawn into, while one exists.
    QImage* backBufferPixels = nullptr;
    // The drawing mutex; made once by initColourTables and kept for the run.
    std::recursive_mutex* paintMutex = nullptr;
    bool printing = false;
    bool measureOnly = false;
    // The 16-bit coordinate range of the narrow platform mode (uniIsNT false),
    // set by initColourTables. This build always runs in the wide mode, so it
    // stays off; the range rules are kept for targets that need them.
    bool narrowMode = false;
    // Applies a cursor to the view under the mouse (set by the windows).
    std::function<void(const QCursor&)> cursorSink;
};

// The drawing mutex, made on first use if start-up has not made it yet.
std::recursive_mutex& paintMutex(DrawingState& state);

// Makes a target the drawing target for a scope and puts the previous one back.
class ScopedDrawTarget {
public:
    ScopedDrawTarget(DrawingState& state, DrawContext& dc);
    ~ScopedDrawTarget();
    ScopedDrawTarget(const ScopedDrawTarget&) = delete;
    ScopedDrawTarget& operator=(const ScopedDrawTarget&) = delete;

private:
    DrawingState& state_;
    DrawContext* previous_;
};

inline constexpr int kGdiRangeLow = -16383;
inline constexpr int kGdiRangeHigh = 16383;

void setDrawColour(DrawingState& s, std::uint32_t colour);
void gdiMoveTo(DrawingState& s, int x, int y);
void gdiLineTo(DrawingState& s, int x, int y, int penWidth);
void gdiLineBy(DrawingState& s, int dx, int dy, int penWidth);
void gdiDottedLineBy(DrawingState& s, int dx, int dy, int penWidth);
void gdiLine(DrawingState& s, int x1, int y1, int x2, int y2, int penWidth);
void gdiFrameRect(DrawingState& s, int x, int y, int w, int h, int penWidth);
void gdiDottedFrameRect(DrawingState& s, int x, int y, int w, int h);
void gdiFillRect(DrawingState& s, int x, int y, int w, int h);
void gdiCircle(DrawingState& s, int x, int y, int r, int penWidth);
void gdiFilledCircle(DrawingState& s, int x, int y, int r);
void beginFilledPath(DrawingState& s);
void endFilledPath(DrawingState& s);
void drawTieCurve(DrawingState& s, int x1, int y1, int xm, int ym, int x2, int y2, int thickness);
void drawOutlinedText(DrawingState& s, int x, int y, std::u16string_view text, std::uint32_t colour, std::uint32_t outlineColour);
void fillShadedBar(DrawingState& s, int x, int y, int w, int h, bool pressed);
// A translucent colour (alpha in bits 24..31, then red, green, blue).
std::uint32_t blendColour(const DrawingState& s, int red, int green, int blue, int weight);
// Keeps a rectangle inside the 16-bit range in narrow mode; false when
// nothing of it is left. Always true in wide mode.
bool clipToGdiRange(const DrawingState& s, int& x, int& y, int& w, int& h);
std::optional<QCursor> setCursorHandle(DrawingState& s, const QCursor& cursor);
std::optional<QCursor> restoreViewCursor(DrawingState& s);

}  // namespace cx
