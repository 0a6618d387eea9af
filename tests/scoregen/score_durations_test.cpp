// Written durations: ticks of values with dots and tuplets, the value chosen
// for a span under each kind of metre, the tick fractions of pickups, the
// spacing of durations and the readers of an entry's symbol bytes; and the
// values the rhythm analysis writes, measured in these ticks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "score/score_model.h"
#include "scoregen/score_durations.h"
#include "tests/rhythm/rhythm_track_fixture.h"

namespace cx {
namespace {

NoteValueEntry value(int code, int dots = 0, int normal = 1, int actual = 1, int role = 0, int unit = 0) {
    NoteValueEntry e{};
    e.valueCode = static_cast<std::uint8_t>(code);
    e.dots = static_cast<std::uint8_t>(dots);
    e.tupletNormal = static_cast<std::uint8_t>(normal);
    e.tupletActual = static_cast<std::uint8_t>(actual);
    e.tupletPosition = static_cast<std::uint32_t>(role);
    e.tupletUnitCode = static_cast<std::uint8_t>(unit);
    return e;
}

TEST(ScoreDurations, TicksOfValuesDotsAndTuplets) {
    struct Case {
        NoteValueEntry entry;
        bool group;
        std::uint32_t ticks;
    } cases[] = {
        {value(5), false, 256},         {value(5, 1), false, 384},      {value(5, 2), false, 448},
        {value(5, 3), false, 480},      {value(7), false, 1024},        {value(8), false, 2048},
        {value(0), false, 8},           {value(4, 0, 2, 3), false, 85},  // an eighth of a triplet
        {value(4, 0, 2, 3, 2, 4), true, 256},                             // the triplet's last note: the group
        {value(4, 0, 2, 3, 1, 4), true, 0},                               // inside the group
        {value(5, 1, 3, 3), false, 384},                                  // 3:3 is no tuplet
        {value(5, 0, 1, 0), false, 256},                                  // a count of 0 is no tuplet
    };
    for (const Case& c : cases)
        EXPECT_EQ(scoreEventTicks(c.entry, c.group), c.ticks)
            << int(c.entry.valueCode) << "." << int(c.entry.dots) << " " << int(c.entry.tupletNormal) << ":"
            << int(c.entry.tupletActual);
}

TEST(ScoreDurations, ValueForASpanRespectsTheBeatGroups) {
    struct Case {
        std::uint32_t position, span;
        int beats, beatCode;
        int code, dots;
        std::uint32_t ticks;
    } cases[] = {
        {0, 1024, 4, 5, 7, 0, 1024},  // 4/4: a whole bar
        {128, 896, 4, 5, 4, 0, 128},  // off the beat: an eighth first
        {256, 768, 4, 5, 5, 0, 256},  // beat 2: a quarter
        {512, 512, 4, 5, 6, 0, 512},  // the second half
        {0, 768, 6, 4, 5, 1, 384},    // 6/8: a dotted quarter
        {128, 640, 6, 4, 4, 0, 128},  // 6/8 off the beat
        {0, 1280, 5, 5, 6, 1, 768},   // 5/4: the first three beats as one group
        {768, 512, 5, 5, 6, 0, 512},  // 5/4: the simple part after it
        {512, 768, 5, 5, 5, 0, 256},  // a span crossing the group end is cut at it
        {0, 5, 4, 5, 0, 0, 8},        // shorter than the smallest value
        {0, 512, 3, 5, 5, 0, 256},    // 3/4 counts in beats: two beats are two quarters
        {0, 768, 3, 5, 6, 1, 768},    // but the whole bar is one dotted half
        {0, 256, 1, 5, 5, 0, 256},    // a one-beat bar is simple
    };
    for (const Case& c : cases) {
        NoteValueEntry e = value(0);
        e.tupletNormal = 2;
        e.tupletActual = 3;
        e.beamOrBars = 3;
        EXPECT_EQ(noteValueForSpan(e, c.position, c.span, c.beats, c.beatCode), c.ticks)
            << c.position << "+" << c.span << " in " << c.beats;
        EXPECT_EQ(e.valueCode, c.code) << c.position << "+" << c.span << " in " << c.beats;
        EXPECT_EQ(e.dots, c.dots) << c.position << "+" << c.span << " in " << c.beats;
        EXPECT_EQ(e.tupletNormal, 1);
        EXPECT_EQ(e.tupletActual, 1);
        EXPECT_EQ(e.beamOrBars, 0u);
    }
}

// The values that fill the rest of a bar from a position, one after the
// other, as a voice that ends early is completed.
std::vector<std::pair<int, int>> fill(std::uint32_t position, std::uint32_t end, int beats, int beatCode) {
    std::vector<std::pair<int, int>> out;
    while (position < end) {
        NoteValueEntry e = value(0);
        position += noteValueForSpan(e, position, end - position, beats, beatCode);
        out.emplace_back(e.valueCode, e.dots);
    }
    return out;
}

TEST(ScoreDurations, FillingTheRestOfABar) {
    using V = std::vector<std::pair<int, int>>;
    EXPECT_EQ(fill(384, 1024, 4, 5), (V{{4, 0}, {6, 0}}));             // an eighth, then a half
    EXPECT_EQ(fill(128, 768, 6, 4), (V{{4, 0}, {4, 0}, {5, 1}}));       // 6/8: the first beat group, then the second
    EXPECT_EQ(fill(0, 1280, 5, 5), (V{{6, 1}, {6, 0}}));               // 5/4: three beats and two
    EXPECT_EQ(fill(640, 1024, 4, 5), (V{{4, 0}, {5, 0}}));             // across beat 3
}

TEST(ScoreDurations, SecondsFractionsAndSpacing) {
    installRhythmDocumentServices();
    documentTiming().timeSignature = TimeSignatureRecord{120, 4, 4};
    EXPECT_FLOAT_EQ(ticksToSeconds(256, 4), 0.5f);
    EXPECT_FLOAT_EQ(ticksToSeconds(1024, 4), 2.0f);
    EXPECT_FLOAT_EQ(ticksToSeconds(128, 8), 0.5f);  // an eighth is the beat of x/8
    EXPECT_FLOAT_EQ(ticksToSeconds(256, 0), 0.0f);  // no denominator, no time
    NoteValueEntry barRest = value(7);
    barRest.beamOrBars = 3;
    EXPECT_FLOAT_EQ(scoreEventSeconds(barRest, 3, 4, true, false), 4.5f);  // three bars of 3/4
    EXPECT_FLOAT_EQ(scoreEventSeconds(barRest, 3, 4, false, false), 2.0f);
    resetRhythmServices();
    resetDocumentTiming();

    std::int32_t n = 0, d = 0;
    reduceTickFraction(256, 4, n, d);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d, 4);
    reduceTickFraction(384, 4, n, d);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 8);
    reduceTickFraction(128, 8, n, d);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d, 8);

    EXPECT_DOUBLE_EQ(durationSpacing(value(7), 1.0), 8.0);
    EXPECT_DOUBLE_EQ(durationSpacing(value(8), 1.0), 8.0);  // capped at four quarters
    EXPECT_DOUBLE_EQ(durationSpacing(value(5, 1), 1.0), 3.0);
    EXPECT_DOUBLE_EQ(durationSpacing(value(0), 1.0), 0.5);  // never below half a unit
}

