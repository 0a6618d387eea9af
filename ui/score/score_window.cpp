#include "ui/score/score_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "common/installed_programs.h"
#include "common/string_table.h"
#include "interface/button_bar.h"
#include "interface/keypad.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/keypad_window.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/page_image_window.h"
#include "ui/interface/pointer_event_filter.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/toolbar_layouts.h"
#include "ui/interface/view_helpers.h"
#include "ui/interface/view_scroll_area.h"
#include "playback/playback_state.h"
#include "scoreedit/score_view_scrolling.h"
#include "common/ui_state.h"
#include "interface/key_mapping.h"
#include "ui/interface/qt_keys.h"
#include "platform/ui_bridge.h"
#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "scoreedit/pointer_tracking.h"
#include "render/record_drawing_support.h"
#include "scoreedit/score_clicks.h"
#include "render/score_editor_view.h"
#include "render/staff_labels.h"
#include "scoreedit/score_editor_keys.h"
#include "render/score_page_drawing.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_metrics.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_attach.h"
#include "scoreedit/symbol_deletion.h"
#include "scoreedit/template_placement.h"
#include "exchange/score_backup.h"
#include "score/score_document.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr int kPageLabelText = 6;
constexpr int kOfLabelText = 7;
constexpr int kWindowCaptionText = 10218;
constexpr int kSaveCreatedScoreQuestion = 10475;
// Scrolling: a line is 16 pixels, a wheel notch 48.
constexpr int kLineStep = 16;
constexpr int kWheelStep = 48;
constexpr int kSettleIntervalMs = 10;
// The automatic backup is checked this often (it is written only when its
// period has passed).
constexpr int kBackupCheckMs = 1000;
constexpr double kZoomInFactor = 4.0 / 3.0;
constexpr double kZoomOutFactor = 0.75;
// Pixels around a symbol's box that still hit it, and how far from a row's
// middle a click places an insertion caret.
constexpr int kHitTolerance = 2;
constexpr double kInsertionReach = 24;
// The colour-table entry of the area around the page.
constexpr int kSurroundColour = 27;

QString text(int id) { return QString::fromStdString(loadResString(id)); }

QRgb dibRgb(const ColourTables& tables, int entry) {
    const DibColour& c = tables.dibColours[static_cast<std::size_t>(std::clamp(entry, 0, 255))];
    return qRgb(c.red, c.green, c.blue);
}

// The cursor of placing armed: cross hairs with a note head in the voice's
// colour, the hot spot at the crossing.
QCursor placingCursor(const ColourTables& tables, int voice) {
    static std::array<QCursor, 4> cursors;
    static std::array<bool, 4> made{};
    const std::size_t v = static_cast<std::size_t>(voice & 3);
    if (!made[v]) {
        QPixmap pixmap(23, 23);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const QColor colour(dibRgb(tables, voiceColour(voice)));
        painter.setPen(QPen(Qt::white, 3));
        painter.drawLine(11, 1, 11, 21);
        painter.drawLine(1, 11, 21, 11);
        painter.setPen(QPen(colour, 1));
        painter.drawLine(11, 1, 11, 21);
        painter.drawLine(1, 11, 21, 11);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(13, 3, 7, 5));
        painter.end();
        cursors[v] = QCursor(pixmap, 11, 11);
        made[v] = true;
    }
    return cursors[v];
}

// The hover feedback: inside each rectangle every pixel of one colour-table
// entry becomes another.
void applyHoverFeedback(RenderState& rs, QImage& image) {
    const HoverFeedback& f = pointerTracking().feedback;
    syncScoreViewOrigin(rs);
    for (int i = 0; i < f.count; ++i) {
        const HoverRecolour& part = f.parts[i];
        const QRect box = QRect(QPoint(int(std::floor(pageToWindowX(rs, part.left))),
                                       int(std::floor(pageToWindowY(rs, part.top)))),
                                QPoint(int(std::floor(pageToWindowX(rs, part.right))),
                                       int(std::floor(pageToWindowY(rs, part.bottom)))))
                              .normalized()
                              .intersected(image.rect());
        const QRgb from = dibRgb(rs.colourTables, part.from) & RGB_MASK;
        const QRgb to = dibRgb(rs.colourTables, part.to);
        for (int y = box.top(); y <= box.bottom(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = box.left(); x <= box.right(); ++x)
                if ((line[x] & RGB_MASK) == from) line[x] = to;
        }
    }
}

