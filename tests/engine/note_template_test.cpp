// Templates from instrument definitions and their matching over hand-made
// frequency-table blocks.
#include "engine/notes/note_duration_limits.h"
#include "engine/notes/note_template.h"
#include "tests/engine/note_blocks_fixture.h"

namespace cx::test {
namespace {

// The defaults 0 and 255 span the whole note. `frequency` and `nominalFrequency` start out equal,
// so a template's frequency can be checked against one number.
SampleHarmonic harmonic(float f, std::uint32_t amplitude, std::uint8_t start = 0, std::uint8_t end = 255) {
    SampleHarmonic h;
    h.frequency = h.nominalFrequency = f;
    h.amplitude = amplitude;
    h.startFraction = start;
    h.endFraction = end;
    h.attackShape = 0x22;
    h.sustainShape = 0x08;
    h.attackLevel = h.sustainLevel = h.releaseLevel = 100;
    return h;
}

// Keeps the harmonics in the order given and sums their amplitudes, so 100 and 50 give a
// `totalAmplitude` of 150. There is no bounds check: the list must fit the `harmonics` array.
std::unique_ptr<NoteSample> sample(std::initializer_list<SampleHarmonic> hs) {
    auto s = std::make_unique<NoteSample>();
    for (const SampleHarmonic& h : hs) {
        s->harmonics[s->harmonicCount++] = h;
        s->totalAmplitude += h.amplitude;
    }
    // The fundamental is the first harmonic listed, not the lowest. The monophonic case below
    // relies on this to tell the two apart.
    s->fundamental = s->harmonics[0].frequency;
    return s;
}

class NoteTemplateTest : public NoteBlocksTest {};

TEST_F(NoteTemplateTest, TemplatesCopyInterpolateAndKeepOnlyTheLowestHarmonicWhenMonophonic) {
    audioInputOptions().monophonicRecognition = false;
    NoteSlot one;
    one.samples[0] = sample({harmonic(440.0f, 100, 10, 200), harmonic(880.0f, 50)});
    one.sampleCount = 1;
    // With a single sample there is nothing to mix, so the weight 0.7 must leave the amplitudes at
    // 100 and 50.
    auto copy = buildNoteTemplate(one, 0.7);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->harmonicCount, 2);
    EXPECT_EQ(copy->harmonics[0].startFraction, 10);
    EXPECT_EQ(copy->totalAmplitude, 150u);

    NoteSlot two;
    two.samples[0] = sample({harmonic(440.0f, 100), harmonic(880.0f, 40)});
    // 442 Hz is close enough to 440 Hz to be its partner; 880 and 1320 Hz have none in the other
    // sample.
    two.samples[1] = sample({harmonic(442.0f, 60), harmonic(1320.0f, 80)});
    two.sampleCount = 2;
    // At w = 0 sample 1's unpartnered harmonic scales to nothing and goes.
    auto first = buildNoteTemplate(two, 0.0);
    ASSERT_EQ(first->harmonicCount, 2);
    EXPECT_EQ(first->harmonics[0].amplitude, 100u);
    EXPECT_EQ(first->harmonics[1].frequency, 880.0f);
    // Half way the partners mix and the others halve.
    auto half = buildNoteTemplate(two, 0.5);
    ASSERT_EQ(half->harmonicCount, 3);
    // 0.5 * 100 + 0.5 * 60 = 80. The frequency mixes by the same weight, giving 441 Hz; a mean
    // weighted by amplitude would give 440.75 Hz.
    EXPECT_EQ(half->harmonics[0].amplitude, 80u);
    EXPECT_FLOAT_EQ(half->harmonics[0].frequency, 441.0f);
    EXPECT_EQ(half->harmonics[1].amplitude, 20u);
    EXPECT_EQ(half->harmonics[2].frequency, 1320.0f);
    EXPECT_EQ(half->harmonics[2].amplitude, 40u);
    // The total is taken after the mixing: 80 + 20 + 40.
    EXPECT_EQ(half->totalAmplitude, 140u);

