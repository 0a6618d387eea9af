// Entry point of the program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program.h"
#include "app/quit_signals.h"

namespace {

// Without a display the program still runs, on Qt's offscreen platform.
bool chooseOffscreenWhenNoDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return std::string(platform) == "offscreen";
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display && *display) || (wayland && *wayland)) return false;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (chooseOffscreenWhenNoDisplay()) {
        std::fprintf(stderr,
                     "cantorixon: no display found, running offscreen; stop it with Ctrl+C or SIGTERM.\n");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark Cantorixon"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    cx::installQuitSignalHandlers();

    // The command line is taken as one text, the way the mode table compares it.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    cx::Program program;
    return program.run(commandLine);
}
