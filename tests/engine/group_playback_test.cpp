/*
 * Checks that the selected harmonic groups are rendered as one frame span and then played as the
 * same span in seconds, and that block spans convert to samples and seconds. The fixture replaces
 * the playback services with lambdas that record the spans and check the fixed arguments, so no
 * sound is made. A test fills the group lists, calls playSelectedGroups and reads the recorded
 * calls.
 */
#include "engine/groups/group_playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/data_folders.h"
#include "tests/engine/slice_memory_fixture.h"
#include "trackdoc/capture_format.h"

namespace cx::test {
namespace {

class GroupPlayback : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        resetGroupPlaybackServices();
        track(0.03125, 1);
        GroupPlaybackServices& s = groupPlaybackServices();
        s.isWavePlaybackActive = [this](bool countPaused) {
            EXPECT_TRUE(countPaused);
            return playing;
        };
        s.stopWavePlayback = [this] { ++stops; };
        // The formats are checked inside the call because the switch to 44100 Hz lasts only for
        // the render; the test expects the old rates afterwards.
        s.phaseVocoderAdjustFrequencies = [this](std::uint32_t a, std::uint32_t b, int c, double d, double e, int f,
                                                 int g, int h, int i, int j) {
            renders.push_back({a, b});
            EXPECT_EQ(c, 0);
            EXPECT_EQ(d, 0.0);
            EXPECT_EQ(e, -1.0);
            EXPECT_EQ((std::vector<int>{f, g, h, i, j}), (std::vector<int>{1, 1, 0, 0, 0}));
            EXPECT_EQ(currentTrackRecord().waveFormat.samplesPerSec, 44100u);
            EXPECT_EQ(inputFeedState().currentWaveFormat.samplesPerSec, 44100u);
            return true;
        };
        s.playTrackRange = [this](double from, double to, int a, int b, int c, int d, int e, int f) {
            plays.push_back({from, to});
            EXPECT_EQ((std::vector<int>{a, b, c, d, e, f}), (std::vector<int>{1, 0, 1, 1, 0, 0}));
        };
        // 22050 differs from both the track's 32768 and the render's 44100, so a format that was
        // not put back shows.
        inputFeedState().currentWaveFormat = makePcmFormat(22050, 16, 1);
    }
    // The services hold lambdas that capture this, so they are dropped before the fixture goes
    // away.
    void TearDown() override {
        resetGroupPlaybackServices();
        SliceMemoryTest::TearDown();
    }
    static HarmonicGroup group(std::int32_t start, std::int32_t end, bool selected) {
        HarmonicGroup g;
        g.startFrame = start;
        g.endFrame = end;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(allocateSongHarmonics(g, 2, 4));
        g.harmonicCount = 2;
        // The selection sits on a harmonic, here the second, not on the group itself.
        g.harmonics[1]->selected = selected ? 1 : 0;
        return g;
    }
    bool playing = false;
    int stops = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> renders;
    std::vector<std::pair<double, double>> plays;
};

TEST_F(GroupPlayback, SelectedGroupsAreRenderedAndPlayed) {
    std::vector<HarmonicGroup>& song = harmonicGroupLists().songGroups;
    song.push_back(group(10, 20, true));
    song.push_back(group(5, 8, false));
    song.push_back(group(30, 40, true));
    EXPECT_TRUE(playSelectedGroups());
    // The span runs from the first selected start to the last selected end, gap included. Counting
    // the unselected group would have started it at 5.
    EXPECT_EQ(renders, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 40}}));
    // 0.03125 is a power of two, so 0.3125 and 1.25 are exact and can be compared with ==.
    EXPECT_EQ(plays, (std::vector<std::pair<double, double>>{{10 * 0.03125, 40 * 0.03125}}));
    EXPECT_TRUE(std::filesystem::exists(sharedFolder() / "TEMP.fw"));
    // Both formats are back.
    EXPECT_EQ(currentTrackRecord().waveFormat.samplesPerSec, 32768u);
    EXPECT_EQ(inputFeedState().currentWaveFormat.samplesPerSec, 22050u);

    // In training mode the database's groups count: none selected there.
    harmonicGroupLists().trainingMode = true;
    harmonicGroupLists().trainingGroups.push_back(group(1, 2, false));
    EXPECT_TRUE(playSelectedGroups());
    EXPECT_EQ(renders.size(), 1u);
}

TEST_F(GroupPlayback, RunningPlaybackIsStoppedInstead) {
    harmonicGroupLists().songGroups.push_back(group(10, 20, true));
    playing = true;
    EXPECT_FALSE(playSelectedGroups());
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(renders.empty());
    EXPECT_TRUE(plays.empty());
}

TEST_F(GroupPlayback, BlockSpansInSamplesAndSeconds) {
    harmonicGroupTrack(44100);
    const double bd = currentTrackRecord().blockDuration;
    // Expected count: the seconds are narrowed to float, scaled and rounded half up, then cut to
    // the low 32 bits. Going through 64 bits matters for the wrapped span, whose 4.4e12 samples do
    // not fit in 32.
    const auto samples = [&](std::uint32_t span) {
        const double x = std::trunc(static_cast<double>(static_cast<float>(bd * span)) * 44100.0 + 0.5);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(x));
    };
    struct Case {
        std::uint32_t a, b;
    };
    for (const Case c : {Case{10, 4}, Case{4, 4}, Case{1000, 1}, Case{4, 10}}) {
        SCOPED_TRACE(testing::Message() << c.a << " - " << c.b);
        // For 4 - 10 this gives 4294967290.
        const std::uint32_t span = c.a - c.b;  // wraps when a < b
        EXPECT_EQ(blockSpanToSampleCount(c.a, c.b), samples(span));
        EXPECT_FLOAT_EQ(blockSpanSeconds(c.a, c.b), static_cast<float>(span * bd));
    }
    EXPECT_EQ(blockSpanToSampleCount(10, 4), 6u * 1024u);
    EXPECT_EQ(samplesPerBlock(), 1024u);
}

}  // namespace
}  // namespace cx::test