TEST(ScoreDurations, ReadersOfTheSymbolBytes) {
    scoreModel().scoreFileVersion = kLatestScoreFileVersion;
    // A rest, a slur spanning two whole notes and a quarter, a tuplet
    // number, a text and a chord of two heads; the last of a kind wins.
    std::vector<std::uint8_t> bytes = {0x55, 0x08,                 // quarter rest, style 2
                                       0x8E, 0x20, 0x01, 0x40, 0x88,  // slur, span 256 + 32 128ths
                                       0x96, 0x00, 0x00, 3, 0x85,     // tuplet number 3, value -5
                                       0x07, 4, 0, 0, 0, u'a', 0,     // a text record
                                       0x14, 0x18, 0x28, 0x85, 0xE5, 0x50, 0x52};
    NoteValueEntry e = value(5);
    e.symbolBytes = bytes.data();
    e.symbolByteCount = static_cast<std::uint32_t>(bytes.size());

    int count = 0, v = 0, position = 0, style = -1;
    ASSERT_TRUE(findTupletMark(e, count, v));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(v, -5);
    ASSERT_TRUE(findLineMark(e, position, count, v));
    EXPECT_EQ(position, (256 + 32) * 8);
    EXPECT_EQ(count, 0x40);
    EXPECT_EQ(v, -8);
    EXPECT_EQ(findRestStyle(e, style), 7);  // the chord was the last record
    EXPECT_EQ(style, 2);

    NoteHeadFields h;
    ASSERT_TRUE(readNoteHead(e, h));
    EXPECT_EQ(h.position, 16);
    EXPECT_EQ(h.accidental, 2);
    EXPECT_EQ(h.crossStaff, 1);
    EXPECT_EQ(h.articulation, 1);
    EXPECT_EQ(h.marks, 5);
    EXPECT_TRUE(h.cue);
    EXPECT_EQ(h.headShape, 1);
    EXPECT_TRUE(h.grace);
    EXPECT_TRUE(h.stemDown);
    EXPECT_TRUE(h.beamed);
    EXPECT_TRUE(h.beamBreak);

    // A record running past the bytes ends the walk.
    NoteValueEntry cut = value(5);
    cut.symbolBytes = bytes.data() + 2;
    cut.symbolByteCount = 3;
    EXPECT_FALSE(findLineMark(cut, position, count, v));
    NoteValueEntry none = value(5);
    EXPECT_FALSE(readNoteHead(none, h));
    EXPECT_EQ(findRestStyle(none, style), 0);
}

