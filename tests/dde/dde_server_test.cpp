/*
 * Runs a real server on its local socket and talks to it as clients do, through DdeConversation or
 * with raw bytes. The server needs the test's thread to serve events, so clients that wait for an
 * answer run on other threads while callWhileServing or serveUntil keeps the events moving. The
 * handlers record what reached them in plain members, which the tests then compare with what the
 * clients were told. Later tests change the socket folder, the environment and the user to check
 * where the service may live and who may reach it.
 */
#include "dde/dde_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "dde/dde_conversation.h"
#include "dde/dde_packet.h"
#include "common/debug_stream.h"
#include "dde/dde_socket_folder.h"
#include "platform/sync.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::callWhileServing;
using test::closedByServer;
using test::rawConnect;
using test::rawSend;
using test::serveUntil;

// Being constants at namespace scope, this and kAnswer can be used in the client lambdas without
// being captured.
constexpr const char* kService = "Cantorixon";
// How long a client waits for an answer that comes: far beyond what any
// answer here takes, reached only when it never comes.
constexpr auto kAnswer = 60s;

// One record serves both kinds of transaction: an execute fills the topic and text, a poke the
// topic, item and data.
struct Transaction {
    std::string topic;
    std::u16string text;
    std::string item;
    Bytes data;
};

// A server that accepts the topics "System" and "Activate" exactly, acknowledges
// every execute except "unknown" and every poke to the item "known", and
// records what reached it.
class DdeServerTest : public ::testing::Test {
protected:
    DdeServerTest() {
        DdeServer::Handlers h;
        // The topic is recorded before it is judged, so refused attempts are counted too.
        h.connect = [this](const std::string& topic) {
            connects.push_back(topic);
            return topic == "System" || topic == "Activate";
        };
        h.execute = [this](const std::string& topic, const std::u16string& text) {
            // The hook runs before the record is made. A hook that serves events therefore delays
            // its own entry, and the order in received is the order in which handlers finish.
            if (onExecute) onExecute(text);
            received.push_back({topic, text, {}, {}});
            return text == u"unknown" ? DdeResult::NotProcessed : DdeResult::Ack;
        };
        h.poke = [this](const std::string& topic, const std::string& item, const Bytes& data) {
            received.push_back({topic, {}, item, data});
            return item == "known" ? DdeResult::Ack : DdeResult::NotProcessed;
        };
        server = std::make_unique<DdeServer>(std::move(h));
    }

    // The assertion leaves only this function; the calling test goes on after a failure.
    void registerOrFail() { ASSERT_EQ(server->registerService(kService), DdeStatus::Ok); }

    // A client that connects, runs one execute and disconnects, on another thread.
    DdeReply executeOnce(const std::string& topic, const std::u16string& text) {
        // A connect that fails also gives Failed, so that reply does not tell which step went
        // wrong. The conversation ends with the lambda, which disconnects the client.
        return callWhileServing([topic, text] {
            DdeConversation c;
            if (c.connect(kService, topic, kAnswer) != DdeStatus::Ok) return DdeReply::Failed;
            return c.execute(text, kAnswer);
        });
    }

    // Members are destroyed in reverse order. The server, declared last, goes first, while the
    // records and the hook its handlers use and the home that holds its socket still exist.
    test::TempHome home;
    std::vector<std::string> connects;
    std::vector<Transaction> received;
    std::function<void(const std::u16string&)> onExecute;
    std::unique_ptr<DdeServer> server;
};

TEST_F(DdeServerTest, AcceptsOnlyItsTopicsWrittenExactly) {
    registerOrFail();
    const struct {
        const char* topic;
        DdeStatus expected;
    } cases[] = {
        {"System", DdeStatus::Ok},     {"Activate", DdeStatus::Ok},  {"system", DdeStatus::Refused},
        {"ACTIVATE", DdeStatus::Refused}, {"System ", DdeStatus::Refused}, {"", DdeStatus::Refused},
    };
    for (const auto& c : cases) {
        const std::string topic = c.topic;
        const DdeStatus s = callWhileServing([topic] {
            DdeConversation conversation;
            const DdeStatus status = conversation.connect(kService, topic, kAnswer);
            // The client's own state must agree with the status it was given, so a refused
            // conversation does not count as connected.
            EXPECT_EQ(conversation.isConnected(), status == DdeStatus::Ok);
            return status;
        });
        EXPECT_EQ(s, c.expected) << c.topic;
    }
    // All six attempts reached the handler, the empty topic included: the refusals come from the
    // handler's exact comparison and not from an earlier filter.
    EXPECT_EQ(connects.size(), std::size(cases));
    // Refused conversations are closed by the server.
    EXPECT_TRUE(serveUntil([&] { return server->conversationCount() == 0; }));
}