bool hasScore() { return scoreModel().pageCount > 0; }

}  // namespace

// ---------------------------------------------------------------- the view

ScoreViewClient::ScoreViewClient(RenderState& state, ScoreModel& model, QWidget* parent)
    : ScorePageWidget(state, model, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Presses go to the score editor through the program's pointer dispatch;
    // a press on a staff-name label carries 4 + its row.
    PointerDispatchOptions options;
    options.controlKind = [&state](QPoint at) {
        const ScoreWindowState& w = scoreWindowState();
        const auto& areas = state.staffLabels.areas;
        const QPoint content = at + QPoint(w.scrollX, w.scrollY);
        for (int r = 0; r < static_cast<int>(areas.size()); ++r)
            if (areas[static_cast<std::size_t>(r)].rect.contains(content)) return 4 + r;
        return -1;
    };
    installPointerDispatch(this, PointerWindowRole::ScoreView, std::move(options));
    // Installed after the dispatch, so it sees the events before it.
    installEventFilter(this);
    // Left and right together are one middle press: seen first of all.
    installTwoButtonPress(this);
}

bool ScoreViewClient::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this || !hasScore()) return ScorePageWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // What lies under the press is worked out as a move there would.
            const auto* e = static_cast<QMouseEvent*>(event);
            ScoreWindowState& w = scoreWindowState();
            w.pointerX = static_cast<int>(e->position().x());
            w.pointerY = static_cast<int>(e->position().y());
            w.pointerInView = true;
            recordMousePosition(windowRef(this), w.pointerX, w.pointerY);
            if (!QApplication::activeModalWidget()) scoreViewSetCursor(renderStateOfView());
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton)
                scoreViewButtonReleased(renderStateOfView(), static_cast<int>(e->position().x()),
                                        static_cast<int>(e->position().y()), e->modifiers().testFlag(Qt::AltModifier));
            break;
        }
        default: break;
    }
    return ScorePageWidget::eventFilter(watched, event);
}

QSize ScoreViewClient::sizeHint() const { return QSize(640, 480); }
QSize ScoreViewClient::minimumSizeHint() const { return QSize(64, 64); }

void ScoreViewClient::paintMarquee() {
    // The marquee's frame, two pixels wide.
    const ScoreClickState& s = scoreClickState();
    if (!s.marqueeActive || (s.marqueeEndX == s.marqueeAnchorX && s.marqueeEndY == s.marqueeAnchorY)) return;
    RenderState& rs = renderStateOfView();
    syncScoreViewOrigin(rs);
    const QRect frame = QRect(QPoint(int(std::floor(pageToWindowX(rs, s.marqueeAnchorX))),
                                     int(std::floor(pageToWindowY(rs, s.marqueeAnchorY)))),
                              QPoint(int(std::floor(pageToWindowX(rs, s.marqueeEndX))),
                                     int(std::floor(pageToWindowY(rs, s.marqueeEndY)))))
                            .normalized();
    // Drawn in XOR colours, so that it shows on the paper and on the ink.
    QPainter painter(this);
    DrawContext dc(painter);
    ScopedDrawTarget target(rs.drawing, dc);
    setXorColour(rs, kMarqueeColour, kMarqueeXorPartner);
    gdiFrameRect(rs.drawing, frame.left(), -(frame.top() + frame.height()), frame.width(), frame.height(), 2);
}

