// The server end: registers a service and answers the conversations that
// clients open with it.
//
// The server lives on the thread that created it and calls its handlers there,
// from that thread's event loop (in the program, the user-interface thread). A
// handler may run a nested event loop (a message box); other conversations are
// served meanwhile, and the packets of its own conversation wait until it
// returns.
//
// Only processes of the same user reach the server: its socket lies in the
// user's private socket folder and every new connection's peer user id is
// checked. A peer that sends anything malformed (a bad length, a truncated or
// oversized packet, a transaction before its topic was accepted) is
// disconnected without any handler seeing it.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dde/dde_types.h"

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
    const std::string& service() const { return service_; }

    // Connections currently open (accepted or waiting for their topic).
    int conversationCount() const { return static_cast<int>(connections_.size()); }

private:
    struct Connection;
    enum class Next { Continue, Close, Abort };

    void acceptConnections();
    void pull(Connection* c);
    void serve(Connection* c);
    Next handle(Connection* c, std::vector<std::uint8_t>& body);
    void reply(Connection* c, const std::vector<std::uint8_t>& frame);
    void finish(Connection* c, Next how);
    void drop(Connection* c);

    Handlers handlers_;
    QLocalServer* listener_ = nullptr;
    std::string service_;
    int lockFd_ = -1;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cx
