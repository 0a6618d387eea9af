// The program as the launcher starts it, for the tests of starting it: the
// whole start-up composition runs as in the program, but every document that
// would be opened is written down instead, with every message box, whether
// this instance serves the program's service, and how it ended.
//
// Environment: CX_PROBE_LOG (the log file, required). Lines: "start <pid>",
// "serving <pid>", "open <pid> <path>", "box <pid> <text>", "exit <pid> <code>".
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/document_dispatch.h"
#include "app/program.h"
#include "platform/ui_bridge.h"

namespace {

std::string logPath;
const std::string pid = std::to_string(::getpid());

void note(const std::string& line) {
    // One write per line, so that the lines of several processes do not mix.
    const std::string text = line + "\n";
    if (std::FILE* f = std::fopen(logPath.c_str(), "a")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// Writes every box down and answers it at once, as a user pressing the
// default button would.
class LoggingBridge : public cx::ConsoleUiBridge {
public:
    int messageBox(cx::MessageKind kind, const std::string& caption, const std::string& text) override {
        std::string flat = text;
        for (char& c : flat)
            if (c == '\n') c = ' ';
        note("box " + pid + " " + flat);
        return cx::ConsoleUiBridge::messageBox(kind, caption, text);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* log = std::getenv("CX_PROBE_LOG");
    if (!log) return 2;
    logPath = log;
    note("start " + pid);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark Cantorixon"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);

    LoggingBridge bridge;
    cx::Program* running = nullptr;
    cx::ProgramHooks hooks;
    hooks.bridge = &bridge;
    hooks.trace = [&](std::string_view step) {
        if (step == "graphics" && running->ddeService()) note("serving " + pid);
        if (step == "open-queue")
            cx::openDispatchServices().openDocument = [](const cx::OpenQueueEntryKind& entry) {
                note("open " + pid + " " + entry.path.string());
            };
    };
    cx::Program program(hooks);
    running = &program;
    const int code = program.run(commandLine);
    note("exit " + pid + " " + std::to_string(code));
    return code;
}
