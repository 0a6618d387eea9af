/*
 * Carries the program's requests to Qt: boxes, dialogs, the progress window, repaints and calls
 * made from other threads. Work on widgets is brought to the thread of qApp, through runAndWait
 * when the caller needs it finished and through post when it does not. A bridge set in answers_
 * takes a box, dialog, progress or repaint request before any widget is made. Failing that, the
 * offscreen platform gets a printed line and a fixed answer in place of a modal box.
 */
#include "app/qt_ui_bridge.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>

#include "app/progress_window.h"

namespace cx {

QtUiBridge::QtUiBridge() = default;

QtUiBridge::~QtUiBridge() { ProgressWindow::close(); }

// A later handler for the same target replaces the earlier one; an empty handler stays in the map
// and is skipped by requestRepaint.
void QtUiBridge::setRepaintHandler(RepaintTarget target, std::function<void()> handler) {
    repaint_[target] = std::move(handler);
}

bool QtUiBridge::headless() const {
    return !boxesOffscreen_ && QGuiApplication::platformName() == QLatin1String("offscreen");
}

int QtUiBridge::messageBox(MessageKind kind, const std::string& caption, const std::string& text) {
    if (!isUiThread()) {
        // The method calls itself again on the user-interface thread, where the check above
        // passes; this thread waits meanwhile, so the captured references stay valid.
        int answer = kAnswerNo;
        runAndWait([&] { answer = messageBox(kind, caption, text); });
        return answer;
    }
    // Asked before headless(), so a scripted bridge answers on the offscreen platform too.
    if (answers_) return answers_->messageBox(kind, caption, text);
    if (headless()) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        // Unanswered, a save question keeps the unsaved work.
        if (kind == MessageKind::SaveQuestion) return kAnswerCancel;
        return kind == MessageKind::Question ? kAnswerNo : kAnswerYes;
    }
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (kind) {
        case MessageKind::Error: icon = QMessageBox::Critical; break;
        case MessageKind::Warning: icon = QMessageBox::Warning; break;
        case MessageKind::Information: icon = QMessageBox::Information; break;
        case MessageKind::Question:
            icon = QMessageBox::Question;
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case MessageKind::SaveQuestion:
            icon = QMessageBox::Question;
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), buttons, owner_);
    // Esc then counts as No here and as Cancel for a save question, so leaving the box that way is
    // not taken as Yes.
    if (kind == MessageKind::Question) box.setEscapeButton(QMessageBox::No);
    if (kind == MessageKind::SaveQuestion) box.setEscapeButton(QMessageBox::Cancel);
    const int result = box.exec();
    switch (kind) {
        case MessageKind::Question: return result == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
        case MessageKind::SaveQuestion:
            return result == QMessageBox::Yes ? kAnswerYes : result == QMessageBox::No ? kAnswerNo : kAnswerCancel;
        default: return kAnswerYes;
    }
}

void QtUiBridge::showProgress(const std::string& text, const std::string& secondLine, bool escHint) {
    if (answers_) {
        runAndWait([&] { answers_->showProgress(text, secondLine, escHint); });
        return;
    }
    runAndWait([&] {
        // The window adds the "..." itself; a text that brings its own keeps one.
        std::string shown = text;
        if (shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0) shown.resize(shown.size() - 3);
        // Joined after the trim: "Loading..." with "a.wav" becomes "Loading", a line break and
        // "a.wav", and dots that end the second line stay.
        if (!secondLine.empty()) shown += "\n" + secondLine;
        ProgressWindow::show(shown, false, escHint);
    });
}

void QtUiBridge::updateProgress(int percent) {
    if (answers_) {
        runAndWait([&] { answers_->updateProgress(percent); });
        return;
    }
    runAndWait([&] {
        ProgressWindow::update(percent < 0 ? 0 : percent > 100 ? 100 : percent);
        processEventsWithoutInput();
    });
}

void QtUiBridge::closeProgress() {
    if (answers_) {
        runAndWait([&] { answers_->closeProgress(); });
        return;
    }
    runAndWait([] { ProgressWindow::close(); });
}

// Without a scripted bridge this returns before anything is repainted, also on the user-interface
// thread: the handlers are looked up and run when the loop reaches the posted call. All runs every
// handler that is set and updates the owner window as well.
void QtUiBridge::requestRepaint(RepaintTarget target) {
    if (answers_) {
        answers_->requestRepaint(target);
        return;
    }
    post([this, target] {
        for (auto& [t, handler] : repaint_) {
            if ((target == RepaintTarget::All || t == target) && handler) handler();
        }
        if ((target == RepaintTarget::All || target == RepaintTarget::MainWindow) && owner_) owner_->update();
    });
}

void QtUiBridge::post(std::function<void()> fn) {
    if (answers_ && isUiThread()) {
        answers_->post(std::move(fn));
        return;
    }
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

void QtUiBridge::runAndWait(const std::function<void()>& fn) {
    if (isUiThread()) {
        fn();
    } else {
        // A blocking call queued to the caller's own thread would deadlock, which is why the
        // user-interface thread runs fn directly above.
        QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
    }
}

int QtUiBridge::choiceDialog(ChoiceDialog& dialog) {
    if (!isUiThread()) {
        int answer = kDialogClosed;
        runAndWait([&] { answer = choiceDialog(dialog); });
        return answer;
    }
    if (answers_) return answers_->choiceDialog(dialog);
    if (headless()) {
        std::fprintf(stderr, "%s: %s\n", dialog.caption.c_str(), dialog.text.c_str());
        return kDialogClosed;
    }
    QDialog box(owner_);
    box.setWindowTitle(QString::fromStdString(dialog.caption));
    auto* layout = new QVBoxLayout(&box);
    auto* text = new QLabel(QString::fromStdString(dialog.text), &box);
    text->setWordWrap(true);
    layout->addWidget(text);
    QCheckBox* check = nullptr;
    if (!dialog.checkBox.empty()) {
        check = new QCheckBox(QString::fromStdString(dialog.checkBox), &box);
        check->setChecked(dialog.checked);
        layout->addWidget(check);
    }
    auto* buttons = new QDialogButtonBox(&box);
    for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
        QPushButton* button = buttons->addButton(QString::fromStdString(dialog.buttons[i]), QDialogButtonBox::ActionRole);
        // Results start at 1 because a rejected QDialog gives 0: the second button ends the box
        // with 2 and is returned as 1, while 0 becomes kDialogClosed.
        const int result = static_cast<int>(i) + 1;
        QObject::connect(button, &QPushButton::clicked, &box, [&box, result] { box.done(result); });
    }
    layout->addWidget(buttons);
    const int result = box.exec();
    // Written back however the dialog ended, so the caller gets the box's state even when no
    // button was chosen.
    if (check) dialog.checked = check->isChecked();
    return result > 0 ? result - 1 : kDialogClosed;
}

void QtUiBridge::runPendingCalls() {
    if (isUiThread()) processEventsWithoutInput();
}

void processEventsWithoutInput() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) loop->wakeUp();
}

bool QtUiBridge::isUiThread() const { return qApp && QThread::currentThread() == qApp->thread(); }

}  // namespace cx
