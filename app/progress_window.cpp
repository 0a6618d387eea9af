/*
 * Keeps a single progress dialog behind a static guarded pointer and moves dialogs into place. The
 * first show builds the dialog, later ones reuse it, updates redraw it at once, and close destroys
 * it, so the next operation starts with a fresh bar and caption. The placement helpers measure the
 * main frame or the pointer's screen and leave the arithmetic to the shared placement functions.
 */
#include "app/progress_window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "app/common/dialog_placement.h"
#include "app/common/string_table.h"
#include "app/common/ui_state.h"

namespace cx {

namespace {

constexpr int kMaxText = 256;

// A QPointer turns null by itself when the dialog is deleted, so callers never see a dangling
// window.
QPointer<ProgressWindow>& progressWindow() {
    static QPointer<ProgressWindow> w;
    return w;
}

QWidget* mainFrame() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CANTORIXON_APP")) return w;
    return nullptr;
}

QString limited(const std::string& s) {
    QString q = QString::fromStdString(s);
    // Keeps at most 255 UTF-16 units.
    if (q.size() > kMaxText - 1) q.truncate(kMaxText - 1);
    return q;
}

}  // namespace

ProgressWindow::ProgressWindow() : QDialog(nullptr) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setModal(false);
    // Closing the dialog by hand only hides it; the object lives until ProgressWindow::close
    // deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("progressText"));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    escHint_ = new QLabel(QStringLiteral("Hold down Esc to Cancel"), this);
    escHint_->setObjectName(QStringLiteral("escHint"));
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(escHint_);
    // The window's size: 244 x 66 dialog units of the system font.
    const QFontMetrics m(font());
    // Multiplying before dividing keeps the precision: a width of 7 gives 7 * 244 / 4 = 427, while
    // 7 / 4 first would give 244.
    resize(m.averageCharWidth() * 244 / 4, m.height() * 66 / 8);
    // Its start: centred, no text, "Progress report", the bar at 0 of 100.
    text_->clear();
    setWindowTitle(QString::fromStdString(loadResString(10284)));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    escHint_->hide();
    centreDialogOnMainWindow(this);
}

ProgressWindow* ProgressWindow::current() { return progressWindow().data(); }

void ProgressWindow::show(const std::string& text, bool fileCaption, bool escHint, const std::string& fileName) {
    if (!progressWindow()) {
        progressWindow() = new ProgressWindow();
        // The static show hides the inherited one, so the base class must be named.
        progressWindow()->QDialog::show();
        progressWindow()->repaint();
    }
    ProgressWindow* w = progressWindow();
    w->raise();
    // The ending is added before the cut, so an overlong text loses it.
    w->text_->setText(limited(text + loadResString(10184)));
    // Without fileCaption a reused window keeps its present caption.
    if (fileCaption) w->setWindowTitle(limited(loadResString(10174) + fileName + loadResString(10175)));
    w->escHint_->setVisible(escHint);
}

void ProgressWindow::update(int percent) {
    ProgressWindow* w = progressWindow();
    if (!w || !w->isVisible()) return;
    w->bar_->setValue(percent);
    // Repaints directly, since a busy operation may not return to the event loop.
    w->repaint();
}

void ProgressWindow::close() {
    if (!progressWindow()) return;
    delete progressWindow().data();
    progressWindow() = nullptr;
    showArrowCursor();
}

QString ProgressWindow::operationText() const { return text_->text(); }
int ProgressWindow::percent() const { return bar_->value(); }
// Tests the label's own hidden flag; isVisible would also be false whenever the dialog itself is
// not shown.
bool ProgressWindow::escHintShown() const { return !escHint_->isHidden(); }

void centreDialogOnMainWindow(QWidget* window) {
    QWidget* frame = mainFrame();
    if (!window || !frame) return;
    const QRect f = frame->frameGeometry();
    // QRect::right() is left + width - 1, so the outer edges are computed: left 100 and width 800
    // give 900, not 899.
    const PlacementPoint at = centreOverFrame({f.left(), f.top(), f.left() + f.width(), f.top() + f.height()},
                                           window->width(), window->height());
    window->move(at.x, at.y);
}

void placeDialogNearCursor(QWidget* window) {
    if (!window) return;
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(pointer);
    // screenAt gives null when the pointer lies on no screen.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int caption = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const PlacementPoint at = placeNearPointer({pointer.x(), pointer.y()}, window->width(), window->height(), caption,
                                            {area.left(), area.top(), area.left() + area.width(),
                                             area.top() + area.height()});
    window->move(at.x, at.y);
}

}  // namespace cx
