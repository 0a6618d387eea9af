/*
 * Finds the main program through the link /proc/self/exe and starts it with posix_spawn, passing
 * on this process's environment. An empty path, which the lookup returns when it fails, comes back
 * from the start as an error text before anything is spawned.
 */
#include "launcher/program_start.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

extern char** environ;

namespace cx {

std::filesystem::path programBesideThisExecutable() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return {};
    return self.parent_path() / "cantorixon";
}

std::string startProgramDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    if (program.empty()) return "the launcher's own folder is unknown";
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    // argv takes writable pointers into these copies, so they must stay alive and unresized until
    // posix_spawn returns.
    std::vector<std::string> args = arguments;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int error = ::posix_spawn(&pid, name.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return name + ": " + std::strerror(error);
    return {};
}

}  // namespace cx
