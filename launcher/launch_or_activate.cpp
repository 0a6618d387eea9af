#include "launcher/launch_or_activate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <optional>
#include <thread>

#include "launcher/program_start.h"
#include "launcher/spawner_requests.h"
#include "dde/dde_conversation.h"
#include "dde/dde_socket_folder.h"
#include "platform/regular_file.h"
#include "platform/ui_bridge.h"

namespace cx {

namespace {

void report(const std::string& text) { uiBridge().messageBox(MessageKind::Error, kSpawnerCaption, text); }

// Statuses after which another attempt cannot help.
bool isFatal(DdeStatus s) {
    return s == DdeStatus::UnsafeFolder || s == DdeStatus::SystemError || s == DdeStatus::BadName ||
           s == DdeStatus::SocketPathTooLong;
}

void reportFatal(DdeStatus s) {
    if (s == DdeStatus::SocketPathTooLong) {
        const auto path = dde::socketPath(dde::socketFolder(), kSpawnerService);
        report(QString::fromUtf8(kSpawnerSocketPathTooLong)
                   .arg(QString::fromStdString(dde::socketPathTooLongText(path)))
                   .toStdString());
        return;
    }
    report(s == DdeStatus::BadName ? kSpawnerNameFailure : kSpawnerDdeInitFailure);
}

// What a request hands over, as the user knows it: a document's path or a
// command word.
std::string describe(const SpawnerRequest& request) {
    if (const auto document = requestedDocument(request)) return document->string();
    const QString text = QString::fromStdU16String(request.text);
    return text.isEmpty() ? std::string("(the request to show the program)") : text.toStdString();
}

void reportUndelivered(const std::string& why, const std::vector<SpawnerRequest>& undelivered) {
    std::string list;
    for (const auto& r : undelivered) list += (list.empty() ? "" : "\n") + describe(r);
    report(QString::fromUtf8(kSpawnerNotDelivered)
               .arg(QString::fromStdString(why), QString::fromStdString(list))
               .toStdString());
}

// The lock that makes one launcher at a time start the program: held from
// the moment a launcher decides to start it until the program answers (or
// the launcher gives up or ends), so that launchers started together start
// one program and the others wait for it.
class StartLock {
public:
    ~StartLock() { release(); }
    // True when this launcher may start the program: it holds the lock now,
    // or the lock cannot be used at all (then starting is left to the
    // program, which hands over to an instance that runs already).
    bool take() {
        if (fd_ >= 0) return true;
        const auto folder = dde::socketFolder();
        if (dde::prepareSocketFolder(folder) != DdeStatus::Ok) return true;
        const auto path = dde::startLockPath(folder, kSpawnerService);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return true;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace

SpawnerOutcome LaunchOrActivate(const std::vector<std::string>& arguments, const std::filesystem::path& currentFolder,
                                const SpawnerOptions& options) {
    std::vector<std::filesystem::path> refused;
    const auto requests = spawnerRequests(arguments, currentFolder, &refused);
    for (const auto& path : refused) {
        // One pass, so that a path holding "%1" stays as it is.
        report(QString::fromUtf8(kSpawnerPathTooLong)
                   .arg(QString::number(longestSpawnerDocumentPath()), QString::fromStdString(path.string()))
                   .toStdString());
    }
    if (requests.empty()) return SpawnerOutcome::PathTooLong;
    const SpawnerOutcome sent = refused.empty() ? SpawnerOutcome::Delivered : SpawnerOutcome::PathTooLong;
    auto sleep = options.sleep ? options.sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };

    DdeConversation conversation;
    auto tryConnect = [&](const std::string& topic) {
        return conversation.connect(kSpawnerService, topic, options.connectTimeout);
    };

    // A program that runs gets the requests at once. When nothing listens,
    // the program is started once, by the one launcher that holds the start
    // lock, and then asked again until it answers; a launcher that finds the
    // lock held waits for the program being started; a server that listens
    // but is slow to answer is only asked again.
    StartLock startLock;
    bool started = false;
    auto startOnce = [&]() -> std::optional<SpawnerOutcome> {
        if (started) return std::nullopt;
        if (isImmediateExitOnly(arguments)) return SpawnerOutcome::NothingToDo;
        if (!startLock.take()) return std::nullopt;  // another launcher starts it
        // Started meanwhile by the launcher that held the lock before.
        if (tryConnect(requests.front().topic) != DdeStatus::NoServer) return std::nullopt;
        const auto program = options.program.empty() ? programBesideThisExecutable() : options.program;
        const std::string error =
            options.start ? options.start(program, arguments) : startProgramDetached(program, arguments);
        if (!error.empty()) {
            report("Quillmark Cantorixon could not be launched (" + error + ").\n\nPlease reinstall and try again.");
            return SpawnerOutcome::StartFailed;
        }
        started = true;
        return std::nullopt;
    };

    DdeStatus status = tryConnect(requests.front().topic);
    for (int attempt = 0; status != DdeStatus::Ok; ++attempt) {
        if (status == DdeStatus::Refused) {
            reportUndelivered("refused the conversation", requests);
            return SpawnerOutcome::Refused;
        }
        if (isFatal(status)) {
            reportFatal(status);
            return SpawnerOutcome::DdeFailed;
        }
        if (status == DdeStatus::NoServer) {
            if (auto end = startOnce()) return *end;
            if (conversation.isConnected()) break;  // the program answered while the lock was taken
        }
        if (attempt == options.attempts) {
            reportUndelivered(started ? "was started but did not answer" : "did not answer", requests);
            return SpawnerOutcome::NoAnswer;
        }
        if (attempt > 0) sleep(options.retryInterval);
        status = tryConnect(requests.front().topic);
    }
    startLock.release();

    // The program answers: each request is sent without waiting for its
    // answer; requests of one topic share a conversation and keep their
    // order. A conversation that breaks is opened again a few times.
    constexpr int kSendTries = 3;
    std::vector<SpawnerRequest> undelivered;
    for (const auto& request : requests) {
        bool delivered = false;
        for (int t = 0; t < kSendTries && !delivered; ++t) {
            if (t > 0) sleep(options.retryInterval);
            if (!conversation.isConnected() || conversation.topic() != request.topic) {
                if (tryConnect(request.topic) != DdeStatus::Ok) continue;
            }
            delivered = conversation.execute(request.text, std::chrono::milliseconds(0)) == DdeReply::Sent;
        }
        if (!delivered) undelivered.push_back(request);
    }
    conversation.disconnect();
    if (!undelivered.empty()) {
        reportUndelivered("stopped answering", undelivered);
        return SpawnerOutcome::NoAnswer;
    }
    // The program is not waited for (it may be showing a message about the
    // request), so a document it cannot open is found here: one that names
    // no plain file. The program tells the user in its own window; the
    // launcher's caller learns it from the standard error stream and the
    // exit status.
    bool allFiles = true;
    for (const auto& request : requests) {
        const auto document = requestedDocument(request);
        if (!document || isRegularFile(*document)) continue;
        allFiles = false;
        // The path by its own bytes, as the terminal shows the file's name.
        std::string line = kSpawnerNotAFile;
        line.replace(line.find("%1"), 2, document->string());
        std::fprintf(stderr, "%s: %s\n", kSpawnerCaption, line.c_str());
    }
    if (!allFiles && sent == SpawnerOutcome::Delivered) return SpawnerOutcome::NotAFile;
    return sent;
}

}  // namespace cx