TEST_F(DdeServerTest, ConnectWithoutAServerOrWithBadNamesFailsAtOnce) {
    DdeConversation c;
    // These calls run on the test's own thread with no events served, which works because each of
    // them fails before it would need an answer from the server.
    EXPECT_EQ(c.connect(kService, "System", kAnswer), DdeStatus::NoServer);  // no folder yet
    registerOrFail();
    EXPECT_EQ(c.connect("Fretlab", "System", 5s), DdeStatus::NoServer);
    // A service name becomes part of a file path, so one with a separator is refused by name
    // instead of being looked up outside the folder.
    EXPECT_EQ(c.connect("../Cantorixon", "System", 5s), DdeStatus::BadName);
    EXPECT_EQ(c.connect(kService, std::string(kDdeMaxTopicBytes + 1, 'S'), kAnswer), DdeStatus::BadName);
    DdeServer other({});
    EXPECT_EQ(other.registerService("bad/name"), DdeStatus::BadName);
    // None of the failed attempts got as far as the connect handler.
    EXPECT_TRUE(connects.empty());
}

TEST_F(DdeServerTest, ExecutesAreAnsweredAndCarryTheirTextUpToTheTerminator) {
    registerOrFail();
    const std::u16string open = u"[open(\"/home/u/M\u00fcsik/\U0001D11E 100%.wav\")]";
    const auto replies = callWhileServing([&] {
        DdeConversation c;
        EXPECT_EQ(c.connect(kService, "System", kAnswer), DdeStatus::Ok);
        std::vector<DdeReply> r;
        r.push_back(c.execute(open, kAnswer));
        r.push_back(c.execute(u"unknown", kAnswer));
        // The explicit length of 16 (8 + 1 + 7) keeps the zero and the rest in the string; without
        // it the literal would already end at the zero and the test would prove nothing.
        r.push_back(c.execute(std::u16string(u"Activate\0ignored", 16), kAnswer));
        r.push_back(c.execute(u"", kAnswer));
        return r;
    });
    EXPECT_EQ(replies, (std::vector<DdeReply>{DdeReply::Ack, DdeReply::NotProcessed, DdeReply::Ack, DdeReply::Ack}));
    // The execute answered with NotProcessed is recorded as well, hence four.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].topic, "System");
    EXPECT_EQ(received[0].text, open);
    EXPECT_EQ(received[2].text, u"Activate");
    EXPECT_EQ(received[3].text, u"");
}

TEST_F(DdeServerTest, PokesCarryTheirItemAndEveryByte) {
    registerOrFail();
    Bytes packet(600);
    // Because 7 is odd, the products run through all 256 byte values before repeating, so 600
    // bytes hold each value at least twice. Byte 37, for example, is 259 - 256 = 3.
    for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i * 7);
    const auto replies = callWhileServing([&] {
        DdeConversation c;
        EXPECT_EQ(c.connect(kService, "Activate", kAnswer), DdeStatus::Ok);
        // A braced list is evaluated from left to right, so the pokes are sent in this order. The
        // last one has an item name over the limit and fails without reaching the server, which is
        // why only two are recorded.
        return std::vector<DdeReply>{c.poke("known", packet, kAnswer), c.poke("other", Bytes{}, kAnswer),
                                     c.poke(std::string(kDdeMaxItemBytes + 1, 'i'), packet, kAnswer)};
    });
    EXPECT_EQ(replies, (std::vector<DdeReply>{DdeReply::Ack, DdeReply::NotProcessed, DdeReply::Failed}));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].topic, "Activate");
    EXPECT_EQ(received[0].item, "known");
    EXPECT_EQ(received[0].data, packet);
    EXPECT_TRUE(received[1].data.empty());
}