    audioInputOptions().monophonicRecognition = true;
    NoteSlot high;
    // The 440 Hz harmonic is listed second and is the quieter one, so neither position nor
    // loudness can select it.
    high.samples[0] = sample({harmonic(880.0f, 100, 30, 100), harmonic(440.0f, 20, 40, 90)});
    high.sampleCount = 1;
    auto mono = buildNoteTemplate(high, 0.0);
    ASSERT_EQ(mono->harmonicCount, 1);
    EXPECT_EQ(mono->harmonics[0].frequency, 440.0f);
    // The kept harmonic loses its own span of 40 to 90 and covers the whole note.
    EXPECT_EQ(mono->harmonics[0].startFraction, 0);
    EXPECT_EQ(mono->harmonics[0].endFraction, 255);
}

TEST_F(NoteTemplateTest, MonophonicMatchFollowsTheHarmonicUntilAGapOfATenthOfASecond) {
    blankTrack(80);
    addPeaks(hz(69), 120, 10, 30);
    addPeaks(hz(69), 120, 32, 40);  // a two-block gap is bridged
    addPeaks(hz(69), 120, 50, 60);  // after ten blocks of silence: another note
    NoteSlot slot;
    slot.samples[0] = sample({harmonic(hz(69), 100)});
    slot.sampleCount = 1;
    const auto tpl = buildNoteTemplate(slot, 0.0);
    std::array<MatchRecord, kMaxMatchRecords> records{};
    const std::uint32_t n = matchTemplateOverBlocks(10, *tpl, records.data(), kDefaultVoice, 69);
    ASSERT_GE(n, 1u);
    // An extent includes its start block and excludes its end block. 10 to 40 is 30 blocks, with
    // the silent blocks 30 and 31 counted in.
    EXPECT_EQ(records[0].extents[0].start, 10u);
    EXPECT_EQ(records[0].extents[0].end, 40u);
    EXPECT_NEAR(records[0].duration, 30 * kBlock, 1e-4);
    EXPECT_EQ(maxMatchedHarmonics(records.data(), n, 1), 1u);

    // No new start inside a sounding note, nor from a block without the peak.
    EXPECT_EQ(matchTemplateOverBlocks(11, *tpl, records.data(), kDefaultVoice, 69), 0u);
    EXPECT_EQ(matchTemplateOverBlocks(5, *tpl, records.data(), kDefaultVoice, 69), 0u);
    // An onset bit ends the scan and allows a start.
    block(20).flags |= kBlockOnset;
    ASSERT_GE(matchTemplateOverBlocks(10, *tpl, records.data(), kDefaultVoice, 69), 1u);
    EXPECT_EQ(records[0].extents[0].end, 20u);
    ASSERT_GE(matchTemplateOverBlocks(20, *tpl, records.data(), kDefaultVoice, 69), 1u);
    EXPECT_EQ(records[0].extents[0].start, 20u);
    // Peaks a semitone off the template's pitch are no match.
    EXPECT_EQ(matchTemplateOverBlocks(50, *buildNoteTemplate(slot, 0.0), records.data(), kDefaultVoice, 69), 1u);
    blankTrack(40);
    addPeaks(hz(70), 120, 5, 30);
    EXPECT_EQ(matchTemplateOverBlocks(5, *tpl, records.data(), kDefaultVoice, 69), 0u);
}

// From pitch 24 to 68 voice 0 loses 2.5 s per 22 semitones, and pitch 100 still gives the 5 s
// reached at 68. Voice 53 gets 1000 s, in effect no limit.
TEST(NoteDurationLimits, MaximumFallsWithPitchForPianosAndGuitars) {
    struct Case {
        std::uint8_t voice;
        std::uint8_t pitch;
        float seconds;
    };
    const Case cases[] = {{0, 24, 10.0f}, {0, 46, 7.5f}, {5, 68, 5.0f},  {0, 100, 5.0f},
                          {24, 20, 5.0f}, {39, 46, 4.0f}, {30, 90, 3.0f}, {53, 60, 1000.0f}};
    for (const Case& c : cases) {
        // Voice and pitch packed into one number: voice 24 at pitch 20 shows as 24020.
        SCOPED_TRACE(static_cast<int>(c.voice) * 1000 + c.pitch);
        EXPECT_FLOAT_EQ(maximumNoteDuration(c.voice, c.pitch), c.seconds);
    }
}

}  // namespace
}  // namespace cx::test
