// The key of a hypothesis for the precomputed solutions, the order of keys,
// and stored solutions decoded and placed on a hypothesis.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rhythm/rhythm_input.h"
#include "rhythm/rhythm_solution.h"
#include "tests/rhythm/rhythm_track_fixture.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx::test {
namespace {

class CachedInputTest : public RhythmTrackTest {
protected:
    // A half of a 4/4 bar (0..2.4 s at a sixteenth grid) holding two notes.
    void SetUp() override {
        RhythmTrackTest::SetUp();
        root_ = std::make_unique<CMetricNode>(CTimeSignature{4, 4}, 16);
        half_ = std::make_unique<CHypothesis>(0.0f, 1.2f, &root_->children.at(2)[0], bar_);
        for (const CEvent* e : {static_cast<const CEvent*>(&a_.start), static_cast<const CEvent*>(&a_.end),
                                static_cast<const CEvent*>(&b_.start), static_cast<const CEvent*>(&b_.end)})
            half_->addEvent(e);
    }
    std::vector<std::uint8_t> keyOf(const CHypothesis& h) {
        CRhythmInput input(h, noteOrdinalMap(h));
        std::vector<std::uint8_t> key(7 + 2 * input.events.size());
        EXPECT_EQ(input.encodeKey(key.data(), key.size()), static_cast<int>(key.size()));
        return key;
    }

    const CTimeSpan bar_{0.0f, 2.4f};
    const CNoteEventPair a_{0.0, 0.6, 12};
    const CNoteEventPair b_{0.6, 1.2, 30};
    std::unique_ptr<CMetricNode> root_;
    std::unique_ptr<CHypothesis> half_;
};

TEST_F(CachedInputTest, EncodesTheNodeAndItsEventsOnTheFinestGrid) {
    const std::vector<std::uint8_t> key = keyOf(*half_);
    ASSERT_EQ(key.size(), 15u);
    EXPECT_EQ(key[0], 4 | (8 << 3));  // four levels, eight sixteenths in a half
    EXPECT_EQ(key[1], 1 | 0xE0);      // level 1, no tuplet
    float duration;
    std::memcpy(&duration, &key[2], 4);
    EXPECT_EQ(duration, 0.5f);
    EXPECT_EQ(key[6], 4);
    // note 12 is ordinal 0, note 30 ordinal 1; starts carry bit 6
    const std::vector<std::uint8_t> events(key.begin() + 7, key.end());
    EXPECT_EQ(events, (std::vector<std::uint8_t>{0xC0, 0, 0x80, 4, 0xC1, 4, 0x81, 8}));
    CRhythmInput input(*half_, noteOrdinalMap(*half_));
    std::uint8_t shortBuffer[10];
    EXPECT_EQ(input.encodeKey(shortBuffer, sizeof shortBuffer), 0);
}

TEST_F(CachedInputTest, KeysCompareByLevelsDurationTupletCountAndEvents) {
    const std::vector<std::uint8_t> key = keyOf(*half_);
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> k = key;
        k[at] = value;
        return k;
    };
    EXPECT_EQ(compareRhythmKeys(key.data(), key.data()), 0);
    // Units and level take no part.
    EXPECT_EQ(compareRhythmKeys(key.data(), changed(0, static_cast<std::uint8_t>(4 | (9 << 3))).data()), 0);
    EXPECT_EQ(compareRhythmKeys(key.data(), changed(1, 0xE3).data()), 0);
    EXPECT_LT(compareRhythmKeys(key.data(), changed(0, 5).data()), 0);
    EXPECT_LT(compareRhythmKeys(key.data(), changed(1, 0x11).data()), 0);  // no tuplet before tuplet level 0
    EXPECT_GT(compareRhythmKeys(key.data(), changed(8, 0xFF).data()), 0);  // position -1 first
    EXPECT_LT(compareRhythmKeys(changed(9, 0xC0).data(), key.data()), 0);  // second event: a start before an end
    // Durations within the tolerance are equal.
    std::vector<std::uint8_t> near = key;
    const float d = 0.50005f;
    std::memcpy(&near[2], &d, 4);
    EXPECT_EQ(compareRhythmKeys(key.data(), near.data()), 0);
}

TEST_F(CachedInputTest, InputThatDoesNotFitTheKeyIsRefused) {
    RecordingUiBridge ui;
    CMetricNode deep(CTimeSignature{4, 4}, 32);
    CMetricNode* node = &deep;
    for (int i = 0; i < 16; ++i) {
        node->expandIfLeaf();
        node = &node->children.at(2)[0];
    }
    CHypothesis h(0.0f, 0.001f, node, bar_);
    h.addEvent(&a_.start);
    CRhythmInput input(h, noteOrdinalMap(h));
    std::uint8_t key[64];
    EXPECT_EQ(input.encodeKey(key, sizeof key), -1);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{
                              "Error writing binary cached solutions file\n\nCannot write RhythmInput into file format."}));
}

TEST_F(CachedInputTest, StoredSolutionIsPlacedOnTheHypothesisNodes) {
    // Two items: the first quarter with note 0's start and end, the second
    // quarter (0.25 of the bar from the half) with note 1's.
    std::vector<std::uint8_t> bytes = {2};
    const auto item = [&](std::uint8_t level, float position, std::uint8_t first, std::uint8_t second) {
        bytes.push_back(level);
        std::uint8_t f[4];
        std::memcpy(f, &position, 4);
        bytes.insert(bytes.end(), f, f + 4);
        bytes.push_back(first);
        bytes.push_back(second);
    };
    item(2, 0.0f, 0x40 | 0, 0x80 | 0);
    item(2, 0.25f, 0x40 | 1, 0x80 | 1);
    CCachedSolution stored;
    std::size_t used = 0;
    ASSERT_TRUE(stored.decode(bytes.data(), bytes.size(), &used));
    EXPECT_EQ(used, bytes.size());
    EXPECT_FALSE(stored.decode(bytes.data(), bytes.size() - 1));
    ASSERT_TRUE(stored.decode(bytes.data(), bytes.size()));

    CRhythmSolution solution;
    const double score = stored.score(*half_, &solution);
    ASSERT_GE(score, 0.0);
    ASSERT_EQ(solution.hypotheses.size(), 2u);
    auto it = solution.hypotheses.begin();
    EXPECT_EQ(it->node, &root_->children.at(2)[0].children.at(2)[0]);
    EXPECT_EQ(it->notes, (NoteIndexSet{12}));
    ++it;
    EXPECT_NEAR(it->startTime(), 0.6, 1e-6);
    EXPECT_EQ(it->notes, (NoteIndexSet{30}));
    EXPECT_DOUBLE_EQ(score, solution.mean);

    // An item naming an event the hypothesis does not hold (a damaged file)
    // gives no solution.
    bytes[6] = 0x40 | 5;
    ASSERT_TRUE(stored.decode(bytes.data(), bytes.size()));
    CRhythmSolution untouched;
    EXPECT_LT(stored.score(*half_, &untouched), 0.0);
    EXPECT_TRUE(untouched.hypotheses.empty());
}

}  // namespace
}  // namespace cx::test
