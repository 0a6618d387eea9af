// Entry of the launcher: hands its arguments to the running program, or
// starts the program and then hands them over. Failures are told on the
// standard error stream and, with a display, in a message box (a document
// that names no file only on the standard error stream: the program shows
// its own message); the exit status is 0 only when everything was handed
// over and every document is a file.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/launch_or_activate.h"
#include "launcher/spawner_messages.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    cx::SpawnerUiBridge bridge(argc, argv);
    cx::setUiBridge(&bridge);
    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    const cx::SpawnerOutcome outcome = cx::LaunchOrActivate(arguments, here);
    cx::setUiBridge(nullptr);
    return outcome == cx::SpawnerOutcome::Delivered || outcome == cx::SpawnerOutcome::NothingToDo ? 0 : 1;
}
