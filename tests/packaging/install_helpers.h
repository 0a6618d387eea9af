// Helpers of the install tests: running a command and installing the build
// into a temporary prefix.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace cx::test {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

inline QString qs(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

inline std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for another process to bring something about, up to the limit.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs the command and waits for it to end; it sees the given environment,
// else the current one. With a log file its output is appended there (and
// not returned): a program that it starts and that outlives it writes there
// too, instead of into a pipe that nobody reads any more.
inline CommandResult runCommand(const QString& program, const QStringList& arguments,
                                const std::filesystem::path& workingFolder = {},
                                const std::optional<QProcessEnvironment>& environment = std::nullopt,
                                const std::filesystem::path& logFile = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!logFile.empty()) process.setStandardOutputFile(qs(logFile), QIODevice::Append);
    if (!workingFolder.empty()) process.setWorkingDirectory(qs(workingFolder));
    if (environment) process.setProcessEnvironment(*environment);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted(30000)) {
        result.output = program.toStdString() + ": " + process.errorString().toStdString();
        return result;
    }
    const bool ended = process.waitForFinished(120000);
    if (logFile.empty()) result.output = process.readAll().toStdString();
    if (!ended) result.output += "\n" + program.toStdString() + " did not end";
    else if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
    return result;
}

// Installs the existing build (nothing is built) into prefix, staged below
// destdir when one is given.
inline CommandResult installBuild(const std::filesystem::path& prefix, const std::filesystem::path& destdir = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DESTDIR");
    if (!destdir.empty()) environment.insert("DESTDIR", qs(destdir));
    return runCommand(CX_CMAKE_COMMAND, {"--install", CX_BUILD_DIR, "--prefix", qs(prefix)}, {}, environment);
}

}  // namespace cx::test
