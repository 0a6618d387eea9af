// A NIFF export that cannot be completed reports it and leaves the
// destination as it was: no partial file, no temporary file, the score's
// state untouched.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "common/string_table.h"
#include "exchange/niff_export.h"
#include "score/score_document.h"
#include "tests/exchange/niff_fixtures.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::StreamBytes;

const StreamBytes kOneBar = {0x09, 0x00, 0x23, 0x05, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x0C,
                             0x65, 0x00, 0x55, 0x00, 0x00, 0x80, 0x88, 0x90};

class NiffExportFailure : public test::NiffExportTest {
protected:
    void writeOld(const fs::path& path) {
        std::ofstream out(path, std::ios::binary);
        out << "previous";
    }
    std::string contents(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Everything in the folder but the program's own "Quillmark" tree.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(home.path()))
            if (e.path().filename() != "Quillmark") names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(NiffExportFailure, ADestinationInAMissingFolderIsReportedAndNothingIsCreated) {
    test::loadNiffScore({0x88, 0x90}, {{kOneBar, u"Piano"}});
    const fs::path target = home / "missing" / "score.nif";
    EXPECT_FALSE(exportNiff(scoreModel(), target));
    EXPECT_TRUE(bridge.sawText(loadResString(10229) + target.string())) << texts();
    EXPECT_FALSE(fs::exists(home / "missing"));
    EXPECT_TRUE(niffExportState().scoreNiffPath.empty());
}

TEST_F(NiffExportFailure, BadScoreDataEndsTheExportWithItsMessageAndKeepsTheOldFile) {
    // A chord whose note-value code (9) does not exist.
    const StreamBytes bad = {0x09, 0x00, 0x23, 0x05, 0x0C, 0x24, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x80, 0x88, 0x90};
    test::loadNiffScore({0x88, 0x90}, {{bad, u"Piano"}});
    setScoreSaved(false);
    const fs::path target = file("score.nif");
    writeOld(target);
    EXPECT_FALSE(exportNiff(scoreModel(), target));
    EXPECT_EQ(bridge.texts(), std::vector<std::string>{loadResString(10292)});
    EXPECT_EQ(contents(target), "previous");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"score.nif"});
    EXPECT_FALSE(isScoreSaved());
    EXPECT_TRUE(niffExportState().scoreNiffPath.empty());
    EXPECT_TRUE(scoreDocument().exportDefaultNames[2].empty());
}

// The file-size limit makes the writes of the temporary file fail; the
// export runs in a child process so that the limit stays there. The child
// answers through its exit code: 0 when the export said false after the
// "not stored" message, 1 when it claimed success, 2 for a wrong message.
TEST_F(NiffExportFailure, AFailingWriteIsReportedAndLeavesTheOldFileInPlace) {
    test::loadNiffScore(test::concat({test::pageText(5, 400, 200, u"A title long enough"), {0x88, 0x90}}),
                        {{kOneBar, u"Piano"}});
    const fs::path target = file("score.nif");
    writeOld(target);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        bridge.clear();
        const bool written = exportNiff(scoreModel(), target);
        const bool reported = bridge.texts() == std::vector<std::string>{loadResString(10232)};
        _exit(written ? 1 : reported ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(target), "previous");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"score.nif"});
    EXPECT_TRUE(niffExportState().scoreNiffPath.empty());
}

}  // namespace
}  // namespace cx
