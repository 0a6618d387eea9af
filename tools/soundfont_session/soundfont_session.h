// What the build-time tools that learn from rendered General MIDI scales
// share: their "--key value" options, rendering a MIDI file with the
// fluidsynth program, and an offline analysis session over a scratch folder.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui_bridge.h"

namespace cx::tools {

struct ToolOptions {
    std::map<std::string, std::string> values;
    std::string get(const std::string& key) const;
};

// Reads "--key value" pairs; prints the usage line and gives nothing when a
// required key is missing or empty.
std::optional<ToolOptions> parseToolOptions(int argc, char** argv, std::initializer_list<const char*> required,
                                            const char* usage);

// Runs a program with fixed arguments (no shell); true when it exited with 0.
bool runProgram(const std::vector<std::string>& args);

// Renders a MIDI file to a 44.1 kHz wave with no reverb and no chorus, so
// that the same SoundFont gives the same samples every time.
bool renderMidiFile(const std::string& fluidsynth, const std::string& soundfont, const std::filesystem::path& midi,
                    const std::filesystem::path& wave);

// Points the program's data folder at the build's and its shared folder at
// an emptied scratch folder, answers messages on the console and installs
// the document services that opening and analysing a wave needs. On
// destruction the track document is reset and the scratch folder removed.
class OfflineAnalysisSession {
public:
    OfflineAnalysisSession(const std::filesystem::path& dataFolder, const std::filesystem::path& work);
    ~OfflineAnalysisSession();
    OfflineAnalysisSession(const OfflineAnalysisSession&) = delete;
    OfflineAnalysisSession& operator=(const OfflineAnalysisSession&) = delete;

private:
    std::filesystem::path work_;
    ConsoleUiBridge console_{kAnswerNo};
};

}  // namespace cx::tools
