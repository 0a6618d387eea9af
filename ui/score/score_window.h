// The score window "Output display": the program's button bar with the page
// field, the page count and the page, zoom, save, send, print, transpose and
// performance buttons, the page-image strip of a split view, and below them
// the scrolling score view that shows one page of the score drawn by the
// page drawing, with its strip of Play and Stop buttons. The view
// turns clicks into the caret and the selection, the wheel into scrolling
// and zoom, and runs the automatic backup check; the window is the host of
// the score window's logic (scoreedit/score_window_state.h).
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "render/score_page_widget.h"
#include "scoreedit/score_window_state.h"

class QLabel;
class QLineEdit;
class QScrollBar;
class QTimer;

namespace cx {

class ButtonBarWidget;
class PageImagePane;

// The client "Output": the page drawn at the window's scroll position.
class ScoreViewClient : public ScorePageWidget {
    Q_OBJECT
public:
    ScoreViewClient(RenderState& state, ScoreModel& model, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A click on the view's strip sends its command here.
    std::function<void(int command)> onStripCommand;
    // The view's keys go here as internal key codes; true when they were
    // used (a key nothing uses goes on to the window).
    std::function<bool(int code)> onKey;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

    // Presses and releases reach the view here before the pointer dispatch
    // takes them: the tracking follows the press point first, and a release
    // deselects before press-and-hold ends.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The marquee's frame over the page.
    void paintMarquee();
    // The strip's hover at a point of the view; true when on an item.
    bool trackStrip(const QPoint& point, bool leftDown);

    bool stripPress_ = false;
};

// The panes of the score window whose keys the program routes.
enum class ScoreKeyPane { View, PageField };

class ScoreWindow : public QWidget, public ScoreWindowHost {
    Q_OBJECT
public:
    // sendCommand runs a command of the main frame (Save, Print); askSave
    // asks the save question of the close (kAnswerYes, kAnswerNo, 0 to
    // cancel).
    // The view draws the model's pages with the state.
    ScoreWindow(RenderState& state, ScoreModel& model, std::function<void(int)> sendCommand,
                std::function<int(const std::string&)> askSave, QWidget* parent = nullptr);
    ~ScoreWindow() override;

    ScoreViewClient* view() const { return view_; }
    ButtonBarWidget* toolbar() const { return toolbar_; }
    QLineEdit* pageField() const { return pageField_; }
    QLabel* pageCountField() const { return pageCount_; }
    PageImagePane* pageImagePane() const { return pageImage_; }
    // Where the window's keys go, as internal key codes: the view's keys,
    // and the page field's Enter when it is released. True when the pane
    // used the key.
    void setKeyRouting(std::function<bool(ScoreKeyPane pane, int code)> route);

    // ScoreWindowHost.
    void invalidateView() override;
    void invalidateViewRect(int left, int top, int right, int bottom) override;
    void updateViewNow() override;
    int viewWidth() const override;
    int viewHeight() const override;
    void applyScroll() override;
    void setTitle(const std::u16string& title) override;
    void setPageFields(const std::u16string& page, const std::u16string& count) override;
    void refreshButtons() override;
    void showIfHidden() override;
    void closeWindow() override;
    void startPageSettleTimer() override;
    void restoreCursor() override;
    void forgetStaffLabels() override;
    void setViewCursor(int shape) override;
    void movePointerTo(int x, int y) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    // Whether a toolbar button is greyed by the score's own state.
    bool greyedByScore(int key) const;
    void updatePageImagePane();

    // The drawing state the view draws with.
    RenderState& rs_;
    std::function<void(int)> sendCommand_;
    std::function<int(const std::string&)> askSave_;
    std::function<bool(ScoreKeyPane, int)> routeKey_;
    ButtonBarWidget* toolbar_ = nullptr;
    QLineEdit* pageField_ = nullptr;
    QLabel* pageCount_ = nullptr;
    PageImagePane* pageImage_ = nullptr;
    ScoreViewClient* view_ = nullptr;
    QScrollBar* horizontal_ = nullptr;
    QScrollBar* vertical_ = nullptr;
    QTimer* settleTimer_ = nullptr;
    QTimer* backupTimer_ = nullptr;
    bool applyingScroll_ = false;
    bool closing_ = false;
};

}  // namespace cx
