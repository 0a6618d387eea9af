/*
 * Shows a frameless window that paints one picture with a line of text over it and goes away by
 * itself. The constructor is private, so showFor is the way in: it builds the window, centres it,
 * shows it and starts a one-shot timer whose timeout closes it.
 */
#include "app/splash_window.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/app_icons.h"
#include "app/common/string_table.h"

namespace cx {

namespace {
constexpr const char* kVersionNumber = "6.5.0";
}

SplashWindow::SplashWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), picture_(splashImage()) {
    setObjectName(QStringLiteral("Loader"));
    setWindowTitle(QString::fromStdString(loadResString(10730)));
    // Closing frees the window, so the pointer from showFor is good only until then.
    setAttribute(Qt::WA_DeleteOnClose);
    // The splash never ends the program by closing.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kSplashWidth, kSplashHeight);
}

SplashWindow* SplashWindow::showFor(std::chrono::milliseconds duration) {
    auto* splash = new SplashWindow();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // On a 1920 by 1080 screen at 0, 0 this gives 722, 347; the screen's own origin is added
        // for a screen that starts elsewhere.
        splash->move(s.x() + (s.width() - kSplashWidth) / 2, s.y() + (s.height() - kSplashHeight) / 2);
    }
    splash->show();
    // The window's own timer, so that it goes with the window.
    auto* timer = new QTimer(splash);
    timer->setObjectName(QStringLiteral("closeTimer"));
    timer->setSingleShot(true);
    timer->setInterval(duration);
    QObject::connect(timer, &QTimer::timeout, splash, &QWidget::close);
    timer->start();
    return splash;
}

void SplashWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A one-pixel border around the picture.
    p.fillRect(rect(), Qt::black);
    p.drawPixmap(1, 1, picture_);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(9);
    p.setFont(font);
    p.setPen(QColor(0xcf, 0xe4, 0xf7));
    // The 1 skips the border; 288 is the text's baseline, not its top.
    p.drawText(1 + 20, 1 + 288, QString::fromStdString(loadResString(10127)) + QLatin1Char(' ') +
                                    QLatin1String(kVersionNumber));
}

}  // namespace cx
