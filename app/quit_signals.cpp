/*
 * Turns SIGTERM and SIGINT into a byte on a pipe, which a socket notifier picks up in the event
 * loop to set the quit flag there. The application object must exist first.
 */
#include "app/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "common/app_state.h"

namespace cx {

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // write() is async-signal-safe; the event loop reads the byte.
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}
}  // namespace

void installQuitSignalHandlers() {
    // A valid descriptor marks the handlers as installed, so a second call changes nothing.
    if (signalPipe[0] >= 0) return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        // Empties the pipe, so several signals waiting together set the flag once.
        while (::read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        setQuitFlag(0);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace cx
