// Frequency-table block files (".ftb") in the program as its composition
// wires it: a block file opened as a track gets its wave as audio and its
// notes recognised from the stored blocks; instruments are learned from
// block files as from wave files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "app/service_composition.h"
#include "engine/analysis/block_file_loader.h"
#include "engine/instruments/default_instrument_definition.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "engine/instruments/instrument_learning.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/analysis/recognition_settings.h"
#include "playback/tracks_midi_writer_notes.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wave_format.h"

namespace cx::test {
namespace {

// Copies the float's bits into an integer so that putLe can write them; 1.0f goes out as the bits
// 3F800000.
void putFloat(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    putLe(out, v, 4);
}

void putPeaks(std::vector<std::uint8_t>& out, const PeakFrame& frame) {
    // A negative count becomes 0 and one above kMaxPeakEntries is cut. The same n is written and
    // drives the loop, so the stored count matches the entries that follow.
    const auto n = static_cast<std::uint32_t>(std::clamp<std::int32_t>(frame.nEntries, 0, kMaxPeakEntries));
    putLe(out, n, 4);
    for (std::uint32_t i = 0; i < n; ++i) {
        const PeakEntry& e = frame.entries[i];
        putFloat(out, e.frequency);
        putFloat(out, e.logFrequency);
        // With the two floats before them, these four bytes make an entry of 12 bytes.
        out.insert(out.end(), {e.amplitude, e.savedAmplitude, e.thresholdClass, e.peakFlags});
    }
}

// The current track's block window in the block file layout, naming the
// wave it was made from.
std::vector<std::uint8_t> blockFileOfCurrentTrack(const std::filesystem::path& wave) {
    const TrackRecord& t = currentTrackRecord();
    // The loops below index the window arrays from 0 to blockCount, so the window has to cover the
    // whole track. An ASSERT cannot stand in a function that returns a value; a mismatch is
    // recorded and writing goes on.
    EXPECT_EQ(t.windowFirstBlock, 0u);
    EXPECT_EQ(t.windowEndBlock, t.blockCount);
    std::vector<std::uint8_t> out;
    // The wave's path goes first as UTF-16 units closed by a zero unit, so the fields after it
    // start at 2 × (length + 1) bytes.
    for (char16_t c : wave.u16string()) putLe(out, c, 2);
    putLe(out, 0, 2);
    putLe(out, static_cast<std::uint32_t>(ftAnalysisState().levelSpan), 4);
    for (int i = 0; i < 3; ++i) putLe(out, 0, 4);
    putLe(out, 0, 4);  // first block
    putLe(out, t.windowEndBlock, 4);
    putLe(out, 0, 4);
    std::uint64_t duration;
    // The eight bytes of the duration are copied as bits, not converted, and written as two
    // halves, the low one first.
    std::memcpy(&duration, &t.blockDuration, 8);
    putLe(out, static_cast<std::uint32_t>(duration), 4);
    putLe(out, static_cast<std::uint32_t>(duration >> 32), 4);
    putLe(out, t.blockSize, 4);
    putLe(out, t.blockCount, 4);
    putFloat(out, t.binBaseFrequency);
    putFloat(out, t.binStep);
    putFloat(out, t.minFrequency);
    putFloat(out, t.maxFrequency);
    putLe(out, t.analysisBlockSize, 4);
    putLe(out, t.lowAmplitudeRemoval, 4);
    unsigned char format[kWaveFormatBytes];
    encodeWaveFormat(t.waveFormat, format);
    out.insert(out.end(), format, format + kWaveFormatBytes);
    out.insert(out.end(), 6, 0);
    // The frames are stored in three runs, not interleaved by block: all of windowData, then all
    // of windowOrig, then the detected frames.
    for (std::uint32_t b = 0; b < t.blockCount; ++b) putPeaks(out, t.windowData[b]);
    for (std::uint32_t b = 0; b < t.blockCount; ++b) putPeaks(out, t.windowOrig[b]);
    for (std::uint32_t b = 0; b < t.blockCount; ++b) {
        const DetectedFrame& d = t.windowDetected[b];
        const auto n = static_cast<std::uint32_t>(std::clamp<std::int32_t>(d.nEntries, 0, kMaxDetectedEntries));
        putLe(out, n, 4);
        for (std::uint32_t i = 0; i < n; ++i) {
            putFloat(out, d.entries[i].frequency);
            putFloat(out, d.entries[i].value);
            // The mark and three zero bytes bring a detected entry to 12 bytes, the size of a peak
            // entry.
            out.insert(out.end(), {d.entries[i].mark, 0, 0, 0});
        }
    }
    return out;
}

class BlockFileRoad : public WaveInputTest {
protected:
    // Each test starts with the default instrument definitions installed; the learning test frees
    // them itself so that its count starts at zero.
    void SetUp() override {
        WaveInputTest::SetUp();
        composeRoadServices(renderUnderTest());
        resetInstrumentDefinitionsState();
        freeInstrumentDefinitions();
        installDefaultInstrumentDefinitions();
    }
    void TearDown() override {
        // The wave feed has to end before the hooks, services and document below are reset under
        // it. After 60 seconds without an end the failure is recorded and the teardown still runs,
        // with the base fixture last.
        EXPECT_TRUE(waitForWaveFeedEnd(std::chrono::seconds(60)));
        resetFTBlockFileHooks();
        resetGroupPipelineHooks();
        resetTracksMidiServices();
        resetProjectDocument();
        resetRecognitionSettings();
        freeInstrumentDefinitions();
        WaveInputTest::TearDown();
    }

