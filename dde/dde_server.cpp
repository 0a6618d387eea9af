#include "dde/dde_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/debug_stream.h"

#include "dde/dde_packet.h"
#include "dde/dde_socket_folder.h"

namespace cx {

namespace {
// Says why a service is not offered: other programs' requests will not reach
// this one. Returns the reason.
std::string reportUnavailable(std::string_view service, const std::string& why) {
    const std::string text = "The service " + std::string(service) + " is not offered: " + why + ".\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    debugStream() << text << std::flush;
    return why;
}

// Bytes taken from a connection before its packets are handled: two whole
// frames. Beyond that the socket is left to fill and the peer to wait.
constexpr qint64 kInboxLimit = 2 * static_cast<qint64>(kDdeMaxFrameBody + 4);
}  // namespace

struct DdeServer::Connection {
    QLocalSocket* socket = nullptr;
    dde::FrameAssembler frames;
    std::string topic;
    bool accepted = false;  // the topic was accepted
    bool busy = false;      // a handler of this conversation is running
    bool finished = false;  // no further packets are handled
    bool peerGone = false;
    bool waiting = false;   // in the queue behind the running handler
    QTimer* timer = nullptr;  // the handshake or idle limit
    std::chrono::steady_clock::time_point lastHeard = std::chrono::steady_clock::now();
};

DdeServer::DdeServer(Handlers handlers, QObject* parent) : QObject(parent), handlers_(std::move(handlers)) {}

DdeServer::~DdeServer() {
    *alive_ = false;
    unregisterService();
}

DdeStatus DdeServer::registerService(std::string_view service) {
    if (listener_) return DdeStatus::AlreadyRegistered;
    problem_.clear();
    if (!dde::isValidServiceName(service)) return DdeStatus::BadName;
    const auto folder = dde::socketFolder();
    const DdeStatus folderStatus = dde::prepareSocketFolder(folder);
    if (folderStatus == DdeStatus::UnsafeFolder) {
        problem_ = reportUnavailable(service, "its socket folder " + folder.string() +
                                       " is not a private folder of this user (it may not be a link, and others may not "
                                       "write into it)");
        return folderStatus;
    }
    if (folderStatus != DdeStatus::Ok) {
        problem_ = reportUnavailable(service, "its socket folder " + folder.string() + " cannot be made");
        return folderStatus;
    }
    const auto path = dde::socketPath(folder, service);
    if (!dde::fitsSocketAddress(path)) {
        problem_ = reportUnavailable(service, dde::socketPathTooLongText(path));
        return DdeStatus::SocketPathTooLong;
    }

    // The lock decides which server owns the service; the system releases it
    // when the owner ends, however it ends.
    const auto lockFile = dde::lockPath(folder, service);
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        problem_ = reportUnavailable(service, "its lock file " + lockFile.string() + " cannot be opened (" +
                                       std::strerror(errno) + ")");
        return DdeStatus::SystemError;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Held by another instance, which serves the requests: nothing to say.
        const int error = errno;
        ::close(lock);
        if (error == EWOULDBLOCK) return DdeStatus::AlreadyRegistered;
        problem_ = reportUnavailable(service, "its lock file " + lockFile.string() + " cannot be locked (" +
                                       std::strerror(error) + ")");
        return DdeStatus::SystemError;
    }

    const QString name = QFile::decodeName(path.c_str());
    QLocalServer::removeServer(name);  // the socket of an owner that ended without removing it
    auto* listener = new QLocalServer(this);
    if (!listener->listen(name)) {
        problem_ = reportUnavailable(service, "its socket " + path.string() + " cannot be made (" +
                                       listener->errorString().toStdString() + ")");
        delete listener;
        ::close(lock);
        return DdeStatus::SystemError;
    }
    connect(listener, &QLocalServer::newConnection, this, &DdeServer::acceptConnections);
    listener_ = listener;
    lockFd_ = lock;
    service_ = std::string(service);
    return DdeStatus::Ok;
}

