// The launcher's one job: hand its arguments to the running program, starting
// the program first when no server answers.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cx {

constexpr const char* kSpawnerCaption = "Error from Quillmark Cantorixon Spawner";
constexpr const char* kSpawnerDdeInitFailure =
    "Quillmark Cantorixon could not be launched (DDEML initialization error).\n\nPlease reinstall and try again.";
// Said for a document whose path is longer than the program takes; the
// placeholders are the longest length and the path.
constexpr const char* kSpawnerPathTooLong =
    "Quillmark Cantorixon cannot open this file, because its path is longer than %1 characters:\n\n%2\n\n"
    "Please move the file to a folder with a shorter path, or give it a shorter name, and try again.";
// Said when the socket folder lies too deep for a socket address; the
// placeholder says which folder and what to do.
constexpr const char* kSpawnerSocketPathTooLong =
    "Quillmark Cantorixon could not be launched, because its service cannot be reached: %1.";
// Said when requests could not be handed over; the placeholders are what
// the program did ("did not answer") and the list of what was not handed over.
constexpr const char* kSpawnerNotDelivered =
    "Quillmark Cantorixon %1, so this could not be handed to it:\n\n%2";
// Written on the standard error stream for a document that names no plain
// file; the placeholder is the path. The program shows its own message.
constexpr const char* kSpawnerNotAFile = "Quillmark Cantorixon cannot open %1: there is no file of that name.";
constexpr const char* kSpawnerNameFailure =
    "Quillmark Cantorixon could not be launched (Cannot create DDEML string handle).\n\nPlease reinstall and try "
    "again.";

struct SpawnerOptions {
    // The program to start; empty: "cantorixon" beside this executable.
    std::filesystem::path program;
    // Connection attempts after starting the program, and the least time
    // between a failed attempt and the next.
    int attempts = 1200;
    std::chrono::milliseconds retryInterval{100};
    // How long one attempt waits for a server that listens to answer.
    std::chrono::milliseconds connectTimeout{5000};
    // Waits between attempts; empty: the calling thread sleeps.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Starts the program; returns an empty text or why it failed. Empty:
    // startProgramDetached.
    std::function<std::string(const std::filesystem::path&, const std::vector<std::string>&)> start;
};

enum class SpawnerOutcome {
    Delivered,    // every request was sent to a server
    NothingToDo,  // "ImmediateExit" while no program runs
    StartFailed,  // the program could not be started (reported)
    NoAnswer,     // the program never answered, or stopped answering (reported)
    Refused,      // a server answered but refused the conversation (reported)
    DdeFailed,    // the conversation layer cannot be used (reported)
    PathTooLong,  // a document's path is longer than the program takes (reported); the
                  // other requests were sent
    NotAFile,     // a document names no file that can be opened; every request was sent
                  // (the program tells the user it cannot open it; the launcher says so on
                  // the standard error stream)
};

// Sends the requests made from the arguments (spawnerRequests); failures that
// the user must know of are shown through the user-interface bridge. With
// only documents whose paths are too long, nothing is sent or started.
SpawnerOutcome LaunchOrActivate(const std::vector<std::string>& arguments, const std::filesystem::path& currentFolder,
                                const SpawnerOptions& options = {});

}  // namespace cx
