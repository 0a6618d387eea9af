/*
 * Holds the client's end of a conversation with a server of the same user over a Unix stream
 * socket. connect locates the service's socket, checks who is at the other end, exchanges a
 * connect frame for its reply and only then stores the descriptor. execute and poke encode a frame
 * and hand it to transact, which sends it and, when given a positive timeout, reads the answer.
 * The socket does not block; the helpers wait with poll against one absolute deadline per
 * operation, so its separate steps share a single time limit.
 */
#include "dde/dde_conversation.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "dde/dde_packet.h"
#include "dde/dde_socket_folder.h"

namespace cx {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Io { Ok, TimedOut, Failed };

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    // A negative value would make poll wait without limit, so a passed deadline becomes 0.
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits until the socket is ready for the events; false when the deadline passed.
Io waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // Worked out again on each turn, so interrupting signals do not lengthen the wait. With 0
        // left, poll still checks once, and a socket that is already ready gives Ok.
        const int ms = remainingMs(deadline);
        const int r = ::poll(&p, 1, ms);
        if (r > 0) return Io::Ok;
        if (r == 0) return Io::TimedOut;
        if (errno != EINTR) return Io::Failed;
    }
}

Io writeAll(int fd, const std::vector<std::uint8_t>& bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
        // an error return instead of a SIGPIPE, which would by default end the program.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits only once the send buffer is full, so a frame that fits at once is sent
            // whatever the deadline.
            const Io w = waitFor(fd, POLLOUT, deadline);
            if (w != Io::Ok) return w;
            continue;
        }
        return Io::Failed;
    }
    return Io::Ok;
}

// Reads exactly one frame, never more than the frame's own bytes.
Io readFrame(int fd, std::vector<std::uint8_t>& body, Clock::time_point deadline) {
    dde::FrameAssembler frames;
    std::uint8_t buffer[4096];
    for (;;) {
        switch (frames.take(body)) {
        case dde::FrameAssembler::Status::Frame: return Io::Ok;
        case dde::FrameAssembler::Status::Bad: return Io::Failed;
        case dde::FrameAssembler::Status::NeedMore: break;
        }
        // Asking for no more than the assembler wants leaves the next frame's bytes in the socket.
        // The assembler is local to this call, so anything read beyond this frame would be lost.
        const std::size_t want = std::min(frames.wanted(), sizeof buffer);
        const ssize_t n = ::recv(fd, buffer, want, 0);
        if (n > 0) {
            frames.append({buffer, static_cast<std::size_t>(n)});
            continue;
        }
        if (n == 0) return Io::Failed;  // the peer closed the connection
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const Io w = waitFor(fd, POLLIN, deadline);
            if (w != Io::Ok) return w;
            continue;
        }
        return Io::Failed;
    }
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    // Marks the descriptor as closed, so a second call cannot close a number the system has since
    // given to another file.
    fd = -1;
}

}  // namespace

DdeConversation::~DdeConversation() { disconnect(); }

DdeConversation::DdeConversation(DdeConversation&& other) noexcept
    : fd_(other.fd_), topic_(std::move(other.topic_)), unansweredReplies_(other.unansweredReplies_) {
    // The source must give up the descriptor, or its destructor would close the connection now
    // owned here.
    other.fd_ = -1;
    other.unansweredReplies_ = 0;
}

DdeConversation& DdeConversation::operator=(DdeConversation&& other) noexcept {
    if (this != &other) {
        // Closes this object's own connection before taking over the other; without the self test
        // above, assigning an object to itself would drop its connection.
        disconnect();
        fd_ = other.fd_;
        topic_ = std::move(other.topic_);
        unansweredReplies_ = other.unansweredReplies_;
        other.fd_ = -1;
        other.unansweredReplies_ = 0;
    }
    return *this;
}

void DdeConversation::disconnect() {
    closeFd(fd_);
    topic_.clear();
    unansweredReplies_ = 0;
}

