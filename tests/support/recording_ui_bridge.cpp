/*
 * Stands in for the user: calls are logged in order, and questions and choice dialogs take their
 * replies from two separate queues filled beforehand. One recursive mutex guards the logs and
 * queues, and the readers return copies, so a test can inspect them while other threads still
 * report. Posted work runs at once on the calling thread.
 */
#include "tests/support/recording_ui_bridge.h"

#include <algorithm>

namespace cx::test {

RecordingUiBridge::RecordingUiBridge() { setUiBridge(this); }
// Leaves no bridge installed; one that was set before this object is not put back.
RecordingUiBridge::~RecordingUiBridge() { setUiBridge(nullptr); }

void RecordingUiBridge::queueAnswers(std::initializer_list<int> answers) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
}

int RecordingUiBridge::messageBox(MessageKind kind, const std::string& caption, const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    boxes_.push_back({kind, caption, text});
    // Other kinds of box are recorded but use up no answer: with one answer queued, a notice
    // followed by a question gives that answer to the question.
    if (kind != MessageKind::Question && kind != MessageKind::SaveQuestion) return kAnswerYes;
    if (answers_.empty()) return kAnswerNo;
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void RecordingUiBridge::queueDialogAnswer(bool checked, int button) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dialogAnswers_.emplace_back(checked, button);
}

int RecordingUiBridge::choiceDialog(ChoiceDialog& dialog) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Copied before the scripted answer changes `checked`, so the log keeps the state the dialog
    // was offered with.
    dialogs_.push_back(dialog);
    if (dialogAnswers_.empty()) return kDialogClosed;
    const auto [checked, button] = dialogAnswers_.front();
    dialogAnswers_.pop_front();
    dialog.checked = checked;
    return button;
}

std::vector<ChoiceDialog> RecordingUiBridge::dialogs() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return dialogs_;
}

void RecordingUiBridge::showProgress(const std::string& text, const std::string& secondLine, bool escHint) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // With the hint, "Load" and "file" give "show(esc):Load|file"; an empty second line drops the
    // bar too.
    progress_.push_back(std::string(escHint ? "show(esc):" : "show:") + text + (secondLine.empty() ? "" : "|" + secondLine));
}

void RecordingUiBridge::updateProgress(int percent) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    progress_.push_back("update:" + std::to_string(percent));
}

void RecordingUiBridge::closeProgress() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    progress_.push_back("close");
}

void RecordingUiBridge::requestRepaint(RepaintTarget) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++repaints_;
}

void RecordingUiBridge::post(std::function<void()> fn) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Runs under the lock, which is recursive so that the function may itself call this bridge. It
    // must not wait for another thread that uses the bridge, as that thread would block here.
    if (fn) fn();
}

void RecordingUiBridge::runAndWait(const std::function<void()>& fn) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (fn) fn();
}

std::vector<RecordedBox> RecordingUiBridge::boxes() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return boxes_;
}

std::vector<std::string> RecordingUiBridge::texts() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& b : boxes_) out.push_back(b.text);
    return out;
}

bool RecordingUiBridge::sawText(const std::string& text) const {
    // Matches a whole text, not a part of one. The search works on a copy, so it needs no lock.
    auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
}

std::vector<std::string> RecordingUiBridge::progressLog() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return progress_;
}

int RecordingUiBridge::repaintCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return repaints_;
}

void RecordingUiBridge::clear() {
    // Drops unused answers along with the logs, so queue new ones after this call.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    boxes_.clear();
    progress_.clear();
    answers_.clear();
    dialogAnswers_.clear();
    dialogs_.clear();
    repaints_ = 0;
}

}  // namespace cx::test