TEST_F(DdeServerTest, TextSentWithoutWaitingArrivesAndItsLateAnswerIsSkipped) {
    registerOrFail();
    // The launcher's way: send, do not wait, disconnect at once.
    const DdeReply sent = callWhileServing([] {
        DdeConversation c;
        if (c.connect(kService, "Activate", kAnswer) != DdeStatus::Ok) return DdeReply::Failed;
        return c.execute(u"VSTPlugin", 0ms);
    });
    EXPECT_EQ(sent, DdeReply::Sent);
    // The client may be gone before the server has read its text, so events are served until the
    // text turns up.
    ASSERT_TRUE(serveUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].text, u"VSTPlugin");

    // On one conversation the answer of an unawaited transaction must not be
    // taken for the answer of the next.
    const DdeReply next = callWhileServing([] {
        DdeConversation c;
        if (c.connect(kService, "System", kAnswer) != DdeStatus::Ok) return DdeReply::Failed;
        // The handler answers this one with NotProcessed. If that late answer were taken for the
        // next transaction's, the client would report NotProcessed instead of Ack.
        c.execute(u"unknown", 0ms);
        return c.execute(u"[open(\"/a.wav\")]", kAnswer);
    });
    EXPECT_EQ(next, DdeReply::Ack);
}

TEST_F(DdeServerTest, HostilePeersAreDisconnectedWithoutEffectAndOthersAreStillServed) {
    registerOrFail();
    auto le32 = [](std::uint32_t v) {
        return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                     static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // A valid connect put in front brings the conversation past the topic stage, so that the bytes
    // after it are judged as transactions.
    const Bytes hello = dde::encodeConnect("System");
    const Bytes execute = dde::encodeExecute(u"[open(\"/etc/passwd\")]");
    // The handmade frames carry correct lengths, so it is the body that gets refused and not the
    // framing. The execute has 1 + 4 + 4 = 9 bytes but counts 1000000 units; the poke has 1 + 2 +
    // 1 + 4 + 2 = 10 but claims nearly 4 GiB of data.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"text instead of frames", Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '\r', '\n'}},
        {"a frame of length 0", le32(0)},
        {"a frame claiming 4 GiB", join({le32(0xFFFFFFFF), Bytes(64, 0x41)})},
        {"a frame one byte over the limit", le32(static_cast<std::uint32_t>(kDdeMaxFrameBody + 1))},
        {"an execute before any topic", execute},
        {"a poke before any topic", dde::encodePoke("known", Bytes{1, 2, 3})},
        {"a connect with a foreign magic", join({le32(9), Bytes{0x01, 'X', 'X', 'X', 'X', 1, 0, 'S', 0}})},
        {"a connect whose topic runs past its frame", join({le32(9), Bytes{0x01}, le32(dde::kConnectMagic), Bytes{200, 0, 'S', 'y'}})},
        {"an execute counting more units than it has", join({hello, le32(9), Bytes{0x02}, le32(1000000), Bytes{'a', 0, 'b', 0}})},
        {"a poke whose data length runs past its frame", join({hello, le32(10), Bytes{0x03, 1, 0, 'k'}, le32(0xFFFFFFF0), Bytes{1, 2}})},
        {"a reply sent by a client", join({hello, dde::encodeTransactionReply(DdeResult::Ack)})},
        {"a second topic on one conversation", join({hello, dde::encodeConnect("Activate")})},
    };
    for (const auto& c : cases) {
        const int fd = rawConnect(kService);
        ASSERT_GE(fd, 0) << c.what;
        ASSERT_TRUE(rawSend(fd, c.bytes)) << c.what;
        EXPECT_TRUE(closedByServer(fd)) << c.what;
        ::close(fd);
        EXPECT_TRUE(received.empty()) << c.what;
        // After each bad peer an ordinary client must still get its answer, so damage done by one
        // case shows up under that case's name.
        EXPECT_EQ(executeOnce("System", u"after"), DdeReply::Ack) << c.what;
        ASSERT_EQ(received.size(), 1u) << c.what;
        // Emptied so that the next case can again require that nothing was received.
        received.clear();
    }
    EXPECT_TRUE(serveUntil([&] { return server->conversationCount() == 0; }));
}