DdeStatus DdeConversation::connect(std::string_view service, std::string_view topic, milliseconds timeout) {
    // Ends an earlier conversation even if the new attempt then fails, for instance on a bad name.
    disconnect();
    if (!dde::isValidServiceName(service) || topic.size() > kDdeMaxTopicBytes) return DdeStatus::BadName;
    // Covers the whole set-up: retries, the connect frame and its reply. A negative timeout counts
    // as 0, which still allows one attempt.
    const auto deadline = Clock::now() + std::max(timeout, milliseconds(0));

    const auto folder = dde::socketFolder();
    // A folder of the user's own that others may only read is safe to use;
    // the server makes it private when it registers.
    const DdeStatus folderStatus = dde::checkSocketFolder(folder);
    if (folderStatus != DdeStatus::Ok && !(folderStatus == DdeStatus::UnsafeFolder && dde::canBeMadePrivate(folder)))
        return folderStatus;
    const auto path = dde::socketPath(folder, service);
    if (!dde::fitsSocketAddress(path)) return DdeStatus::SocketPathTooLong;

    // Stays in a local until the server has accepted, so each failure below must close it and the
    // object remains disconnected.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return DdeStatus::SystemError;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies the terminator too, relying on the length check above.
    std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);

    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
        if (errno == EINTR) continue;
        if (errno == ENOENT || errno == ECONNREFUSED) {
            closeFd(fd);
            return DdeStatus::NoServer;
        }
        if (errno == EAGAIN) {  // the server's queue of new connections is full
            if (remainingMs(deadline) == 0) {
                closeFd(fd);
                return DdeStatus::TimedOut;
            }
            // A non-blocking Unix connect that meets a full queue leaves nothing pending for poll
            // to watch, so it is tried again every 5 ms until the deadline.
            std::this_thread::sleep_for(milliseconds(5));
            continue;
        }
        closeFd(fd);
        return DdeStatus::SystemError;
    }
    // Checked before anything is sent, so a process of another user never receives the topic.
    if (!dde::peerIsSameUser(fd)) {
        closeFd(fd);
        return DdeStatus::Refused;
    }

    std::vector<std::uint8_t> body;
    Io io = writeAll(fd, dde::encodeConnect(topic), deadline);
    if (io == Io::Ok) io = readFrame(fd, body, deadline);
    if (io != Io::Ok) {
        closeFd(fd);
        return io == Io::TimedOut ? DdeStatus::TimedOut : DdeStatus::ConnectionLost;
    }
    const auto reply = dde::decodePacket(body);
    if (!reply || reply->type != dde::PacketType::ConnectReply) {
        closeFd(fd);
        return DdeStatus::ConnectionLost;
    }
    if (!reply->accepted) {
        closeFd(fd);
        return DdeStatus::Refused;
    }
    fd_ = fd;
    topic_ = std::string(topic);
    return DdeStatus::Ok;
}

DdeReply DdeConversation::execute(std::u16string_view text, milliseconds timeout) {
    // Refused before any byte is sent, so the conversation stays usable, unlike after a failed
    // exchange in transact.
    if (text.size() > dde::kMaxExecuteUnits) return DdeReply::Failed;
    return transact(dde::encodeExecute(text), timeout);
}

DdeReply DdeConversation::poke(std::string_view item, std::span<const std::uint8_t> data, milliseconds timeout) {
    // The room for data depends on the item's length, so the item is checked first and its size
    // passed on.
    if (item.size() > kDdeMaxItemBytes || data.size() > dde::maxPokeDataBytes(item.size())) return DdeReply::Failed;
    return transact(dde::encodePoke(item, data), timeout);
}

DdeReply DdeConversation::transact(const std::vector<std::uint8_t>& frame, milliseconds timeout) {
    if (fd_ < 0 || frame.empty()) return DdeReply::Failed;
    const bool await = timeout.count() > 0;
    // Without a wait for the answer, the sending itself is still limited, by the default timeout.
    // With one, the same deadline covers sending, late answers and the answer itself.
    const auto deadline = Clock::now() + (await ? timeout : kDdeDefaultTimeout);
    Io io = writeAll(fd_, frame, deadline);
    if (io != Io::Ok) {
        // Part of the frame may already have gone out, and another frame after it would be
        // misread, so the connection is given up.
        disconnect();
        return io == Io::TimedOut ? DdeReply::TimedOut : DdeReply::Failed;
    }
    if (!await) {
        // The server's answer to this frame will still arrive; the count lets a later waiting call
        // recognise and skip it.
        ++unansweredReplies_;
        return DdeReply::Sent;
    }
    for (;;) {
        std::vector<std::uint8_t> body;
        io = readFrame(fd_, body, deadline);
        if (io != Io::Ok) {
            // A time-out also ends the conversation: bytes of a half-read frame are gone, and an
            // answer arriving later would be taken for the next transaction's.
            disconnect();
            return io == Io::TimedOut ? DdeReply::TimedOut : DdeReply::Failed;
        }
        const auto reply = dde::decodePacket(body);
        if (!reply || reply->type != dde::PacketType::TransactionReply) {
            disconnect();
            return DdeReply::Failed;
        }
        // Relies on one answer per transaction, in the order sent. After two calls that did not
        // wait, the count is 2, so the third call drops two answers and returns the third.
        if (unansweredReplies_ > 0) {  // the late answer of an earlier transaction
            --unansweredReplies_;
            continue;
        }
        // Any result other than Ack is reported as NotProcessed, and the connection stays open for
        // further transactions.
        return reply->result == DdeResult::Ack ? DdeReply::Ack : DdeReply::NotProcessed;
    }
}

}  // namespace cx
