// The instrument definitions window's header: which definition it shows,
// its buttons, and the questions before a delete.
#include "engine/instruments/definitions_display.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/app_state.h"
#include "engine/instruments/instrument_definition.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx::test {
namespace {

class DefinitionsDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        freeInstrumentDefinitions();
        resetInstrumentDefinitionsState();
        appState().dataFolder = dir.path();
        std::filesystem::create_directories(instrumentDefinitionsPath().parent_path());
    }
    void TearDown() override {
        freeInstrumentDefinitions();
        resetInstrumentDefinitionsState();
        resetAppState();
    }
    static void addDefinitions(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(addSineDefinition(u"Flute", 60, 62, 0.5, 100));
    }
    static std::size_t shown() { return instrumentDefinitionsState().shownIndex; }

    TempDir dir;
    RecordingUiBridge ui;
};

TEST_F(DefinitionsDisplayTest, WithoutDefinitionsTheHeaderCountsNoneAndDimsEveryButton) {
    EXPECT_EQ(definitionsHeaderLine(), "Showing Instrument 1 of 0");
    EXPECT_EQ(definitionsSummaryLine(), "");
    for (auto b : {DefinitionsHeaderButton::Previous, DefinitionsHeaderButton::Next, DefinitionsHeaderButton::DeleteOne,
                   DefinitionsHeaderButton::DeleteAll})
        EXPECT_TRUE(definitionsButtonDimmed(b));
}

TEST_F(DefinitionsDisplayTest, TheHeaderButtonsStepThroughTheDefinitions) {
    addDefinitions(3);
    EXPECT_EQ(definitionsHeaderButton(10, 5), DefinitionsHeaderButton::Previous);
    EXPECT_EQ(definitionsHeaderButton(40, 5), DefinitionsHeaderButton::Next);
    EXPECT_EQ(definitionsHeaderButton(80, 5), DefinitionsHeaderButton::None);
    EXPECT_EQ(definitionsHeaderButton(155, 5), DefinitionsHeaderButton::DeleteAll);
    EXPECT_EQ(definitionsHeaderButton(10, 16), DefinitionsHeaderButton::None);
    instrumentDefinitionsState().shownIndex = 0;
    definitionsWindowClick(10, 5);  // nothing before the first
    EXPECT_EQ(shown(), 0u);
    definitionsWindowClick(40, 5);
    definitionsWindowClick(40, 5);
    definitionsWindowClick(40, 5);  // nothing after the last
    EXPECT_EQ(shown(), 2u);
    EXPECT_EQ(definitionsHeaderLine(), "Showing Instrument 3 of 3");
    EXPECT_EQ(definitionsSummaryLine(),
              "Flute (Sine) - Generated. MIDI voice is 255. Max notes in chord is 1. Middle A is 440.00Hz. Semitone "
              "range is 60 to 62. Score thresholds: 70.0%, 30.0%, 10.0%.");
    EXPECT_TRUE(definitionsButtonDimmed(DefinitionsHeaderButton::Next));
    EXPECT_FALSE(definitionsButtonDimmed(DefinitionsHeaderButton::Previous));
}

TEST_F(DefinitionsDisplayTest, DeletingAsksFirstAndNoChangesNothing) {
    addDefinitions(3);
    instrumentDefinitionsState().shownIndex = 2;
    ui.queueAnswers({kAnswerNo});
    EXPECT_TRUE(definitionsWindowClick(100, 5));  // still brought to the top
    EXPECT_EQ(instrumentDefinitions().count(), 3u);
    EXPECT_EQ(ui.texts().back(), "Are you sure you want to delete this instrument definition?");
    ui.queueAnswers({kAnswerYes});
    EXPECT_TRUE(definitionsWindowClick(100, 5));
    EXPECT_EQ(instrumentDefinitions().count(), 2u);
    EXPECT_EQ(shown(), 1u);  // the shown one was the last
    ui.queueAnswers({kAnswerYes});
    EXPECT_TRUE(definitionsWindowClick(140, 5));
    EXPECT_EQ(ui.texts().back(), "Are you sure you want to delete ALL instrument definitions?");
    EXPECT_EQ(instrumentDefinitions().count(), 0u);
    // The file holds what is left.
    freeInstrumentDefinitions();
    ASSERT_TRUE(loadInstrumentDefinitions());
    EXPECT_EQ(instrumentDefinitions().count(), 0u);
}

