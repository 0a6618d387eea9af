/*
 * Hosts the wave view in a Qt widget: it composes the picture off screen and turns Qt's mouse,
 * key, wheel and scroll bar events into calls on the shared view code. paintEvent calls compose,
 * which has the painters fill one buffer per pane, copies them into composed_ and leaves the
 * widget to draw from that image. When a lock is busy the old picture is shown and a timer asks
 * again. The scroll positions belong to the shared view state; the bars only request changes and
 * are then set to what the view accepted. The constructor registers the canvas as the view's port
 * and pointer window, and detach takes both back.
 */
#include "ui/trackview/wave_view_canvas.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <mutex>
#include <utility>

#include "common/string_table.h"
#include "common/ui_clock.h"
#include "interface/button_bar.h"
#include "interface/key_mapping.h"
#include "interface/pointer_dispatch.h"
#include "interface/press_hold.h"
#include "ui/interface/qt_keys.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/toolbar_layouts.h"
#include "interface/view_windows.h"
#include "engine/groups/group_pipeline.h"
#include "engine/percussion/percussion_events.h"
#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "trackview/editor_state.h"
#include "trackview/pitch_pane_notes.h"
#include "trackview/scroll_zoom.h"
#include "ui/trackview/wave_view_painter.h"
#include "trackview/view_input_services.h"
#include "trackview/view_pointer_state.h"
#include "trackview/view_window_procedure.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kHoverIntervalMs = 100;
constexpr int kRetryMs = 15;
// "DISPLAY PROBLEM: Cannot create DIB section.": a back buffer (the image
// and its pixels) could not be made.
constexpr int kBufferProblemText = 10142;

// The problem's text, 16 pixels right of the update rectangle's left edge
// with its baseline 32 pixels below its top.
void drawProblemText(QPainter& p, const ViewRect& update, int problem) {
    p.setPen(Qt::black);
    p.drawText(QPoint(update.left + 16, update.top + 32), QString::fromStdString(loadResString(problem)));
}

ScrollAction scrollActionOf(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: return ScrollAction::LineBack;
        case QAbstractSlider::SliderSingleStepAdd: return ScrollAction::LineForward;
        case QAbstractSlider::SliderPageStepSub: return ScrollAction::PageBack;
        case QAbstractSlider::SliderPageStepAdd: return ScrollAction::PageForward;
        case QAbstractSlider::SliderMove: return ScrollAction::Thumb;
        case QAbstractSlider::SliderToMinimum: return ScrollAction::ToStart;
        case QAbstractSlider::SliderToMaximum: return ScrollAction::ToEnd;
        default: return ScrollAction::Other;
    }
}

// Only F5 and F6 are told apart; other keys are still reported, as Other.
ViewKey viewKeyOf(int key) {
    if (key == Qt::Key_F5) return ViewKey::F5;
    if (key == Qt::Key_F6) return ViewKey::F6;
    return ViewKey::Other;
}

