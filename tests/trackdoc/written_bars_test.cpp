// The written length of a track's bars, read from its notes' values, and the
// values that write a stretch of ticks.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/written_bars.h"

namespace cx::test {
namespace {

TEST(WrittenValues, EachValueIsTheLongestThatBeginsOnAMultipleOfItself) {
    using Values = std::vector<std::array<std::uint8_t, 2>>;
    const struct {
        std::int32_t position, length;
        bool dots;
        Values expected;
    } cases[] = {
        {0, 1024, true, {{7, 0}}},                 // a whole bar of 4/4
        {0, 768, true, {{6, 1}}},                  // a dotted half
        {0, 768, false, {{6, 0}, {5, 0}}},         // rests take no dots
        {256, 512, true, {{5, 0}, {5, 0}}},        // a half from the second beat: two quarters
        {128, 384, true, {{4, 0}, {5, 0}}},        // off the beat: an eighth, then a quarter
        {0, 384, true, {{5, 1}}},                  // a dotted quarter on the beat
        {512, 384, true, {{5, 1}}},                // and on the half bar
        {256, 384, true, {{5, 0}, {4, 0}}},        // not on the second beat
        {0, 640, true, {{6, 0}, {4, 0}}},          // five eighths
        {0, 4, true, {}},                          // less than a 1/128
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + ", length " + std::to_string(c.length));
        EXPECT_EQ(writtenValuesFor(c.position, c.length, c.dots), c.expected);
    }
}

class WrittenBarsTest : public TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        CXAddTrack(0, false, false);
        TrackRecord& t = currentTrackRecord();
        t.blockDuration = 0.02;
        t.firstBarTime = 0.0f;
    }
    // A note of a voice from start to end written as the values (code,
    // dots, bar), with the rests (code, bar; bars > 0: a whole-bar rest of
    // that many bars) before it.
    struct Value {
        std::uint8_t code, dots;
        std::uint32_t bar;
    };
    struct Rest {
        std::uint8_t code;
        std::uint32_t bar, bars;
    };
    static void addNote(float start, float end, std::initializer_list<Value> values, std::initializer_list<Rest> rests = {},
                        int voice = 0) {
        TrackRecord& t = currentTrackRecord();
        ASSERT_TRUE(CXAddNote(t));
        NoteRecord& n = t.notes[t.noteCount - 1];
        std::memset(static_cast<void*>(&n), 0, sizeof n);
        n.start = n.soundStart = start;
        n.end = n.soundEnd = end;
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = 60;
        n.chordId = -1.0f;
        n.voice = static_cast<std::uint8_t>(voice);
        for (const Value& v : values) {
            NoteValueEntry& e = n.noteValues[n.noteValueCount++];
            e.valueCode = v.code;
            e.dots = v.dots;
            e.bar = v.bar;
            e.tupletNormal = e.tupletActual = 1;
        }
        for (const Rest& r : rests) {
            NoteValueEntry& e = n.extraNoteValues[n.extraNoteValueCount++];
            e.valueCode = r.code;
            e.bar = r.bar;
            e.beamOrBars = r.bars;
            e.tupletNormal = e.tupletActual = 1;
        }
    }
    static void bars(std::initializer_list<float> ends) {
        TrackRecord& t = currentTrackRecord();
        t.barCount = 0;
        for (const float e : ends) t.barEndTimes[t.barCount++] = e;
    }
};

// 4/4 at 60: four quarters, an eighth and a quarter in a bar time was cut
// from, a whole-bar rest, then a half held to the last barline.
TEST_F(WrittenBarsTest, EachBarIsAsLongAsItsVoicesValuesAddUpTo) {
    bars({4.0f, 5.5f, 9.5f, 11.5f});
    for (int q = 0; q < 4; ++q) addNote(q, q + 1.0f, {{5, 0, 0}});
    addNote(4.0f, 4.5f, {{4, 0, 1}});
    addNote(4.5f, 5.5f, {{5, 0, 1}});
    addNote(9.5f, 11.5f, {{6, 0, 3}}, {{7, 2, 1}});
    EXPECT_EQ(writtenBarTicks(currentTrackRecord()), (std::vector<std::int32_t>{1024, 384, 0, 512}));
    EXPECT_EQ(metreBarTicks({60, 4, 4}), 1024);
    EXPECT_EQ(metreBarTicks({60, 6, 8}), 768);

    // A voice's last note let go before the last barline: the rest after it
    // is not written, so that bar tells nothing.
    currentTrackRecord().notes[currentTrackRecord().noteCount - 1].end = 10.5f;
    EXPECT_EQ(writtenBarTicks(currentTrackRecord())[3], 0);
}

// A second voice that rests through a bar of the first, and a tuplet whose
// notes count together at its last.
TEST_F(WrittenBarsTest, AVoiceThatGoesOnTellsTheBarAndATupletCountsAsItsGroup) {
    bars({2.0f, 4.0f, 6.0f});
    addNote(0.0f, 2.0f, {{7, 0, 0}});
    addNote(2.0f, 4.0f, {{7, 0, 1}});
    addNote(4.0f, 6.0f, {{7, 0, 2}});
    // Voice 1: a whole-bar rest, then a triplet of quarters and a half, then
    // a whole.
    TrackRecord& t = currentTrackRecord();
    addNote(2.0f, 2.33f, {{5, 0, 1}}, {{7, 0, 1}}, 1);
    addNote(2.33f, 2.67f, {{5, 0, 1}}, {}, 1);
    addNote(2.67f, 3.0f, {{5, 0, 1}}, {}, 1);
    for (std::uint32_t k = 0; k < 3; ++k) {
        NoteValueEntry& e = t.notes[t.noteCount - 3 + k].noteValues[0];
        e.tupletNormal = 2;
        e.tupletActual = 3;
        e.tupletPosition = k == 2 ? 2 : k;
        e.tupletUnitCode = 5;
    }
    addNote(3.0f, 4.0f, {{6, 0, 1}}, {}, 1);
    addNote(4.0f, 6.0f, {{7, 0, 2}}, {}, 1);
    EXPECT_EQ(writtenBarTicks(t), (std::vector<std::int32_t>{1024, 1024, 1024}));
    const WrittenVoices voices = readWrittenVoices(t);
    EXPECT_TRUE(voices.complete);
    EXPECT_EQ(voices.tupletInBar, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace cx::test
