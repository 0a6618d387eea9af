/*
 * Checks the binary store of instrument definitions: what is saved must load back equal, and a
 * damaged, foreign or absent file must leave a known state. The fixture points the data folder
 * into a temporary directory, records the messages shown and builds one hand-made definition.
 * writeSampleFile() saves that with a generated one; tests then alter the bytes, put them back
 * with writeBytes() and load them. Other tests cover the generators, the choice between shipped
 * and user copy, removal and the lookup tables.
 */
#include "engine/instruments/instrument_definitions_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/app_state.h"
#include "common/string_table.h"
#include "engine/instruments/default_instrument_definition.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx::test {
namespace {

const std::string kUnusable =
    "The instrument definitions file cannot be used (it could be out of date) and will not be loaded.";

class InstrumentDefinitionsFileTest : public ::testing::Test {
protected:
    // The definition set, its state and appState() outlast a test, so leftovers are cleared here
    // as well as in TearDown(). The folder has to exist before the catalogue list is copied,
    // because copy_file creates no directories.
    void SetUp() override {
        freeInstrumentDefinitions();
        resetInstrumentDefinitionsState();
        appState().dataFolder = dir.path() / "data";
        std::filesystem::create_directories(appState().dataFolder);
        // The instrument catalogue's General MIDI list, as the build makes it.
        std::filesystem::copy_file(dataDir() / "General MIDI.txt", appState().dataFolder / "General MIDI.txt");
    }
    void TearDown() override {
        freeInstrumentDefinitions();
        resetInstrumentDefinitionsState();
        appState().dataFolder.clear();
    }

    std::filesystem::path file() const { return dir.path() / "CXInst.dat"; }

    // A definition whose every stored field has its own value.
    static std::unique_ptr<InstrumentDefinition> sampleDefinition() {
        auto d = std::make_unique<InstrumentDefinition>();
        d->name = u"Fl\u00f6te";
        d->family = u"Woodwind";
        d->description = u"Learned";
        d->midiVoice = 73;
        d->maxChordNotes = 1;
        d->scoreThresholds = {70.0f, 30.0f, 10.0f};
        d->middleA = 442.5f;
        d->lowestSemitone = 60;
        d->highestSemitone = 62;
        d->slots.resize(3);
        for (int k = 0; k < 3; ++k) {
            NoteSlot& slot = d->slots[static_cast<std::size_t>(k)];
            slot.sampleCount = static_cast<std::uint8_t>(k);  // 0, 1 and 2 entries
            for (int e = 0; e < k; ++e) {
                auto s = std::make_unique<NoteSample>();
                s->fundamental = 0.5f + e;
                s->totalAmplitude = 1000u + static_cast<std::uint32_t>(k);
                // Entry 0 gets two harmonics and entry 1 three, so entries differ in stored length
                // and a reader that assumes a fixed size loses its place.
                s->harmonicCount = static_cast<std::uint8_t>(e + 2);
                for (int h = 0; h < s->harmonicCount; ++h) {
                    SampleHarmonic& r = s->harmonics[static_cast<std::size_t>(h)];
                    // Differs for each harmonic; the largest is slot 2, entry 1, harmonic 2 with
                    // 32 + 4 + 2 + 1 = 39. The byte fields below add at most 8 to it or subtract
                    // it from 255, so none wraps, and two fields swapped on the way to disk show
                    // up.
                    const auto v = static_cast<std::uint8_t>(16 * k + 4 * e + h + 1);
                    r.frequency = 261.6f * (h + 1);
                    r.nominalFrequency = 261.63f * (h + 1);
                    r.amplitude = 100u * v;
                    r.startFraction = v;
                    r.endFraction = static_cast<std::uint8_t>(255 - v);
                    // Reserved bytes get values too, since expectEqual() compares whole records
                    // bytewise and these must survive the round trip.
                    r.reserved1[0] = 0xA1;
                    r.reserved1[1] = 0xA2;
                    r.onsetA = static_cast<std::uint8_t>(v + 1);
                    r.onsetB = static_cast<std::uint8_t>(v + 2);
                    r.attackShape = static_cast<std::uint8_t>(v + 3);
                    r.reserved2 = 0xA3;
                    r.attackLevel = 200u + v;
                    r.tremolo = static_cast<std::uint8_t>(v + 4);
                    r.tremoloRegularity = static_cast<std::uint8_t>(v + 5);
                    r.vibrato = static_cast<std::uint8_t>(v + 6);
                    r.vibratoRegularity = static_cast<std::uint8_t>(v + 7);
                    r.sustainShape = static_cast<std::uint8_t>(v + 8);
                    r.reserved3[0] = 0xB1;
                    r.reserved3[2] = 0xB3;
                    r.sustainLevel = 300u + v;
                    r.releaseShape = 0x80u + v;
                    r.releaseLevel = 400u + v;
                }
                slot.samples[static_cast<std::size_t>(e)] = std::move(s);
            }
        }
        return d;
    }

