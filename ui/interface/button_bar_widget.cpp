/*
 * Shows one button bar as a widget and carries out what its buttons do. Mouse events are
 * translated into calls on the bar model, which answer with the buttons to repaint and an action;
 * runAction then performs the action through handlers or services and announces it with the
 * actionRun signal. Which button is hovered or pressed is kept in one hot state shared by the
 * bars, so the handlers first compare its bar with their own. A list of the live widgets lets the
 * free functions at the end reach the bars for refreshing, lookup and clearing hover.
 */
#include "ui/interface/button_bar_widget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <mutex>
#include <vector>

#include "Unicode/Utils/text_codec.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "interface/keypad.h"
#include "interface/pointer_dispatch.h"
#include "ui/interface/bar_drawing.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/qt_window_host.h"
#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "trackdoc/track_document_observer.h"

namespace cx {

namespace {

// The bars that exist now, added by the constructor and removed by the destructor. The entries are
// QPointers, so one whose widget has gone reads as null and has to be tested before use.
std::vector<QPointer<ButtonBarWidget>>& barWidgets() {
    static std::vector<QPointer<ButtonBarWidget>> bars;
    return bars;
}

const char* className(BarKind kind) { return kind == BarKind::Keypad ? "EgvKeypad" : "OwnToolbar"; }

}  // namespace

ButtonBarWidget::ButtonBarWidget(RenderState& rs, BarKind kind, QWidget* parent)
    : QWidget(parent), rs_(rs), kind_(kind), bar_(kind) {
    setObjectName(QString::fromLatin1(className(kind)));
    // Without tracking, Qt delivers moves only while a mouse button is held, and hovering would
    // not work.
    setMouseTracking(true);
    // A click on the bar must not take the keyboard focus from the view, because hoverAllowed
    // looks at where the focus is.
    setFocusPolicy(Qt::NoFocus);
    // Qt does not clear the area before an opaque paint, so paintEvent has to cover the whole
    // rectangle itself, which it does by drawing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The model knows no fonts; it gets label widths from here, measured in the bars' label font.
    bar_.setTextWidth([](const std::u16string& text) {
        return QFontMetrics(barFont()).horizontalAdvance(QString::fromStdU16String(text));
    });
    repeatTimer_ = new QTimer(this);
    repeatTimer_->setObjectName(QStringLiteral("barRepeatTimer"));
    connect(repeatTimer_, &QTimer::timeout, this, &ButtonBarWidget::repeatTick);
    qtWindowHost();
    registerInterfaceWindow(this);
    barWidgets().push_back(this);
}

// The QPointer to this widget is still set while this body runs, since Qt clears it only in the
// base destructors; the comparison with this therefore finds the entry. Entries that are already
// null are dropped in the same pass.
ButtonBarWidget::~ButtonBarWidget() {
    auto& bars = barWidgets();
    bars.erase(std::remove_if(bars.begin(), bars.end(),
                              [this](const QPointer<ButtonBarWidget>& w) { return !w || w == this; }),
               bars.end());
    // The hot state refers to a bar by its address, so this has to happen while bar_ still exists.
    forgetBar(bar_);
    // Cleared only when this widget is the hover window, so that another window's hover survives
    // the bar's destruction.
    if (hoverWindow() == windowRef(this)) clearHoverWindow();
}

int ButtonBarWidget::addCommandButton(int gap, int width, int height, int key, int layoutFlag, int groupPos,
                                      int groupSize) {
    const int index = bar().addBarCommandButton(gap, width, height, key, layoutFlag, groupPos, groupSize);
    // sizeHint is computed from the bar's right edge, so the layout has to ask for it again after
    // a button is added.
    updateGeometry();
    update();
    return index;
}

int ButtonBarWidget::addButton(int gap, int width, int height, int icon, const QString& label, int layoutFlag,
                               int groupPos, int groupSize) {
    const int index =
        bar().addBarButton(gap, width, height, icon, label.toStdU16String(), layoutFlag, groupPos, groupSize);
    updateGeometry();
    update();
    return index;
}

// A separator is a button of width 0 without icon, label or key; buttonRect still gives it one
// pixel column.
int ButtonBarWidget::addSeparator(int gap, int height) { return addButton(gap, 0, height, 0, QString(), 0, 0, 0); }

int ButtonBarWidget::addLabel(int gap, int stringId, int height) {
    const QString text = QString::fromStdString(loadButtonLabel(stringId));
    // Two pixels wider than the text: a text of 40 pixels gives a label of 42.
    const int width = QFontMetrics(barFont()).horizontalAdvance(text) + 2;
    return addButton(gap, width, height, 0, text, 0, 0, 0);
}

void ButtonBarWidget::setRepeating(int index, bool repeating) {
    if (index < 0 || index >= bar().count()) return;
    // Replaces the behaviour outright: passing false makes the button a plain push button whatever
    // it was before.
    bar().buttons()[static_cast<std::size_t>(index)].behaviour = repeating ? kRepeatingButton : kPushButton;
}

void ButtonBarWidget::setDropDownMenu(int key, QMenu* menu) { menus_[key] = menu; }

QMenu* ButtonBarWidget::dropDownMenu(int key) const {
    const auto it = menus_.find(key);
    return it != menus_.end() ? it->second.data() : nullptr;
}

// bar() is not const, so this and the other const methods reach it through a const_cast; they only
// read from it.
int ButtonBarWidget::indexOfKey(int key) const { return const_cast<ButtonBarWidget*>(this)->bar().indexOfKey(key); }

// The rectangle is one pixel wider than the stored width: x 10 and width 22 cover columns 10 to
// 32. An index outside the bar gives an empty rectangle.
QRect ButtonBarWidget::buttonRect(int index) const {
    const ButtonBar& b = const_cast<ButtonBarWidget*>(this)->bar();
    if (index < 0 || index >= b.count()) return {};
    const BarButton& button = b.buttons()[static_cast<std::size_t>(index)];
    return QRect(button.x, button.y, button.width + 1, button.height);
}

QRect ButtonBarWidget::keyRect(int key) const { return buttonRect(indexOfKey(key)); }

// Goes through the whole bar, so several buttons with the same key change together; a button is
// repainted only if setBarButtonGreyed reports true for it.
void ButtonBarWidget::setKeyGreyed(int key, bool greyed) {
    ButtonBar& b = bar();
    for (int i = 0; i < b.count(); ++i) {
        if (b.buttons()[static_cast<std::size_t>(i)].key == key && setBarButtonGreyed(b, i, greyed)) update(buttonRect(i));
    }
}

bool ButtonBarWidget::isKeyGreyed(int key) const {
    const int index = indexOfKey(key);
    if (index < 0) return false;
    return const_cast<ButtonBarWidget*>(this)->bar().buttons()[static_cast<std::size_t>(index)].state == kButtonGreyed;
}

QString ButtonBarWidget::buttonLabel(int key) const {
    const int index = indexOfKey(key);
    if (index < 0) return {};
    return QString::fromStdU16String(const_cast<ButtonBarWidget*>(this)->bar().buttons()[static_cast<std::size_t>(index)].label);
}

void ButtonBarWidget::setButtonLabel(int key, const QString& label) {
    const int index = indexOfKey(key);
    if (index >= 0 && bar().setButtonLabel(index, label.toStdU16String())) {
        updateGeometry();
        update();
    }
}

BarModeState ButtonBarWidget::modeState() const { return modeState_ ? modeState_() : currentBarModeState(); }

// A button counts as checked by its own state or because the current modes select it; a greyed one
// is never checked through the modes.
bool ButtonBarWidget::isKeyChecked(int key) const {
    const int index = indexOfKey(key);
    if (index < 0) return false;
    const BarButton& b = const_cast<ButtonBarWidget*>(this)->bar().buttons()[static_cast<std::size_t>(index)];
    return b.state == kButtonChecked || (b.state != kButtonGreyed && isModeButtonChecked(key, modeState()));
}

// While a button of this bar is held down, its hot state is left alone so that the release can
// still be matched to the press. The hint goes in either case.
void ButtonBarWidget::clearHover() {
    if (!(barHotState().pressing && barHotState().bar == &bar())) redrawButtons(clearBarHover(bar()));
    showHintOf(-1);
}

// Works out the greying of each real button afresh, so the owner's rules belong in extraGreying_
// or commandEnabled_. A button with command 0 that extraGreying_ does not claim is enabled on each
// call.
void ButtonBarWidget::refreshStates() {
    if (kind_ == BarKind::Keypad) return;
    const auto& enabled = buttonBarServices().isCommandEnabled;
    ButtonBar& b = bar();
    for (int i = 0; i < b.count(); ++i) {
        const BarButton& button = b.buttons()[static_cast<std::size_t>(i)];
        if (button.state == kButtonSeparator || button.state == kButtonLabelOnly) continue;
        bool greyed = extraGreying_ && extraGreying_(button.key);
        if (!greyed && button.command != 0) {
            // The bar's own commandEnabled_ takes precedence; the shared service is asked only
            // without it and only when a view number is set. With neither, the button stays
            // enabled.
            if (commandEnabled_) greyed = !commandEnabled_(button.command);
            else if (commandView_ >= 0 && enabled) greyed = !enabled(button.command, commandView_);
        }
        // Greyed or enabled by its key through the option-control helper,
        // as every owner of a bar greys its buttons.
        Icon_SetGreyed(this, button.key, greyed);
    }
    // The mode buttons follow the wave view's modes.
    const BarModeState modes = modeState();
    // shownModes_ holds the modes of the last painting, so the bar is repainted only when one of
    // the three has changed since.
    if (modes.viewMode != shownModes_.viewMode || modes.pitchLayout != shownModes_.pitchLayout ||
        modes.playbackStyle != shownModes_.playbackStyle) {
        shownModes_ = modes;
        update();
    }
}

QSize ButtonBarWidget::sizeHint() const {
    const int height = kind_ == BarKind::MainToolbar ? 24 : 26;
    // Four pixels are left after the last button, with a minimum of 64: a right edge of 50 gives
    // 64, one of 200 gives 204.
    return QSize(std::max(64, const_cast<ButtonBarWidget*>(this)->bar().rightEdge() + 4), height);
}

// ---------------------------------------------------------------- actions

void ButtonBarWidget::runAction(const BarAction& a, int index) {
    // The index serves only to place a drop-down menu; the other actions depend on the action's
    // own value and key.
    const ButtonBarServices& s = buttonBarServices();
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    const bool modeAction = a.kind == BarAction::Kind::TogglePlaybackStyle ||
                            a.kind == BarAction::Kind::ToggleViewMode || a.kind == BarAction::Kind::TogglePitchLayout ||
                            a.kind == BarAction::Kind::PlaybackStyle || a.kind == BarAction::Kind::ViewMode ||
                            a.kind == BarAction::Kind::PitchLayout;
    // A bar with its own mode handler sends the mode actions there instead of to the shared
    // services. The status text, repaint and signal follow as for the other actions.
    if (modeAction && modeHandler_) {
        modeHandler_(a);
        if (a.tip != 0) setStatusText(a.tip);
        update();
        Q_EMIT actionRun(static_cast<int>(a.kind), a.value, a.key);
        return;
    }
    switch (a.kind) {
        // Returns rather than breaks, so an empty action sets no status text and emits no
        // actionRun.
        case BarAction::Kind::None: return;
        case BarAction::Kind::Command:
            if (commandSink_) commandSink_(a.value);
            break;
        case BarAction::Kind::DropDownMenu:
            if (QMenu* menu = dropDownMenu(a.key)) {
                const QRect r = buttonRect(index);
                // The menu opens on the row just below the button: with y 2 and height 22,
                // bottom() is 23 and the menu starts at 24. popup returns at once, so actionRun is
                // emitted while the menu is still open.
                menu->popup(mapToGlobal(QPoint(r.left(), r.bottom() + 1)));
            }
            break;
        case BarAction::Kind::ScorePage:
            if (s.stepScorePage) s.stepScorePage(a.value);
            break;
        case BarAction::Kind::ScannedPage: break;  // the scanned pages are not stepped
        case BarAction::Kind::ZoomBox: break;      // the scanned-page window opens it on actionRun
        case BarAction::Kind::RecorderDialog: call(s.openRecorderDialog); break;
        case BarAction::Kind::RecognitionOptions: call(s.openRecognitionOptions); break;
        case BarAction::Kind::TogglePlaybackStyle: call(s.togglePlaybackStyle); break;
        case BarAction::Kind::ToggleViewMode: call(s.toggleViewMode); break;
        case BarAction::Kind::TogglePitchLayout: call(s.togglePitchLayout); break;
        case BarAction::Kind::PlaybackStyle:
            if (s.setPlaybackStyle) s.setPlaybackStyle(a.value);
            break;
        case BarAction::Kind::ViewMode:
            trackDocumentObservers().notify(&TrackDocumentObserver::viewModeChosen, a.value);
            break;
        case BarAction::Kind::PitchLayout:
            if (s.setPitchLayout) s.setPitchLayout(a.value);
            break;
        case BarAction::Kind::Keypad: noteKeypad().keypadPress(a.value); break;
    }
    if (a.tip != 0) setStatusText(a.tip);
    update();
    // Emitted last, so that receivers find the action already carried out. It is also emitted for
    // kinds that do nothing in the switch, which leaves the work to the receivers.
    Q_EMIT actionRun(static_cast<int>(a.kind), a.value, a.key);
}

// Plays a left click at the button's centre through the normal mouse handlers, which have finished
// when this returns. True means that the click was sent, not that an action ran; an unknown key, a
// greyed button, a separator or a label gives false.
bool ButtonBarWidget::clickKey(int key) {
    const int index = indexOfKey(key);
    if (index < 0) return false;
    const BarButton& b = bar().buttons()[static_cast<std::size_t>(index)];
    if (b.state == kButtonGreyed || b.state == kButtonSeparator || b.state == kButtonLabelOnly) return false;
    const QPoint at = buttonRect(index).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(this, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(this, &release);
    return true;
}

// ---------------------------------------------------------------- painting

void ButtonBarWidget::paintEvent(QPaintEvent*) {
    // Held for the whole painting, so that the drawing state is not used at the same time by other
    // code that takes this mutex.
    std::lock_guard lock(paintMutex(rs_.drawing));
    // Taken once per painting: the buttons are all drawn with the same modes, and refreshStates
    // compares against what is on the screen.
    shownModes_ = modeState();
    QPainter p(this);
    drawBarBackground(rs_.colourTables, p, kind_, rect());
    const ButtonBar& b = bar();
    for (int i = 0; i < b.count(); ++i) paintButton(p, i);
}

void ButtonBarWidget::paintButton(QPainter& p, int index) {
    drawBarButton(rs_.colourTables, p, bar(), index, shownModes_);
}

void ButtonBarWidget::redrawButtons(const std::vector<int>& indices) {
    // One pixel more on each side than buttonRect: columns 10 to 32 become 9 to 33.
    for (int i : indices) update(buttonRect(i).adjusted(-1, -1, 1, 1));
}

// ---------------------------------------------------------------- mouse

bool ButtonBarWidget::hoverAllowed() const {
    // The program must have the focus; a view's bar also needs its view to
    // have it (or, in the document area, its window to be the active one).
    if (!QApplication::activeWindow()) return false;
    if (!focusView_) return true;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == focusView_ || focusView_->isAncestorOf(focus))) return true;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // The nearest document window around the bar decides; the search does not go on to windows
        // further out.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) return sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub;
    }
    return false;
}

