// The Send to commands and their threads: each request writes the transfer
// file on the user-interface thread, then one short-lived thread of its own
// talks to the partner program as a conversation client, starting the
// program when none answers. Nothing else is shared between the threads and
// the rest of the program but the finished transfer file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchange/score_sending.h"
#include "dde/dde_conversation.h"

namespace cx {

// The send thread's link: a conversation of the program's conversation layer
// and programs started detached, directly from their path (no shell).
class DdePartnerLink : public PartnerLink {
public:
    explicit DdePartnerLink(std::chrono::milliseconds connectTimeout = kDdeDefaultTimeout)
        : connectTimeout_(connectTimeout) {}
    Connect connect(const std::string& service, const std::string& topic) override;
    bool execute(const std::u16string& text) override;
    void disconnect() override;
    std::string startProgram(const std::filesystem::path& executable) override;

private:
    DdeConversation conversation_;
    std::chrono::milliseconds connectTimeout_;
};

// The entries of the commands 42068 and 42069: false when nothing was sent.
bool sendScoreToEngravia();
bool sendScoreToFretlab();

// The thread procedures: one request's conversation for the transfer file.
SendOutcome sendToEngraviaThread(const std::filesystem::path& transferFile, bool demoEdition);
SendOutcome sendToFretlabThread(const std::filesystem::path& transferFile, bool demoEdition);

// The send threads that run. A thread waiting between its attempts ends at
// once when asked to stop; the program stops them at shutdown.
class ScoreSendThreads {
public:
    ~ScoreSendThreads();

    using Procedure = SendOutcome (*)(const std::filesystem::path& transferFile, bool demoEdition);
    // Runs the procedure on a thread of its own and returns at once.
    void start(Procedure procedure, const std::filesystem::path& transferFile, bool demoEdition);
    // Asks every thread to stop at its next wait and waits for all of them;
    // the boxes they wait on are shown meanwhile. Later sends run normally.
    void stopAll();
    // Waits up to the limit for every thread to end on its own (boxes they
    // wait on are shown meanwhile); true when none runs any more.
    bool waitAll(std::chrono::milliseconds limit);
    int running() const;
    // How each ended thread ended, oldest first.
    std::vector<SendOutcome> outcomes() const;
    void clearOutcomes();

    // The wait between attempts: false when the thread is to stop.
    bool waitBetweenAttempts(std::chrono::milliseconds interval);

private:
    struct Entry {
        std::thread thread;
        bool done = false;
    };
    void finished(Entry* entry, SendOutcome outcome);
    void joinFinished();
    bool waitUntilNoneRuns(std::chrono::steady_clock::time_point deadline);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<SendOutcome> outcomes_;
    bool stop_ = false;
};

ScoreSendThreads& scoreSendThreads();

}  // namespace cx
