// The score document's title and its automatic backup on the user-interface
// clock.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/common/app_settings.h"
#include "app/common/app_state.h"
#include "app/common/ui_clock.h"
#include "exchange/score_backup.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

TEST(ScoreWindowTitle, ShowsTheFileNameTheZoomAndTheUnsavedMark) {
    // The percentage is the zoom over 1.33, so 0.665 shows as 50%. The last argument says that the
    // score is saved, and false adds the star. Both kinds of slash end the folder part.
    EXPECT_EQ(scoreWindowTitleText(u"/home/me/Song.opt", 1.33, false), u"Output - Song.opt - at 100% *");
    EXPECT_EQ(scoreWindowTitleText(u"C:\\Scores\\Song.opt", 2.66, true), u"Output - Song.opt - at 200%");
    EXPECT_EQ(scoreWindowTitleText(u"Backup", 0.665, false), u"Output - Backup - at 50% *");
}

class AutomaticBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        appState().makerAppDataFolder = dir.path() / "Quillmark";
        std::filesystem::create_directories(appState().makerAppDataFolder / "Quillmark Shared");
        resetAppSettings();
        setTimeCsSource([this] { return now; });
        // This time outlives a single test, so it is set back to where the fixture's clock starts.
        lastAutoSaveTime() = 0;
        ScoreModel& m = scoreModel();
        m.clear();
        m.staffCount = 2;
        ASSERT_TRUE(m.staffStreams.assign(0, std::vector<std::uint8_t>{0x88, 0x90}));
        ASSERT_TRUE(m.staffStreams.assign(1, std::vector<std::uint8_t>{0x09, 0x00, 0x80, 0x88, 0x90}));
        buildPageStartTable(m);
        m.currentPage = 1;
    }
    void TearDown() override {
        // The clock source reads now through the fixture's this pointer, so it must be gone before
        // the fixture is destroyed.
        setTimeCsSource(nullptr);
        scoreModel().clear();
        resetAppSettings();
        appState().makerAppDataFolder.clear();
    }
    bool backupExists() const { return std::filesystem::exists(scoreBackupPath()); }

    test::TempDir dir;
    std::int64_t now = 0;
};

TEST_F(AutomaticBackupTest, WrittenWhenThePeriodHasPassedOrWhenForced) {
    appSettings().autoSavePeriod = 2;
    // The clock counts hundredths of a second, 6000 to the minute. One tick short of two minutes
    // writes nothing, and the exact period does.
    now = 2 * 6000 - 1;
    EXPECT_FALSE(autoSaveScore(false, false));
    EXPECT_FALSE(backupExists());
    now = 2 * 6000;
    EXPECT_TRUE(autoSaveScore(false, false));
    ASSERT_TRUE(backupExists());
    // In the backup form of the score file, and the score stays as it was.
    std::ifstream in(scoreBackupPath(), std::ios::binary);
    std::string magic(6, '\0');
    in.read(magic.data(), 6);
    EXPECT_EQ(magic, "Backup");
    EXPECT_TRUE(isScoreSaved());
    // Counted again from the last backup; forcing writes at once.
    now += 6000;
    // The clock stands at 18000 and the last backup at 12000, so only half the period has passed.
    // The forced call ignores that and moves the last backup time to 18000.
    EXPECT_FALSE(autoSaveScore(false, false));
    EXPECT_TRUE(autoSaveScore(true, false));
    EXPECT_EQ(lastAutoSaveTime(), now);
}

TEST_F(AutomaticBackupTest, APeriodBelowOneMinuteCountsAsOneAndNoScoreMeansNoBackup) {
    for (int period : {0, -3}) {
        appSettings().autoSavePeriod = period;
        lastAutoSaveTime() = now;
        now += 5999;
        EXPECT_FALSE(autoSaveScore(false, false)) << period;
        now += 1;
        EXPECT_TRUE(autoSaveScore(false, false)) << period;
    }
    // The loop left a backup behind, so it is removed to let the last check prove that nothing was
    // written. Forcing rules out the period as the reason for the refusal.
    std::filesystem::remove(scoreBackupPath());
    scoreModel().clear();
    EXPECT_FALSE(autoSaveScore(true, false));
    EXPECT_FALSE(backupExists());
}

}  // namespace
}  // namespace cx