TEST(DefinitionsScrolling, StepsStayWithinTheRange) {
    EXPECT_EQ(scrolledDefinitionsPosition(0, 8191, 700, 0, 0), 0);
    EXPECT_EQ(scrolledDefinitionsPosition(0, 8191, 700, 1, 0), 16);
    EXPECT_EQ(scrolledDefinitionsPosition(100, 8191, 700, 2, 0), 0);
    EXPECT_EQ(scrolledDefinitionsPosition(8000, 8191, 700, 3, 0), 8191);
    EXPECT_EQ(scrolledDefinitionsPosition(5, 1280, 0, 3, 0), 6);  // a page of at least 1
    EXPECT_EQ(scrolledDefinitionsPosition(5, 1280, 700, 5, 900), 900);
    EXPECT_EQ(scrolledDefinitionsPosition(5, 1280, 700, 7, 0), 1280);
}

// The row's texts keep the window's places (number at 2, note name at 18,
// frequency 40 before each 68-pixel column from 88, pitch name at the
// column), and each text's room ends a gap before the next text's place.
TEST(DefinitionsRowTexts, StandAtTheirPlacesAndEachRoomEndsAGapBeforeTheNextText) {
    using T = DefinitionsRowText;
    EXPECT_EQ(definitionsTextPlace(T::Number).x, 2);
    EXPECT_EQ(definitionsTextPlace(T::NoteName).x, 18);
    EXPECT_EQ(definitionsTextPlace(T::Frequency, 0).x, 48);
    EXPECT_EQ(definitionsTextPlace(T::PitchName, 0).x, 88);
    EXPECT_EQ(definitionsTextPlace(T::Frequency, 3).x, 88 + 3 * 68 - 40);
    EXPECT_EQ(definitionsTextPlace(T::PitchName, 31).x, 88 + 31 * 68);
    std::vector<DefinitionsTextPlace> row = {definitionsTextPlace(T::Number), definitionsTextPlace(T::NoteName)};
    for (int h = 0; h < 32; ++h) {
        row.push_back(definitionsTextPlace(T::Frequency, h));
        row.push_back(definitionsTextPlace(T::PitchName, h));
    }
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(row[i].room, 0);
        EXPECT_EQ(row[i].x + row[i].room + kDefinitionsTextGap, row[i + 1].x);
    }
}

// A text too wide for its room is made smaller, down to the smallest size,
// and past that narrowed: its width at the size and scale chosen never
// exceeds the room.
TEST(DefinitionsRowTexts, ATooWideTextIsMadeSmallerThenNarrowerUntilItFits) {
    struct Case {
        int size, width, room, smallest;
        TextFit expected;
    };
    const Case cases[] = {
        {11, 20, 26, 8, {11, 1.0}},    // fits as it is
        {11, 26, 26, 8, {11, 1.0}},    // fits exactly
        {11, 30, 26, 8, {9, 1.0}},     // 30 x 9 / 11 = 24.5
        {11, 37, 26, 8, {8, 26.0 / (37.0 * 8 / 11)}},  // "C#/Db4": 26.9 at 8, narrowed
        {11, 60, 26, 8, {8, 26.0 / (60.0 * 8 / 11)}},
        {11, 37, 0, 8, {8, 0.0}},      // no room at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " in " << c.room);
        const TextFit fit = fitTextToRoom(c.size, c.width, c.room, c.smallest);
        EXPECT_EQ(fit.pixelSize, c.expected.pixelSize);
        EXPECT_NEAR(fit.horizontalScale, c.expected.horizontalScale, 1e-9);
        EXPECT_LE(c.width * fit.pixelSize / static_cast<double>(c.size) * fit.horizontalScale, c.room + 1e-9);
    }
}

}  // namespace
}  // namespace cx::test