    // Floats are compared exactly, because storing must not round them. The size checks are
    // ASSERTs as the loops index b by a's counts; a failure there leaves only this helper, and the
    // calling test goes on.
    static void expectEqual(const InstrumentDefinition& a, const InstrumentDefinition& b) {
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.family, b.family);
        EXPECT_EQ(a.description, b.description);
        EXPECT_EQ(a.midiVoice, b.midiVoice);
        EXPECT_EQ(a.maxChordNotes, b.maxChordNotes);
        EXPECT_EQ(a.scoreThresholds, b.scoreThresholds);
        EXPECT_EQ(a.middleA, b.middleA);
        EXPECT_EQ(a.lowestSemitone, b.lowestSemitone);
        EXPECT_EQ(a.highestSemitone, b.highestSemitone);
        ASSERT_EQ(a.slots.size(), b.slots.size());
        for (std::size_t k = 0; k < a.slots.size(); ++k) {
            ASSERT_EQ(a.slots[k].sampleCount, b.slots[k].sampleCount) << "slot " << k;
            for (int e = 0; e < a.slots[k].sampleCount; ++e) {
                const NoteSample& x = *a.slots[k].samples[static_cast<std::size_t>(e)];
                const NoteSample& y = *b.slots[k].samples[static_cast<std::size_t>(e)];
                EXPECT_EQ(x.fundamental, y.fundamental);
                EXPECT_EQ(x.totalAmplitude, y.totalAmplitude);
                ASSERT_EQ(x.harmonicCount, y.harmonicCount);
                for (int h = 0; h < x.harmonicCount; ++h)
                    EXPECT_EQ(0, std::memcmp(&x.harmonics[static_cast<std::size_t>(h)],
                                             &y.harmonics[static_cast<std::size_t>(h)], sizeof(SampleHarmonic)))
                        << "slot " << k << " entry " << e << " harmonic " << h;
            }
        }
    }

    // Writes the sample definition (and a generated one) to the file and
    // returns its bytes.
    std::vector<unsigned char> writeSampleFile() {
        // Both definitions stay in memory, the sample at index 0 and the sine at index 1, until
        // the caller clears them. The checks are EXPECTs because an ASSERT cannot return from a
        // function that yields a value.
        instrumentDefinitions().definitions.push_back(sampleDefinition());
        EXPECT_TRUE(addSineDefinition(u"Flute", 70, 71, 0.5, 100));
        EXPECT_TRUE(saveInstrumentDefinitionsTo(file()));
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void writeBytes(const std::vector<unsigned char>& bytes) const {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    TempDir dir;
    RecordingUiBridge ui;
};

TEST_F(InstrumentDefinitionsFileTest, SavedDefinitionsLoadBackEqualWithFortyFourByteRecords) {
    const std::vector<unsigned char> bytes = writeSampleFile();
    // Format byte, count, then per definition 3 x 64 text bytes, 2 bytes,
    // 4 floats, 2 pitch bytes; per pitch a count; per entry 9 bytes; per
    // harmonic 44 bytes.
    const std::size_t first = 212 + 3 + 3 * 9 + (2 + 2 + 3) * 44;
    const std::size_t second = 212 + 2 + 4 * 9 + 4 * 44;
    // The sine has two pitches with two entries of one harmonic apiece. So first is 212 + 3 + 27 +
    // 308 = 550, second is 212 + 2 + 36 + 176 = 426, and the file has 981 bytes.
    ASSERT_EQ(bytes.size(), 5 + first + second);
    EXPECT_EQ(bytes[0], kInstrumentDefinitionsFormat);
    EXPECT_EQ(bytes[1], 2);

    InstrumentDefinitionSet expected;
    expected.definitions.push_back(sampleDefinition());
    // Moving the generated definition out leaves an empty pointer in the live set, so the set must
    // be freed before anything walks it.
    expected.definitions.push_back(std::move(instrumentDefinitions().definitions[1]));
    freeInstrumentDefinitions();
    EXPECT_TRUE(loadInstrumentDefinitionsFrom(file()));
    EXPECT_TRUE(ui.texts().empty());
    ASSERT_EQ(instrumentDefinitions().count(), 2u);
    expectEqual(*expected.definitions[0], *instrumentDefinitions().definitions[0]);
    expectEqual(*expected.definitions[1], *instrumentDefinitions().definitions[1]);
}

// A cut file must be refused as a whole. At length 600, for instance, the first definition is
// complete (5 + 550 bytes) and only the second is cut, yet the default must remain the sole
// definition.
TEST_F(InstrumentDefinitionsFileTest, EveryTruncationIsRefusedAndThePreviousDefinitionsStay) {
    const std::vector<unsigned char> bytes = writeSampleFile();
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        writeBytes({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)});
        freeInstrumentDefinitions();
        installDefaultInstrumentDefinitions();
        ui.clear();
        // The result is true even though the contents are refused; the message and the unchanged
        // set tell of the refusal. A missing file is what gives false.
        EXPECT_TRUE(loadInstrumentDefinitionsFrom(file())) << length;
        EXPECT_TRUE(ui.sawText(kUnusable)) << length;
        ASSERT_EQ(instrumentDefinitions().count(), 1u) << length;
        EXPECT_EQ(instrumentDefinitions().definitions[0]->name, u"Default") << length;
    }
}

