// The mains-hum detector over hand-made peak lists, and the note-frequency
// table the pitch passes snap to.
#include "engine/analysis/mains_hum_detector.h"
#include "engine/analysis/note_frequency_table.h"
#include "tests/engine/pitch_track_fixture.h"

namespace cx::test {
namespace {

TEST(NoteFrequencyTableTest, GivesTheNearestNoteButNeverNoteZero) {
    resetNoteSegmentationState();
    struct Case {
        float frequency;
        float expected;
    } cases[] = {
        {440.0f, 440.0f},
        {452.0f, 440.0f},                     // under a quarter tone sharp
        {455.0f, 466.16376f},                 // over it
        {261.0f, 261.62558f},                 // middle C
        {5.0f, 8.6619568f},                   // below every note: note 1, not note 0
        {0.0f, 8.6619568f},
        {20000.0f, 12543.854f},               // above every note: note 127
    };
    // The border between two notes lies half a semitone up: 440 * 2^(1/24) is about 452.9 Hz, so
    // 452 stays on A and 455 moves to the next note. The tolerance scales with the expected value,
    // because the notes run from under 9 Hz to over 12 kHz.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_NEAR(nearestNoteFrequency(c.frequency), c.expected, c.expected * 1e-5);
    }
    EXPECT_NEAR(nearestNoteLogFrequency(std::log(440.0f)), std::log(440.0), 1e-6);
}

// Detection needs the flag set here; with it off, no entry becomes active. Results are read from
// the shared hum table, which a new detection run overwrites.
class MainsHumTest : public PitchTrackTest {
protected:
    void SetUp() override {
        PitchTrackTest::SetUp();
        ftAnalysisState().humBandsAboveRange = true;  // analysis starts above 50 Hz
    }
    // Throwing on an unknown frequency makes a mistyped one fail the test instead of reading some
    // other entry.
    static const HumFrequencyEntry& entry(int frequency) {
        for (const HumFrequencyEntry& e : noteSegmentationState().hum) {
            if (e.frequency == frequency) return e;
        }
        throw std::runtime_error("no hum entry");
    }
    // The result keeps the order of the table, so the expected lists in the tests must be written
    // in that order too.
    static std::vector<int> activeFrequencies() {
        std::vector<int> out;
        for (const HumFrequencyEntry& e : noteSegmentationState().hum) {
            if (e.active) out.push_back(e.frequency);
        }
        return out;
    }
};

TEST_F(MainsHumTest, AHumFamilyBecomesActiveFromOneSteadyOrTwoFrequentMembers) {
    const std::vector<int> family50 = {50, 100, 150, 200, 250};
    const std::vector<int> family60 = {60, 120, 180, 240};
    struct Case {
        const char* name;
        std::uint32_t blocks;
        // Peaks: frequency, and blocks on and off in turn (off 0: always on).
        std::vector<std::tuple<float, std::uint32_t, std::uint32_t>> peaks;
        std::vector<int> active;
    } cases[] = {
        {"a steady 50 Hz over 2 s", 100, {{50.0f, 1, 0}}, family50},
        {"a steady 50 Hz over just under 2 s", 99, {{50.0f, 1, 0}}, {}},
        {"slightly off 100 Hz, steady", 150, {{101.0f, 1, 0}}, family50},
        {"two 60 Hz members in most blocks", 150, {{120.0f, 5, 4}, {180.0f, 5, 4}}, family60},
        {"one 60 Hz member in most blocks", 150, {{120.0f, 5, 4}}, {}},
        {"a member in too few blocks", 150, {{120.0f, 3, 4}, {180.0f, 3, 4}}, {}},
        {"a note is no hum", 150, {{440.0f, 1, 0}}, {}},
    };
    // At 20 ms a block, 100 blocks are the 2 s a steady peak needs. Over 150 blocks, 5 on and 4
    // off gives 85 blocks with a peak, more than half; 3 on and 4 off gives 66, too few. Both
    // patterns have gaps of 4 blocks, so neither counts as continuous.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pitchTrack(c.blocks);
        for (const auto& [f, on, off] : c.peaks) {
            for (std::uint32_t b = 0; b < c.blocks; ++b) {
                if (off == 0 || b % (on + off) < on) addPeaks(f, 80, b, b + 1);
            }
        }
        detectMainsHum(currentTrackRecord(), 0, c.blocks);
        EXPECT_EQ(activeFrequencies(), c.active);
        // 100 Hz belongs to the 50 Hz family only, so it must not be hum when the 60 Hz family is
        // active. The empty check comes first because front() on an empty vector is undefined.
        EXPECT_EQ(isHumFrequency(100.0f), !c.active.empty() && c.active.front() == 50);
    }
}

TEST_F(MainsHumTest, AGapLongerThanSixtyMillisecondsBreaksContinuity) {
    // N(0.06) is 3 blocks of 20 ms.
    for (std::uint32_t gap : {3u, 4u}) {
        SCOPED_TRACE(gap);
        pitchTrack(150);
        addPeaks(60.0f, 80, 0, 70);
        // The peak is missing in 3 or 4 blocks only, so it is present in at least 146 of 150 and
        // the majority flag holds in both runs; only continuity changes.
        addPeaks(60.0f, 80, 70 + gap, 150);
        detectMainsHum(currentTrackRecord(), 0, 150);
        EXPECT_EQ(entry(60).continuous, gap == 3 ? 1 : 0);
        EXPECT_EQ(entry(60).majority, 1);
        // 120 Hz has no peaks of its own: it becomes active through its family, once 60 Hz is
        // continuous.
        EXPECT_EQ(entry(120).active, gap == 3 ? 1 : 0);
    }
}

TEST_F(MainsHumTest, NothingIsHumWhileDetectionIsOffOrBeforeDetection) {
    pitchTrack(150);
    addPeaks(50.0f, 80, 0, 150);
    EXPECT_FALSE(isHumFrequency(50.0f));
    detectMainsHum(currentTrackRecord(), 0, 150);
    EXPECT_TRUE(isHumFrequency(50.0f));
    // The tolerance is relative: 50.72 Hz is still hum and 50.83 Hz is not.
    EXPECT_TRUE(isHumFrequency(50.0f + 50.0f / 69.3f));
    EXPECT_FALSE(isHumFrequency(50.0f + 50.0f / 60.0f));
    // A later call over a short range clears the table.
    detectMainsHum(currentTrackRecord(), 100, 150);
    EXPECT_FALSE(isHumFrequency(50.0f));
    detectMainsHum(currentTrackRecord(), 0, 150);
    ftAnalysisState().humBandsAboveRange = false;  // the builder removes hum itself
    // The table still holds the active 50 Hz entry from the run above, so this shows that the
    // query itself looks at the flag. The next run shows that detection does too.
    EXPECT_FALSE(isHumFrequency(50.0f));
    detectMainsHum(currentTrackRecord(), 0, 150);
    EXPECT_TRUE(activeFrequencies().empty());
}

}  // namespace
}  // namespace cx::test
