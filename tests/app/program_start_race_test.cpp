// Starting the program from several launchers at once: the launcher and the
// program itself (its whole start-up, with the document openers replaced by
// a log) run as processes, in a fresh home with no program running.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "app/dde_service.h"
#include "dde/dde_conversation.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

// Without CX_BIN_DIR the path is empty, so the launcher's name resolves against the current
// folder, and copy_file throws if it is not there.
fs::path buildBinDir() {
    const char* dir = std::getenv("CX_BIN_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// The launcher with the program beside it, in a folder of their own that
// shares the build's data folder.
class ProgramStartRace : public ::testing::Test {
protected:
    // Both folders must exist before the copies, because copy_file creates no folders. The share
    // link goes beside bin, so the copied binaries see the same relative layout as in the build.
    ProgramStartRace() {
        fs::create_directories(bin());
        fs::create_directories(docs());
        fs::copy_file(buildBinDir() / "cantorixon-spawner", bin() / "cantorixon-spawner");
        fs::copy_file(CX_PROGRAM_PROBE_PATH, bin() / "cantorixon");
        // canonical() makes the target absolute. A relative target would be resolved against the
        // link's own folder and miss the build.
        fs::create_directory_symlink(fs::canonical(buildBinDir().parent_path() / "share"), dir.path() / "share");
    }
    // The body runs before the members are destroyed, so the log in dir can still be read. The ids
    // come from the log because an instance started by a launcher has no QProcess here to end it.
    ~ProgramStartRace() override {
        // Instances still running are ended by their process ids.
        for (const auto& [pid, running] : instances())
            if (running) ::kill(pid, SIGTERM);
    }

    fs::path bin() const { return dir.path() / "bin"; }
    fs::path docs() const { return dir.path() / "docs"; }
    fs::path log() const { return dir.path() / "program.log"; }

    // Reads the log afresh at each call and gives an empty list while the file does not exist. The
    // kind and its space are cut off: for "open", the line "open 41 /docs/take 3.wav" yields "41
    // /docs/take 3.wav".
    std::vector<std::string> lines(const std::string& kind) const {
        std::vector<std::string> found;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(kind + " ", 0) == 0) found.push_back(line.substr(kind.size() + 1));
        return found;
    }
    // Every instance started, and whether it still runs (no exit line yet).
    std::map<int, bool> instances() const {
        std::map<int, bool> all;
        for (const auto& pid : lines("start")) all[std::stoi(pid)] = true;
        // Exits are applied after starts, so they overwrite true. stoi stops at the space: "41 0"
        // gives the id 41 and ignores the code.
        for (const auto& exit : lines("exit")) all[std::stoi(exit)] = false;
        return all;
    }

    // Returns without waiting for the process. The caller must keep the pointer as long as the
    // process matters, since destroying a QProcess kills a process that still runs.
    std::unique_ptr<QProcess> launch(const QStringList& arguments, const char* program = "cantorixon-spawner") {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("CX_PROBE_LOG", QString::fromStdString(log().string()));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(QString::fromStdString(docs().string()));
        process->start(QString::fromStdString((bin() / program).string()), arguments);
        return process;
    }

    test::TempHome home;  // a fresh settings folder, and no program running
    test::TempDir dir;
};

TEST_F(ProgramStartRace, TwentyLaunchersStartedAtOnceHandEveryFileToOneProgram) {
    constexpr int kLaunchers = 20;
    std::set<std::string> files;
    for (int i = 0; i < kLaunchers; ++i) {
        const fs::path file = docs() / ("take " + std::to_string(i) + ".wav");
        std::ofstream(file) << "RIFF";
        files.insert(file.string());
    }
    std::vector<std::unique_ptr<QProcess>> launchers;
    // The launcher gets the bare file name, such as "take 3.wav", which has to be resolved against
    // the working folder set in launch(). The set keeps the full paths for the comparison below.
    for (const auto& file : files) launchers.push_back(launch({QString::fromStdString(fs::path(file).filename())}));
    for (auto& l : launchers) ASSERT_TRUE(l->waitForStarted(60000));
    ASSERT_TRUE(serveUntil(
        [&] {
            for (auto& l : launchers)
                if (l->state() != QProcess::NotRunning) return false;
            return true;
        },
        200s));
    for (auto& l : launchers) {
        EXPECT_EQ(l->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(l->exitCode(), 0) << l->readAllStandardError().toStdString();
    }

    // Every file reaches the one instance that serves.
    const bool allOpened = serveUntil([&] { return lines("open").size() >= files.size(); }, 120s);
    const auto serving = lines("serving");
    ASSERT_EQ(serving.size(), 1u) << ::testing::PrintToString(lines("start"));
    std::set<std::string> opened;
    for (const auto& line : lines("open")) {
        // The line is split at its first space because the file names hold a space too: "41
        // /docs/take 3.wav" gives the id "41" and the rest as the path.
        EXPECT_EQ(line.substr(0, line.find(' ')), serving[0]);
        opened.insert(line.substr(line.find(' ') + 1));
    }
    EXPECT_TRUE(allOpened);
    EXPECT_EQ(opened, files);
    EXPECT_TRUE(lines("box").empty()) << ::testing::PrintToString(lines("box"));

    // Any other instance that was started handed over and ended.
    EXPECT_TRUE(serveUntil([&] {
        for (const auto& [pid, running] : instances())
            if (running && std::to_string(pid) != serving[0]) return false;
        return true;
    }));

    // The serving instance ends on request.
    DdeConversation c;
    ASSERT_EQ(c.connect(kProgramDdeService, "Activate", 60s), DdeStatus::Ok);
    EXPECT_EQ(c.execute(u"ImmediateExit", 0ms), DdeReply::Sent);
    // operator[] on an id missing from the map would insert false and read as ended. The probe
    // logs start before serving, so the id is there.
    EXPECT_TRUE(serveUntil([&] { return !instances()[std::stoi(serving[0])]; }, 60s));
}

TEST_F(ProgramStartRace, ProgramsStartedAtOnceLeaveOneRunningAndTheOthersHandOverAndEnd) {
    constexpr int kPrograms = 6;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < kPrograms; ++i) programs.push_back(launch({}, "cantorixon"));
    for (auto& p : programs) ASSERT_TRUE(p->waitForStarted(60000));
    // Of the six programs one must log serving and five must log exit. Both counts are awaited
    // together, as either may be reached first.
    ASSERT_TRUE(serveUntil([&] { return lines("serving").size() == 1 && lines("exit").size() == kPrograms - 1; },
                           200s))
        << ::testing::PrintToString(lines("serving")) << ::testing::PrintToString(lines("exit"));
    const std::string serving = lines("serving")[0];
    for (const auto& exit : lines("exit")) {
        EXPECT_NE(exit.substr(0, exit.find(' ')), serving);
        EXPECT_EQ(exit.substr(exit.find(' ') + 1), "0");
    }
    EXPECT_TRUE(lines("box").empty()) << ::testing::PrintToString(lines("box"));

    DdeConversation c;
    ASSERT_EQ(c.connect(kProgramDdeService, "Activate", 60s), DdeStatus::Ok);
    EXPECT_EQ(c.execute(u"ImmediateExit", 0ms), DdeReply::Sent);
    EXPECT_TRUE(serveUntil([&] { return !instances()[std::stoi(serving)]; }, 60s));
}

}  // namespace
}  // namespace cx
