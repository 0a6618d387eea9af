// The Debian package as a user gets it: made by CPack from the build,
// unpacked with dpkg into a scratch root whose files are then read-only, as
// an installed package's are, and its program started from there without a
// display; the package's launcher hands it a MIDI file of the package's demo
// folder. The program finds its data folder inside the package, keeps what
// it writes (its settings and the user's copy of the training database that
// the document's analysis loaded) under the user's XDG folders and changes
// nothing in the installed files; SIGTERM ends it cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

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

// Every file below root with its size and content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && !e.is_symlink()) files[fs::relative(e.path(), root).string()] = readAll(e.path());
        else if (e.is_directory()) files[fs::relative(e.path(), root).string() + "/"] = {};
    }
    return files;
}

void setWritable(const fs::path& root, bool writable) {
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_symlink()) continue;
        fs::permissions(e.path(), writable ? fs::perms::owner_write : write,
                        writable ? fs::perm_options::add : fs::perm_options::remove);
    }
    fs::permissions(root, writable ? fs::perms::owner_write : write,
                    writable ? fs::perm_options::add : fs::perm_options::remove);
}

TEST(DebPackage, TheUnpackedProgramRunsFromItsReadOnlyFilesAndWritesOnlyTheUsersFolders) {
    test::TempHome home;
    test::TempDir dir;
    const fs::path packages = dir.path() / "package";
    CommandResult r = runCommand(CX_CPACK_COMMAND, {"--config", qs(fs::path(CX_BUILD_DIR) / "CPackConfig.cmake"),
                                                    "-G", "DEB", "-B", qs(packages)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    fs::path deb;
    for (const auto& e : fs::directory_iterator(packages))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << r.output;

    // The package names what it needs; its files unpack below the root.
    r = runCommand("dpkg-deb", {"--field", qs(deb), "Package", "Depends"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Package: cantorixon"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("timgm6mb-soundfont"), std::string::npos) << r.output;
    // The libraries loaded by name, which no linked library brings along.
    for (const char* loaded : {"libmpg123-0", "libfluidsynth3"})
        EXPECT_NE(r.output.find(loaded), std::string::npos) << loaded << "\n" << r.output;
    const fs::path root = dir.path() / "root";
    r = runCommand("dpkg", {"-x", qs(deb), qs(root)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path program = root / "usr/bin/cantorixon";
    const fs::path data = root / "usr/share/cantorixon";
    for (const fs::path& p : {program, root / "usr/bin/cantorixon-spawner", root / "usr/lib/libwavetap.so",
                              root / "usr/lib/libcx_pdf.so",
                              data / "General MIDI.txt", data / "Default.ihg", data / "Resources/CXInst.dat",
                              data / "demo/demo_melody.mid", root / "usr/share/applications/cantorixon.desktop"})
        EXPECT_TRUE(fs::exists(p)) << p;

    const fs::path documents = dir.path() / "documents";
    fs::create_directories(documents);
    fs::copy_file(data / "demo/demo_melody.mid", documents / "demo.mid");
    setWritable(root, false);
    const auto installed = snapshot(root);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(qs(documents));
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(qs(program), {});
    ASSERT_TRUE(run.waitForStarted(30000)) << run.errorString().toStdString();
    // Started: it remembers its data folder and serves documents handed over
    // by the launcher.
    const fs::path settings = home.configHome() / "Quillmark/machine.settings";
    const fs::path runtime = env.value("XDG_RUNTIME_DIR").toStdString();
    const bool started = eventually(
        [&] {
            run.waitForReadyRead(20);
            if (run.state() == QProcess::NotRunning) return true;
            if (readAll(settings).find("ResourcePath") == std::string::npos) return false;
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(runtime, ec))
                if (e.is_socket()) return true;
            return false;
        },
        120s);
    // The package's launcher hands the demo melody to the running program.
    const CommandResult handed =
        runCommand(qs(root / "usr/bin/cantorixon-spawner"), {QStringLiteral("demo.mid")}, documents, env);
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    const bool ended = run.waitForFinished(60000);
    const std::string output = run.readAll().toStdString();
    setWritable(root, true);
    ASSERT_TRUE(started) << output;
    EXPECT_EQ(handed.exitCode, 0) << handed.output;
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(run.exitCode(), 0) << output;

    // Its data folder was the package's, remembered in the user's settings;
    // the user's copy of the training database is the packaged one.
    const std::string remembered = readAll(settings);
    EXPECT_NE(remembered.find("\"ResourcePath\"=\"" + data.string() + "/\""), std::string::npos) << remembered;
    const fs::path shared = home.dataHome() / "Quillmark/Quillmark Shared";
    ASSERT_TRUE(fs::exists(shared / "Default.ihg")) << output;
    EXPECT_TRUE(readAll(shared / "Default.ihg") == readAll(data / "Default.ihg"));
    // Nothing in the installed files changed.
    EXPECT_TRUE(snapshot(root) == installed);
}

}  // namespace
}  // namespace cx
