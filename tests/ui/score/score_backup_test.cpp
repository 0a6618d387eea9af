// The automatic backup of the score: a child process runs the program, edits
// the score, lets the backup period pass on the program's clock, and is
// killed; the next start offers the backup, and taking it brings the edit
// back in the score window.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/render_under_test.h"
#include "common/data_folders.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "exchange/score_backup.h"
#include "tests/ui/score/score_window_fixture.h"

extern char** environ;

namespace cx::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "CX_SCORE_BACKUP_CHILD";
// Hundredths of a second in the default backup period of five minutes.
constexpr std::int64_t kBackupPeriod = 5 * 6000;

// The rest whose hidden mark the child flips: the first rest of the page.
int firstRest() {
    const auto rests = drawnWhere([](const std::uint8_t* r) { return recordKind(r) == SymbolKind::Rest; });
    return rests.empty() ? -1 : rests.front();
}

// Runs in the child only (the parent starts this test binary again with the
// score file in the variable): opens the score, hides the rest, lets the
// backup period pass and is killed.
TEST(ScoreBackupChild, EditsWaitsForTheBackupAndIsKilled) {
    const char* score = std::getenv(kChildVariable);
    if (!score) GTEST_SKIP() << "runs as the child of the backup test";
    std::int64_t now = 100;
    setTimeCsSource([&] { return now; });
    RecordingUiBridge bridge;
    runProgramWith(bridge, [&](MainFrame& frame) {
        ScoreWindow* window = openScore(score);
        ASSERT_NE(window, nullptr);
        const int rest = firstRest();
        ASSERT_GE(rest, 0);
        const DrawnSymbol& d = drawn(rest);
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, windowPoint((d.left + d.right) / 2.0, d.bottom - 3));
        frame.sendCommand(42256);
        ASSERT_TRUE(restHidden(drawnSymbolRecord(renderUnderTest(), rest)));
        // The pointer moving over the view checks the backup; within the
        // period nothing new is written, once it has passed the edit is.
        const auto written = fs::last_write_time(scoreBackupPath());
        now += kBackupPeriod - 1;
        QTest::mouseMove(window->view(), QPoint(30, 30));
        EXPECT_EQ(fs::last_write_time(scoreBackupPath()), written);
        now += 1;
        QTest::mouseMove(window->view(), QPoint(40, 40));
        std::fflush(nullptr);
        ::raise(SIGKILL);
    });
}

class ScoreBackupTest : public ScoreWindowProgramTest {};

TEST_F(ScoreBackupTest, AfterTheProgramIsKilledItsScoreBackupIsOfferedAndHoldsTheEdit) {
    const fs::path path = writeGeneratedScore(kMelodyWithRest, "melody.opt");
    // What the backup must hold: the score with its first rest hidden.
    ASSERT_TRUE(readScoreFile(path, true, false));
    const std::vector<std::vector<std::uint8_t>> original = streams();
    const std::span<std::uint8_t> staff = scoreModel().stream(1);
    for (RecordWalker w(staff, scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
        if (recordKind(w.record()) != SymbolKind::Rest) continue;
        staff[w.offset() + 1] ^= 0x20;
        break;
    }
    const std::vector<std::vector<std::uint8_t>> expected = streams();
    ASSERT_NE(expected, original);
    clearScoreDocument();

    // The child: this test binary again, running only the child's test.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=ScoreBackupChild.EditsWaitsForTheBackupAndIsKilled";
    ::setenv(kChildVariable, path.c_str(), 1);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
    ::unsetenv(kChildVariable);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    appState().makerAppDataFolder = home.dataHome() / "Quillmark";
    ASSERT_TRUE(fs::exists(scoreBackupPath()));

    // The next start offers the backup; Yes opens it in the score window.
    bridge.clear();
    bridge.queueAnswers({kAnswerYes});
    bool windowOpen = false;
    std::vector<std::vector<std::uint8_t>> restored;
    QString title;
    runProgramWith(bridge, [&](MainFrame&) {
        ScoreWindow* window = openScoreWindowWidget();
        windowOpen = window != nullptr;
        restored = streams();
        if (window) title = window->windowTitle();
    });
    ASSERT_FALSE(bridge.boxes().empty());
    // The offer names the score it restores.
    EXPECT_EQ(bridge.boxes()[0].text, loadResString(10081) + "\n\n" + path.string());
    EXPECT_TRUE(windowOpen);
    // The notes and rests as edited, record for record; the stored places
    // of the page texts and row starts moved with the page's content to the
    // page margins when the score was opened.
    ASSERT_EQ(restored.size(), expected.size());
    auto music = [](std::vector<std::uint8_t> stream) {
        std::vector<std::vector<std::uint8_t>> records;
        for (RecordWalker w(stream, scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
            const SymbolKind kind = recordKind(w.record());
            if (kind == SymbolKind::Chord || kind == SymbolKind::Rest)
                records.emplace_back(w.record(), w.record() + w.length());
        }
        return records;
    };
    for (std::size_t s = 0; s < restored.size(); ++s) {
        EXPECT_EQ(restored[s].size(), expected[s].size()) << "staff " << s;
        EXPECT_EQ(music(restored[s]), music(expected[s])) << "staff " << s;
    }
    EXPECT_EQ(title, QStringLiteral("Output - Backup - at 100% *"));
}

}  // namespace
}  // namespace cx::test
