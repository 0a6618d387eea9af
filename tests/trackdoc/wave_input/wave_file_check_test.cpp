// The check of a wave file before it becomes a track's input: what it
// returns for files it accepts and refuses, the 16-bit copy it makes for
// other widths, and that it shows the user nothing and changes no document.
#include <gtest/gtest.h>

#include "playback/wave_conversion.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "tests/trackdoc/wave_test_files.h"
#include "trackdoc/wave_file_check.h"

namespace cx::test {
namespace {

class WaveFileCheckTest : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
    WaveFileCheck check(const std::filesystem::path& path) {
        return checkWaveFile(path, false, copyPath, &convertWaveTo16Bit);
    }
    TempDir dir;
    RecordingUiBridge ui;
    std::filesystem::path copyPath = dir.path() / "copy16.wav";
};

TEST_F(WaveFileCheckTest, AcceptedFilesGiveTheFormatFedTheFileFedAndTheLength) {
    struct Case {
        const char* name;
        unsigned rate, channels, bits;
        const char* encoding;
        bool copied;
    };
    const Case cases[] = {
        {"16-bit mono", 22050, 1, 16, "", false},
        {"16-bit stereo at 48000 Hz", 48000, 2, 16, "", false},
        {"8-bit", 22050, 1, 8, "unsigned-integer", true},
        {"24-bit stereo", 44100, 2, 24, "", true},
        {"32-bit float", 8000, 1, 32, "floating-point", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file("in.wav");
        ASSERT_TRUE(soxTone(path, c.rate, c.channels, c.bits, c.rate / 2, c.encoding));
        {
            const WaveFileCheck result = check(path);
            ASSERT_TRUE(result.accepted()) << result.refusal;
            EXPECT_EQ(result.format.formatTag, kWaveFormatPcm);
            EXPECT_EQ(result.format.bitsPerSample, 16);
            EXPECT_EQ(result.format.channels, c.channels);
            EXPECT_EQ(result.format.samplesPerSec, c.rate);
            EXPECT_TRUE(result.lengthKnown);
            EXPECT_FLOAT_EQ(result.seconds, 0.5f);
            EXPECT_EQ(result.input, c.copied ? copyPath : path);
            EXPECT_EQ(result.copy.path(), c.copied ? copyPath : std::filesystem::path());
            EXPECT_EQ(std::filesystem::exists(copyPath), c.copied);
        }
        // The copy goes with the check that made it.
        EXPECT_FALSE(std::filesystem::exists(copyPath));
    }
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(WaveFileCheckTest, RefusalsComeBackAsTheirMessageAndLeaveNoCopy) {
    const std::vector<std::uint8_t> tone(2 * 4000, 0);
    struct Case {
        const char* name;
        WaveSpec spec;
        std::vector<std::uint8_t> data;
        int message;
    };
    const std::vector<Case> cases = {
        {"rate above 48000 Hz", {1, 1, 48001, 16}, tone, 10406},
        {"rate below 8000 Hz", {1, 1, 4000, 16}, tone, 10405},
        {"no samples", {1, 1, 44100, 16}, {}, 10405},
        {"compressed 16-bit audio", {2, 1, 44100, 16, 256, true}, tone, 10423},
        {"more than 16 channels", {1, 17, 8000, 16}, std::vector<std::uint8_t>(17 * 2 * 800, 0), 10318},
        {"more than 16 channels of 8 bits, after the copy", {1, 17, 8000, 8}, std::vector<std::uint8_t>(17 * 800, 128),
         10318},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file("refused.wav");
        writeWaveFile(path, c.spec, c.data);
        const WaveFileCheck result = check(path);
        EXPECT_EQ(result.refusal, c.message);
        EXPECT_FALSE(result.notOpened);
        EXPECT_FALSE(std::filesystem::exists(copyPath));
    }
    std::ofstream(file("text.wav")) << "not a wave file at all";
    const WaveFileCheck notWave = check(file("text.wav"));
    EXPECT_EQ(notWave.refusal, 10405);
    EXPECT_TRUE(notWave.notOpened);
    EXPECT_TRUE(ui.boxes().empty());
}

}  // namespace
}  // namespace cx::test
