// The one way code below the user interface reaches the user.
//
// Core code (tiers 0 and 1) never touches a widget. It asks this bridge to show
// a message box, drive the progress window, repaint a view or run a function on
// the user-interface thread. The program installs a Qt implementation; tests
// install a recorder; headless tools keep the console implementation.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cx {

enum class MessageKind {
    Error,        // error icon, caption "Message from ..."
    Warning,      // warning icon, caption "Warning from ..."
    Information,  // information icon
    Question,     // Yes / No question
    SaveQuestion, // Yes / No / Cancel before unsaved work is discarded; Esc and
                  // the close box answer Cancel, which keeps the work
};

// Answers of messageBox: 1 for OK or Yes, 2 for No, 3 for Cancel.
constexpr int kAnswerYes = 1;
constexpr int kAnswerNo = 2;
constexpr int kAnswerCancel = 3;

// A modal dialog of the program's own: a text, an optional check box and
// push buttons (an "&" marks a button's mnemonic).
struct ChoiceDialog {
    std::string caption;
    std::string text;
    std::string checkBox;  // empty: none
    bool checked = false;  // the check box's state, in and out
    std::vector<std::string> buttons;
};
// The answer of a choice dialog closed with its close box.
constexpr int kDialogClosed = -1;

// Views that core code may ask to be repainted.
enum class RepaintTarget { WaveView, ScoreView, MainWindow, All };

class UiBridge {
public:
    virtual ~UiBridge() = default;

    // Shows a modal box over the main window and returns the answer. From a
    // worker thread the call waits until the user-interface thread has shown it.
    virtual int messageBox(MessageKind kind, const std::string& caption, const std::string& text) = 0;

    // The modeless progress window: created once and raised by show, its bar
    // set by update (0..100), destroyed by close. escHint shows the line
    // "Hold down Esc to Cancel": the operation polls Escape and stops on it.
    virtual void showProgress(const std::string& text, const std::string& secondLine, bool escHint = false) = 0;
    virtual void updateProgress(int percent) = 0;
    virtual void closeProgress() = 0;

    virtual void requestRepaint(RepaintTarget target) = 0;

    // Shows a choice dialog over the main window and returns the index of the
    // button pressed, or kDialogClosed; dialog.checked then holds the check
    // box's state. From a worker thread the call waits until the
    // user-interface thread has shown it. Not overridden: the text is shown
    // as an information box and the dialog counts as closed.
    virtual int choiceDialog(ChoiceDialog& dialog) {
        messageBox(MessageKind::Information, dialog.caption, dialog.text);
        return kDialogClosed;
    }

    // While the user-interface thread waits for a worker: runs the calls the
    // worker is waiting on (its boxes, its runAndWait). Not overridden:
    // nothing.
    virtual void runPendingCalls() {}

    // Runs fn on the user-interface thread later; returns at once.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn on the user-interface thread and waits for it to finish.
    virtual void runAndWait(const std::function<void()>& fn) = 0;
    virtual bool isUiThread() const = 0;
};

// The installed bridge; the console bridge until one is installed.
UiBridge& uiBridge();
// Installs a bridge (not owned); nullptr restores the console bridge.
void setUiBridge(UiBridge* bridge);

// Bridge for programs without a user interface: boxes go to stderr and get
// the configured answer; functions run at once on the calling thread.
class ConsoleUiBridge : public UiBridge {
public:
    explicit ConsoleUiBridge(int questionAnswer = kAnswerNo) : answer_(questionAnswer) {}
    int messageBox(MessageKind kind, const std::string& caption, const std::string& text) override;
    void showProgress(const std::string& text, const std::string& secondLine, bool escHint = false) override;
    void updateProgress(int percent) override;
    void closeProgress() override;
    void requestRepaint(RepaintTarget) override {}
    void post(std::function<void()> fn) override;
    void runAndWait(const std::function<void()>& fn) override;
    bool isUiThread() const override { return true; }
    void setQuiet(bool quiet) { quiet_ = quiet; }

private:
    int answer_;
    bool quiet_ = false;
};

}  // namespace cx