bool ScoreViewClient::trackStrip(const QPoint& point, bool leftDown) {
    ViewStrip& strip = scoreViewStrip();
    const ButtonBarServices& s = buttonBarServices();
    StripTrackContext context;
    context.leftButtonDown = leftDown;
    context.inputBusy = s.inputBusy && s.inputBusy();
    context.playbackActive = isPlaybackActive(true);
    const std::string hint = strip.hint;
    bool changed = false;
    const bool on = trackViewStrip(strip, point.x(), point.y(), context, &changed);
    if (changed) {
        for (int i = 0; i < static_cast<int>(strip.items.size()); ++i) {
            if (const auto r = stripItemRect(strip, i))
                update(QRect(QPoint((*r)[0] - 2, (*r)[1] - 2), QPoint((*r)[2] + 2, (*r)[3] + 2)));
        }
    }
    // The hovered button's hint shows in the status bar.
    if (strip.hint != hint) {
        if (!strip.hint.empty() && s.showHint) s.showHint(strip.hint);
        else if (strip.hint.empty() && s.restoreHint) s.restoreHint();
    }
    return on;
}

void ScoreViewClient::paintEvent(QPaintEvent* event) {
    RenderState& rs = renderStateOfView();
    if (!scoreWindowState().settlePending) {
        if (pointerTracking().feedback.count == 0) {
            ScorePageWidget::paintEvent(event);
            paintMarquee();
            return;
        }
        // The page with the hover feedback recoloured into it.
        std::lock_guard lock(paintMutex(rs.drawing));
        QImage image(size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter buffer(&image);
            paintPage(buffer, event->rect());
        }
        applyHoverFeedback(rs, image);
        QPainter painter(this);
        painter.drawImage(event->rect(), image, event->rect());
        painter.end();
        paintMarquee();
        return;
    }
    // While page-button clicks follow each other only the page number moves:
    // the page shows as a blank sheet until they settle.
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(rs.colourTables.colours[kSurroundColour]));
    const ScoreWindowState& w = scoreWindowState();
    painter.fillRect(QRect(-w.scrollX, -w.scrollY, scorePageExtentWidth(rs), scorePageExtentHeight(rs)), Qt::white);
}

void ScoreViewClient::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        // A press on the strip is the strip's, not the page's.
        stripPress_ = hasScore() && trackStrip(event->position().toPoint(), true);
    }
    event->accept();
}

void ScoreViewClient::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && stripPress_) {
        stripPress_ = false;
        trackStrip(event->position().toPoint(), false);
        const int command = clickViewBar(scoreViewStrip(), true);
        if (command != 0 && onStripCommand) onStripCommand(command);
    }
    // The next command takes its own undo step.
    endScoreCommand();
    event->accept();
}

void ScoreViewClient::mouseMoveEvent(QMouseEvent* event) {
    ScoreWindowState& w = scoreWindowState();
    w.pointerX = static_cast<int>(event->position().x());
    w.pointerY = static_cast<int>(event->position().y());
    w.pointerInView = true;
    // The pointer is followed while this window has the user's attention
    // (no dialog of the program is up over it).
    if (hasScore() && !QApplication::activeModalWidget()) scoreViewSetCursor(renderStateOfView());
    if (hasScore()) trackStrip(event->position().toPoint(), event->buttons().testFlag(Qt::LeftButton));
    autoSaveScore(false, false);
    event->accept();
}

void ScoreViewClient::enterEvent(QEnterEvent* event) {
    scoreViewPointerEntered(renderStateOfView());
    ScorePageWidget::enterEvent(event);
}

void ScoreViewClient::leaveEvent(QEvent* event) {
    scoreViewPointerLeft(renderStateOfView());
    ScorePageWidget::leaveEvent(event);
}

void ScoreViewClient::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // Turned towards the user the page grows; away from the user it shrinks.
        for (int i = 0; i < std::abs(notches); ++i)
            zoomScoreView(renderStateOfView(), notches < 0 ? kZoomInFactor : kZoomOutFactor);
    } else {
        const ScoreWindowState& w = scoreWindowState();
        const int distance = notches * -kWheelStep;
        if ((event->modifiers() & Qt::ShiftModifier) || w.maxScrollY == 0)
            setScoreScroll(w.scrollX + distance, w.scrollY);
        else
            setScoreScroll(w.scrollX, w.scrollY + distance);
    }
    event->accept();
}

