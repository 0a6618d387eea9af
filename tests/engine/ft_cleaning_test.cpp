#include "engine/analysis/ft_cleaning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/analysis/ft_amplitudes.h"
#include "tests/engine/ft_analysis_fixture.h"

namespace cx::test {
namespace {

// Amplitude bytes of a window, cell (block t, bin k).
struct Grid {
    int blocks;
    int bins;
    std::vector<std::uint8_t> cells;

    Grid(int b, int k) : blocks(b), bins(k), cells(static_cast<std::size_t>(b) * k, 0) {}
    std::uint8_t& operator()(int t, int k) { return cells[static_cast<std::size_t>(t) * bins + k]; }
    // Blocks [from, to) of bin k.
    void run(int k, int from, int to, std::uint8_t value) {
        for (int t = from; t < to; ++t) (*this)(t, k) = value;
    }
    std::vector<int> column(int k) {
        std::vector<int> v;
        for (int t = 0; t < blocks; ++t) v.push_back((*this)(t, k));
        return v;
    }
    std::uint8_t* data() { return cells.data(); }
};

// The passes on a 44.1 kHz monophonic track with 2 divisions from 30 Hz:
// blocks of 23.2 ms (0.1 s is 4 blocks), bin 0 at 29.3 Hz, bin 66 the last
// at or below 200 Hz, bin 42 the last at or below 100 Hz.
class FTCleaning : public FTAnalysisTest {
protected:
    void SetUp() override {
        FTAnalysisTest::SetUp();
        monophonicTrack(44100, 30.0f, 4000.0f);
    }
};

TEST_F(FTCleaning, ThresholdSplitsTheHistogram) {
    EXPECT_EQ(calculateFTThreshold(std::vector<double>{1.0}.data(), 1, false), 0);
    EXPECT_EQ(calculateFTThreshold(std::vector<double>{0.5, 0.5}.data(), 2, false), 0);
    std::vector<double> h(256, 0.0);
    h[10] = 0.5;
    h[200] = 0.5;
    EXPECT_EQ(calculateFTThreshold(h.data(), 256, false), 11);  // the first split between the two
    h.assign(256, 0.0);
    for (int i = 0; i < 40; ++i) h[i] = 0.02;  // quiet cells, and a few loud ones
    for (int i = 150; i < 170; ++i) h[i] = 0.01;
    const int split = calculateFTThreshold(h.data(), 256, false);
    EXPECT_GE(split, 40);
    EXPECT_LE(split, 150);
    EXPECT_TRUE(ui.progressLog().empty());

    calculateFTThreshold(h.data(), 256, true);
    const std::vector<std::string> expected = {"show:Calculating threshold", "update:12", "update:25", "update:37",
                                               "update:50", "update:62", "update:75", "update:87", "close"};
    EXPECT_EQ(ui.progressLog(), expected);
}

TEST_F(FTCleaning, LowAmplitudesGoUnlessBridgedInALowBin) {
    // Threshold class 255: cells below 12 go; a weak low-frequency cell (10
    // or more) stays when strong or kept cells lie within 3 blocks on both
    // sides, and the marks spread until no sweep adds one.
    Grid g(24, 80);
    auto bridge = [&](int k, int from, int to, std::uint8_t weak) {
        g.run(k, 0, from, 50);
        g.run(k, from, to, weak);
        g.run(k, to, to + 3, 50);
    };
    bridge(10, 5, 6, 11);  // one weak cell: kept
    g.run(11, 0, 5, 50);   // weak cell with strong cells before only
    g(5, 11) = 11;
    bridge(12, 5, 6, 8);    // 9 or less always goes
    bridge(13, 3, 7, 11);   // four weak cells: kept after a second sweep
    bridge(14, 3, 10, 11);  // seven: too far from both ends
    bridge(70, 5, 6, 11);   // above 200 Hz: only the final sweep, which clears it
    clearLowAmplitudes(currentTrackRecord(), g.data(), ftAnalysisState().logMarks.data(), 24, 80, 255);
    EXPECT_EQ(g(5, 10), 11);
    EXPECT_EQ(g(5, 11), 0);
    EXPECT_EQ(g(5, 12), 0);
    for (int t = 3; t < 7; ++t) EXPECT_EQ(g(t, 13), 11) << t;
    for (int t = 3; t < 10; ++t) EXPECT_EQ(g(t, 14), 0) << t;
    EXPECT_EQ(g(5, 70), 0);
    EXPECT_EQ(g(0, 70), 50);
}

TEST_F(FTCleaning, BassNoiseProfileNeedsTheBassHumOption) {
    FTAnalysisState& a = ftAnalysisState();
    RecognitionSettings& o = recognitionSettings();
    o.removeLowAmplitudes = false;
    const std::uint32_t bins = a.logBinCount;
    auto fill = [&] {
        std::fill(a.logAmplitudes.begin(), a.logAmplitudes.end(), 0);
        for (std::uint32_t t = 0; t < a.windowBlocks; ++t) {
            a.logAmplitudes[t * bins + 20] = 60;                    // 53 Hz in every block
            if (t >= 10) a.logAmplitudes[t * bins + 100] = 200;     // 527 Hz from block 10
        }
        a.autoThresholdClass = 100;
    };
    fill();
    runFirstCleaningPasses(currentTrackRecord());  // "Remove Bass Hum (Alg 1.5)" off
    EXPECT_EQ(a.logAmplitudes[5 * bins + 20], 60);

    o.removeBassHum = true;
    fill();
    // Blocks 0..9 sound only at or below 100 Hz: their mean (60 in bin 20)
    // is taken from every block.
    runFirstCleaningPasses(currentTrackRecord());
    EXPECT_EQ(a.logAmplitudes[5 * bins + 20], 0);
    EXPECT_EQ(a.logAmplitudes[20 * bins + 20], 0);
    EXPECT_EQ(a.logAmplitudes[20 * bins + 100], 200);

    const auto profile = computeBassNoiseProfile(a.windowBlocks, a.logAmplitudes.data(), bins, a.logBinLow, 100);
    EXPECT_EQ(profile, std::vector<std::int32_t>(bins, 0));  // nothing sounds low alone any more
}

TEST_F(FTCleaning, ShortWideBurstsGoUnlessALongRunIsNear) {
    // Around 527 Hz (bin 100) a note lasts at least 1/12 s: 4 blocks.
    struct Case {
        const char* name;
        int height;       // bins of the burst from bin 100
        bool longNeighbour;
        bool cleared;
    };
    for (const Case c : {Case{"wide burst", 5, false, true}, Case{"burst beside a note", 5, true, false},
                         Case{"one semitone high", 2, false, false}}) {
        SCOPED_TRACE(c.name);
        Grid g(32, 170);
        for (int k = 100; k < 100 + c.height; ++k) g.run(k, 10, 12, 90);
        if (c.longNeighbour) g.run(102, 5, 21, 90);
        const FTAnalysisState& a = ftAnalysisState();
        clearAttackNoiseBursts(170, g.data(), 32, a.logBinLow, a.logBinStep);
        EXPECT_EQ(g(10, 100) == 0, c.cleared);
        EXPECT_EQ(g(11, 100 + c.height - 1) == 0, c.cleared);
        if (c.longNeighbour) {
            EXPECT_EQ(g(15, 102), 90);
        }
    }
}

TEST_F(FTCleaning, AttackInterferenceIsSmoothedOnAHeldNote) {
    // Bin 50 attacks at block 20 (peak 200 at block 23); the note held in
    // bin 80 since block 5 swells to 160 over the attack and is flattened
    // back to its level; bin 50 itself is left alone.
    Grid g(64, 170);
    g.run(50, 20, 31, 100);
    g(23, 50) = 200;
    g.run(80, 5, 41, 120);
    g.run(80, 21, 26, 160);
    const std::vector<int> attack = g.column(50);
    smoothAttackInterference(170, g.data(), 64);
    EXPECT_EQ(g.column(80), [] {
        std::vector<int> v(64, 0);
        for (int t = 5; t < 41; ++t) v[t] = 120;
        return v;
    }());
    EXPECT_EQ(g.column(50), attack);
}

TEST_F(FTCleaning, WeakCellsAroundStrongOnesAreStripped) {
    // Threshold class 100. A strong cell with weak cells beside it in
    // frequency and time is stripped of them; a weak trail after a note of
    // its own bin (a local maximum with a strong past) is left.
    Grid g(32, 170);
    g(10, 40) = 200;
    g(10, 41) = 30;
    g(9, 41) = 25;
    g(11, 41) = 20;
    g(10, 42) = 20;
    g(10, 45) = 20;  // not connected to the weak cells
    g.run(60, 0, 6, 200);
    g.run(60, 6, 10, 40);
    stripWeakSurroundings(170, g.data(), ftAnalysisState().logMarks.data(), 32, 100);
    EXPECT_EQ(g(10, 40), 200);
    EXPECT_EQ(g(10, 41), 0);
    EXPECT_EQ(g(9, 41), 0);
    EXPECT_EQ(g(11, 41), 0);
    EXPECT_EQ(g(10, 42), 0);
    EXPECT_EQ(g(10, 45), 20);
    for (int t = 6; t < 10; ++t) EXPECT_EQ(g(t, 60), 40) << t;
}

TEST_F(FTCleaning, ShortIsolatedBlipsGo) {
    // Shorter than 0.1 s (4 blocks) and without a larger or a two-sided
    // neighbour; a run that reaches the window's last block counts one block
    // shorter.
    Grid g(32, 170);
    g.run(50, 10, 13, 60);   // isolated blip
    g.run(52, 10, 13, 60);   // beside a louder, longer note in bin 53
    g.run(53, 5, 21, 100);
    g.run(56, 10, 14, 60);   // four blocks: not a blip
    g.run(58, 28, 32, 60);   // four blocks up to the last block: a blip
    g.run(130, 10, 12, 60);  // above the upper frequency (1000 Hz)
    Grid all = g;
    clearAmplitudeBlips(g.data(), 32, 170, ftAnalysisState().logBinLow, 1000.0f, false);
    EXPECT_EQ(g(11, 50), 0);
    EXPECT_EQ(g(11, 52), 60);
    EXPECT_EQ(g(11, 53), 100);
    EXPECT_EQ(g(11, 56), 60);
    EXPECT_EQ(g(31, 58), 0);
    EXPECT_EQ(g(28, 58), 0);
    EXPECT_EQ(g(11, 130), 60);
    clearAmplitudeBlips(all.data(), 32, 170, ftAnalysisState().logBinLow, 1000.0f, true);
    EXPECT_EQ(all(11, 52), 0);  // every short run goes
    EXPECT_EQ(all(11, 53), 100);
}

TEST_F(FTCleaning, WeakTrailsSoonAfterAStrongRunGo) {
    // Threshold class 100; 0.2 s is 9 blocks.
    Grid g(40, 170);
    g.run(40, 0, 10, 150);
    g.run(40, 12, 15, 60);  // starts 3 blocks after the strong run's end
    g.run(40, 25, 28, 60);  // 16 blocks after it
    g.run(41, 12, 15, 60);  // weak, with nothing strong before
    clearWeakNoteTrails(170, g.data(), 40, 100);
    EXPECT_EQ(g(13, 40), 0);
    EXPECT_EQ(g(26, 40), 60);
    EXPECT_EQ(g(13, 41), 60);
    EXPECT_EQ(g(5, 40), 150);
}

TEST_F(FTCleaning, NoteJoinsAreCutBeforeAClearReattack) {
    struct Case {
        const char* name;
        std::vector<int> dip;  // cells between the note (150) and the re-attack (140)
        bool cut;
    };
    const Case cases[] = {
        // A gradual fall to 30 and a new attack: the cells from the dip's
        // last quarter to the attack go.
        {"gradual fall", {75, 70, 65, 60, 55, 50, 45, 40, 35, 30}, true},
        {"shallow dip", {75, 70, 65, 60, 55, 55, 55, 55, 55, 60}, false},
        // The note breaks off at once: it is already apart.
        {"abrupt end", {20, 20, 20, 20, 20, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(64, 170);
        g.run(40, 0, 20, 150);
        for (std::size_t i = 0; i < c.dip.size(); ++i) g(20 + static_cast<int>(i), 40) = static_cast<std::uint8_t>(c.dip[i]);
        const int attack = 20 + static_cast<int>(c.dip.size());
        g.run(40, attack, 64, 140);
        std::vector<int> expected = g.column(40);
        if (c.cut) {
            for (int t = attack - 3; t < attack; ++t) expected[t] = 0;
        }
        splitNoteJoins(g.data(), 64, 170);
        EXPECT_EQ(g.column(40), expected);
    }
}

TEST_F(FTCleaning, NoteJoinsStayWhileInstrumentsAreLearned) {
    RecognitionSettings& o = recognitionSettings();
    o.removeExcessiveAttackNoise = o.removeLowAmplitudes = o.stripSurroundingAmplitudes = false;
    o.removeAmplitudeBlips = o.removeWeakNoteTrails = false;
    FTAnalysisState& a = ftAnalysisState();
    auto fill = [&] {
        std::fill(a.logAmplitudes.begin(), a.logAmplitudes.end(), 0);
        const int dip[] = {75, 70, 65, 60, 55, 50, 45, 40, 35, 30};
        for (std::uint32_t t = 0; t < a.windowBlocks; ++t) {
            const int v = t < 20 ? 150 : t < 30 ? dip[t - 20] : 140;
            a.logAmplitudes[t * a.logBinCount + 40] = static_cast<std::uint8_t>(v);
        }
    };
    fill();
    runSecondCleaningPasses(currentTrackRecord());
    EXPECT_EQ(a.logAmplitudes[29 * a.logBinCount + 40], 0);
    o.instrumentLearning = true;
    fill();
    runSecondCleaningPasses(currentTrackRecord());
    EXPECT_EQ(a.logAmplitudes[29 * a.logBinCount + 40], 30);
}

}  // namespace
}  // namespace cx::test
