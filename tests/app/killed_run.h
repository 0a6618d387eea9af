// A run of the program that is killed: this test program started again with
// a variable that lets one of its tests run the program in its own process
// and report what it did to a file, then serve until it is killed (SIGKILL).
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/dde/dde_test_helpers.h"

namespace cx::test {

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the test `test` of this program with `variable` naming the folder
// `docs` until its report "report.txt" in that folder says "done" (or it
// ends), then kills it; the report.
inline std::string runUntilKilled(const char* variable, const char* test, const std::filesystem::path& docs,
                                  const QProcessEnvironment& extra = {}) {
    using namespace std::chrono_literals;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert(variable, QString::fromStdString(docs.string()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString("--gtest_filter=") + test});
    if (!child.waitForStarted(60000)) return {};
    const std::filesystem::path reportPath = docs / "report.txt";
    serveUntil(
        [&] { return fileBytes(reportPath).find("done\n") != std::string::npos || child.state() == QProcess::NotRunning; },
        300s);
    child.kill();  // SIGKILL
    child.waitForFinished(30000);
    return fileBytes(reportPath);
}

// The value of a "key value" line of a report.
inline std::string reportValue(const std::string& report, const std::string& key) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

}  // namespace cx::test
