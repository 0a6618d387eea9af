/*
 * Turns the command line into one of three modes, then writes that mode into the shared
 * input-assistant flags; start-up runs the two steps back to back.
 */
#include "app/program_mode.h"

#include <cctype>

#include "trackdoc/input_assistant_state.h"

namespace cx {

namespace {
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A plain char may be negative, which tolower does not accept, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
}  // namespace

ProgramMode programModeFromCommandLine(std::string_view commandLine) {
    if (equalsNoCase(commandLine, "VSTPlugin")) return ProgramMode::VstPlugin;
    if (equalsNoCase(commandLine, "MIDIDriver")) return ProgramMode::MidiDriver;
    return ProgramMode::Application;
}

void applyProgramMode(ProgramMode mode) {
    InputAssistantState& s = inputAssistantState();
    s.startedAsApplication = mode == ProgramMode::Application;
    s.midiInputEnabled = mode != ProgramMode::Application;
    s.mainWindowOpen = mode == ProgramMode::Application;
    // The one flag that tells plug-in from driver mode.
    s.vstSession = mode == ProgramMode::VstPlugin;
}

}  // namespace cx
