#include "launcher/launch_or_activate.h"

#include <QString>
#include <optional>
#include <thread>

#include "launcher/program_start.h"
#include "launcher/spawner_requests.h"
#include "dde/dde_conversation.h"
#include "platform/ui_bridge.h"

namespace cx {

namespace {

void report(const std::string& text) { uiBridge().messageBox(MessageKind::Error, kSpawnerCaption, text); }

// Statuses after which another attempt cannot help.
bool isFatal(DdeStatus s) {
    return s == DdeStatus::UnsafeFolder || s == DdeStatus::SystemError || s == DdeStatus::BadName;
}

void reportFatal(DdeStatus s) { report(s == DdeStatus::BadName ? kSpawnerNameFailure : kSpawnerDdeInitFailure); }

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
    // the program is started once and then asked again until it answers; a
    // server that listens but is slow to answer is only asked again.
    bool started = false;
    auto startOnce = [&]() -> std::optional<SpawnerOutcome> {
        if (started) return std::nullopt;
        if (isImmediateExitOnly(arguments)) return SpawnerOutcome::NothingToDo;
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
        if (status == DdeStatus::Refused) return SpawnerOutcome::Refused;
        if (isFatal(status)) {
            reportFatal(status);
            return SpawnerOutcome::DdeFailed;
        }
        if (status == DdeStatus::NoServer)
            if (auto end = startOnce()) return *end;
        if (attempt == options.attempts) return SpawnerOutcome::NoAnswer;
        if (attempt > 0) sleep(options.retryInterval);
        status = tryConnect(requests.front().topic);
    }

    // The program answers: each request is sent without waiting for its
    // answer; requests of one topic share a conversation and keep their order.
    bool all = true;
    for (const auto& request : requests) {
        if (!conversation.isConnected() || conversation.topic() != request.topic) {
            if (tryConnect(request.topic) != DdeStatus::Ok) {
                all = false;
                continue;
            }
        }
        if (conversation.execute(request.text, std::chrono::milliseconds(0)) != DdeReply::Sent) all = false;
    }
    conversation.disconnect();
    return all ? sent : SpawnerOutcome::NoAnswer;
}

}  // namespace cx