TEST_F(DdeServerTest, TruncatedPacketsHaveNoEffectAndDoNotHoldUpOthers) {
    registerOrFail();
    Bytes partial = dde::encodeConnect("System");
    const Bytes execute = dde::encodeExecute(u"[open(\"/a.wav\")]");
    // A complete connect is followed by the first half of an execute frame, so the server is left
    // holding an unfinished transaction on an accepted conversation.
    partial.insert(partial.end(), execute.begin(), execute.begin() + static_cast<long>(execute.size() / 2));
    const int fd = rawConnect(kService);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rawSend(fd, partial));
    // Once the connect has been handled, the server is known to have read from this peer before
    // the second client comes.
    ASSERT_TRUE(serveUntil([&] { return connects.size() == 1; }));

    // While the cut packet waits for its rest, another client is served.
    EXPECT_EQ(executeOnce("Activate", u"Application"), DdeReply::Ack);
    ASSERT_EQ(received.size(), 1u);

    ::close(fd);  // the rest never comes
    EXPECT_TRUE(serveUntil([&] { return server->conversationCount() == 0; }));
    // Closing the connection must not deliver the half that did arrive; the one entry is still the
    // other client's.
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(DdeServerTest, AnUnansweredTransactionTimesOutAndClosesTheConversation) {
    registerOrFail();
    // Written on the client's thread and read by the handler on the test's thread, hence atomic.
    std::atomic<bool> clientGaveUp{false};
    onExecute = [&](const std::u16string&) {
        // A handler that keeps its answer until the client has given up,
        // serving events meanwhile as a message box would.
        serveUntil([&] { return clientGaveUp.load(); });
    };
    const auto [reply, connected] = callWhileServing([&] {
        DdeConversation c;
        EXPECT_EQ(c.connect(kService, "System", kAnswer), DdeStatus::Ok);
        // The handler cannot return before the flag below is set, so this wait runs out however
        // fast the machine is.
        const DdeReply r = c.execute(u"slow", 100ms);
        clientGaveUp = true;
        return std::pair{r, c.isConnected()};
    });
    EXPECT_EQ(reply, DdeReply::TimedOut);
    EXPECT_FALSE(connected);
    EXPECT_TRUE(serveUntil([&] { return server->conversationCount() == 0; }));

    // A server that listens but never runs its event loop: connect times out.
    DdeConversation c;
    // The system completes the connection from the listening queue without the server's help, but
    // the topic is not answered because this thread is blocked here and serves no events. That is
    // why the result is TimedOut and not NoServer.
    EXPECT_EQ(c.connect(kService, "System", 100ms), DdeStatus::TimedOut);
}

TEST_F(DdeServerTest, AHandlerInANestedLoopHoldsOtherConversationsUntilItReturns) {
    registerOrFail();
    AutoResetEvent firstRunning;
    onExecute = [&](const std::u16string& text) {
        // Only the first request holds on; the second one's handler returns at once.
        if (text != u"first") return;
        firstRunning.set();
        // As a message box would: events are served, but "second" only waits.
        serveUntil([&] { return server->waitingCount() == 1; });
    };
    auto first = std::async(std::launch::async, [] {
        DdeConversation c;
        if (c.connect(kService, "System", kAnswer) != DdeStatus::Ok) return DdeReply::Failed;
        return c.execute(u"first", kAnswer);
    });
    auto second = std::async(std::launch::async, [&] {
        // The second client starts only after the first handler is running, which fixes the order
        // the test relies on.
        firstRunning.wait(kAnswer);
        DdeConversation c;
        if (c.connect(kService, "Activate", kAnswer) != DdeStatus::Ok) return DdeReply::Failed;
        return c.execute(u"second", kAnswer);
    });
    // The futures are polled with a zero wait because this thread has to go on serving. Calling
    // get() first would block the very server both clients are waiting for.
    ASSERT_TRUE(serveUntil([&] {
        return first.wait_for(0ms) == std::future_status::ready && second.wait_for(0ms) == std::future_status::ready;
    }));
    EXPECT_EQ(first.get(), DdeReply::Ack);
    EXPECT_EQ(second.get(), DdeReply::Ack);
    ASSERT_EQ(received.size(), 2u);
    // If the second request had run inside the first one's nested loop, it would have been
    // recorded first, since an entry is made only when the hook has returned.
    EXPECT_EQ(received[0].text, u"first");
    EXPECT_EQ(received[1].text, u"second");
}