void ScoreViewClient::keyPressEvent(QKeyEvent* event) {
    // The note-entry keypad takes its keys first.
    if (keypadKeyEvent(*event)) {
        event->accept();
        return;
    }
    const int key = virtualKeyOf(*event);
    // The numeric keypad's keys are the note-entry keypad's.
    const bool keypadKey = key >= vk::Numpad0 && key <= vk::Numpad0 + 0x0F;
    if (key == 0 || keypadKey) {
        ScorePageWidget::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers m = event->modifiers();
    const bool shift = m.testFlag(Qt::ShiftModifier);
    const bool ctrl = m.testFlag(Qt::ControlModifier);
    // Alt adds 2048 to the code with its other modifiers, so that Ctrl+Alt+T
    // arrives as the tempo text's code.
    int code = mapKeyToKeyCode(key, shift, ctrl, false);
    if (m.testFlag(Qt::AltModifier)) code += 2048;
    if (onKey && onKey(code)) {
        event->accept();
        return;
    }
    ScorePageWidget::keyPressEvent(event);
}

bool ScoreViewClient::event(QEvent* event) {
    // The note-entry keypad's keys of the numeric keypad come here before
    // the frame's shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride && keypadTakesKeyFirst(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    // Tab and Shift+Tab move the caret, not the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    // The strip's buttons have their tooltips.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const ViewStrip& strip = scoreViewStrip();
        for (int i = 0; i < static_cast<int>(strip.items.size()); ++i) {
            const auto r = stripItemRect(strip, i);
            if (!r || !QRect(QPoint((*r)[0], (*r)[1]), QPoint((*r)[2] - 1, (*r)[3] - 1)).contains(help->pos()))
                continue;
            const std::string text = loadTooltipText(BarKind::ScoreToolbar, strip.items[static_cast<std::size_t>(i)].tooltip);
            if (!text.empty()) {
                QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return ScorePageWidget::event(event);
}

void ScoreViewClient::resizeEvent(QResizeEvent* event) {
    ScorePageWidget::resizeEvent(event);
    if (!scoreWindowHost()) return;
    if (scoreWindowState().zoomToFit && hasScore()) zoomScoreToFit(renderStateOfView());
    else updateScoreViewExtent(renderStateOfView(), false);
}

// ---------------------------------------------------------------- the window

ScoreWindow::ScoreWindow(RenderState& state, ScoreModel& model, std::function<void(int)> sendCommand,
                         std::function<int(const std::string&)> askSave, QWidget* parent)
    : QWidget(parent), rs_(state), sendCommand_(std::move(sendCommand)), askSave_(std::move(askSave)) {
    setWindowTitle(text(kWindowCaptionText));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new ButtonBarWidget(state, BarKind::ScoreToolbar, this);
    toolbar_->setFixedHeight(26);
    layout->addWidget(toolbar_);
    pageImage_ = new PageImagePane(state, [] { return scoreWindowState().scrollX; }, this);
    pageImage_->hide();
    layout->addWidget(pageImage_);
    view_ = new ScoreViewClient(state, model, this);
    // The view and its scroll bars, which the shared view helpers set.
    auto* area = new ViewScrollArea(state, ViewKind::Score, view_, this);
    horizontal_ = area->horizontalBar();
    vertical_ = area->verticalBar();
    layout->addWidget(area, 1);
    buildToolbar();
    registerViewWindow(ViewKind::Score, windowRef(this), windowRef(view_), area, windowRef(toolbar_));
    setSharedScrollingScoreHost(this);
    connect(area, &ViewScrollArea::destroyRequested, this, &ScoreWindow::closeWindow);

    for (QScrollBar* bar : {horizontal_, vertical_}) {
        bar->setSingleStep(kLineStep);
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (applyingScroll_) return;
            setScoreScroll(horizontal_->value(), vertical_->value());
        });
    }
    // A page step of the vertical bar at its end turns the score's page.
    connect(vertical_, &QScrollBar::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderPageStepAdd) turnScorePageAtScrollLimit(rs_, 1);
        else if (action == QAbstractSlider::SliderPageStepSub) turnScorePageAtScrollLimit(rs_, -1);
    });
    settleTimer_ = new QTimer(this);
    settleTimer_->setObjectName(QStringLiteral("pageSettleTimer"));
    settleTimer_->setInterval(kSettleIntervalMs);
    connect(settleTimer_, &QTimer::timeout, this, [this] {
        if (!settleScorePageStep(rs_)) settleTimer_->stop();
    });
    backupTimer_ = new QTimer(this);
    connect(backupTimer_, &QTimer::timeout, this, [] { autoSaveScore(false, false); });
    backupTimer_->start(kBackupCheckMs);

    view_->onStripCommand = [this](int command) {
        if (sendCommand_) sendCommand_(command);
    };
    toolbar_->setFocusView(view_);

    setScoreWindowHost(this);
    view_->setFocus();
}

