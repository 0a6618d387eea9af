/*
 * Checks how instrument definitions are learned from recordings, from small parts up to whole
 * files. Pitch names and file name fields are parsed first; then levels written straight into
 * track blocks test how note regions are found and how one region becomes a NoteSample. Last,
 * synthesised wave files go through learnInstrumentNotes(), which takes labels and pitch range
 * from the file name and must find as many notes as that range has semitones. Learned definitions
 * land in a global set, which the file fixture empties around a test. The MIDI test scale is
 * checked on its bytes.
 */
#include "engine/instruments/instrument_learning.h"
#include "playback/instrument_test_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/string_table.h"
#include "tests/engine/note_blocks_fixture.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"

namespace cx::test {
namespace {

TEST(PitchNames, LetterAccidentalAndOctave) {
    RecordingUiBridge ui;
    struct Case {
        const char16_t* text;
        int pitch;
    };
    // Pitches follow 12 x (octave + 1) + semitone: C4 is 12 x 5 + 0 = 60 and G#8 is 12 x 9 + 8 =
    // 116. Letter case, spaces and a stray leading character do not matter. Zero means that the
    // name was not understood.
    const Case cases[] = {
        {u"C4", 60}, {u"Db4", 61}, {u"E#4", 64}, {u"a0", 21},  {u"b4", 71},  {u"Fb3", 53},
        {u"G#8", 116}, {u"x C 4", 60}, {u"C9", 0}, {u"4", 0},   {u"H4", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parsePitchName(c.text, false), c.pitch) << std::string(c.text, c.text + 4);
    EXPECT_TRUE(ui.texts().empty());
    EXPECT_EQ(parsePitchName(u"C9", true), 0);
    EXPECT_TRUE(ui.sawText("Cannot interpret pitch in 'C9'"));
}

TEST(LearningFileNames, FieldsAndTheirFaults) {
    RecordingUiBridge ui;
    LearningFileFields f;
    ASSERT_TRUE(parseLearningFileName(u"Flute_Woodwind_Studio_442.5_C4_E4_1", f));
    EXPECT_EQ(f.name, u"Flute");
    EXPECT_EQ(f.kind, u"Woodwind");
    EXPECT_EQ(f.origin, u"Studio");
    EXPECT_FLOAT_EQ(f.referenceA, 442.5f);
    EXPECT_EQ(f.firstPitch, 60);
    EXPECT_EQ(f.lastPitch, 64);
    EXPECT_EQ(f.sampleNumber, 1);
    // Empty fields still count: the four underscores leave the first four of seven fields empty,
    // and an empty reference pitch becomes 440.
    ASSERT_TRUE(parseLearningFileName(u"____A3_A3_0", f));
    EXPECT_EQ(f.name, u"");
    EXPECT_FLOAT_EQ(f.referenceA, 440.0f);
    // A replacement name holds one pitch instead of a range, so it has six fields.
    ASSERT_TRUE(parseReplacementFileName(u"Flute_Woodwind_Studio_440_D5_0", f));
    EXPECT_EQ(f.firstPitch, 74);
    EXPECT_TRUE(ui.texts().empty());

    struct Bad {
        const char16_t* stem;
        const char* message;  // empty: refused without a message
    };
    // Eight fields or six are refused with a message of their own. Sample number 2 is refused
    // silently, whereas 0 and 1 pass above.
    const Bad bad[] = {
        {u"Flute_Woodwind_Studio_440_C4_E4_0_x",
         "There are too many instrument definition parameters in filename data in 'Flute_Woodwind_Studio_440_C4_E4_0_x'"},
        {u"Flute_Woodwind_Studio_440_C4_E4",
         "There are too few instrument definition parameters in filename data in 'Flute_Woodwind_Studio_440_C4_E4'"},
        {u"Flute_Woodwind_Studio_440_C4_Q_0", "Cannot interpret pitch in 'Q'"},
        {u"Flute_Woodwind_Studio_440_C4_E4_2", ""},
    };
    for (const Bad& b : bad) {
        ui.clear();
        EXPECT_FALSE(parseLearningFileName(b.stem, f));
        if (*b.message) EXPECT_TRUE(ui.sawText(b.message)) << b.message;
        else EXPECT_TRUE(ui.texts().empty());
    }
}

// Levels go directly into 20 ms blocks, without audio or spectral analysis, so the expected
// numbers can be worked out by hand. Block ranges are half-open.
class LearningBlocksTest : public NoteBlocksTest {
protected:
    // A peak at f in block b with the given level.
    static void peak(float f, std::uint8_t level, std::uint32_t b) { addPeaks(f, level, b, b + 1); }
};

TEST_F(LearningBlocksTest, NoteRegionsAreLoudLongRunsOfSoundingBlocks) {
    blankTrack(60);
    addPeaks(220.0f, 100, 2, 10);   // a note
    addPeaks(220.0f, 100, 12, 15);  // 0.06 s: too short
    addPeaks(220.0f, 60, 18, 28);   // never above 64
    peak(330.0f, 200, 30);          // only its first block is loud
    addPeaks(330.0f, 50, 31, 40);
    addPeaks(440.0f, 100, 45, 60);  // runs to the track's end
    std::vector<NoteRegion> regions;
    // The first note spans 8 blocks, or 0.16 s. The 330 Hz run is longer, but one block above 64
    // at its start does not carry the rest.
    ASSERT_EQ(findNoteRegions(currentTrackRecord(), regions), 2u);
    EXPECT_EQ(regions[0].firstBlock, 2u);
    EXPECT_EQ(regions[0].endBlock, 10u);
    EXPECT_EQ(regions[1].firstBlock, 45u);
    EXPECT_EQ(regions[1].endBlock, 59u);  // the last block is left out
}

TEST_F(LearningBlocksTest, ANoteLearnsItsPartialsInLevelOrderWithTheirDecay) {
    blankTrack(30);
    const NoteRegion region{2, 22};
    // The fundamental holds steady, the octave swells in its last block, the
    // twelfth rises for five blocks and falls for five.
    addPeaks(220.0f, 200, 2, 22);
    addPeaks(440.0f, 120, 2, 21);
    peak(440.0f, 130, 21);
    const std::uint8_t twelfth[] = {60, 70, 80, 90, 100, 90, 80, 70, 60, 50};
    for (std::uint32_t i = 0; i < 10; ++i) peak(660.0f, twelfth[i], 7 + i);

    NoteSample entry;
    ASSERT_TRUE(AnalyseNote(currentTrackRecord(), region, entry, 440.0f));
    // The field receives the note's length in seconds, 20 blocks of 0.02 s, not a frequency.
    EXPECT_FLOAT_EQ(entry.fundamental, 20 * 0.02f);
    ASSERT_EQ(entry.harmonicCount, 3);
    struct Expected {
        float frequency;
        float semitone;
        std::uint32_t level;
        std::uint8_t start, end;
        std::uint32_t decay;
    };
    // Levels are averages over the region's 20 blocks with the fraction dropped: (19 x 120 + 130)
    // / 20 = 120.5 gives 120, and the twelfth's sum of 750 gives 37, not the 75 of its own 10
    // blocks. Positions scale to 255 and round: 5/20 gives 64 and 15/20 gives 191.
    const Expected expected[] = {
        {220.0f, 220.0f, 200, 0, 255, 0x80},     // no rise anywhere: the whole note decays
        {440.0f, 440.0f, 120, 0, 255, 0x8F},     // rises at the very end: no decay
        {660.0f, 659.2551f, 37, 64, 191, 0x86},  // falls over 6 of its 10 blocks
    };
    for (int h = 0; h < 3; ++h) {
        const SampleHarmonic& r = entry.harmonics[h];
        const Expected& e = expected[h];
        EXPECT_FLOAT_EQ(r.frequency, e.frequency) << h;
        EXPECT_NEAR(r.nominalFrequency, e.semitone, 1e-3) << h;
        EXPECT_EQ(r.amplitude, e.level) << h;
        EXPECT_EQ(r.startFraction, e.start) << h;
        EXPECT_EQ(r.endFraction, e.end) << h;
        // The low four bits rise with the point where the decay begins: 0 at the start, 6 after 4
        // of 10 blocks, 15 after 19 of 20.
        EXPECT_EQ(r.releaseShape, e.decay) << h;
        EXPECT_EQ(r.sustainShape, 8) << h;
        EXPECT_EQ(r.attackShape & 0x0F, 5) << h;
        EXPECT_EQ(r.attackShape >> 4, 2) << h;  // 0.04 s of 20 ms blocks
        EXPECT_GT(r.attackLevel, 0u) << h;
    }
    EXPECT_EQ(entry.totalAmplitude, 357u);
}

TEST_F(LearningBlocksTest, PositionsCountFromTheStrongestPartialsStart) {
    blankTrack(30);
    // The note's only partial starts three blocks into the region.
    addPeaks(330.0f, 150, 5, 22);
    NoteSample entry;
    ASSERT_TRUE(AnalyseNote(currentTrackRecord(), {2, 22}, entry, 440.0f));
    ASSERT_EQ(entry.harmonicCount, 1);
    // Counted from the region's start the partial would begin at 3/20 of 255, about 38. As the
    // strongest one it sets the zero point itself.
    EXPECT_EQ(entry.harmonics[0].startFraction, 0);
    EXPECT_EQ(entry.harmonics[0].endFraction, 255);
    // Runs of two blocks or fewer are not learned.
    SampleHarmonic record;
    blankTrack(10);
    addPeaks(500.0f, 150, 2, 4);
    EXPECT_FALSE(learnHarmonic(currentTrackRecord(), {0, 10}, record, 500.0f, 493.88f));
}

// Recordings made for learning: synthesised harmonic tones in a wave file.
class LearningFilesTest : public WaveInputTest {
protected:
    // The tests count the definitions in the global set, so leftovers from another test would
    // upset them.
    void SetUp() override {
        WaveInputTest::SetUp();
        resetInstrumentDefinitionsState();
        freeInstrumentDefinitions();
    }
    void TearDown() override {
        freeInstrumentDefinitions();
        WaveInputTest::TearDown();
    }

    // Notes of half a second, half a second apart, each with the partials'
    // amplitudes (harmonics 1, 2, ...), quiet enough that no level of the
    // frequency table saturates.
    std::filesystem::path toneFile(const std::string& name, const std::vector<int>& pitches,
                                   const std::vector<double>& partials) const {
        // Has to match the sample rate that the default WaveSpec writes, or the notes would sound
        // at other pitches.
        constexpr int kRate = 44100;
        // Two notes make 2.3 s: they start at 0.3 and 1.3 s and the last ends at 1.8 s, so silence
        // lies before, between and after them.
        std::vector<std::int16_t> samples(static_cast<std::size_t>(kRate * (0.3 + pitches.size())), 0);
        for (std::size_t n = 0; n < pitches.size(); ++n) {
            const double f = 440.0 * std::pow(2.0, (pitches[n] - 69) / 12.0);
            const auto start = static_cast<std::size_t>(kRate * (0.3 + static_cast<double>(n)));
            for (int i = 0; i < kRate / 2; ++i) {
                const double t = static_cast<double>(i) / kRate;
                // Linear ramps of 10 ms up and 30 ms down; a hard edge would spread energy over
                // many frequencies and blur the partials.
                const double envelope = std::min({1.0, t / 0.01, (0.5 - t) / 0.03});
                double v = 0.0;
                for (std::size_t h = 0; h < partials.size(); ++h)
                    v += partials[h] * std::sin(2.0 * M_PI * f * static_cast<double>(h + 1) * t);
                // Partials of 0.3 and 1.0 stay within 4000 x 1.3 = 5200, below the 16-bit limit of
                // 32767. The cast does not clamp, so larger amplitudes must be checked against
                // that limit.
                samples[start + static_cast<std::size_t>(i)] = static_cast<std::int16_t>(4000.0 * envelope * v);
            }
        }
        const std::filesystem::path path = file(name);
        writeWaveFile(path, WaveSpec{}, pcm16Bytes(samples));
        return path;
    }
};

TEST_F(LearningFilesTest, ALearnedRecordingRecordsItsPartials) {
    // A3 to A#3 means pitches 57 and 58, so two notes must be found. The octave is louder than the
    // fundamental, which shows that partials are ordered by level and not by frequency.
    const auto path = toneFile("Test Tone_Synth_Unit_440_A3_A#3_0.wav", {57, 58}, {0.3, 1.0});
    ASSERT_TRUE(learnInstrumentNotes(path, false)) << (ui.texts().empty() ? "" : ui.texts().front());
    ASSERT_EQ(instrumentDefinitions().count(), 1u);
    const InstrumentDefinition& d = *instrumentDefinitions().definitions[0];
    EXPECT_EQ(d.name, u"Test Tone");
    EXPECT_EQ(d.family, u"Synth");
    EXPECT_EQ(d.description, u"Unit");
    EXPECT_EQ(d.lowestSemitone, 57);
    EXPECT_EQ(d.highestSemitone, 58);
    EXPECT_EQ(d.midiVoice, kUnknownMidiProgram);
    ASSERT_EQ(d.slots.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(d.slots[k].sampleCount, 1) << k;
        const NoteSample& s = *d.slots[k].samples[0];
        ASSERT_GE(s.harmonicCount, 2) << k;
        const float f0 = pitchToFrequency(57 + static_cast<std::uint32_t>(k), 440.0f);
        // The louder octave comes first, then the fundamental, each within a
        // quarter of a semitone, on its own semitone and with its decay byte.
        const float partials[] = {2.0f * f0, f0};
        for (int h = 0; h < 2; ++h) {
            const SampleHarmonic& r = s.harmonics[h];
            EXPECT_NEAR(r.frequency / partials[h], 1.0f, 0.015f) << k << " " << h;
            EXPECT_NEAR(r.nominalFrequency, partials[h], partials[h] * 1e-4f) << k << " " << h;
            // Only the high four bits are fixed; the low four depend on where the decay is found.
            EXPECT_EQ(r.releaseShape & ~0x0Fu, 0x80u) << k << " " << h;
            EXPECT_GT(r.endFraction, r.startFraction) << k << " " << h;
        }
        EXPECT_GT(s.harmonics[0].amplitude, s.harmonics[1].amplitude) << k;
        EXPECT_NEAR(s.fundamental, 0.5f, 0.1f) << k;
    }
    EXPECT_TRUE(ui.texts().empty());
}

// A3 to B3 names pitches 57, 58 and 59, one more than the wave holds. The recording is refused
// whole, so the two notes found are not kept.
TEST_F(LearningFilesTest, ARecordingWithTheWrongNumberOfNotesIsRefused) {
    const auto path = toneFile("Test Tone_Synth_Unit_440_A3_B3_0.wav", {57, 58}, {1.0, 0.5});
    EXPECT_FALSE(learnInstrumentNotes(path, false));
    EXPECT_TRUE(ui.sawText("The number of notes (2) found in the waveform '" + path.string() +
                           "' does not match the number of notes specified in the filename (3)."));
    EXPECT_EQ(instrumentDefinitions().count(), 0u);
}

TEST_F(LearningFilesTest, TheChromaticTestScaleIsAFormatOneMidiFile) {
    const std::filesystem::path path = file("scale.mid");
    // Two pitches, each with a gap and a note, make four spans of 0.5 s. The program is text
    // counted from 1, so 74 becomes byte 73 in the file.
    EXPECT_DOUBLE_EQ(writeTestMidiFile(path, u"74", 60, 61, 0.5, 200), 4 * 0.5);
    const std::vector<unsigned char> b = readBytes(path);
    ASSERT_GT(b.size(), 14u);
    const std::vector<unsigned char> header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 1, 0};
    EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.begin() + 14), header);
    // The second track: program 73, then each note on after 240 ticks
    // (0.5 x 480) at velocity 127 and off after as many.
    const std::vector<unsigned char> notes = {0x81, 0x70, 0x90, 60, 127, 0x81, 0x70, 0x90, 60, 0,
                                              0x81, 0x70, 0x90, 61, 127, 0x81, 0x70, 0x90, 61, 0,
                                              0x01, 0xFF, 0x2F, 0x00};
    // 0x81 0x70 is a variable-length number, 1 x 128 + 112 = 240 ticks. A note on with velocity 0
    // ends the note, and the last four bytes mark the end of the track one tick later.
    EXPECT_TRUE(std::search(b.begin(), b.end(), notes.begin(), notes.end()) != b.end());
    const std::vector<unsigned char> program = {0x00, 0xC0, 73};
    EXPECT_TRUE(std::search(b.begin(), b.end(), program.begin(), program.end()) != b.end());
    // Independent check of the whole file by a MIDI reader.
    const std::string command = std::string("/usr/bin/python3 -c \"import mido,sys; m=mido.MidiFile(sys.argv[1]); "
                                "n=[x for x in m.tracks[1] if x.type=='note_on']; "
                                "sys.exit(0 if m.type==1 and len(m.tracks)==2 and len(n)==4 else 1)\" ") +
                                "'" + path.string() + "'";
    // Needs /usr/bin/python3 with the mido package, or the exit status is not 0 and the test
    // fails. Two pitches give four note_on messages because the note ends are note on with
    // velocity 0.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace cx::test
