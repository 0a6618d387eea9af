// How the program's drawn windows are painted: one entry point records the
// area being painted and hands the work to the painter that owns the window;
// the painters draw into a back buffer image the size of that area with the
// shared drawing primitives and copy it to the window in one step, so nothing
// flickers. Also the painter of the pane above the score in the split score
// view, which shows the scanned image of the current page.
#pragma once

#include <QImage>
#include <QPainter>
#include <functional>
#include <optional>

#include "render/draw_context.h"
#include "render/drawing_state.h"

class QWidget;

namespace cx {

struct RenderState;
struct ScoreModel;

// The windows the dispatch tells apart; their owners register them.
struct PaintedWindows {
    QWidget* scannedPage = nullptr;     // "Scanned", the scanned-page client
    QWidget* outImagePane = nullptr;    // "OutImage", the pane of the split score view
    QWidget* scoreView = nullptr;       // "Output", the score view client
    QWidget* detail = nullptr;          // the "Detail" tool window
    QWidget* rhythmError = nullptr;     // the "RhythmError" tool window
    QWidget* recordingMeter = nullptr;  // "CXMeter"
    QWidget* trainingWindow = nullptr;  // the instrument training window
};

// The page image the "OutImage" pane shows, as its owner describes it.
struct OutImagePaneSource {
    // The current page has a page image (the page store's page-image flag).
    std::function<bool()> pageHasImage;
    // Its image is still being opened (the placeholder shows).
    std::function<bool()> imageLoading;
    // The image is there to be drawn.
    std::function<bool()> imageAvailable;
    // Draws the image lined up with the score below it, with the page edges
    // and the selection, on the drawing target (the back buffer).
    std::function<void(int originX, int originY, int splitHeight, const IntRect& paint)> drawImage;
};

// The painters of windows whose content other parts of the program own.
struct WindowPainters {
    // The scanned page, drawn through its own back buffer.
    std::function<void(int originX, int originY, DrawContext& dc, const IntRect& paint)> paintPageImageDib;
    // The "Detail" window, drawn straight onto the window.
    std::function<void(int originX, int originY)> paintPageImage;
    std::function<void(int originX, int originY)> paintRecordingMeter;
    std::function<void(int originX, int originY)> paintTrainingWindow;
    OutImagePaneSource outImage;
};

struct WindowPaintState {
    PaintedWindows windows;
    WindowPainters painters;
};

// Paints one of the program's drawn windows: records the paint area in the
// drawing state and runs the window's painter. originX and originY are the
// window position its painter takes as the origin of its content (they carry
// the window's scroll values); dc draws on the window. The caller holds
// paintMutex for the whole paint. A window that is none of the registered
// ones, or the "RhythmError" window, gets nothing drawn.
void drawWindowToDib(RenderState& rs, ScoreModel& model, QWidget* window, int originX, int originY, DrawContext& dc,
                     const IntRect& paintRect);

// The painter of the "OutImage" pane.
void paintOutImagePane(RenderState& rs, const ScoreModel& model, int originX, int originY, DrawContext& dc, const IntRect& paintRect);

// a when a < b, else b (so b on equality and when either is not a number).
double minDouble(double a, double b);

// The back buffer of one paint: an image one pixel wider and higher than the
// paint area's extent, drawn into through window coordinates (its origin is
// the paint area's top-left corner) while it is the drawing target, and
// copied to the window at that corner when it is finished. When it cannot be
// made, a "DISPLAY PROBLEM" message is drawn on the window at (originX + 16,
// originY - 32) instead and ok() is false.
class BackBuffer {
public:
    BackBuffer(RenderState& rs, DrawContext& window, int originX, int originY, const IntRect& paintRect);
    ~BackBuffer();
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    bool ok() const { return dc_.has_value(); }
    DrawContext& dc() { return *dc_; }
    // Restores the drawing target and copies the buffer to the window (the
    // destructor does it when it was not done).
    void finish();

private:
    RenderState& rs_;
    DrawContext& window_;
    IntRect paint_;
    QImage image_;
    std::optional<QPainter> painter_;
    std::optional<DrawContext> dc_;
    DrawContext* previousDc_ = nullptr;
    bool finished_ = false;
};

// Draws one of the string-table messages of the paint failures (or any
// message) on a target at a window position, in colour 11 and the message
// text style.
void drawDisplayProblem(RenderState& rs, DrawContext& dc, int messageId, int originX, int originY);

}  // namespace cx