void DdeServer::unregisterService() {
    // Conversations whose handler is running are closed when it returns.
    std::vector<Connection*> open;
    for (auto& c : connections_) open.push_back(c.get());
    for (Connection* c : open) finish(c, Next::Abort);
    if (listener_) {
        listener_->close();  // removes the socket file
        delete listener_;
        listener_ = nullptr;
    }
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    service_.clear();
}

void DdeServer::acceptConnections() {
    while (listener_ && listener_->hasPendingConnections()) {
        QLocalSocket* socket = listener_->nextPendingConnection();
        if (!socket) break;
        if (!dde::peerIsSameUser(static_cast<int>(socket->socketDescriptor())) ||
            (connections_.size() >= static_cast<std::size_t>(kMaxConversations) && !makeRoom())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);  // outlives the listener while a handler runs
        socket->setReadBufferSize(kInboxLimit);
        auto owned = std::make_unique<Connection>();
        Connection* c = owned.get();
        c->socket = socket;
        c->timer = new QTimer(socket);
        c->timer->setSingleShot(true);
        connect(c->timer, &QTimer::timeout, this, [this, c] {
            if (!c->busy && !c->waiting) finish(c, Next::Abort);
        });
        connections_.push_back(std::move(owned));
        restartTimer(c);
        connect(socket, &QLocalSocket::readyRead, this, [this, c] {
            pull(c);
            serve(c);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, c] {
            pull(c);
            c->peerGone = true;
            serve(c);
        });
        // Data may have arrived with the connection.
        pull(c);
        serve(c);
    }
}

bool DdeServer::makeRoom() {
    Connection* oldest = nullptr;
    auto before = [](const Connection* a, const Connection* b) {
        if (a->accepted != b->accepted) return !a->accepted;
        return a->lastHeard < b->lastHeard;
    };
    for (auto& owned : connections_) {
        Connection* c = owned.get();
        if (c->busy || c->waiting || c->finished) continue;
        if (!oldest || before(c, oldest)) oldest = c;
    }
    if (!oldest) return false;
    finish(oldest, Next::Abort);
    return true;
}