// The keypad flag is not among these, so a keypad digit alone does not count as modified.
bool modifierHeld(Qt::KeyboardModifiers m) {
    return (m & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

// A ViewRect's right and bottom lie just outside it, so width and height are passed on rather than
// the corner, which QRect would count as inside.
QRect toQRect(const ViewRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

// Copies a buffer into the composed image at a place.
void blit(QImage& target, const QImage& source, QPoint at) {
    QPainter p(&target);
    // Source mode replaces the target's pixels instead of blending with them. Parts beyond the
    // target are clipped.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(at, source);
}

}  // namespace

WaveViewCanvas::WaveViewCanvas(RenderState& rs, QWidget* parent) : QWidget(parent), rs_(rs) {
    setObjectName(QStringLiteral("Waveview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is down, and hovering would go
    // unnoticed.
    setMouseTracking(true);

    hbar_ = new QScrollBar(Qt::Horizontal, this);
    hbar_->setObjectName(QStringLiteral("horizontalScrollBar"));
    hbar_->setSingleStep(16);
    connect(hbar_, &QAbstractSlider::actionTriggered, this, &WaveViewCanvas::onHorizontalAction);
    // Catches value changes that did not start as an action handled below. A value equal to the
    // view's position is the view's own change coming back, and passing it on would scroll again.
    connect(hbar_, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (value != horzScrollPos()) scrollHorizontally(ScrollAction::ToBarPosition, 0, value);
    });
    for (ViewPane pane : {ViewPane::Pitch, ViewPane::TrackRows}) {
        auto* bar = new QScrollBar(Qt::Vertical, this);
        bar->setObjectName(pane == ViewPane::Pitch ? QStringLiteral("pitchScrollBar") : QStringLiteral("trackRowsScrollBar"));
        // Parked left of the widget (-200 to -180) until setVerticalScrollBar gives the bar its
        // real place.
        bar->setGeometry(-200, 10, 20, 200);
        bar->setSingleStep(16);
        bar->setFocusPolicy(Qt::NoFocus);
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, pane](int action) { onPaneAction(pane, action); });
        connect(bar, &QAbstractSlider::valueChanged, this, [this, pane, bar](int value) {
            const int position = pane == ViewPane::Pitch ? waveViewLayout().pitchScrollPos : trackRowsScrollPos();
            if (value != position) scrollPane(pane, ScrollAction::ToBarPosition, 0, bar->height(), value);
        });
        (pane == ViewPane::Pitch ? pitchBar_ : trackBar_) = bar;
    }
    // The bars never take the focus, so keys stay with the canvas after a bar is clicked.
    hbar_->setFocusPolicy(Qt::NoFocus);

    hoverTimer_.setInterval(kHoverIntervalMs);
    connect(&hoverTimer_, &QTimer::timeout, this, &WaveViewCanvas::refreshHover);
    hoverTimer_.start();
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(kRetryMs);
    connect(&retryTimer_, &QTimer::timeout, this, [this] {
        // Emptied before update(), so a repaint that is blocked again starts collecting from
        // nothing.
        const QRect r = pendingRect_;
        pendingRect_ = QRect();
        update(r);
    });
    followUpTimer_.setSingleShot(true);
    connect(&followUpTimer_, &QTimer::timeout, this, [this] { update(); });

    setWaveViewPort(this);
    // The view helpers know it by its document window and by itself.
    registerViewWindow(ViewKind::Wave, windowRef(parentWidget()), windowRef(this), viewWindowRecord(ViewKind::Wave).port);
    // Presses go to the program's pointer dispatch as the wave view's.
    registerInterfaceWindow(this);
    setPointerWindow(PointerWindowRole::WaveView, windowRef(this));
}

WaveViewCanvas::~WaveViewCanvas() { detach(); }

// Safe to run more than once, as the destructor does after an earlier call. Each shared role is
// given up only while this canvas still holds it, so a canvas that has taken over is left alone.
// Afterwards paintEvent composes nothing new and shows the last image.
void WaveViewCanvas::detach() {
    attached_ = false;
    hoverTimer_.stop();
    retryTimer_.stop();
    followUpTimer_.stop();
    if (waveViewPort() == this) setWaveViewPort(nullptr);
    if (pointerWindow(PointerWindowRole::WaveView) == windowRef(this))
        setPointerWindow(PointerWindowRole::WaveView, kNoWindow);
    if (hoverWindow() == windowRef(this)) clearHoverWindow();
}

// ---------------------------------------------------------------- port

ViewRect WaveViewCanvas::clientRect() const {
    // Leaves out the strip under the horizontal bar: with height 600 and a bar of 17 the client
    // ends at 583. The vertical bars are not taken off the width.
    return {0, 0, width(), std::max(0, height() - hbar_->height())};
}

ViewRect WaveViewCanvas::screenRect() const {
    // Unlike clientRect, this covers the whole widget, the horizontal bar included.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    return {origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
}

int WaveViewCanvas::verticalScrollBarWidth() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
int WaveViewCanvas::horizontalScrollArrowWidth() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

void WaveViewCanvas::invalidate() { update(); }
void WaveViewCanvas::invalidateRect(const ViewRect& rect) { update(toQRect(rect)); }

void WaveViewCanvas::paintNow() {
    // Paints before returning, where invalidate() waits for the event loop.
    if (isVisible()) repaint();
}

void WaveViewCanvas::setHorizontalScrollBar(int maximum, int page, int position) {
    // Signals are blocked so that setting the bar from the view does not come back as a request to
    // scroll.
    const QSignalBlocker block(hbar_);
    // Here maximum is the last position that can be reached. The vertical bars get the full extent
    // instead and take the page off themselves.
    hbar_->setRange(0, std::max(0, maximum));
    hbar_->setPageStep(std::max(1, page));
    // During an action Qt takes the slider position as the new value once the handler returns, so
    // only the position is moved; at other times the value is set directly.
    if (inAction_) hbar_->setSliderPosition(position);
    else hbar_->setValue(position);
}

void WaveViewCanvas::setVerticalScrollBar(ViewPane pane, int maximum, int page, int position, const ViewRect& place) {
    QScrollBar* bar = paneBar(pane);
    const QSignalBlocker block(bar);
    bar->setGeometry(place.left, place.top, place.width(), std::max(0, place.height()));
    // The last position leaves one full page showing: a maximum of 1000 with a page of 300 gives 0
    // to 700. When everything fits the range is 0 to 0 and the bar is disabled.
    bar->setRange(0, std::max(0, maximum - page));
    bar->setPageStep(std::max(1, page));
    bar->setEnabled(maximum > page);
    if (inAction_) bar->setSliderPosition(position);
    else bar->setValue(position);
}

void WaveViewCanvas::setCaption(const std::string& caption) {
    if (onCaption) onCaption(QString::fromStdString(caption));
}

void WaveViewCanvas::setCursorShape(ViewCursor cursor) {
    switch (cursor) {
        case ViewCursor::Standard: setCursor(Qt::ArrowCursor); break;
        case ViewCursor::AppStarting: setCursor(Qt::BusyCursor); break;
        case ViewCursor::TimeBand: setCursor(Qt::SizeHorCursor); break;
        case ViewCursor::PastePending: setCursor(Qt::DragCopyCursor); break;
        case ViewCursor::JoinedEdge: setCursor(Qt::SplitHCursor); break;
        case ViewCursor::TrackHeader: setCursor(Qt::PointingHandCursor); break;
        case ViewCursor::Move: setCursor(Qt::SizeAllCursor); break;
        case ViewCursor::Text: setCursor(Qt::IBeamCursor); break;
    }
}

void WaveViewCanvas::toolbarStateChanged() {
    if (onToolbarState) onToolbarState();
}

bool WaveViewCanvas::modalUiOpen() const {
    // An open menu or other popup counts as well as a modal dialog.
    return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr;
}

// ---------------------------------------------------------------- paint

bool WaveViewCanvas::compose(const QRect& rect) {
    // The three locks are only tried, so the user interface thread does not wait for a thread that
    // holds one. False means a lock was busy and nothing was changed. True means the paint ran to
    // its end, possibly with paintProblem_ set, so callers must check both.
    std::unique_lock view(waveViewPaintMutex(), std::try_to_lock);
    if (!view.owns_lock()) return false;
    std::unique_lock groups(groupPipelineMutex(), std::try_to_lock);
    if (!groups.owns_lock()) return false;
    std::unique_lock drawing(paintMutex(rs_.drawing), std::try_to_lock);
    if (!drawing.owns_lock()) return false;

    paintProblem_ = 0;
    // QRect's right() and bottom() are the last pixels inside, hence the added one: x 10 with
    // width 5 has right() 14 and becomes 15.
    const ViewRect update{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    // After a resize the old picture is carried over at the top left, because only the update
    // rectangle is sure to be painted again. New area starts black.
    if (composed_.size() != size()) {
        QImage grown(size(), QImage::Format_RGB32);
        // An image Qt could not allocate is null. With composed_ emptied there is nothing to write
        // the message on, so paintEvent puts it on the widget.
        if (grown.isNull()) {
            composed_ = QImage();
            failPaint(update, kBufferProblemText);
            return true;
        }
        grown.fill(Qt::black);
        if (!composed_.isNull()) blit(grown, composed_, QPoint(0, 0));
        composed_ = grown;
    }
    // The frame says which panes need painting and where they go. It is kept as a member because
    // finishWaveViewPaint needs it after compose has returned.
    lastFrame_ = beginWaveViewPaint(update);
    PaintFrame& f = lastFrame_;
    // Each pane needed is composed in a buffer of its own; a buffer that
    // cannot be made ends the paint.
    if (f.pitchPaneNeeded && !paneBuffer(pitchBuffer_, f.pitchBuffer)) {
        failPaint(update, kBufferProblemText);
        return true;
    }
    if (f.trackPaneNeeded && !paneBuffer(trackBuffer_, f.trackBuffer)) {
        failPaint(update, kBufferProblemText);
        return true;
    }
    // Reached only when the needed pane buffers exist, so a failed track buffer also keeps the
    // pitch pane from being painted.
    if (f.pitchPaneNeeded) paintPitchPane(rs_, f, pitchBuffer_, observer_);
    if (f.trackPaneNeeded) paintTrackPane(rs_, f, trackBuffer_, trackObserver_);
    // In a measuring frame the pane painters still run, but their buffers are not copied, so the
    // visible picture stays as it was.
    if (!f.measureOnly) {
        if (f.pitchPaneNeeded) blit(composed_, pitchBuffer_, QPoint(f.pitchBuffer.left, f.pitchBuffer.top));
        if (f.trackPaneNeeded) blit(composed_, trackBuffer_, QPoint(f.trackBuffer.left, f.trackBuffer.top));
        finishPlaybackReadOut(f);
        const int strip = waveViewLayout().bottomStripHeight;
        // One pixel wider than the client. A strip buffer that cannot be made is not treated as a
        // paint problem; the strip just keeps its old pixels.
        if (paneBuffer(stripBuffer_, {0, 0, f.client.width() + 1, strip})) {
            paintStatusStrip(rs_, f, stripBuffer_);
            blit(composed_, stripBuffer_, QPoint(0, f.client.bottom - strip));
        }
    }
    return true;
}

bool WaveViewCanvas::paneBuffer(QImage& image, const ViewRect& r) {
    // At least 1 by 1, since an image of no size is null and would be taken for a failed
    // allocation.
    const QSize wanted(std::max(1, r.width()), std::max(1, r.height()));
    // A buffer of the right size is used again with the previous paint's pixels still in it.
    if (image.size() == wanted && !image.isNull()) return true;
    image = makePaneBuffer ? makePaneBuffer(wanted) : QImage(wanted, QImage::Format_RGB32);
    return !image.isNull();
}

void WaveViewCanvas::failPaint(const ViewRect& update, int problem) {
    paintProblem_ = problem;
    problemAt_ = update;
    // The buffers are dropped, so the next paint allocates them anew.
    pitchBuffer_ = QImage();
    trackBuffer_ = QImage();
    stripBuffer_ = QImage();
    if (composed_.isNull()) return;  // the paint event draws it on the window itself
    QPainter p(&composed_);
    drawProblemText(p, update, problem);
}

bool WaveViewCanvas::composeNow(const QRect& rect) {
    const bool done = compose(rect);
    // Finishes the frame as paintEvent does, but the returned delay is ignored, so no follow-up
    // paint is scheduled from here. A problem leaves the frame unfinished while the result is
    // still true.
    if (done && paintProblem_ == 0) finishWaveViewPaint(lastFrame_, getTimeCs());
    return done;
}

void WaveViewCanvas::paintEvent(QPaintEvent* event) {
    const ViewRect client = clientRect();
    // Limited to the client area, as the horizontal bar below it paints itself.
    const QRect r = event->rect() & QRect(0, 0, client.width(), client.height());
    if (r.isEmpty()) return;
    const bool painted = attached_ && compose(r);
    if (painted && paintProblem_ == 0) {
        const std::int64_t again = finishWaveViewPaint(lastFrame_, getTimeCs());
        // The delay comes in hundredths of a second and the timer wants milliseconds: 5 becomes
        // 50, and 0 becomes 1. A negative delay asks for no further paint.
        if (again >= 0) followUpTimer_.start(static_cast<int>(std::max<std::int64_t>(1, again * 10)));
    } else if (painted) {
        // The paint ended on a buffer that could not be made.
        if (composed_.isNull()) {
            QPainter p(this);
            drawProblemText(p, problemAt_, paintProblem_);
            return;
        }
    } else if (attached_) {
        // Shown as it was; the rectangle is painted again shortly.
        pendingRect_ |= r;
        ++deferredPaints_;
        // Starting a running timer restarts it, so several blocked paints end in one update of
        // their united rectangle.
        retryTimer_.start();
    }
    if (composed_.isNull()) return;
    QPainter p(this);
    // Copied one to one, as composed_ uses the widget's own coordinates.
    p.drawImage(r.topLeft(), composed_, r);
}

void WaveViewCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    hbar_->setGeometry(0, height() - extent, width(), extent);
    // With zoom to fit on, the scroll range is left alone here.
    if (attached_ && !waveViewLayout().zoomToFit) updateHorzScrollRange();
}

// ---------------------------------------------------------------- scroll bars

void WaveViewCanvas::onHorizontalAction(int action) {
    // Qt has already moved the slider to the wanted position but not yet changed the value, so the
    // two differ here: the first is where the user wants to go, the second where the bar was.
    const int track = hbar_->sliderPosition();
    inAction_ = true;
    scrollHorizontally(scrollActionOf(action), track, hbar_->value());
    inAction_ = false;
    // Puts the slider where the view really went. Qt then makes this the value, and the
    // valueChanged handler finds it equal to the view's position and does nothing.
    hbar_->setSliderPosition(horzScrollPos());
}

void WaveViewCanvas::onPaneAction(ViewPane pane, int action) {
    QScrollBar* bar = paneBar(pane);
    // Works as onHorizontalAction does, with the bar's height passed along as well.
    const int track = bar->sliderPosition();
    inAction_ = true;
    scrollPane(pane, scrollActionOf(action), track, bar->height(), bar->value());
    inAction_ = false;
    bar->setSliderPosition(pane == ViewPane::Pitch ? waveViewLayout().pitchScrollPos : trackRowsScrollPos());
}

// ---------------------------------------------------------------- input

void WaveViewCanvas::mouseMoveEvent(QMouseEvent* event) {
    WaveViewLayout& l = waveViewLayout();
    // Cleared on each move, since refreshHover drops the hover while this is set.
    l.mouseOutsideClient = false;
    const QPoint p = event->position().toPoint();
    l.mouseX = p.x();
    l.mouseY = p.y();
    const WindowRef ref = windowRef(this);
    setHoverWindow(ref);
    recordMousePosition(ref, p.x(), p.y());
    // While a press is being held or dragged, the strip's buttons must not light up under the
    // pointer.
    const bool drag = trackPressHold(ref, p.x(), p.y()) || pressHoldState().active;
    if (!drag) trackStrip(p, (event->buttons() & Qt::LeftButton) != 0);
    // The x handed on includes the scroll offset, so a pointer at 100 in a view scrolled by 400
    // gives 500. y stays a client coordinate.
    if (const auto& move = waveViewInputServices().mouseMove) move(p.x() + horzScrollPos(), p.y());
}

void WaveViewCanvas::trackStrip(const QPoint& p, bool leftDown) {
    const ButtonBarServices& s = buttonBarServices();
    StripTrackContext context;
    context.leftButtonDown = leftDown;
    // With no service installed, input counts as not busy.
    context.inputBusy = s.inputBusy && s.inputBusy();
    context.playbackActive = isPlaybackActive(true);
    bool changed = false;
    trackViewStrip(waveViewStrip(), p.x(), p.y(), context, &changed);
    if (changed) update();
}

void WaveViewCanvas::leaveEvent(QEvent* event) {
    // refreshHover reads this and gives up the hover at its next tick.
    waveViewLayout().mouseOutsideClient = true;
    // The instrument name lit under the pointer goes dark as it leaves.
    if (std::exchange(waveViewPointerState().trackNameHighlight, false)) update();
    setArrowCursor();
    QWidget::leaveEvent(event);
}

void WaveViewCanvas::dispatchButton(QMouseEvent* event, int code) {
    // Client coordinates without the scroll offset, y negated.
    const QPoint p = event->position().toPoint();
    PointerEvent pointer;
    pointer.x = p.x();
    pointer.y = -p.y();
    pointer.buttonCode = code;
    pointer.window = windowRef(this);
    pointer.controlKind = 0;
    dispatchWindowEvent(pointer);
}

void WaveViewCanvas::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
    const QPoint p = event->position().toPoint();
    switch (event->button()) {
        case Qt::LeftButton:
            // The hold is started before the press is dispatched, and only for the left button;
            // its release ends it.
            beginPressHold(windowRef(this), p.x(), p.y(), PressKind::ClientLeft);
            // Alt with the left button sends the same code as the middle button.
            dispatchButton(event, alt ? 256 : 1024);
            break;
        case Qt::RightButton: dispatchButton(event, 1026); break;
        case Qt::MiddleButton: dispatchButton(event, 256); break;
        default: break;
    }
}

void WaveViewCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
    // Qt delivers this event in place of the second press, so the middle button sends its ordinary
    // press code again. A left double click starts no press hold.
    if (event->button() == Qt::LeftButton) dispatchButton(event, alt ? 1 : 4);
    else if (event->button() == Qt::MiddleButton) dispatchButton(event, 256);
}

void WaveViewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Ended before the strip is handled, so the held press no longer counts when the strip is
    // tracked again.
    endPressHold();
    // The strip takes the click and lights again by the pointer.
    const int command = clickViewBar(waveViewStrip(), true);
    trackStrip(event->position().toPoint(), false);
    // The command runs once the release is done with: a message it shows
    // (no sound device, say) then does not run inside the mouse handling,
    // which would leave the view deaf to double clicks afterwards.
    if (command != 0 && onStripCommand)
        QMetaObject::invokeMethod(
            this, [this, command] { if (onStripCommand) onStripCommand(command); }, Qt::QueuedConnection);
    WaveViewLayout& l = waveViewLayout();
    // If a note already sounded during the drag, the release plays nothing and only clears the
    // flag.
    if (!l.notePlayedDuringDrag) {
        // -1 stands for no item, so the checks below skip whatever the hover lookup did not fill
        // in.
        int note = -1, entry = -1, eventId = -1;
        const auto& hover = waveViewInputServices().hoverItem;
        if (hover && hover(note, entry, eventId)) {
            if (note >= 0 && entry >= 0 && isNoteEntrySelectedInCurrentTrack(note, entry)) {
                playNote(note, true);
                // The flag being up after playNote means the note was taken as played; the
                // percussion event is then skipped and the flag cleared for the next drag.
                if (l.notePlayedDuringDrag) {
                    l.notePlayedDuringDrag = false;
                    return;
                }
            }
            if (eventId >= 0 && isPercussionEventSelected(eventId)) playPercussionEvent(eventId);
        }
    }
    l.notePlayedDuringDrag = false;
}

