// Finding and starting the main program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cx {

// "cantorixon" in the folder of the running executable; empty when the
// executable's own path cannot be read.
std::filesystem::path programBesideThisExecutable();

// Starts the program with the arguments, without a shell, in a session of its
// own so that it outlives the caller. Returns an empty text on success, else
// why it could not be started.
std::string startProgramDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace cx