ScoreWindow::~ScoreWindow() {
    if (scoreWindowHost() == this) setScoreWindowHost(nullptr);
    if (scoreHostScrollsShared(this)) setSharedScrollingScoreHost(nullptr);
}

void ScoreWindow::buildToolbar() {
    const ScoreToolbarFields fields =
        fillScoreToolbar(*toolbar_, findEngraviaProgram() != 0, findFretlabProgram() != 0);
    pageField_ = fields.pageField;
    pageCount_ = fields.pageCount;
    // Enter is taken when it goes down; when it comes up it goes, like the
    // cursor keys, to the program's key routing.
    pageField_->installEventFilter(this);
    toolbar_->setCommandSink([this](int id) {
        if (sendCommand_) sendCommand_(id);
    });
    // Greyed as the score window's menu items are, and by the score's state.
    toolbar_->setCommandView(kBarViewScore);
    toolbar_->setExtraGreying([this](int key) { return greyedByScore(key); });
    registerOptionWindow(OptionWindow::ScoreToolbar, toolbar_);
    registerScoreToolbarField(10, pageCount_);
    registerScoreToolbarField(11, pageField_);
    refreshButtons();
}

bool ScoreWindow::greyedByScore(int key) const {
    const ScoreModel& m = scoreModel();
    const bool score = hasScore();
    switch (key) {
        case 19: return !score || m.currentPage <= 1;
        case 20: return !score || m.currentPage >= m.pageCount;
        case 21: case 22: case 23: case 24: case 26: case 27: case 28: case 29: case 30: case 39: return !score;
        default: return false;
    }
}

void ScoreWindow::updatePageImagePane() {
    const int height = getSplitPaneHeight(rs_);
    pageImage_->setFixedHeight(std::max(0, height));
    pageImage_->setVisible(height > 0);
    if (height > 0) pageImage_->update();
}

void ScoreWindow::invalidateView() {
    view_->update();
    if (pageImage_->isVisible()) pageImage_->update();
}

void ScoreWindow::invalidateViewRect(int left, int top, int right, int bottom) {
    const QRect r = QRect(QPoint(left, top), QPoint(right, bottom)).normalized().adjusted(-1, -1, 1, 1);
    view_->update(r.intersected(view_->rect()));
}

void ScoreWindow::updateViewNow() {
    ScoreModel& model = view_->scoreOfView();
    if (rs_.drawing.measureOnly) {
        // A measuring pass needs no pixels: the page drawing runs straight.
        std::lock_guard lock(paintMutex(rs_.drawing));
        const ScoreWindowState& w = scoreWindowState();
        drawScorePage(rs_, model, model.currentPage, 1 - w.scrollX, 1 + w.scrollY, nullptr,
                      IntRect{0, 0, view_->width(), view_->height()}, nullptr);
        return;
    }
    view_->repaint();
}

