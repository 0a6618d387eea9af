// A fresh temporary folder per test, removed afterwards, and an environment
// that points the user's folders (XDG) into it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace cx::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets environment variables for its lifetime and restores them afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A temporary home: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and
// XDG_DOCUMENTS_DIR all below one temporary folder.
class TempHome {
public:
    TempHome();
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path dataHome() const { return dir_.path() / "data"; }
    std::filesystem::path configHome() const { return dir_.path() / "config"; }

private:
    TempDir dir_;
    ScopedEnv env_;
};

// Path of a file in the build's data folder (share/cantorixon).
std::filesystem::path dataDir();
// Root of the source tree.
std::filesystem::path sourceDir();

}  // namespace cx::test
