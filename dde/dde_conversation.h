// The client end of a conversation: connect to a service and topic, run
// execute and poke transactions, disconnect.
//
// Every call is synchronous and bounded by its time-out; nothing needs an
// event loop, so a small program or any thread can use it. One object belongs
// to one thread at a time. Destroying the object disconnects.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dde/dde_types.h"

namespace cx {

class DdeConversation {
public:
    DdeConversation() = default;
    ~DdeConversation();
    DdeConversation(DdeConversation&& other) noexcept;
    DdeConversation& operator=(DdeConversation&& other) noexcept;
    DdeConversation(const DdeConversation&) = delete;
    DdeConversation& operator=(const DdeConversation&) = delete;

    // Opens a conversation with the server of the service on the topic.
    // NoServer comes at once when nothing listens; TimedOut when a server
    // listens but has not answered within the time-out; Refused when it
    // answered no. A connection already open is closed first.
    DdeStatus connect(std::string_view service, std::string_view topic,
                      std::chrono::milliseconds timeout = kDdeDefaultTimeout);

    // Sends the text as an execute transaction. With a time-out of 0 the text
    // is sent and the answer not awaited (Sent). The server sees the text up
    // to its first NUL. Failed when not connected or when the text does not
    // fit one packet; a conversation that broke or timed out is closed.
    DdeReply execute(std::u16string_view text, std::chrono::milliseconds timeout = kDdeDefaultTimeout);
    // Sends data to the item as a poke transaction; time-out as for execute.
    DdeReply poke(std::string_view item, std::span<const std::uint8_t> data,
                  std::chrono::milliseconds timeout = kDdeDefaultTimeout);

    void disconnect();
    bool isConnected() const { return fd_ >= 0; }
    const std::string& topic() const { return topic_; }

private:
    DdeReply transact(const std::vector<std::uint8_t>& frame, std::chrono::milliseconds timeout);

    int fd_ = -1;
    std::string topic_;
    int unansweredReplies_ = 0;  // answers of transactions sent without waiting
};

}  // namespace cx