TEST_F(InstrumentDefinitionsFileTest, CountsBeyondTheirLimitsAreRefused) {
    const std::vector<unsigned char> good = writeSampleFile();
    // Offsets in the first definition: its pitch bytes, its first pitch's
    // entry count, the second pitch's first entry's harmonic count.
    const std::size_t head = 5;
    const std::size_t firstPitch = head + 192 + 2 + 16;
    const std::size_t slot0 = firstPitch + 2;
    // With head at 5, firstPitch is 215, slot0 is 217 and harmonics is 227. Slot 0 holds only its
    // zero count, slot 1's count follows at 218, and eight bytes of length and total amplitude
    // come before the harmonic count.
    const std::size_t harmonics = slot0 + 1 + 1 + 8;
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<unsigned char> value;
    };
    // The definition count is a little-endian 32-bit number: {0x01, 0x01, 0, 0} reads as 257 and
    // {0xFF, 0xFF, 0xFF, 0x7F} as 2147483647. Pitches {0, 128} make 129 because both ends count.
    const Case cases[] = {
        {"257 definitions", 1, {0x01, 0x01, 0, 0}},
        {"a count far beyond the file", 1, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"last pitch below the first", firstPitch, {61, 60}},
        {"129 pitches", firstPitch, {0, 128}},
        {"3 entries", slot0, {3}},
        {"33 harmonics", harmonics, {33}},
    };
    // Guards the offsets above: if the layout changes, these fail first instead of the cases
    // damaging some other byte.
    ASSERT_EQ(good[slot0], 0);
    ASSERT_EQ(good[harmonics], 2);
    for (const Case& c : cases) {
        std::vector<unsigned char> bad = good;
        std::copy(c.value.begin(), c.value.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
        writeBytes(bad);
        freeInstrumentDefinitions();
        installDefaultInstrumentDefinitions();
        ui.clear();
        EXPECT_TRUE(loadInstrumentDefinitionsFrom(file())) << c.what;
        EXPECT_TRUE(ui.sawText(kUnusable)) << c.what;
        ASSERT_EQ(instrumentDefinitions().count(), 1u) << c.what;
        EXPECT_EQ(instrumentDefinitions().definitions[0]->name, u"Default") << c.what;
    }
}

// A wrong first byte is treated unlike damage further in: the message is the same, but the
// definitions held before are dropped too. The body stays intact, so the format byte alone
// decides.
TEST_F(InstrumentDefinitionsFileTest, AFileOfAnotherFormatIsNotLoadedAndLeavesNoDefinitions) {
    std::vector<unsigned char> bytes = writeSampleFile();
    for (const int format : {10, 0, 12, 255}) {
        bytes[0] = static_cast<unsigned char>(format);
        writeBytes(bytes);
        freeInstrumentDefinitions();
        installDefaultInstrumentDefinitions();
        instrumentDefinitionsState().shownIndex = 0;
        ui.clear();
        EXPECT_TRUE(loadInstrumentDefinitionsFrom(file())) << format;
        EXPECT_EQ(ui.texts(), std::vector<std::string>{kUnusable}) << format;
        EXPECT_EQ(instrumentDefinitions().count(), 0u) << format;
    }
}