void WaveViewCanvas::wheelEvent(QWheelEvent* event) {
    // Qt counts 120 for one wheel notch, and finer devices send parts of it: 60 gives 0.5. The
    // division is done in floating point so that these are not lost.
    const double notches = event->angleDelta().y() / 120.0;
    const QPoint p = event->position().toPoint();
    wheel(notches, (event->modifiers() & Qt::ControlModifier) != 0, p.x(), p.y());
    event->accept();
}

bool WaveViewCanvas::event(QEvent* event) {
    // Tab and Shift+Tab are keys of the view, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event would try to move the focus before keyPressEvent saw the key, so both are
        // caught here. They count as handled even if no command takes them.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void WaveViewCanvas::keyPressEvent(QKeyEvent* event) {
    // Told of each key press, before it is known whether the key has a command.
    viewKeyDown(viewKeyOf(event->key()), event->isAutoRepeat(), modifierHeld(event->modifiers()));
    const int key = virtualKeyOf(*event);
    const Qt::KeyboardModifiers m = event->modifiers();
    // 0 means the key has no code, and it is then not dispatched.
    const int code = key == 0 ? 0
                              : mapKeyToKeyCode(key, m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier),
                                                m.testFlag(Qt::AltModifier));
    const auto& dispatch = waveViewInputServices().dispatchKey;
    if (code != 0 && dispatch && dispatch(code)) {
        event->accept();
        return;
    }
    // The base class ignores the event, which lets the parent widget have the key.
    QWidget::keyPressEvent(event);
}

