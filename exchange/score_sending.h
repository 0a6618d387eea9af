// Handing the current score to the notation program Engravia or the
// guitar-tab program Fretlab.
//
// A send writes the score as "Transfer.opt" in the shared folder (through a
// temporary file that replaces it only when complete, so a partner never
// reads half a score), then a send thread asks the partner, on its service's
// topic "System", to open it with the text
//
//     [open("<path>")]
//
// The path stands in that text exactly as it is, in UTF-16: a receiver takes
// everything between the fixed opening [open(" and the fixed closing ")] of
// the text, as the program's own server does with the same request. Paths
// never need escaping that way: quotation marks, brackets, parentheses,
// spaces and letters of any script inside the path cannot end it early.
//
// When no partner answers, the thread finds the program through its
// "ApplicationPath" setting (machine scope, below "SOFTWARE\Engravia
// Software\<edition>"), starts the executable there directly (never through
// a shell) and keeps asking for about two minutes.
//
// The conversation itself and the start of a program are the link's; this
// file holds what is said, when, and what the user is told.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cx {

// One partner program: everything in which the two send commands differ.
struct SendPartner {
    int sendTarget = 0;       // the writer's target code (kSendNotationProgram, kSendGuitarProgram)
    const char* service = "";  // conversation service name
    std::vector<const char*> demoEditions;  // edition keys with the demo flag set, in order
    std::vector<const char*> fullEditions;  // edition keys with the demo flag clear, in order
    const char* executableName = "";        // appended to the ApplicationPath folder
    int notFoundText = 0;                   // string id of "Cannot find ... installed on your system."
};

const SendPartner& engraviaPartner();
const SendPartner& fretlabPartner();

constexpr const char* kSendTopic = "System";
constexpr const char* kTransferFileName = "Transfer.opt";
constexpr int kSendDdeInitFailureText = 10169;
constexpr int kSendStringHandleFailureText = 10171;

// "Transfer.opt" in the shared folder.
std::filesystem::path transferFilePath();
// The transfer file of a new send: "Transfer.opt" unless an earlier send
// still offers it to its partner, else "Transfer 2.opt", "Transfer 3.opt",
// ..., the first that no send holds. The send holds it until
// releaseTransferFile, when its thread has ended.
std::filesystem::path claimTransferFilePath();
void releaseTransferFile(const std::filesystem::path& path);
// [open("<path>")] with the path as it is.
std::u16string openCommandText(const std::filesystem::path& path);

// Whether the partner's installed edition is a demo (the detection's answer).
bool partnerIsDemoEdition(const SendPartner& partner);

// Where the partner's executable is, looked up afresh: the first edition key
// of the list for the demo flag that opens, its "ApplicationPath" key and
// that key's default value, a folder.
struct PartnerProgramLookup {
    enum class Result { Found, NotInstalled, StoreUnreadable };
    Result result = Result::NotInstalled;
    long storeError = 0;  // the store's error code with StoreUnreadable
    std::filesystem::path executable;
};
PartnerProgramLookup lookUpPartnerProgram(const SendPartner& partner, bool demoEdition);

// Whether the path is an absolute path to an executable regular file (a
// symbolic link counts by its target).
bool isStartableProgram(const std::filesystem::path& executable);

// The conversation and program start a send thread uses.
class PartnerLink {
public:
    enum class Connect {
        Connected,
        NoAnswer,     // no server (or none that answered): try again later
        Unusable,     // the conversation layer cannot be used at all
        BadName,      // the service or topic name cannot be used
    };
    virtual ~PartnerLink() = default;
    virtual Connect connect(const std::string& service, const std::string& topic) = 0;
    // Sends the execute text without waiting for the answer; false when it
    // could not be sent.
    virtual bool execute(const std::u16string& text) = 0;
    virtual void disconnect() = 0;
    // Starts the executable with no arguments, detached; empty on success,
    // else why it could not be started.
    virtual std::string startProgram(const std::filesystem::path& executable) = 0;
};

// Attempts after starting the program and the least wait after each failed
// one. wait returns false when the thread is asked to stop.
struct SendRetry {
    int attempts = 1200;
    std::chrono::milliseconds interval{100};
    std::function<bool(std::chrono::milliseconds)> wait;
};

enum class SendOutcome {
    Delivered,         // the open request went to the partner
    NotDelivered,      // connected, but the request could not be sent
    LayerUnusable,     // the conversation layer failed (reported)
    NotInstalled,      // the program is not found (reported)
    StoreUnreadable,   // the settings store cannot be opened (reported)
    ProgramRefused,    // the setting names no startable program, or it failed to start (reported)
    NoAnswer,          // started, but it never answered (silent)
    Stopped,           // the program is shutting down
};

// The send thread's work for one request: connect, else find and start the
// program and retry, then send the open request for the transfer file.
SendOutcome runPartnerSend(const SendPartner& partner, bool demoEdition, const std::filesystem::path& transferFile,
                           PartnerLink& link, const SendRetry& retry);

// The send command: with a score of at least one page, writes the transfer
// file in the form and version the partner reads, then calls startThread
// with its path and whether the partner is a demo edition; the thread
// releases the file when it ends. False when nothing was sent (no pages; the
// writer failed and said why).
using SendThreadStarter = std::function<void(const std::filesystem::path& transferFile, bool demoEdition)>;
bool sendScoreToPartner(const SendPartner& partner, const SendThreadStarter& startThread);

}  // namespace cx
