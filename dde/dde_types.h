// Results and limits shared by the inter-process conversation layer.
//
// A server registers a service name; a client opens a conversation with a
// (service, topic) pair, which the server accepts or refuses, and then runs
// execute transactions (UTF-16 text) and poke transactions (an item name and
// bytes), each answered with an acknowledgement or "not processed".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace cx {

// How a server answers a transaction. The values are the flag words of the
// conversation protocol the peers speak (acknowledged = 0x8000).
enum class DdeResult : std::uint16_t {
    NotProcessed = 0x0000,
    Ack = 0x8000,
};

// Outcome of registering a service or opening a conversation.
enum class DdeStatus {
    Ok,
    NoServer,           // nothing listens for the service
    Refused,            // the server answered and refused the topic
    TimedOut,           // a server listens but did not answer in time
    ConnectionLost,     // the peer closed the connection or broke the protocol
    UnsafeFolder,       // the socket folder is not the user's own (owner or permissions)
    BadName,            // a service, topic or item name that cannot be used
    AlreadyRegistered,  // another server holds the service
    SocketPathTooLong,  // the socket folder lies too deep for a socket address
    SystemError,        // a system call failed (no runtime folder, no socket, ...)
};

// Outcome of one transaction on a client conversation.
enum class DdeReply {
    Ack,           // the server handled it
    NotProcessed,  // the server answered that it did not handle it
    Sent,          // sent with a time-out of 0: the answer was not awaited
    TimedOut,      // no answer in time; the conversation is closed
    Failed,        // not connected, a name too long, or the conversation broke; it is closed
};

const char* ddeStatusText(DdeStatus status);

// Limits of the packets. Every packet is one frame: a 32-bit little-endian
// body length, then the body. Anything above these limits is refused.
constexpr std::size_t kDdeMaxFrameBody = 64 * 1024;
constexpr std::size_t kDdeMaxTopicBytes = 511;
constexpr std::size_t kDdeMaxItemBytes = 255;
constexpr std::size_t kDdeMaxServiceBytes = 64;

constexpr std::chrono::milliseconds kDdeDefaultTimeout{5000};

// The longest execute text the program's server takes, in UTF-16 units: it
// reads a text into 512 bytes, 255 units and the terminator. Longer texts
// are not processed.
constexpr std::size_t kDdeLongestExecuteText = 255;

}  // namespace cx