void WaveViewCanvas::keyReleaseEvent(QKeyEvent* event) {
    // A held key makes Qt send repeated release and press pairs; only the real release may end the
    // key's effect.
    if (!event->isAutoRepeat()) viewKeyUp(viewKeyOf(event->key()), modifierHeld(event->modifiers()));
    QWidget::keyReleaseEvent(event);
}

void WaveViewCanvas::refreshHover() {
    if (!attached_ || hoverWindow() != windowRef(this)) return;
    // Goes on only while the focus is here or elsewhere inside the parent window.
    if (!hasFocus() && !(parentWidget() && parentWidget()->isAncestorOf(QApplication::focusWidget()))) return;
    const WaveViewLayout& l = waveViewLayout();
    const QPoint p = mapFromGlobal(QCursor::pos());
    const ViewRect client = clientRect();
    if (l.mouseOutsideClient || !QRect(0, 0, client.width(), client.height()).contains(p)) {
        // The ticks then do nothing until a mouse move sets the hover window again.
        clearHoverWindow();
        return;
    }
    // Repeats the move for a resting pointer, because the content under it can change without the
    // mouse moving, as when the view scrolls.
    if (const auto& move = waveViewInputServices().mouseMove) move(p.x() + horzScrollPos(), p.y());
    updateWaveViewCursor();
}

}  // namespace cx
