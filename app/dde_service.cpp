/*
 * Serves requests that other programs send over a DDE-style conversation, and acts as the client
 * when a second instance hands its command line to the first. DdeServer calls back into connect,
 * execute and poke; execute branches by topic, poke by item and then by packet command. Documents
 * go through the shared open queue, which is drained later from the event loop, while session
 * packets go to the handlers in vstSessionServices(). Requests can come before the main window
 * exists, so the frame is fetched anew each time and checked for null.
 */
#include "app/dde_service.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <thread>

#include "Unicode/Utils/text_codec.h"
#include "common/app_state.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/text_helpers.h"
#include "app/document_dispatch.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/tray_services.h"
#include "dde/dde_conversation.h"
#include "dde/dde_server.h"
#include "platform/regular_file.h"
#include "playback/live_port_session.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/vst_dde_packet.h"
#include "trackdoc/vst_session_services.h"

namespace cx {

namespace {

constexpr int kPrintRequestText = 10172;
constexpr std::size_t kOpenPrefixLength = 6;    // [open(
constexpr std::size_t kPrintPrefixLength = 7;   // [print(
// The length of [open("")], which holds an empty path: six characters of prefix, two quotation
// marks and the closing )].
constexpr std::size_t kShortestOpenRequest = 10;
constexpr std::size_t kNotedExtensionLength = 4;

bool startsWithNoCase(const std::u16string& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && compareNoCase(std::u16string_view(text).substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

std::optional<std::u16string> ddeOpenRequestPath(const std::u16string& text) {
    // The lower limit also keeps the index and the subtraction below inside the text.
    if (text.size() < kShortestOpenRequest || text.size() > kDdeLongestExecuteText) return std::nullopt;
    if (!startsWithNoCase(text, u"[open(") || text[kOpenPrefixLength] != u'"') return std::nullopt;
    if (text.compare(text.size() - 3, 3, u"\")]") != 0) return std::nullopt;
    // For [open("/a.mid")], 16 characters long, this takes 16 - 6 - 1 - 3 = 6 characters from
    // position 7, which is /a.mid.
    std::u16string path = text.substr(kOpenPrefixLength + 1, text.size() - kOpenPrefixLength - 1 - 3);
    if (path.empty()) return std::nullopt;
    return path;
}

ProgramDdeService::ProgramDdeService(RenderState& rs, std::function<MainFrame*()> frame)
    : rs_(rs), frame_(std::move(frame)) {
    DdeServer::Handlers handlers;
    handlers.connect = [this](const std::string& topic) { return connect(topic); };
    handlers.execute = [this](const std::string& topic, const std::u16string& text) { return execute(topic, text); };
    handlers.poke = [this](const std::string& topic, const std::string& item, const std::vector<std::uint8_t>& data) {
        return poke(topic, item, data);
    };
    // The handlers capture this, which is why the object must stay at one address. server_ is the
    // last member declared, so it is destroyed before the frame_ and rs_ that its handlers use.
    server_ = std::make_unique<DdeServer>(std::move(handlers));
}

// Defined here because the header only forward-declares DdeServer, and unique_ptr needs the
// complete type to delete it.
ProgramDdeService::~ProgramDdeService() = default;

DdeStatus ProgramDdeService::registerService() { return server_->registerService(kProgramDdeService); }
const std::string& ProgramDdeService::problem() const { return server_->problem(); }

DdeStatus handOverToRunningProgram(std::string_view commandLine, ProgramDdeService& service,
                                   std::chrono::milliseconds patience, bool& registered) {
    using Clock = std::chrono::steady_clock;
    registered = false;
    // Falls back to Activate unless the whole command line is one of the mode words. The caller's
    // letter case is kept, since executeActivate compares without regard to case.
    std::u16string word = u"Activate";
    for (std::u16string_view mode : {u"MIDIDriver", u"VSTPlugin", u"ImmediateExit", u"Application", u"Activate"}) {
        const std::u16string given = utf8ToUtf16(std::string(commandLine));
        if (compareNoCase(std::u16string_view(given), mode) == 0) word = given;
    }
    const auto deadline = Clock::now() + patience;
    DdeStatus last = DdeStatus::NoServer;
    // Each round tries to reach a server and, if there is none, to become it. The deadline is
    // tested only after an attempt, so even a patience of zero gives one try.
    for (;;) {
        DdeConversation conversation;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The wait for a connection is the time left, but at least 100 ms: with 30 ms left, or the
        // deadline just passed, it is still 100 ms. The upper bound keeps one attempt from using
        // up a long patience.
        last = conversation.connect(kProgramDdeService, "Activate",
                                    std::clamp(left, std::chrono::milliseconds(100), kDdeDefaultTimeout));
        if (last == DdeStatus::Ok) {
            // Sent without waiting: the other instance may answer with a box.
            return conversation.execute(word, std::chrono::milliseconds(0)) == DdeReply::Sent ? DdeStatus::Ok
                                                                                                : DdeStatus::ConnectionLost;
        }
        if (last == DdeStatus::NoServer) {
            // Between the other instance's lock and its socket, or it ended.
            const DdeStatus mine = service.registerService();
            if (mine == DdeStatus::Ok) {
                registered = true;
                return DdeStatus::Ok;
            }
            // AlreadyRegistered means that another instance holds the service after all, so the
            // loop goes on and tries to connect again.
            if (mine != DdeStatus::AlreadyRegistered) return mine;
        }
        // These results end the attempt at once; the others are tried again every 100 ms until the
        // deadline.
        if (last == DdeStatus::Refused || last == DdeStatus::UnsafeFolder || last == DdeStatus::BadName ||
            last == DdeStatus::SocketPathTooLong || last == DdeStatus::SystemError)
            return last;
        if (Clock::now() >= deadline) return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
void ProgramDdeService::unregisterService() { server_->unregisterService(); }
bool ProgramDdeService::isRegistered() const { return server_->isRegistered(); }

bool ProgramDdeService::connect(const std::string& topic) { return topic == "System" || topic == "Activate"; }

DdeResult ProgramDdeService::execute(const std::string& topic, const std::u16string& text) {
    if (topic == "Activate") return executeActivate(text);
    if (topic == "System") return executeSystem(text);
    return DdeResult::NotProcessed;
}

DdeResult ProgramDdeService::executeActivate(const std::u16string& text) {
    InputAssistantState& modes = inputAssistantState();
    MainFrame* frame = frame_ ? frame_() : nullptr;
    const std::u16string_view t(text);
    if (compareNoCase(t, u"ImmediateExit") == 0) {
        if (!frame) return DdeResult::NotProcessed;
        frame->requestImmediateExit();
        return DdeResult::Ack;
    }
    if (compareNoCase(t, u"MIDIDriver") == 0 || compareNoCase(t, u"VSTPlugin") == 0) {
        // During a plug-in session the mode command changes nothing, yet it is still acknowledged.
        // Otherwise the program stops counting as started by the user as an application, and its
        // window is closed unless MIDI input is enabled.
        if (!modes.vstSession) {
            if (modes.startedAsApplication) {
                modes.startedAsApplication = false;
                if (const auto& show = trayServices().showTrayIcon) show();
            }
            if (!modes.midiInputEnabled && frame) frame->close();
        }
        return DdeResult::Ack;
    }
    if (compareNoCase(t, u"Application") == 0 || compareNoCase(t, u"Activate") == 0) {
        // The service is a toggle, so it is called only while the main window is not open. The
        // request is acknowledged in either case.
        if (!modes.mainWindowOpen && !modes.vstSession) {
            if (const auto& toggle = trayServices().toggleTrayMainWindow) toggle();
        }
        return DdeResult::Ack;
    }
    return DdeResult::NotProcessed;
}

DdeResult ProgramDdeService::executeSystem(const std::u16string& text) {
    if (startsWithNoCase(text, u"[open(")) {
        const auto path = ddeOpenRequestPath(text);
        if (!path) return DdeResult::NotProcessed;
        // Only plain files are opened for another program: a pipe or a device
        // would hold the user interface until something writes to it.
        const std::filesystem::path file(utf16ToPathBytes(*path));
        if (!isRegularFile(file)) {
            showCannotOpenFile(file);
            return DdeResult::NotProcessed;
        }
        // Keeps the last four characters, such as .mid for /a/song.mid. drainOpenQueue uses them
        // only when the path itself yields no extension.
        const std::u16string noted =
            path->size() >= kNotedExtensionLength ? path->substr(path->size() - kNotedExtensionLength) : *path;
        queueDocument(file, utf16ToUtf8(noted));
        // Before startup is done the document just waits in the queue. The timer takes the server
        // as its context object, so a pending call is dropped when the server is destroyed and
        // does not reach a dead this.
        if (appState().startupDone) {
            if (MainFrame* frame = frame_ ? frame_() : nullptr) {
                if (frame->isMinimized()) frame->showNormal();
                frame->raise();
                frame->activateWindow();
            }
            // The request is answered first and the documents opened from the
            // event loop: a page that takes long to draw must not hold every
            // other program's request until it is drawn.
            QTimer::singleShot(0, server_.get(), [this] { drainOpenQueue(rs_); });
        }
        return DdeResult::Ack;
    }
    // The request is answered with an information box; the text after the prefix is not looked at.
    if (text.size() >= kPrintPrefixLength && startsWithNoCase(text, u"[print(")) {
        showInfoMessage(kPrintRequestText);
        return DdeResult::Ack;
    }
    return DdeResult::NotProcessed;
}

DdeResult ProgramDdeService::poke(const std::string&, const std::string& item, const std::vector<std::uint8_t>& data) {
    // This item has its own data format, so it is handled before the data is read as a session
    // packet.
    if (item == kLivePortSessionItem) return applyLivePortSessionPoke(data) ? DdeResult::Ack : DdeResult::NotProcessed;
    const auto packet = readVstDdePacket(data);
    if (!packet) return DdeResult::NotProcessed;
    const VstSessionServices& s = vstSessionServices();
    // A handler that is not installed gives the same NotProcessed as one that returns false, so
    // the sender cannot tell the two apart.
    auto run = [](const auto& handler, auto&&... args) {
        if (!handler) return DdeResult::NotProcessed;
        return handler(std::forward<decltype(args)>(args)...) ? DdeResult::Ack : DdeResult::NotProcessed;
    };
    switch (packet->command) {
        case VstCommand::Connect: return run(s.trayVstConnect);
        case VstCommand::NewSession: return run(s.beginVstSession, packet->session);
        case VstCommand::AudioDataWritten: {
            // A packet that reports no bytes written is not taken.
            if (packet->audio.bytesWritten < 1) return DdeResult::NotProcessed;
            const std::filesystem::path wave(utf16ToUtf8(packet->audio.wavePath));
            // The path comes from the sending program, so it must pass isSessionPath before the
            // handler sees it.
            if (!isSessionPath(wave)) return DdeResult::NotProcessed;
            return run(s.vstAudioDataWritten, packet->audio);
        }
        case VstCommand::EndSession: return run(s.endVstSession);
        case VstCommand::MidiFinalised: {
            const std::filesystem::path notes(utf16ToUtf8(packet->notesPath));
            if (!isSessionPath(notes)) return DdeResult::NotProcessed;
            return run(s.finishVstNotes, notes);
        }
        case VstCommand::Disconnect: return run(s.trayVstDisconnect);
    }
    // Reached when the packet's command matches none of the cases.
    return DdeResult::NotProcessed;
}

}  // namespace cx
