// The user-interface bridge of the program, over Qt Widgets.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "platform/ui_bridge.h"

namespace cx {

class QtUiBridge : public QObject, public UiBridge {
    Q_OBJECT
public:
    QtUiBridge();
    ~QtUiBridge() override;

    // The window that owns boxes and the progress window.
    void setOwner(QWidget* owner) { owner_ = owner; }
    void setRepaintHandler(RepaintTarget target, std::function<void()> handler);
    // Shows boxes on the offscreen platform too, for a test that answers them.
    void setBoxesOffscreen(bool shown) { boxesOffscreen_ = shown; }
    // Boxes, dialogs, progress and repaint requests go to `answers` (a
    // scripted bridge), always on the user-interface thread; what another
    // thread posts or waits for still runs on the user-interface thread, and
    // what that thread posts itself runs as `answers` runs it.
    void answerWith(UiBridge* answers) { answers_ = answers; }

    int messageBox(MessageKind kind, const std::string& caption, const std::string& text) override;
    void showProgress(const std::string& text, const std::string& secondLine, bool escHint = false) override;
    void updateProgress(int percent) override;
    void closeProgress() override;
    void requestRepaint(RepaintTarget target) override;
    int choiceDialog(ChoiceDialog& dialog) override;
    void runPendingCalls() override;
    void post(std::function<void()> fn) override;
    void runAndWait(const std::function<void()>& fn) override;
    bool isUiThread() const override;

private:
    // On the offscreen platform nobody can answer a modal box: it is written
    // to the terminal and gets its default answer.
    bool headless() const;

    bool boxesOffscreen_ = false;
    UiBridge* answers_ = nullptr;
    QPointer<QWidget> owner_;
    std::map<RepaintTarget, std::function<void()>> repaint_;
};

// Takes the events that are waiting, but no input of the user (keys and
// clicks wait for the program's own loop, so that no command runs in the
// middle of a step). The loop is woken afterwards: an input held back here
// is then taken at once, not only when the next event from the window
// system arrives (a key pressed during a long step would otherwise wait for
// the next click).
void processEventsWithoutInput();

}  // namespace cx
