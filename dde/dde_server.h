// The server end: registers a service and answers the conversations that
// clients open with it.
//
// The server lives on the thread that created it and calls its handlers there,
// from that thread's event loop (in the program, the user-interface thread).
// One handler runs at a time: a handler may run a nested event loop (a message
// box), in which further packets are read but wait in a queue, served in the
// order they came once the handler has returned. So a flood of requests never
// stacks handlers inside each other's boxes.
//
// At most kMaxConversations connections are open at once. When all are open,
// a new one takes the place of the one that has been silent the longest
// (first of those that have not named their topic), so that connections held
// open without a word never keep a client out; only when every one is in a
// handler or waiting for one is the new connection closed. A connection that
// has not had its topic accepted within the handshake limit, or that sends
// nothing for the idle limit, is closed.
//
// Only processes of the same user reach the server: its socket lies in the
// user's private socket folder and every new connection's peer user id is
// checked. A peer that sends anything malformed (a bad length, a truncated or
// oversized packet, a transaction before its topic was accepted) is
// disconnected without any handler seeing it.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dde/dde_types.h"

class QLocalServer;
class QLocalSocket;

namespace cx {

class DdeServer : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // Accepts or refuses a conversation on the topic, given exactly as the
        // client wrote it. Missing: every topic is refused.
        std::function<bool(const std::string& topic)> connect;
        // An execute transaction: the text up to its first NUL. Missing: not processed.
        std::function<DdeResult(const std::string& topic, const std::u16string& text)> execute;
        // A poke transaction: item name and data. Missing: not processed.
        std::function<DdeResult(const std::string& topic, const std::string& item,
                                const std::vector<std::uint8_t>& data)>
            poke;
    };

    explicit DdeServer(Handlers handlers, QObject* parent = nullptr);
    ~DdeServer() override;

    // Starts serving the service. AlreadyRegistered when another server (of
    // any process) holds it; UnsafeFolder when the socket folder is not private.
    DdeStatus registerService(std::string_view service);
    // Stops serving: open conversations are closed and the socket removed.
    void unregisterService();
    bool isRegistered() const { return listener_ != nullptr; }
    // Why the last registerService failed, other than for another server
    // holding the service or a bad name: what the user must put right so
    // that other programs reach this one. Empty after a success.
    const std::string& problem() const { return problem_; }
    const std::string& service() const { return service_; }

    // Connections currently open (accepted or waiting for their topic).
    int conversationCount() const { return static_cast<int>(connections_.size()); }
    // Conversations whose packets wait for the running handler to return.
    int waitingCount() const { return static_cast<int>(waiting_.size()); }

    static constexpr int kMaxConversations = 64;
    // How long a new connection may take to have its topic accepted, and how
    // long an accepted one may stay silent (open connections start anew).
    void setTimeLimits(std::chrono::milliseconds handshake, std::chrono::milliseconds idle);

private:
    struct Connection;
    enum class Next { Continue, Close, Abort };

    void acceptConnections();
    // Closes the connection silent the longest to make room; false when
    // every connection is in a handler or waiting for one.
    bool makeRoom();
    void pull(Connection* c);
    void serve(Connection* c);
    void serveWaiting();
    void restartTimer(Connection* c);
    Next handle(Connection* c, std::vector<std::uint8_t>& body);
    void reply(Connection* c, const std::vector<std::uint8_t>& frame);
    void finish(Connection* c, Next how);
    void drop(Connection* c);

    Handlers handlers_;
    QLocalServer* listener_ = nullptr;
    std::string service_;
    std::string problem_;
    int lockFd_ = -1;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::deque<Connection*> waiting_;
    bool handling_ = false;        // a handler is running
    bool drainScheduled_ = false;  // serveWaiting is posted
    std::chrono::milliseconds handshakeLimit_{std::chrono::seconds(2)};
    std::chrono::milliseconds idleLimit_{std::chrono::minutes(10)};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cx
