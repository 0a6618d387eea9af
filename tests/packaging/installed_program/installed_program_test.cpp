#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/packaging/install_helpers.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CommandResult;
using test::qs;
using test::eventually;
using test::readAll;
using test::runCommand;

// The processes running the given executable.
std::vector<pid_t> processesOf(const fs::path& executable) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        if (fs::read_symlink(e.path() / "exe", linkError) == executable) found.push_back(std::stoi(name));
    }
    return found;
}

// The windows the program asks with while documents are opened: the
// instrument page of each track opened into the document and the message
// that turns a document away while another is read. When one shows on the X
// display it is answered as a user answers it with the keyboard: Return, on
// the page's Continue button or the message's OK.
void answerProgramPages() {
    for (const char* name : {"^Please choose an Instrument$", "^Message from Quillmark Cantorixon$"}) {
        const CommandResult found = runCommand("xdotool", {"search", "--onlyvisible", "--name", name});
        const QStringList windows = QString::fromStdString(found.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (found.exitCode != 0 || windows.isEmpty()) continue;
        runCommand("xdotool", {"windowactivate", "--sync", windows.front().trimmed()});
        runCommand("xdotool", {"key", "--clearmodifiers", "Return"});
    }
}

// An installed tree that was moved after installing, used from a desktop
// session: its bin/ on the PATH, its share/ among the data folders. The
// program runs on the X display of the test (CTest gives it a virtual one
// with a window manager), where the pages it asks are answered with the X
// server's keyboard; xdg-utils see no desktop environment and use the
// desktop entries.
class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X display; CTest runs it under Xvfb through tests/support/x_display_run";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool (scripts/install-deps installs it)";
        const fs::path installedAt = dir_.path() / "installed";
        const CommandResult install = test::installBuild(installedAt);
        ASSERT_EQ(install.exitCode, 0) << install.output;
        fs::rename(installedAt, prefix());
        for (const auto& [tool, folder] : {std::pair{"update-mime-database", "share/mime"},
                                           std::pair{"update-desktop-database", "share/applications"}}) {
            const CommandResult r = runCommand(tool, {qs(prefix() / folder)});
            ASSERT_EQ(r.exitCode, 0) << tool << ": " << r.output;
        }
        fs::create_directories(documents());
        for (const char* name : {"take one.wav", "second.wav"})
            fs::copy_file(prefix() / "share/cantorixon/demo/demo_melody.wav", documents() / name);
        fs::copy_file(prefix() / "share/cantorixon/demo/demo_melody.mid", documents() / "intro.mid");

        env_ = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY"})
            env_.remove(name);
        env_.insert("QT_QPA_PLATFORM", "xcb");
        env_.insert("PATH", qs(prefix() / "bin") + ":" + env_.value("PATH"));
        env_.insert("XDG_DATA_DIRS", qs(prefix() / "share") + ":/usr/share");
    }

    void TearDown() override {
        // A program left running by a failure is ended by its process id.
        for (pid_t pid : processesOf(program())) ::kill(pid, SIGKILL);
    }

    fs::path prefix() const { return dir_.path() / "moved"; }
    fs::path program() const { return prefix() / "bin/cantorixon"; }
    fs::path documents() const { return dir_.path() / "documents"; }
    fs::path sharedFolder() const { return home_.dataHome() / "Quillmark/Quillmark Shared"; }
    // The wave audio of the n-th track of the track document.
    fs::path trackWave(int n) const {
        char name[16];
        std::snprintf(name, sizeof name, "%04x.fw", n);
        return sharedFolder() / name;
    }

    CommandResult run(const QString& command, const QStringList& arguments) {
        return runCommand(command, arguments, documents(), env_, log());
    }
    // What the commands and the program wrote.
    fs::path log() const { return dir_.path() / "output.log"; }
    std::string output() const { return readAll(log()); }

    test::TempHome home_;
    test::TempDir dir_;
    QProcessEnvironment env_;
};

TEST_F(InstalledProgram, DocumentsOpenedFromTheDesktopAndTheLauncherReachOneRunningProgram) {
    // The user makes the program the default for MIDI and wave files and
    // opens a MIDI file: the desktop entry's command, the launcher, starts
    // the program with it. (The first track of a document made from a wave
    // file or a recording asks for its tempo and time signature first; a
    // MIDI file brings its own. Each wave file opened into the document
    // then asks for the instrument of its track, which is answered.)
    for (const char* type : {"audio/midi", "audio/x-wav"}) {
        const CommandResult r = run("xdg-mime", {"default", "cantorixon.desktop", type});
        ASSERT_EQ(r.exitCode, 0) << output();
    }
    CommandResult r = run("xdg-open", {"intro.mid"});
    ASSERT_EQ(r.exitCode, 0) << output();
    ASSERT_TRUE(eventually([&] { return processesOf(program()).size() == 1u; })) << output();

    // A wave file opened from the desktop goes to the program that runs.
    bool first = false;
    for (int attempt = 0; attempt < 30 && !first; ++attempt) {
        r = run("xdg-open", {"take one.wav"});
        ASSERT_EQ(r.exitCode, 0) << output();
        first = eventually(
            [&] {
                answerProgramPages();
                return fs::exists(trackWave(1));
            },
            2s);
    }
    ASSERT_TRUE(first) << output();
    EXPECT_EQ(processesOf(program()).size(), 1u);

    // A second document through the launcher from the PATH goes to the
    // program that runs; no second program is started. While the program
    // still reads the first document it turns new ones away ("Sorry - this
    // cannot be done whilst opening audio."), so the user closes the message
    // and asks again.
    bool opened = false;
    for (int attempt = 0; attempt < 30 && !opened; ++attempt) {
        r = run("env", {"cantorixon-spawner", "second.wav"});  // env finds it on the session's PATH
        ASSERT_EQ(r.exitCode, 0) << output();
        opened = eventually(
            [&] {
                answerProgramPages();
                return fs::exists(trackWave(2));
            },
            2s);
    }
    ASSERT_TRUE(opened) << output();
    const auto programs = processesOf(program());
    ASSERT_EQ(programs.size(), 1u);

    // The program ends on SIGTERM. It took its data folder from the moved
    // tree: it remembers that folder, and the training database it keeps in
    // the user's shared folder is the one shipped there.
    ::kill(programs[0], SIGTERM);
    ASSERT_TRUE(eventually([&] { return processesOf(program()).empty(); })) << output();
    const fs::path dataFolder = prefix() / "share/cantorixon";
    const std::string settings = readAll(home_.configHome() / "Quillmark/machine.settings");
    EXPECT_NE(settings.find("\"ResourcePath\"=\"" + dataFolder.string() + "/\""), std::string::npos) << settings;
    ASSERT_TRUE(fs::exists(sharedFolder() / "Default.ihg"));
    EXPECT_TRUE(readAll(sharedFolder() / "Default.ihg") == readAll(dataFolder / "Default.ihg"));
}

}  // namespace
}  // namespace cx
