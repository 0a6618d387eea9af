/*
 * Gives a test its own folder and environment and undoes both through destructors. TempHome joins
 * the two: its folder is made first and its variables are restored before the folder is removed,
 * the reverse of the order of its members.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace cx::test {

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "cxtest-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the string then holds the real path.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

ScopedEnv::~ScopedEnv() {
    for (auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    // Only the first change saves the old value: after A is set to 1 and then 2, the destructor
    // restores what A was before 1. An empty optional records that it was unset.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    unsetenv(name.c_str());
}

TempHome::TempHome() {
    for (const char* sub : {"data", "config", "runtime", "Documents"}) fs::create_directories(dir_.path() / sub);
    // The XDG rules want the runtime folder open to its owner alone.
    fs::permissions(dir_.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env_.set("HOME", dir_.path().string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    env_.set("XDG_RUNTIME_DIR", (dir_.path() / "runtime").string());
    env_.set("XDG_DOCUMENTS_DIR", (dir_.path() / "Documents").string());
}

fs::path dataDir() {
    const char* d = std::getenv("CX_TEST_DATA_DIR");
    return d ? fs::path(d) : fs::path("share/cantorixon");
}

fs::path sourceDir() {
    const char* d = std::getenv("CX_SOURCE_DIR");
    return d ? fs::path(d) : fs::current_path();
}

}  // namespace cx::test
