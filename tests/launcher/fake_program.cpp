// Stands in for the main program in the launcher's tests: writes down how it
// was started, serves the program's conversation topics and writes down every
// execute text (by the bytes it stands for: a path's stray bytes come back
// as they were), then ends after the number of texts it was told to expect.
//
// Environment: CX_FAKE_PROGRAM_LOG (the log file, required),
// CX_FAKE_PROGRAM_EXECUTES (texts to wait for, default 1),
// CX_FAKE_PROGRAM_DELAY_MS (time before the server registers, default 0).
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Unicode/Utils/text_codec.h"
#include "dde/dde_server.h"

namespace {

std::string logPath;

void note(const std::string& line) {
    std::ofstream out(logPath, std::ios::app);
    out << line << '\n';
}

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const char* log = std::getenv("CX_FAKE_PROGRAM_LOG");
    if (!log) return 2;
    logPath = log;
    note("start " + std::to_string(::getpid()));
    for (int i = 1; i < argc; ++i) note(std::string("arg ") + argv[i]);

    QCoreApplication app(argc, argv);
    const int expected = envInt("CX_FAKE_PROGRAM_EXECUTES", 1);
    int executes = 0;
    cx::DdeServer::Handlers handlers;
    handlers.connect = [](const std::string& topic) { return topic == "System" || topic == "Activate"; };
    handlers.execute = [&](const std::string& topic, const std::u16string& text) {
        note("execute " + topic + " " + cx::utf16ToPathBytes(text));
        if (++executes >= expected) QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return cx::DdeResult::Ack;
    };
    cx::DdeServer server(handlers);
    QTimer::singleShot(envInt("CX_FAKE_PROGRAM_DELAY_MS", 0), &app, [&] {
        note(std::string("registered ") + cx::ddeStatusText(server.registerService("Cantorixon")));
    });
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);  // never outlives a test run by much
    return app.exec();
}