void ButtonBarWidget::showHintOf(int index) {
    const ButtonBarServices& s = buttonBarServices();
    // Moves within one button end here, so its text is not loaded again and the hint is not sent
    // again.
    if (index == lastHover_) return;
    lastHover_ = index;
    std::string hint;
    if (index >= 0 && index < bar().count()) {
        const BarButton& b = bar().buttons()[static_cast<std::size_t>(index)];
        if (b.tooltip != 0) hint = loadTooltipText(kind_, b.tooltip);
    }
    // The bar's own hint functions take precedence over the shared ones, separately for showing
    // and restoring.
    const auto& show = hintShow_ ? hintShow_ : s.showHint;
    const auto& restore = hintRestore_ ? hintRestore_ : s.restoreHint;
    if (index >= 0 && !hint.empty()) {
        if (show) show(hint);
        // Remembers that there is something to restore, so moving on to a button without a tooltip
        // restores once and further such moves do nothing.
        hintShown_ = true;
    } else if (hintShown_) {
        if (restore) restore();
        hintShown_ = false;
    }
}

void ButtonBarWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const WindowRef ref = windowRef(this);
    qtWindowHost().noteCursor(event->globalPosition().toPoint());
    // Position and hover window are recorded before the checks below, so they stay current even
    // when the bar may not show hover.
    recordMousePosition(ref, at.x(), at.y());
    setHoverWindow(ref);
    const BarHotState& hot = barHotState();
    // During a press on this bar the tracking goes on without asking hoverAllowed, and the hint
    // stays as it is.
    if (hot.pressing && hot.bar == &bar()) {
        redrawButtons(trackBarButton(bar(), at.x(), at.y(), kTrackHover).redraw);
        return;
    }
    if (!hoverAllowed()) return;
    const BarTrackResult r = trackBarButton(bar(), at.x(), at.y(), kTrackHover);
    redrawButtons(r.redraw);
    showHintOf(r.index);
}

void ButtonBarWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // A press makes the main window active when it is not; a bar in a tool
    // window (the keypad) hands the keys back to the window that owns it.
    QWidget* main = window();
    if (main->windowType() == Qt::Tool && main->parentWidget()) main = main->parentWidget()->window();
    if (!main->isActiveWindow()) main->activateWindow();
    const QPoint at = event->position().toPoint();
    const BarTrackResult r = trackBarButton(bar(), at.x(), at.y(), kTrackButtonDown);
    redrawButtons(r.redraw);
    // Starting with the delay also resets the interval that the ticks of an earlier press had
    // shortened.
    if (r.startRepeat) repeatTimer_->start(kRepeatDelayMs);
    // A button reported as toggled acts on the press already, without waiting for the release.
    if (r.toggled) {
        runAction(r.action, r.index);
        afterRelease();
    }
    event->accept();
}

void ButtonBarWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint at = event->position().toPoint();
    BarReleaseResult r;
    // A running timer means that the press began a repeat that is still going. It is stopped
    // first, so no further tick can follow the release. If repeatTick has already stopped it, the
    // release is handled as an ordinary one.
    if (repeatTimer_->isActive()) {
        repeatTimer_->stop();
        r = releaseRepeatingButton(bar(), at.x(), at.y());
    } else {
        r = releaseBarButton(bar(), at.x(), at.y());
    }
    redrawButtons(r.redraw);
    // The action may rebuild the bar (the keypad's layouts).
    const int index = barHotState().bar == &bar() ? barHotState().index : bar().hitTest(at.x(), at.y());
    runAction(r.action, index);
    afterRelease();
    event->accept();
}

