// A user-interface bridge for tests: records every box and progress call and
// answers questions from a script.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui_bridge.h"

namespace cx::test {

struct RecordedBox {
    MessageKind kind;
    std::string caption;
    std::string text;
};

class RecordingUiBridge : public UiBridge {
public:
    // Installs itself for the lifetime of the object.
    RecordingUiBridge();
    ~RecordingUiBridge() override;

    // Answers for the next questions, in order; later questions get No.
    void queueAnswers(std::initializer_list<int> answers);
    // What the next choice dialog's user does: the check box's state, then
    // the button pressed (kDialogClosed: the close box). Without one a
    // dialog is closed untouched.
    void queueDialogAnswer(bool checked, int button);

    int messageBox(MessageKind kind, const std::string& caption, const std::string& text) override;
    void showProgress(const std::string& text, const std::string& secondLine, bool escHint = false) override;
    void updateProgress(int percent) override;
    void closeProgress() override;
    void requestRepaint(RepaintTarget target) override;
    int choiceDialog(ChoiceDialog& dialog) override;
    void post(std::function<void()> fn) override;
    void runAndWait(const std::function<void()>& fn) override;
    bool isUiThread() const override { return true; }

    std::vector<RecordedBox> boxes() const;
    // The choice dialogs shown, as they were offered.
    std::vector<ChoiceDialog> dialogs() const;
    std::vector<std::string> texts() const;
    bool sawText(const std::string& text) const;
    // "show:<text>|<second line>" ("show(esc):..." with the Esc hint),
    // "update:<percent>" and "close", in order.
    std::vector<std::string> progressLog() const;
    int repaintCount() const;
    void clear();

private:
    mutable std::recursive_mutex mutex_;
    std::deque<int> answers_;
    std::deque<std::pair<bool, int>> dialogAnswers_;
    std::vector<ChoiceDialog> dialogs_;
    std::vector<RecordedBox> boxes_;
    std::vector<std::string> progress_;
    int repaints_ = 0;
};

}  // namespace cx::test