class NotatedTrackTicks : public test::RhythmTrackTest {};

TEST_F(NotatedTrackTicks, EveryNotatedBarAddsUpToTheTimeSignature) {
    // 4/4 at 100: q q q h (over the barline) q q | w, each note released
    // 30 ms early.
    constexpr double beat = 0.6;
    const double notes[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 4}};
    for (const auto& n : notes) addNote(0.5 + n[0] * beat, 0.5 + (n[0] + n[1]) * beat - 0.03);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    ASSERT_EQ(track().barCount, 3u);

    std::map<std::uint32_t, std::uint32_t> barTicks;
    for (std::uint32_t i = 0; i < track().noteCount; ++i) {
        const NoteRecord& n = track().notes[i];
        for (int k = 0; k < n.extraNoteValueCount; ++k) barTicks[n.extraNoteValues[k].bar] += scoreEventTicks(n.extraNoteValues[k], false);
        for (int k = 0; k < n.noteValueCount; ++k) barTicks[n.noteValues[k].bar] += scoreEventTicks(n.noteValues[k], false);
    }
    for (std::uint32_t b = 0; b < 3; ++b) EXPECT_EQ(barTicks[b], kTicksPerWhole) << "bar " << b;
    // The half note over the barline is two tied quarters, one in each bar.
    const NoteRecord& tied = track().notes[3];
    ASSERT_EQ(tied.noteValueCount, 2);
    EXPECT_EQ(tied.noteValues[0].bar, 0u);
    EXPECT_EQ(tied.noteValues[1].bar, 1u);
    EXPECT_EQ(scoreEventTicks(tied.noteValues[0], false) + scoreEventTicks(tied.noteValues[1], false), 512u);
}

}  // namespace
}  // namespace cx