void ButtonBarWidget::repeatTick() {
    // The first tick after the initial delay sets the faster pace.
    if (repeatTimer_->interval() != kRepeatIntervalMs) repeatTimer_->start(kRepeatIntervalMs);
    // The first tick runs the action too, so the first repeat comes after the delay and the later
    // ones at the shorter interval. An action of kind None ends the repeating.
    const BarAction a = repeatBarButton(bar());
    if (a.kind == BarAction::Kind::None) {
        repeatTimer_->stop();
        return;
    }
    runAction(a, barHotState().index);
}

void ButtonBarWidget::leaveEvent(QEvent*) {
    clearHover();
    if (hoverWindow() == windowRef(this)) clearHoverWindow();
}

void ButtonBarWidget::changeEvent(QEvent* event) {
    // The system's colours changed: the colour tables (and the cursors that
    // depend on them) are built anew.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        // This renews the cursors and tables in the shared render state, not just for this bar;
        // the repaint comes last so that it uses the new colours.
        destroyResourceCursors(rs_.cursors);
        initColourTables(rs_);
        update();
    }
    QWidget::changeEvent(event);
}

bool ButtonBarWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const ButtonBar& b = bar();
        std::string text;
        for (int i = 0; i < b.count(); ++i) {
            const BarButton& button = b.buttons()[static_cast<std::size_t>(i)];
            // On the keypad a tooltip number of 0 is looked up like the others; on the other bars
            // it means that the button has no tooltip.
            if (button.tooltip == 0 && kind_ != BarKind::Keypad) continue;
            if (!buttonRect(i).contains(help->pos())) continue;
            text = loadTooltipText(kind_, button.tooltip);
            break;
        }
        if (text.empty()) {
            QToolTip::hideText();
            // An ignored tooltip event is passed on by Qt to the parent widget, which may show a
            // tooltip of its own.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
        }
        return true;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------- all bars

void refreshAllButtonBars() {
    // Runs over a copy of the list, since the refresh calls back into owners' code and a bar
    // created or destroyed there would invalidate the iteration. The null test skips bars
    // destroyed on the way.
    for (const QPointer<ButtonBarWidget>& w : std::vector<QPointer<ButtonBarWidget>>(barWidgets())) {
        if (w) w->refreshStates();
    }
}

// Finds the widget by the address of its bar, not by its contents; null when no live widget has
// that bar.
ButtonBarWidget* barWidgetOf(const ButtonBar* bar) {
    for (const QPointer<ButtonBarWidget>& w : barWidgets()) {
        if (w && &w->bar() == bar) return w.data();
    }
    return nullptr;
}

void clearBarHoverOfWindow(QWidget* window) {
    for (const QPointer<ButtonBarWidget>& w : std::vector<QPointer<ButtonBarWidget>>(barWidgets())) {
        // Windows that are not button bars match no entry, so a caller may pass whichever window
        // it has.
        if (w && w.data() == window) w->clearHover();
    }
}

}  // namespace cx
