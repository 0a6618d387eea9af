// The program's mode, chosen by its command line.
#pragma once

#include <string_view>

namespace cx {

enum class ProgramMode { Application, VstPlugin, MidiDriver };

// The whole command line compared without case with "VSTPlugin" and
// "MIDIDriver"; anything else, also an empty line, is the ordinary mode.
ProgramMode programModeFromCommandLine(std::string_view commandLine);
// Sets the input-assistant flags of the mode.
void applyProgramMode(ProgramMode mode);

}  // namespace cx