TEST_F(DdeServerTest, AFloodOfRequestsIsServedOneHandlerAtATimeAndTheServerStillAnswers) {
    registerOrFail();
    // Every request's handler runs a nested loop, as a refusal's message box
    // does; before, each next request ran inside the box before it.
    int depth = 0, deepest = 0;
    onExecute = [&](const std::u16string&) {
        // Plain integers are enough, as the handlers run on the thread that serves the events. A
        // request handled inside another's nested loop would raise the depth to 2.
        ++depth;
        deepest = std::max(deepest, depth);
        QEventLoop box;
        // The zero timer ends the loop almost at once, yet the loop still gives other clients'
        // events a chance to be handled inside this handler.
        QTimer::singleShot(0, &box, &QEventLoop::quit);
        box.exec();
        --depth;
    };
    constexpr int kClients = 200;
    std::atomic<int> answered{0};
    auto flood = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                // Four threads with 50 conversations each make the 200 that are counted below.
                for (int i = 0; i < kClients / 4; ++i) {
                    DdeConversation c;
                    if (c.connect(kService, "System", kAnswer) == DdeStatus::Ok && c.execute(u"[open(\"/none\")]", kAnswer) == DdeReply::Ack)
                        ++answered;
                }
            });
        }
        for (auto& t : threads) t.join();
    });
    ASSERT_TRUE(serveUntil([&] { return flood.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(answered, kClients);
    EXPECT_EQ(deepest, 1);
    onExecute = nullptr;
    EXPECT_EQ(executeOnce("System", u"after"), DdeReply::Ack);
}

TEST_F(DdeServerTest, HeldConnectionsGiveWayToNewClientsAndAreTimedOut) {
    registerOrFail();
    // Connected from another thread: the listening queue is short, so a
    // connect waits until the server has taken the ones before it.
    const std::vector<int> held = callWhileServing([] {
        std::vector<int> fds;
        // These peers connect and stay silent, 20 more than the server keeps at a time.
        for (int i = 0; i < DdeServer::kMaxConversations + 20; ++i) fds.push_back(rawConnect(kService));
        return fds;
    });
    ASSERT_TRUE(serveUntil([&] { return server->conversationCount() == DdeServer::kMaxConversations; }));
    // Each one past the limit took the place of the oldest silent one.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(closedByServer(held[i])) << i;
    EXPECT_EQ(server->conversationCount(), DdeServer::kMaxConversations);
    // A client is answered at once while every place is held.
    EXPECT_EQ(executeOnce("System", u"while held"), DdeReply::Ack);

    // Connections that never name a topic are closed at the handshake limit,
    // and the service answers again.
    server->setTimeLimits(1ms, 1ms);
    // The descriptors stay open on this side until the server has closed its end, so it is the
    // server's limit that ends them and not the client.
    for (int fd : held) {
        EXPECT_TRUE(closedByServer(fd));
        ::close(fd);
    }
    EXPECT_TRUE(serveUntil([&] { return server->conversationCount() == 0; }));
    // The longer limits return before the next client, which could otherwise be cut off after a
    // millisecond.
    server->setTimeLimits(10s, 10min);
    EXPECT_EQ(executeOnce("System", u"after"), DdeReply::Ack);

    // Held conversations whose topic was accepted give way too.
    const auto accepted = callWhileServing([] {
        // The shared pointer carries the conversations out of the client's thread and keeps them
        // open until the test ends; as locals of the lambda they would disconnect when it
        // returned.
        auto open = std::make_shared<std::vector<DdeConversation>>(DdeServer::kMaxConversations);
        for (auto& c : *open) c.connect(kService, "System", kAnswer);
        return open;
    });
    ASSERT_TRUE(serveUntil([&] { return server->conversationCount() == DdeServer::kMaxConversations; }));
    EXPECT_EQ(executeOnce("System", u"while held after their topic"), DdeReply::Ack);
    EXPECT_EQ(received.back().text, u"while held after their topic");
}

TEST_F(DdeServerTest, UnregisteringInsideAHandlerClosesEverythingSafely) {
    registerOrFail();
    // The service is taken down while one of its own conversations is being served, so the server
    // has to cope with that conversation being gone when the handler returns.
    onExecute = [&](const std::u16string&) { server->unregisterService(); };
    // The handler does return Ack, but its conversation is closed by then and the client sees a
    // failure.
    EXPECT_EQ(executeOnce("System", u"stop"), DdeReply::Failed);
    EXPECT_FALSE(server->isRegistered());
    EXPECT_EQ(server->conversationCount(), 0);
    DdeConversation c;
    EXPECT_EQ(c.connect(kService, "System", 1s), DdeStatus::NoServer);

    // With the hook still in place, the next execute would take the service down again.
    onExecute = nullptr;
    registerOrFail();
    EXPECT_EQ(executeOnce("System", u"again"), DdeReply::Ack);
}

TEST_F(DdeServerTest, ManyThreadsConverseAtOnce) {
    registerOrFail();
    constexpr int kThreads = 6;
    constexpr int kEach = 15;
    std::atomic<int> acks{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes its own variable while
        // the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                DdeConversation c;
                // A failed connect skips to the next round, so it shows up as a missing ack at the
                // end and not as a hang.
                if (c.connect(kService, t % 2 ? "System" : "Activate", kAnswer) != DdeStatus::Ok) continue;
                if (c.execute(u"x" + std::u16string(static_cast<std::size_t>(t), u'y'), kAnswer) == DdeReply::Ack) ++acks;
            }
            ++done;
        });
    }
    // Joining straight away would block the thread that has to answer the clients, so events are
    // served until every thread has counted itself done.
    serveUntil([&] { return done == kThreads; }, 2 * kAnswer);
    for (auto& t : threads) t.join();
    // 6 threads with 15 conversations each: 90 acks and 90 records, so no request was lost or
    // handled twice.
    EXPECT_EQ(acks, kThreads * kEach);
    EXPECT_EQ(received.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(DdeServerTest, OneServerPerServiceAndAStaleSocketIsReclaimed) {
    // A socket file left by a server that ended without removing it.
    ASSERT_EQ(dde::prepareSocketFolder(dde::socketFolder()), DdeStatus::Ok);
    const auto path = dde::socketPath(dde::socketFolder(), kService);
    {
        // Binding creates the socket file and closing the descriptor does not remove it. Nobody
        // listens on it any more, so the client below gets NoServer although the file exists.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copying one byte less than the array holds keeps the last zero as the terminator.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    DdeConversation probe;
    EXPECT_EQ(probe.connect(kService, "System", 1s), DdeStatus::NoServer);

    registerOrFail();
    DdeServer second({});
    EXPECT_EQ(second.registerService("CANTORIXON"), DdeStatus::AlreadyRegistered);  // names ignore case
    EXPECT_EQ(executeOnce("System", u"still the first"), DdeReply::Ack);

    // Unregistering removes the socket file and frees the name, so the server refused a moment ago
    // can now take it.
    server->unregisterService();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(second.registerService(kService), DdeStatus::Ok);
}

TEST_F(DdeServerTest, ASocketFolderThatIsNotPrivateIsRefused) {
    const fs::path folder = dde::socketFolder();
    const fs::path elsewhere = home.path() / "elsewhere";
    fs::create_directory(elsewhere);
    // The link's target is private itself, so that case can only be refused for being a link.
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);

    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"open to everyone", [&] { fs::create_directory(folder); fs::permissions(folder, fs::perms::all, fs::perm_options::replace); }},
        {"writable by the group", [&] { fs::create_directory(folder); fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all, fs::perm_options::replace); }},
        {"a symbolic link to a private folder", [&] { fs::create_directory_symlink(elsewhere, folder); }},
        {"a file", [&] { std::FILE* f = std::fopen(folder.c_str(), "w"); std::fclose(f); }},
        {"owned by another user", [&] {
             fs::create_directory(folder);
             // The mode is already private here, which leaves the owner as the only thing wrong.
             fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         }},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Clears what the previous case made. A symbolic link is removed itself and its target
        // stays; an error is ignored.
        fs::remove_all(folder, ec);
        // Giving a folder to another user needs root, so other users skip this case.
        if (geteuid() != 0 && std::string(c.what) == "owned by another user") continue;
        c.make();
        // The server must refuse the folder and so must the client below, since either end could
        // meet it first.
        EXPECT_EQ(server->registerService(kService), DdeStatus::UnsafeFolder) << c.what;
        DdeConversation client;
        EXPECT_EQ(client.connect(kService, "System", 1s), DdeStatus::UnsafeFolder) << c.what;
    }

    // A missing folder is created private; one of the user's own that others
    // may only read (0755, 0750) is closed to them and used, by both ends,
    // in the runtime folder and in the shared temporary folder alike.
    const fs::path sharedTemporary = home.path() / "shared-tmp";
    fs::create_directory(sharedTemporary);
    for (const bool inSharedTemporary : {false, true}) {
        test::ScopedEnv env;
        if (inSharedTemporary) {
            env.unset("XDG_RUNTIME_DIR");
            env.set("TMPDIR", sharedTemporary.string());
        }
        const fs::path used = inSharedTemporary ? sharedTemporary / ("cantorixon-dde-" + std::to_string(geteuid()))
                                                : folder;
        // Here perms::none stands for a folder that does not exist yet, not for one with mode
        // 0000; the creation below is skipped for it.
        for (const fs::perms mode :
             {fs::perms::none,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec}) {
            // The mode is printed in decimal, so 0755 appears as 493.
            SCOPED_TRACE(used.string() + " " + std::to_string(static_cast<int>(mode)));
            std::error_code ec;
            fs::remove_all(used, ec);
            if (mode != fs::perms::none) {
                fs::create_directory(used);
                fs::permissions(used, mode, fs::perm_options::replace);
            }
            // The capture covers the lookup, the early client and the registration; closing the
            // folder to others has to happen without a message.
            testing::internal::CaptureStderr();
            EXPECT_EQ(dde::socketFolder(), used);
            // Before the server runs, a client finds no server (and a
            // launcher starts the program) rather than an unsafe folder.
            DdeConversation early;
            EXPECT_EQ(early.connect(kService, "System", 1s), DdeStatus::NoServer);
            registerOrFail();
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(said.empty()) << said;
            struct stat st {};
            // lstat looks at the entry itself, so a link put in the folder's place would not pass
            // for it.
            ASSERT_EQ(::lstat(used.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(executeOnce("System", u"served"), DdeReply::Ack);
            // The next pass deletes the folder and registers again, which needs the service to be
            // free.
            server->unregisterService();
        }
    }
}

TEST_F(DdeServerTest, AServiceThatCannotBeOfferedSaysWhy) {
    // A Linux socket address holds a path of at most 108 bytes, so 120 characters in one folder
    // name exceed it wherever the home lies.
    const fs::path longFolder = home.path() / std::string(120, 'r');
    const fs::path runtime = home.path() / "runtime";
    // The folder used when a case leaves the environment alone; the last two cases put a directory
    // where one of its files belongs.
    const fs::path folder = runtime / "cantorixon-dde";
    const struct {
        const char* what;
        std::function<void(test::ScopedEnv&)> make;
        std::string why;
    } cases[] = {
        {"a runtime folder whose socket path is too long for a socket address",
         [&](test::ScopedEnv& env) {
             fs::create_directories(longFolder);
             env.set("XDG_RUNTIME_DIR", longFolder.string());
         },
         "too long"},
        {"a private fallback folder whose socket path is too long",
         [&](test::ScopedEnv& env) {
             // No runtime folder, and the shared temporary folder's one is
             // open to everyone: the sockets move to the cache folder.
             env.unset("XDG_RUNTIME_DIR");
             const fs::path shared = home.path() / "shared-tmp";
             const fs::path planted = shared / ("cantorixon-dde-" + std::to_string(geteuid()));
             fs::create_directories(planted);
             // Open to everyone, this folder is passed over, which sends the lookup on to the
             // cache folder with the long name.
             fs::permissions(planted, fs::perms::all, fs::perm_options::replace);
             env.set("TMPDIR", shared.string());
             env.set("XDG_CACHE_HOME", longFolder.string());
         },
         "too long"},
        {"a runtime folder that is a file",
         [&](test::ScopedEnv& env) {
             const fs::path file = home.path() / "not-a-folder";
             std::FILE* f = std::fopen(file.c_str(), "w");
             std::fclose(f);
             env.set("XDG_RUNTIME_DIR", file.string());
         },
         "its socket folder"},
        {"a folder where the lock file belongs",
         [&](test::ScopedEnv&) { fs::create_directories(dde::lockPath(folder, kService)); },
         "lock file"},
        {"a folder where the socket belongs",
         [&](test::ScopedEnv&) { fs::create_directories(dde::socketPath(folder, kService)); },
         dde::socketPath(folder, kService).string() + " cannot be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // The folder is emptied before the case changes the environment, so that nothing left by
        // the case before decides the result.
        fs::remove_all(folder, ec);
        test::ScopedEnv env;
        c.make(env);
        testing::internal::CaptureStderr();
        // Only failure is required here; the reason is checked in the message that follows.
        EXPECT_NE(server->registerService(kService), DdeStatus::Ok);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("The service Cantorixon is not offered"), std::string::npos) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_FALSE(server->isRegistered());
    }
    // Mended, the same server offers the service.
    std::error_code ec;
    // The last case left a directory at the socket's path, which would block this registration
    // too.
    fs::remove_all(folder, ec);
    registerOrFail();
    EXPECT_EQ(executeOnce("System", u"served"), DdeReply::Ack);
}

TEST_F(DdeServerTest, AFolderPlantedInTheSharedTemporaryFolderIsReportedAndAvoided) {
    // Without a runtime folder the sockets live in the shared temporary
    // folder, where another user may have made our folder first.
    test::ScopedEnv env;
    env.unset("XDG_RUNTIME_DIR");
    // Without this variable the fallback is .cache under the test's home, which is the path worked
    // out below.
    env.unset("XDG_CACHE_HOME");
    const fs::path shared = home.path() / "shared-tmp";
    fs::create_directory(shared);
    env.set("TMPDIR", shared.string());
    const fs::path planted = shared / ("cantorixon-dde-" + std::to_string(geteuid()));
    fs::create_directory(planted);
    // Only root can give the folder to another user; otherwise a mode open to everyone makes it
    // unacceptable.
    if (geteuid() == 0) {
        fs::permissions(planted, fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    } else {
        fs::permissions(planted, fs::perms::all, fs::perm_options::replace);
    }
    const fs::path instead = home.path() / ".cache" / planted.filename();

    // The debug stream is switched on because the message is expected there too. The earlier
    // setting comes back before the checks, so a failed one cannot leave it changed.
    const bool debugWas = debugOutputEnabled();
    setDebugOutputEnabled(true);
    testing::internal::CaptureStderr();
    const DdeStatus registered = server->registerService(kService);
    // The client looks the folder up on its own, so an answer proves that both ends settle on the
    // same replacement.
    const DdeReply reply = executeOnce("System", u"through the private folder");
    const std::string said = testing::internal::GetCapturedStderr();
    setDebugOutputEnabled(debugWas);

    EXPECT_EQ(registered, DdeStatus::Ok);
    EXPECT_EQ(reply, DdeReply::Ack);
    EXPECT_EQ(dde::socketFolder(), instead);
    EXPECT_TRUE(fs::exists(dde::socketPath(instead, kService)));
    // The refused folder must be left untouched, without a socket or lock file in it.
    EXPECT_TRUE(fs::is_empty(planted));
    struct stat st {};
    ASSERT_EQ(::lstat(instead.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Said once on the terminal and once in the debug stream, however often
    // the folder is looked up.
    const std::string line = "The socket folder " + planted.string();
    std::size_t count = 0;
    // Counts the occurrences by searching again from one past each match; find returns npos after
    // the last.
    for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << said;
    EXPECT_NE(said.find(instead.string()), std::string::npos) << said;
    server->unregisterService();
}

TEST_F(DdeServerTest, APeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to run as root to act as another user";
    registerOrFail();
    // Open the way through the folder, so that only the peer check stands.
    const fs::path folder = dde::socketFolder();
    ::chmod(home.path().c_str(), 0711);
    ::chmod((home.path() / "runtime").c_str(), 0711);
    ::chmod(folder.c_str(), 0711);
    ::chmod(dde::socketPath(folder, kService).c_str(), 0777);

    // The packet and the address are prepared before the fork, as the child must not allocate:
    // another thread could have held the allocator's lock at that moment.
    const Bytes hello = dde::encodeConnect("System");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, dde::socketPath(folder, kService).c_str(), sizeof addr.sun_path - 1);
    const pid_t child = ::fork();
    // The child gives up its group before its user, because after setuid it would no longer have
    // the right to change the group.
    if (child == 0) {
        // Only system calls here. Exit 0: refused without an answer; 1: answered; 2: could not try.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
        ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        std::uint8_t b;
        // A result of 0 or an error means the connection ended without an answer; a single byte is
        // enough to count as one.
        const ssize_t n = ::recv(fd, &b, 1, 0);
        ::_exit(n > 0 ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Waiting without blocking lets this thread go on serving; otherwise the child's recv could
    // wait for a server that is itself waiting for the child.
    ASSERT_TRUE(serveUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The peer is turned away before its topic is read, so the handler did not see the attempt.
    EXPECT_TRUE(connects.empty());
    // The user's own clients still use a folder others may only enter, but
    // refuse one others may write into; made private again, it serves.
    EXPECT_EQ(executeOnce("System", u"own user"), DdeReply::Ack);
    ::chmod(folder.c_str(), 0733);
    // Mode 0733 lets others write into the folder, so the client refuses it while connecting, and
    // executeOnce reports that as Failed.
    EXPECT_EQ(executeOnce("System", u"own user"), DdeReply::Failed);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(executeOnce("System", u"own user"), DdeReply::Ack);
}

}  // namespace
}  // namespace cx
