/*
 * Reads command-line options, runs an external synthesizer and sets up the global state that an
 * analysis without a user interface needs. OfflineAnalysisSession changes process-wide settings
 * and clears its work folder at both ends of its life, so sessions must not overlap and the folder
 * must hold nothing worth keeping.
 */
#include "tools/soundfont_session/soundfont_session.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "common/app_state.h"
#include "engine/engine_document_services.h"
#include "playback/wave_conversion.h"
#include "rhythm/rhythm_engine.h"
#include "trackdoc/track_store.h"

extern char** environ;

namespace cx::tools {

std::string ToolOptions::get(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

std::optional<ToolOptions> parseToolOptions(int argc, char** argv, std::initializer_list<const char*> required,
                                            const char* usage) {
    ToolOptions options;
    // A last key without a value is ignored, and a repeated key keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) options.values[argv[i]] = argv[i + 1];
    for (const char* key : required) {
        if (options.get(key).empty()) {
            std::fprintf(stderr, "%s\n", usage);
            return std::nullopt;
        }
    }
    return options;
}

bool runProgram(const std::vector<std::string>& args) {
    // The pointers borrow the strings in args, which outlive the call. posix_spawn needs the
    // closing null and takes argv[0] as a path, without searching PATH.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A child ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool renderMidiFile(const std::string& fluidsynth, const std::string& soundfont, const std::filesystem::path& midi,
                    const std::filesystem::path& wave) {
    // -n and -i keep fluidsynth from opening a MIDI input or its command shell; -F renders to the
    // file instead of an audio device.
    return runProgram({fluidsynth, "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "0.3", "-r", "44100", "-F",
                       wave.string(), soundfont, midi.string()});
}

OfflineAnalysisSession::OfflineAnalysisSession(const std::filesystem::path& dataFolder,
                                               const std::filesystem::path& work)
    : work_(work) {
    std::error_code ec;
    std::filesystem::remove_all(work_, ec);
    std::filesystem::create_directories(work_ / "Quillmark Shared");
    AppCoreState& app = appState();
    app.dataFolder = dataFolder;
    app.makerAppDataFolder = work_;
    setUiBridge(&console_);
    installEngineDocumentServices();
    installRhythmDocumentServices();
    installWaveConversion();
}

OfflineAnalysisSession::~OfflineAnalysisSession() {
    // The global bridge points at the member console_, so it is cleared before that member is
    // destroyed.
    setUiBridge(nullptr);
    resetTrackDocument();
    std::error_code ec;
    std::filesystem::remove_all(work_, ec);
}

}  // namespace cx::tools