int ScoreWindow::viewWidth() const { return view_->width(); }
int ScoreWindow::viewHeight() const { return view_->height(); }

void ScoreWindow::applyScroll() {
    // The bars follow the view helpers (the view's area shows them).
    const ScoreWindowState& w = scoreWindowState();
    view_->setScroll(w.scrollX, w.scrollY);
    updatePageImagePane();
}

void ScoreWindow::setTitle(const std::u16string& title) {
    const QString t = QString::fromStdU16String(title);
    setWindowTitle(t);
    setViewTitle(this, t);
}

void ScoreWindow::setPageFields(const std::u16string& page, const std::u16string& count) {
    pageField_->setText(QString::fromStdU16String(page));
    pageCount_->setText(QString::fromStdU16String(count));
}

void ScoreWindow::refreshButtons() { toolbar_->refreshStates(); }

void ScoreWindow::showIfHidden() { showViewWindow(windowRef(this)); }

void ScoreWindow::closeWindow() {
    if (closing_) return;
    closing_ = true;
    setScoreWindowHost(nullptr);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
    else close();
}

void ScoreWindow::startPageSettleTimer() { settleTimer_->start(); }

void ScoreWindow::restoreCursor() { view_->unsetCursor(); }

void ScoreWindow::setViewCursor(int shape) {
    if (shape >= kPlacingCursor && shape < kPlacingCursor + 4) {
        view_->setCursor(placingCursor(rs_.colourTables, shape - kPlacingCursor));
        return;
    }
    switch (shape) {
        case 1: view_->setCursor(Qt::SizeAllCursor); break;
        case 2: view_->setCursor(Qt::SizeVerCursor); break;
        case 3: view_->setCursor(Qt::SizeHorCursor); break;
        case 4: view_->setCursor(Qt::ClosedHandCursor); break;
        case 5: view_->setCursor(Qt::CrossCursor); break;
        // Over the empty page of a split view: the arrow points up at the
        // page strip above, which shows the row under the pointer.
        case kSplitViewCursor: view_->setCursor(Qt::UpArrowCursor); break;
        default: view_->setCursor(Qt::ArrowCursor); break;
    }
}

void ScoreWindow::movePointerTo(int x, int y) { QCursor::setPos(view_->mapToGlobal(QPoint(x, y))); }

void ScoreWindow::forgetStaffLabels() { rs_.staffLabels.areas.clear(); }

void ScoreWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        // An unsaved score is offered to be saved first; Cancel, or a save
        // that did not happen, keeps the window.
        if (hasScore() && !isScoreSaved()) {
            const int answer = askSave_ ? askSave_(loadResString(kSaveCreatedScoreQuestion)) : kAnswerNo;
            if (answer == 0 || (answer == kAnswerYes && !saveScoreOnRequest())) {
                event->ignore();
                return;
            }
        }
        closing_ = true;
        closeScore(rs_, -1, true);
    }
    setScoreWindowHost(nullptr);
    event->accept();
}

void ScoreWindow::setKeyRouting(std::function<bool(ScoreKeyPane pane, int code)> route) {
    routeKey_ = std::move(route);
    view_->onKey = [this](int code) { return routeKey_ && routeKey_(ScoreKeyPane::View, code); };
}

bool ScoreWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != pageField_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QWidget::eventFilter(watched, event);
    // Enter is taken as it goes down and routed as it comes up (the cursor
    // keys go on to the view as the field's own filter passes them).
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat() && routeKey_) {
        const Qt::KeyboardModifiers m = key->modifiers();
        routeKey_(ScoreKeyPane::PageField, mapKeyToKeyCode(virtualKeyOf(*key), m.testFlag(Qt::ShiftModifier),
                                                           m.testFlag(Qt::ControlModifier),
                                                           m.testFlag(Qt::AltModifier)));
    }
    return true;
}

}  // namespace cx
