// The one modeless progress window of the program: an operation text, a
// progress bar from 0 to 100 and an optional "Hold down Esc to Cancel"
// line, with the caption "Progress report" or "Processing '<file>'...". A
// long operation shows it, moves its bar and closes it; it polls the
// Escape key itself. The window has no owner and does not disable the main
// window. Also the placement of the program's dialogs.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

class QLabel;
class QProgressBar;

namespace cx {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    // The window, or null while none is shown.
    static ProgressWindow* current();

    // Shows the window (made on first use, centred over the main frame):
    // the text followed by "..."; with fileCaption the caption names the
    // file; the Esc line shown or hidden.
    static void show(const std::string& text, bool fileCaption, bool escHint, const std::string& fileName = {});
    // Moves the bar (0..100) and repaints at once; nothing without a shown
    // window.
    static void update(int percent);
    static void close();

    QString operationText() const;
    int percent() const;
    bool escHintShown() const;

private:
    ProgressWindow();

    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* escHint_ = nullptr;
};

// Moves a window, without changing its size, centred over the main frame
// (one half across, one third down the free space).
void centreDialogOnMainWindow(QWidget* window);
// Moves a window to the pointer, inside the work area of the pointer's
// screen.
void placeDialogNearCursor(QWidget* window);

}  // namespace cx
