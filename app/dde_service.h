// The program's conversation server, service "Cantorixon": topic "System"
// takes documents ("[open(\"path\")]") and the print request, topic
// "Activate" the launcher's and the Input Assistant's mode commands, and
// pokes on either topic carry the plug-in session's packets, or (on the item
// kLivePortSessionItem) the state of the program's own MIDI port's session.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dde/dde_types.h"

namespace cx {

struct RenderState;

class DdeServer;
class MainFrame;

constexpr const char* kProgramDdeService = "Cantorixon";

class ProgramDdeService {
public:
    // frame: the main window once it exists (null before).
    // Documents handed over open into windows that draw with the given state.
    ProgramDdeService(RenderState& rs, std::function<MainFrame*()> frame);
    ~ProgramDdeService();
    ProgramDdeService(const ProgramDdeService&) = delete;
    ProgramDdeService& operator=(const ProgramDdeService&) = delete;

    // Starts serving; AlreadyRegistered when another instance serves.
    DdeStatus registerService();
    // Why the service could not be offered (see DdeServer::problem).
    const std::string& problem() const;
    void unregisterService();
    bool isRegistered() const;

    // The transactions, as the server hands them over.
    bool connect(const std::string& topic);
    DdeResult execute(const std::string& topic, const std::u16string& text);
    DdeResult poke(const std::string& topic, const std::string& item, const std::vector<std::uint8_t>& data);

private:
    DdeResult executeActivate(const std::u16string& text);
    DdeResult executeSystem(const std::u16string& text);

    RenderState& rs_;
    std::function<MainFrame*()> frame_;
    std::unique_ptr<DdeServer> server_;
};

// Hands a program's command line to the instance that serves the service
// while it is being started: a mode word ("MIDIDriver", "VSTPlugin",
// "ImmediateExit", "Application", "Activate", any letter case) goes as it
// is, anything else as "Activate", which brings the running main window up.
// An instance that is still starting is asked again until the deadline.
// Ok once handed over; when the service comes free meanwhile (the other
// instance ended), this one takes it and registered is set.
DdeStatus handOverToRunningProgram(std::string_view commandLine, ProgramDdeService& service,
                                   std::chrono::milliseconds patience, bool& registered);

// The path of an "[open(\"path\")]" text, or nothing when the text is not of
// that form: shorter than ten characters, without its quotation marks and
// closing ")]", or longer than the 255 characters the request may hold (a
// longer text would have lost its end).
std::optional<std::u16string> ddeOpenRequestPath(const std::u16string& text);

}  // namespace cx