// The message is string 10229 followed directly by the path, and the default installed beforehand
// is gone afterwards.
TEST_F(InstrumentDefinitionsFileTest, AMissingFileReportsAndLeavesNoDefinitions) {
    installDefaultInstrumentDefinitions();
    EXPECT_FALSE(loadInstrumentDefinitionsFrom(dir.path() / "none.dat"));
    EXPECT_TRUE(ui.sawText(loadResString(10229) + (dir.path() / "none.dat").string()));
    EXPECT_EQ(instrumentDefinitions().count(), 0u);
}

TEST_F(InstrumentDefinitionsFileTest, ASaveThatCannotBeMadeIsReported) {
    instrumentDefinitions().definitions.push_back(sampleDefinition());
    // A folder where the file should be: the file cannot take its place.
    const std::filesystem::path blocked = dir.path() / "blocked" / "CXInst.dat";
    std::filesystem::create_directories(blocked);
    EXPECT_FALSE(saveInstrumentDefinitionsTo(blocked));
    EXPECT_TRUE(ui.sawText(loadResString(10229) + blocked.string()));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

TEST_F(InstrumentDefinitionsFileTest, GeneratorsFollowTheCatalogue) {
    // A name the catalogue does not know: no program, one note a chord.
    ASSERT_TRUE(addSineDefinition(u"Zzyzx", 60, 60, 1.0, 101));
    // A pitch gets two entries: samples[0] with half the length and level, samples[1] with the
    // full ones. The odd level 101 shows that halving drops the fraction, giving 50.
    const InstrumentDefinition& sine = *instrumentDefinitions().definitions[0];
    EXPECT_EQ(sine.midiVoice, kUnknownMidiProgram);
    EXPECT_EQ(sine.maxChordNotes, 1);
    ASSERT_EQ(sine.slots.size(), 1u);
    ASSERT_EQ(sine.slots[0].sampleCount, 2);
    const NoteSample& half = *sine.slots[0].samples[0];
    const NoteSample& whole = *sine.slots[0].samples[1];
    // The fundamental field carries the note's length in seconds, not a frequency; the pitch is
    // found in the harmonics.
    EXPECT_FLOAT_EQ(half.fundamental, 0.5f);
    EXPECT_FLOAT_EQ(whole.fundamental, 1.0f);
    EXPECT_EQ(half.harmonics[0].amplitude, 50u);
    EXPECT_EQ(whole.harmonics[0].amplitude, 101u);
    EXPECT_FLOAT_EQ(half.harmonics[0].frequency, pitchToFrequency(60, 440.0f));
    EXPECT_EQ(half.harmonics[0].releaseShape, 0x8Fu);

    // A guitar (program 25 counted from 1) takes the synthesised generator,
    // and its written pitches sound an octave lower.
    ASSERT_TRUE(addInstrumentDefinition(u"Acoustic Guitar", 60, 61, 1.0, 100));
    const InstrumentDefinition& synth = *instrumentDefinitions().definitions[1];
    EXPECT_EQ(synth.family, u"Synthesised");
    EXPECT_EQ(synth.description, u"Generated");
    EXPECT_EQ(synth.midiVoice, 24);
    EXPECT_EQ(synth.maxChordNotes, 6);
    const NoteSample& loud = *synth.slots[0].samples[1];
    ASSERT_EQ(loud.harmonicCount, 5);
    const float f = pitchToFrequency(48, 440.0f);
    const float factors[] = {1, 2, 3, 4, 6};
    const std::uint32_t levels[] = {100, 37, 37, 18, 18};
    for (int h = 0; h < 5; ++h) {
        EXPECT_FLOAT_EQ(loud.harmonics[h].frequency, factors[h] * f) << h;
        EXPECT_EQ(loud.harmonics[h].amplitude, levels[h]) << h;
    }
    EXPECT_EQ(loud.totalAmplitude, 210u);
    // The definition just added becomes the shown one, and a definitions file exists although this
    // test never calls a save itself.
    EXPECT_EQ(instrumentDefinitionsState().shownIndex, 1u);
    EXPECT_TRUE(std::filesystem::exists(instrumentDefinitionsPath()));
}

// Learning writes the user's own copy; the shipped file (read-only once
// installed) stays as it was, and the user's copy is read first from then on.
TEST_F(InstrumentDefinitionsFileTest, SavesGoToTheUsersCopyWhichLoadsBeforeTheShippedFile) {
    ASSERT_TRUE(addSineDefinition(u"Shipped", 60, 61, 1.0, 100));
    ASSERT_TRUE(saveInstrumentDefinitionsTo(shippedInstrumentDefinitionsPath()));
    appState().makerAppDataFolder = dir.path() / "user";
    const auto shippedBytes = std::filesystem::file_size(shippedInstrumentDefinitionsPath());
    // Without write permission on the folder an ordinary user can neither create nor replace files
    // in it, so a save aimed there would fail.
    std::filesystem::permissions(appState().dataFolder / "Resources", std::filesystem::perms::owner_read |
                                                                           std::filesystem::perms::owner_exec);
    freeInstrumentDefinitions();

    ASSERT_TRUE(loadInstrumentDefinitions());  // no copy yet: the shipped file
    ASSERT_EQ(instrumentDefinitions().count(), 1u);
    ASSERT_TRUE(addSineDefinition(u"Learned", 62, 63, 1.0, 100));
    ASSERT_TRUE(saveInstrumentDefinitions());  // as learning does
    EXPECT_EQ(instrumentDefinitionsPath(), appState().makerAppDataFolder / "Quillmark Shared" / "CXInst.dat");
    EXPECT_TRUE(std::filesystem::exists(instrumentDefinitionsPath()));
    // Adding the second two-pitch definition to the shipped file would have grown it from 5 + 426
    // = 431 bytes to 857, so comparing sizes is enough to notice it.
    EXPECT_EQ(std::filesystem::file_size(shippedInstrumentDefinitionsPath()), shippedBytes);

    freeInstrumentDefinitions();
    ASSERT_TRUE(loadInstrumentDefinitions());
    // Two, not three: the user's copy already contains the shipped definition and is loaded
    // instead of the shipped file, not on top of it.
    ASSERT_EQ(instrumentDefinitions().count(), 2u);
    EXPECT_EQ(instrumentDefinitions().definitions[1]->name, u"Learned");
    // Write permission has to come back before the folder's contents can be deleted, and
    // TearDown() does not clear makerAppDataFolder.
    std::filesystem::permissions(appState().dataFolder / "Resources", std::filesystem::perms::owner_all);
    appState().makerAppDataFolder.clear();
}

TEST_F(InstrumentDefinitionsFileTest, RemovingTheShownLastDefinitionShowsTheNewLast) {
    for (const char16_t* name : {u"A", u"B", u"C"}) ASSERT_TRUE(addSineDefinition(name, 60, 60, 1.0, 100));
    instrumentDefinitionsState().shownIndex = 2;
    removeInstrumentDefinition(2);
    EXPECT_EQ(instrumentDefinitionsState().shownIndex, 1u);
    // B moves down from index 1 to 0, and shownIndex has to end on it.
    removeInstrumentDefinition(0);
    ASSERT_EQ(instrumentDefinitions().count(), 1u);
    EXPECT_EQ(instrumentDefinitions().definitions[0]->name, u"B");
    EXPECT_EQ(instrumentDefinitionsState().shownIndex, 0u);
    removeInstrumentDefinition(5);  // out of range: nothing
    EXPECT_EQ(instrumentDefinitions().count(), 1u);
}

// Programs count from 0, and several cases sit at the two ends of a range, such as 24 and 31 for
// six notes or 32 and 39 for four. A negative program gives one note.
TEST(InstrumentDefinitionTables, ChordSizesAndSemitoneFrequencies) {
    struct Chord {
        int program;
        int notes;
    };
    for (const Chord c : {Chord{0, 12}, {5, 12}, {6, 1}, {8, 12}, {11, 4}, {24, 6}, {31, 6}, {32, 4}, {39, 4},
                          {40, 2}, {41, 1}, {-1, 1}})
        EXPECT_EQ(maxNotesInChords(c.program), c.notes) << c.program;

    // 450 Hz lies about 39 cents above A and falls back to 440; 460 Hz lies about 77 cents above
    // and goes up to the next semitone.
    EXPECT_FLOAT_EQ(nearestSemitoneFrequency(440.0f, 440.0f), 440.0f);
    EXPECT_FLOAT_EQ(nearestSemitoneFrequency(450.0f, 440.0f), 440.0f);
    EXPECT_NEAR(nearestSemitoneFrequency(460.0f, 440.0f), 466.1638f, 1e-3);
    EXPECT_NEAR(nearestSemitoneFrequency(1.0f, 440.0f), 8.1758f, 1e-3);      // below the table: its first entry
    EXPECT_NEAR(nearestSemitoneFrequency(20000.0f, 440.0f), 12543.85f, 1e-1);  // above: its last
}

}  // namespace
}  // namespace cx::test
