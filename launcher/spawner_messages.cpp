/*
 * Reports messages on the console first and then, where a screen is configured, in a Qt message
 * box whose button becomes the answer. Whether boxes are used is settled once in the constructor;
 * the application object is made only when the first box is due.
 */
#include "launcher/spawner_messages.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

namespace cx {

namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool spawnerCanShowBoxes(std::string_view qpaPlatform, std::string_view display, std::string_view waylandDisplay) {
    // Comparing prefixes also matches a platform name followed by options, such as "offscreen:"
    // and its settings.
    if (startsWith(qpaPlatform, "offscreen") || startsWith(qpaPlatform, "minimal")) return false;
    return !display.empty() || !waylandDisplay.empty();
}

bool spawnerCanShowBoxes() {
    return spawnerCanShowBoxes(environment("QT_QPA_PLATFORM"), environment("DISPLAY"), environment("WAYLAND_DISPLAY"));
}

SpawnerUiBridge::SpawnerUiBridge(int& argc, char** argv, Boxes boxes)
    : argc_(argc), argv_(argv), boxes_(boxes == Boxes::Always || (boxes == Boxes::FromEnvironment && spawnerCanShowBoxes())) {}

SpawnerUiBridge::~SpawnerUiBridge() = default;

int SpawnerUiBridge::messageBox(MessageKind kind, const std::string& caption, const std::string& text) {
    const int answer = ConsoleUiBridge::messageBox(kind, caption, text);
    // Without boxes the console's answer is the result.
    if (!boxes_) return answer;
    // A QMessageBox needs a QApplication. An existing instance is used as it is; one made here is
    // kept for later boxes.
    if (!QApplication::instance()) application_ = std::make_unique<QApplication>(argc_, argv_);
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
        case MessageKind::Error: icon = QMessageBox::Critical; break;
        case MessageKind::Warning: icon = QMessageBox::Warning; break;
        case MessageKind::Question:
        case MessageKind::SaveQuestion: icon = QMessageBox::Question; break;
        case MessageKind::Information: icon = QMessageBox::Information; break;
    }
    const bool question = kind == MessageKind::Question;
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    const int pressed = box.exec();
    if (!question) return kAnswerYes;
    // Any result other than Yes, such as closing the box, counts as No.
    return pressed == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
}

}  // namespace cx