    // A wave of harmonic tones.
    std::filesystem::path toneWave(const std::string& name, const std::vector<TruthNote>& notes, double seconds) const {
        const std::vector<double> mix = harmonicToneMix(44100, notes, static_cast<std::size_t>(seconds * 44100));
        std::vector<std::int16_t> samples(mix.size());
        // The mix is expected to lie within -1 to 1, as nothing clamps it here; 0.5 gives 16383.5
        // and rounds to 16384.
        for (std::size_t i = 0; i < mix.size(); ++i) samples[i] = static_cast<std::int16_t>(std::lround(mix[i] * 32767.0));
        const std::filesystem::path path = file(name);
        writeWaveFile(path, WaveSpec{}, pcm16Bytes(samples));
        return path;
    }
    // The wave analysed into a new track, its blocks written as a block file.
    std::filesystem::path blockFileOf(const std::filesystem::path& wave, const std::string& name) {
        // The analysis must be finished first, because the block file is written from the current
        // track's record.
        EXPECT_TRUE(openAndWait(wave));
        const std::filesystem::path path = file(name);
        const std::vector<std::uint8_t> bytes = blockFileOfCurrentTrack(wave);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a loader.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

TEST_F(BlockFileRoad, ABlockFileBecomesATrackWithItsWaveAndItsNotes) {
    const std::vector<TruthNote> melody = {{0.3, 0.9, 69}, {1.1, 1.7, 72}, {1.9, 2.5, 76}};
    const auto wave = toneWave("melody.wav", melody, 3.0);
    const auto blocks = blockFileOf(wave, "melody.ftb");
    // Read now, because the new document on the next line drops the analysed track; the loaded
    // track must reach the same count.
    const std::uint32_t blockCount = currentTrackRecord().blockCount;
    newTrackDocument(false, false);
    ASSERT_EQ(trackDocument().trackCount, 0u);

    loadFTBlockFile(blocks);
    // The streamed part is evaluated only on failure, so front() is not called on an empty list.
    ASSERT_TRUE(ui.texts().empty()) << ui.texts().front();
    ASSERT_EQ(trackDocument().trackCount, 1u);
    const TrackRecord& t = currentTrackRecord();
    EXPECT_EQ(t.blockCount, blockCount);
    // The wave is the track's audio.
    EXPECT_EQ(t.waveFormat.samplesPerSec, 44100u);
    EXPECT_TRUE(std::filesystem::exists(trackTempFilePath(0, "fw")));
    // The notes are recognised once, from the stored blocks.
    ASSERT_EQ(t.noteCount, melody.size());
    // The count asserted above keeps the index within the track's notes. An onset of 1.1 s passes
    // from 1.03 to 1.17 s.
    for (std::size_t i = 0; i < melody.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.notes[i].chordEntries[0].pitch, melody[i].pitch);
        EXPECT_NEAR(t.notes[i].soundStart, melody[i].onset, 0.07);
    }
}

TEST_F(BlockFileRoad, InstrumentsAreLearnedFromBlockFiles) {
    const std::vector<TruthNote> scale = {{0.3, 0.8, 57}, {1.3, 1.8, 58}};
    const auto wave = toneWave("scale.wav", scale, 2.3);
    // The file name is input too: "Test Tone" is expected as the instrument's name, and A3 to A#3
    // are the pitches 57 and 58 played in the wave.
    const auto blocks = blockFileOf(wave, "Test Tone_Synth_Unit_440_A3_A#3_0.ftb");
    freeInstrumentDefinitions();

    struct Case {
        const char* name;
        bool waveThere;
    } cases[] = {{"with its wave", true}, {"without its wave", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block file still names the old path, so after the move its wave cannot be found
        // there. This case has to come second, since the wave is not moved back.
        if (!c.waveThere) std::filesystem::rename(wave, file("elsewhere.wav"));
        freeInstrumentDefinitions();
        ui.clear();
        // Taken afresh in each round, because the track added by the first round is still there in
        // the second.
        const std::uint32_t tracksBefore = trackDocument().trackCount;
        const std::uint32_t current = trackDocument().currentTrack;
        const std::uint32_t currentBlocks = currentTrackRecord().blockCount;
        // Learning may fail without a message, so the list is checked before front() is used.
        ASSERT_TRUE(learnInstrumentNotes(blocks, false)) << (ui.texts().empty() ? "" : ui.texts().front());
        ASSERT_EQ(instrumentDefinitions().count(), 1u);
        const InstrumentDefinition& d = *instrumentDefinitions().definitions[0];
        EXPECT_EQ(d.name, u"Test Tone");
        EXPECT_EQ(d.lowestSemitone, 57);
        EXPECT_EQ(d.highestSemitone, 58);
        for (std::size_t k = 0; k < 2; ++k) {
            // Slots count from the lowest semitone, so slot 0 is pitch 57 and slot 1 is 58. The
            // asserts on the counts come before the first sample and the first harmonic are read.
            ASSERT_EQ(d.slots[k].sampleCount, 1) << k;
            const NoteSample& s = *d.slots[k].samples[0];
            ASSERT_GE(s.harmonicCount, 1) << k;
            // Pitch 57 lies an octave below 69, so f0 is 220 Hz at a tuning of 440, and the
            // tolerance of 1.5 % accepts about 216.7 to 223.3 Hz.
            const float f0 = pitchToFrequency(57 + static_cast<std::uint32_t>(k), 440.0f);
            EXPECT_NEAR(s.harmonics[0].frequency / f0, 1.0f, 0.015f) << k;
        }
        // The blocks went into a track of their own; the track that was
        // current keeps its own.
        EXPECT_EQ(trackDocument().trackCount, tracksBefore + 1);
        // Looked up by its saved index, since the current track is now the one learning has added.
        EXPECT_EQ(trackRecord(current).blockCount, currentBlocks);
        // Learning recognises no notes in the new track.
        EXPECT_EQ(currentTrackRecord().noteCount, 0u);
    }
}

}  // namespace
}  // namespace cx::test
