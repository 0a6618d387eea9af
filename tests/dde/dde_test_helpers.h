// Helpers for tests that run a conversation server on the test's thread and
// its clients on other threads or in other processes.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dde/dde_socket_folder.h"

namespace cx::test {

using namespace std::chrono_literals;

// Serves this thread's events until pred() holds or the limit passes (far
// beyond what any of these tests waits for: a limit only for a hang).
inline bool serveUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs fn on another thread while this thread's event loop serves.
template <class F>
auto callWhileServing(F fn) {
    auto result = std::async(std::launch::async, std::move(fn));
    serveUntil([&] { return result.wait_for(0ms) == std::future_status::ready; }, 150s);
    return result.get();
}

// A plain socket connected to the service's socket, for speaking raw bytes.
inline int rawConnect(const std::string& service) {
    const auto path = dde::socketPath(dde::socketFolder(), service);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool rawSend(int fd, const std::vector<std::uint8_t>& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Serves events until the server has closed the raw connection; the bytes it
// sent before closing are returned through received.
inline bool closedByServer(int fd, std::vector<std::uint8_t>* received = nullptr,
                           std::chrono::milliseconds limit = 60s) {
    bool closed = false;
    serveUntil(
        [&] {
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, 0) > 0) {
                std::uint8_t buffer[512];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) {
                    closed = true;
                    return true;
                }
                if (received) received->insert(received->end(), buffer, buffer + n);
            }
            return false;
        },
        limit);
    return closed;
}

}  // namespace cx::test