void DdeServer::pull(Connection* c) {
    if (c->finished || c->socket->bytesAvailable() <= 0) return;
    c->lastHeard = std::chrono::steady_clock::now();
    const qint64 room = kInboxLimit - static_cast<qint64>(c->frames.pending());
    if (room <= 0) return;
    const QByteArray bytes = c->socket->read(room);
    c->frames.append({reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
}

void DdeServer::setTimeLimits(std::chrono::milliseconds handshake, std::chrono::milliseconds idle) {
    handshakeLimit_ = handshake;
    idleLimit_ = idle;
    for (auto& c : connections_) {
        if (!c->busy && !c->waiting) restartTimer(c.get());
    }
}

void DdeServer::restartTimer(Connection* c) {
    if (c->finished) return;
    c->timer->start(c->accepted ? idleLimit_ : handshakeLimit_);
}

void DdeServer::serve(Connection* c) {
    if (c->busy || c->finished) {
        if (c->finished && !c->busy) drop(c);
        return;
    }
    if (handling_) {
        // Another conversation's handler is running (in a message box, say):
        // this one waits its turn instead of running inside it.
        if (!c->waiting) {
            c->waiting = true;
            waiting_.push_back(c);
        }
        return;
    }
    const std::shared_ptr<bool> alive = alive_;
    while (!c->finished) {
        std::vector<std::uint8_t> body;
        const auto status = c->frames.take(body);
        if (status == dde::FrameAssembler::Status::Bad) {
            finish(c, Next::Abort);
            return;
        }
        if (status == dde::FrameAssembler::Status::NeedMore) {
            const std::size_t before = c->frames.pending();
            pull(c);
            if (c->frames.pending() == before) break;  // wait for more bytes
            continue;
        }
        c->busy = true;
        handling_ = true;
        const Next next = handle(c, body);
        if (!*alive) return;  // the server was destroyed while the handler ran
        handling_ = false;
        c->busy = false;
        if (!waiting_.empty() && !drainScheduled_) {
            // The waiting conversations are served from the event loop, each
            // after the one before has returned.
            drainScheduled_ = true;
            QMetaObject::invokeMethod(this, &DdeServer::serveWaiting, Qt::QueuedConnection);
        }
        if (c->finished) break;  // closed while the handler ran
        if (next != Next::Continue) {
            finish(c, next);
            return;
        }
        restartTimer(c);
    }
    if (c->finished || c->peerGone) drop(c);
}

void DdeServer::serveWaiting() {
    drainScheduled_ = false;
    const std::shared_ptr<bool> alive = alive_;
    while (*alive && !handling_ && !waiting_.empty()) {
        Connection* c = waiting_.front();
        waiting_.pop_front();
        c->waiting = false;
        serve(c);
    }
}

DdeServer::Next DdeServer::handle(Connection* c, std::vector<std::uint8_t>& body) {
    // The handlers may run nested event loops in which the server or this
    // conversation ends; nothing of either is touched after that.
    const std::shared_ptr<bool> alive = alive_;
    const auto packet = dde::decodePacket(body);
    if (!packet) return Next::Abort;
    switch (packet->type) {
    case dde::PacketType::Connect: {
        if (c->accepted) return Next::Abort;  // one topic per conversation
        const auto fn = handlers_.connect;
        const bool ok = fn && fn(packet->name);
        if (!*alive) return Next::Abort;
        reply(c, dde::encodeConnectReply(ok));
        if (!ok) return Next::Close;
        c->accepted = true;
        c->topic = packet->name;
        return Next::Continue;
    }
    case dde::PacketType::Execute: {
        if (!c->accepted) return Next::Abort;
        std::u16string text = packet->text;
        if (const auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
        const auto fn = handlers_.execute;
        const DdeResult r = fn ? fn(c->topic, text) : DdeResult::NotProcessed;
        if (!*alive) return Next::Abort;
        reply(c, dde::encodeTransactionReply(r));
        return Next::Continue;
    }
    case dde::PacketType::Poke: {
        if (!c->accepted) return Next::Abort;
        const auto fn = handlers_.poke;
        const DdeResult r = fn ? fn(c->topic, packet->name, packet->data) : DdeResult::NotProcessed;
        if (!*alive) return Next::Abort;
        reply(c, dde::encodeTransactionReply(r));
        return Next::Continue;
    }
    case dde::PacketType::ConnectReply:
    case dde::PacketType::TransactionReply:
        break;
    }
    return Next::Abort;  // answers are the server's to send
}

void DdeServer::reply(Connection* c, const std::vector<std::uint8_t>& frame) {
    if (c->finished || c->socket->state() != QLocalSocket::ConnectedState) return;
    c->socket->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    c->socket->flush();
}

void DdeServer::finish(Connection* c, Next how) {
    if (c->finished) return;
    c->finished = true;
    c->timer->stop();
    c->socket->disconnect(this);  // closing must not call back into the server
    if (how == Next::Abort) c->socket->abort();
    else c->socket->disconnectFromServer();
    if (!c->busy) drop(c);
}

void DdeServer::drop(Connection* c) {
    auto it = std::find_if(connections_.begin(), connections_.end(), [c](const auto& p) { return p.get() == c; });
    if (it == connections_.end()) return;
    if (c->waiting) waiting_.erase(std::find(waiting_.begin(), waiting_.end(), c));
    c->timer->stop();
    c->socket->disconnect(this);
    if (c->socket->state() != QLocalSocket::UnconnectedState && !c->finished) c->socket->disconnectFromServer();
    c->socket->deleteLater();
    connections_.erase(it);
}

}  // namespace cx
