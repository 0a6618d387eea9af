/*
 * Carries a send request from the command to a thread of its own and keeps track of that thread
 * until it is joined. The partner's send routine prepares the transfer file and calls back into
 * ScoreSendThreads::start, whose thread runs the conversation over a DdePartnerLink and records
 * the outcome. One mutex guards the entries, the outcomes and the stop flag. One condition
 * variable serves two kinds of waiter: threads pausing between attempts and callers waiting for
 * threads to end.
 */
#include "app/score_send_threads.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/ui_bridge.h"

namespace fs = std::filesystem;

namespace cx {

PartnerLink::Connect DdePartnerLink::connect(const std::string& service, const std::string& topic) {
    // Trouble with the local set-up is kept apart from NoAnswer, which means that no partner took
    // the conversation.
    switch (conversation_.connect(service, topic, connectTimeout_)) {
        case DdeStatus::Ok: return Connect::Connected;
        case DdeStatus::BadName: return Connect::BadName;
        case DdeStatus::UnsafeFolder:
        case DdeStatus::SocketPathTooLong:
        case DdeStatus::SystemError: return Connect::Unusable;
        default: return Connect::NoAnswer;  // nothing listens, or nothing answered yes
    }
}

bool DdePartnerLink::execute(const std::u16string& text) {
    // The answer is not awaited: a partner owes none.
    return conversation_.execute(text, std::chrono::milliseconds(0)) == DdeReply::Sent;
}

void DdePartnerLink::disconnect() { conversation_.disconnect(); }

std::string DdePartnerLink::startProgram(const fs::path& executable) {
    // The executable itself with an empty argument list: no shell reads the
    // path, and the program runs on in a session of its own.
    const QString program = QString::fromStdString(executable.string());
    // An empty string means the program was started; any other text is the error message.
    if (!QProcess::startDetached(program, QStringList())) return executable.string() + ": cannot be started";
    return {};
}

namespace {

SendOutcome runThread(const SendPartner& partner, const fs::path& transferFile, bool demoEdition) {
    DdePartnerLink link;
    SendRetry retry;
    // The pause goes through the shared thread list, not a plain sleep, so that stopAll() can cut
    // it short.
    retry.wait = [](std::chrono::milliseconds interval) {
        return scoreSendThreads().waitBetweenAttempts(interval);
    };
    return runPartnerSend(partner, demoEdition, transferFile, link, retry);
}

}  // namespace

SendOutcome sendToEngraviaThread(const fs::path& transferFile, bool demoEdition) {
    return runThread(engraviaPartner(), transferFile, demoEdition);
}

SendOutcome sendToFretlabThread(const fs::path& transferFile, bool demoEdition) {
    return runThread(fretlabPartner(), transferFile, demoEdition);
}

bool sendScoreToEngravia() {
    return sendScoreToPartner(engraviaPartner(), [](const fs::path& transfer, bool demo) {
        scoreSendThreads().start(&sendToEngraviaThread, transfer, demo);
    });
}

bool sendScoreToFretlab() {
    return sendScoreToPartner(fretlabPartner(), [](const fs::path& transfer, bool demo) {
        scoreSendThreads().start(&sendToFretlabThread, transfer, demo);
    });
}

ScoreSendThreads::~ScoreSendThreads() {
    // Only a program that skipped its shutdown gets here with threads left:
    // they end at their next wait.
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // Joined without holding mutex_, because a thread that is ending still has to take it in
    // finished().
    for (auto& e : entries_) {
        if (e->thread.joinable()) e->thread.join();
    }
}

void ScoreSendThreads::start(Procedure procedure, const fs::path& transferFile, bool demoEdition) {
    // Called before the lock is taken: joinFinished() locks mutex_ itself, and a std::mutex can't
    // be locked twice by one thread.
    joinFinished();
    // Held until the entry is in the list, so a thread that ends at once blocks in finished()
    // until its entry can be found there.
    std::lock_guard lock(mutex_);
    auto entry = std::make_unique<Entry>();
    // The thread keeps this plain pointer. It stays valid when the vector grows or shrinks, since
    // only the unique_ptr moves and not the Entry.
    Entry* raw = entry.get();
    raw->thread = std::thread([this, raw, procedure, transferFile, demoEdition] {
        const SendOutcome outcome = procedure(transferFile, demoEdition);
        // Released before the thread counts as done, so whoever sees no thread running also finds
        // the file released.
        releaseTransferFile(transferFile);  // a later send may write it again
        finished(raw, outcome);
    });
    entries_.push_back(std::move(entry));
}

void ScoreSendThreads::finished(Entry* entry, SendOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        entry->done = true;
        outcomes_.push_back(outcome);
    }
    changed_.notify_all();
}

void ScoreSendThreads::joinFinished() {
    std::vector<std::unique_ptr<Entry>> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if ((*it)->done) {
                ended.push_back(std::move(*it));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done was set under the lock, so these threads have little more than their notification left
    // and the joins are short.
    for (auto& e : ended) e->thread.join();
}

bool ScoreSendThreads::waitUntilNoneRuns(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // A thread may be waiting for a box that the user-interface thread shows.
        uiBridge().runPendingCalls();
        // Taken only after the pending calls have run, so those calls may themselves use this
        // class without blocking on mutex_.
        std::unique_lock lock(mutex_);
        const auto none = [this] {
            for (const auto& e : entries_)
                if (!e->done) return false;
            return true;
        };
        // Waits in slices of 10 ms so that pending calls get their turn in between. The deadline
        // is looked at only after a slice: a limit of 25 ms is noticed after the third, at about
        // 30 ms.
        if (changed_.wait_for(lock, std::chrono::milliseconds(10), none)) break;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    joinFinished();
    return true;
}

void ScoreSendThreads::stopAll() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // The latest possible time point means that this wait doesn't give up. The flag may be cleared
    // only afterwards, or a thread still pausing would miss it and carry on.
    waitUntilNoneRuns(std::chrono::steady_clock::time_point::max());
    std::lock_guard lock(mutex_);
    stop_ = false;
}

bool ScoreSendThreads::waitAll(std::chrono::milliseconds limit) {
    return waitUntilNoneRuns(std::chrono::steady_clock::now() + limit);
}

int ScoreSendThreads::running() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : entries_)
        if (!e->done) ++n;
    return n;
}

std::vector<SendOutcome> ScoreSendThreads::outcomes() const {
    std::lock_guard lock(mutex_);
    return outcomes_;
}

void ScoreSendThreads::clearOutcomes() {
    std::lock_guard lock(mutex_);
    outcomes_.clear();
}

bool ScoreSendThreads::waitBetweenAttempts(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    // wait_for returns the value of stop_, hence the negation: true after the full interval, false
    // on a stop. The notification of another thread's end wakes it too, but the condition sends it
    // back to waiting.
    return !changed_.wait_for(lock, interval, [this] { return stop_; });
}

ScoreSendThreads& scoreSendThreads() {
    // Built on first use, which the language makes safe even when several threads arrive together.
    static ScoreSendThreads threads;
    return threads;
}

}  // namespace cx
