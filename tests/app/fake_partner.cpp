// Stands in for the notation or guitar program in the send tests: serves the
// conversation service that its own file name stands for ("engravia.exe":
// "Engravia", "Fretlab.exe": "Fretlab") on the topic "System", writes down
// how it was started and the first execute text, then ends.
//
// Environment: CX_FAKE_PARTNER_LOG (the log file, required).
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dde/dde_server.h"

namespace {

std::string logPath;

void note(const std::string& line) {
    std::ofstream out(logPath, std::ios::app);
    out << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    const char* log = std::getenv("CX_FAKE_PARTNER_LOG");
    if (!log) return 2;
    logPath = log;
    note("start " + std::to_string(::getpid()));
    for (int i = 1; i < argc; ++i) note(std::string("arg ") + argv[i]);

    const std::string name = std::filesystem::path(argv[0]).filename().string();
    const std::string service = name == "Fretlab.exe" ? "Fretlab" : "Engravia";
    QCoreApplication app(argc, argv);
    cx::DdeServer::Handlers handlers;
    handlers.connect = [](const std::string& topic) { return topic == "System"; };
    handlers.execute = [&](const std::string& topic, const std::u16string& text) {
        note("execute " + topic + " " + QString::fromStdU16String(text).toStdString());
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return cx::DdeResult::Ack;
    };
    cx::DdeServer server(handlers);
    // Registers a moment after the start, as a program that loads first.
    QTimer::singleShot(300, &app, [&] {
        note("registered " + service + " " + cx::ddeStatusText(server.registerService(service)));
    });
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);  // never outlives a test run by much
    return app.exec();
}
