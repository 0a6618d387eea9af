// The splash window "Loader": the program's picture and version, shown for
// a few seconds at start-up above every other window, then closed by a timer
// on the user-interface thread.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <chrono>

namespace cx {

constexpr std::chrono::milliseconds kSplashDuration{3500};
constexpr int kSplashWidth = 475;
constexpr int kSplashHeight = 386;

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the window centred on the primary screen; it deletes itself when
    // the time is up.
    static SplashWindow* showFor(std::chrono::milliseconds duration = kSplashDuration);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SplashWindow();
    QPixmap picture_;
};

}  // namespace cx
