// The transcription engine as the program's composition wires it to the
// parts beside it: the measures of a note's group that see the harmonics of
// its hidden overtone notes, and a note's pitch and loudness block by block
// in the tracks' MIDI file, the buffers the engine lets go at the audio
// module's start and with the document, the performance rendering of
// playback, and the groups and blocks of time editing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "app/service_composition.h"
#include "engine/analysis/chunk_sample_buffer.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/groups/group_notes.h"
#include "engine/analysis/hires_frames.h"
#include "engine/notes/note_segmentation_state.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/analysis/recognition_settings.h"
#include "playback/note_velocity.h"
#include "playback/tracks_midi_writer.h"
#include "playback/tracks_midi_writer_notes.h"
#include "playback/track_playback.h"
#include "rhythm/rhythm_state.h"
#include "score/instrument_catalogue.h"
#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_io.h"

namespace cx::test {
namespace {

class EngineRoad : public TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        composeRoadServices(renderUnderTest());
        CXAddTrack(0, false, true);
        trackDocument().currentTrack = 0;
        TrackRecord& t = currentTrackRecord();
        t.waveFormat = makePcmFormat(44100, 16, 1);
        t.blockDuration = 0.01;
        t.blockCount = 500;
    }
    void TearDown() override {
        TrackRecord& t = currentTrackRecord();
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            for (ChordEntry& e : t.notes[i].chordEntries) {
                deleteHarmonicGroup(e.envelope);
                e.envelope = nullptr;
            }
        }
        resetTracksMidiServices();
        resetInstrumentCatalogue();
        resetTrackPlaybackServices();
        resetTimeClipboard();
        resetTimeEditServices();
        resetFTAnalysisState();
        audioInputOptions() = AudioInputOptions{};
        resetTrackAudioModuleServices();
        resetWaveFeedServices();
        resetNoteSegmentationState();
        resetHiresFrameBuffer(true);
        chunkSampleBuffer() = ChunkSampleBuffer{};
        waveFeedState().buffer = WorkingWaveBuffer{};
        resetGroupPipelineHooks();
        resetNoteRecognitionHooks();
        resetProjectDocument();
        resetRecognitionSettings();
        TrackDocumentTest::TearDown();
    }

    // A group of `count` numbered harmonics at a steady fundamental, frames
    // 0 .. frames - 1 (counted from its note's start block), harmonic k at
    // amplitudes[k].
    static HarmonicGroup* group(std::int32_t frames, float fundamental, std::vector<float> amplitudes) {
        auto* g = new HarmonicGroup;
        EXPECT_TRUE(allocateHarmonicGroupArrays(*g, static_cast<std::uint32_t>(frames), false));
        g->startFrame = 0;
        g->endFrame = frames;
        g->harmonicCount = static_cast<std::uint8_t>(amplitudes.size());
        std::fill(g->fundamental.begin(), g->fundamental.begin() + frames, fundamental);
        for (std::size_t k = 0; k < amplitudes.size(); ++k) {
            GroupHarmonic* h = g->harmonics[k];
            h->number = static_cast<std::uint8_t>(k + 1);
            std::fill(h->amplitudes, h->amplitudes + frames, amplitudes[k]);
        }
        return g;
    }
    static void addNote(float start, float end, HarmonicGroup* g, std::uint8_t pitch) {
        ASSERT_TRUE(CXAddNote(trackDocument().currentTrack));
        TrackRecord& t = currentTrackRecord();
        NoteRecord& n = t.notes[t.noteCount - 1];
        n.start = n.soundStart = start;
        n.end = n.soundEnd = end;
        n.chordEntryCount = 1;
        n.chordEntries[0].envelope = g;
        n.chordEntries[0].pitch = pitch;
        n.chordEntries[0].frequency = g->fundamental[0];
    }
};

// A note on A3 with six harmonics and, at the same time, a weak note an
// octave above whose three harmonics are the A3's harmonics 2, 4 and 6.
// While the view hides the upper note its energy belongs to the lower one:
// the lower note's peak loudness takes the hidden note's amplitudes.
TEST_F(EngineRoad, ANotesLoudnessCountsTheHarmonicsOfItsHiddenOvertoneNote) {
    addNote(0.5f, 0.9f, group(40, 220.0f, {1000, 1000, 1000, 1000, 1000, 1000}), 57);
    HarmonicGroup* upper = group(40, 440.0f, {300, 200, 100});
    addNote(0.5f, 0.9f, upper, 69);
    struct Case {
        const char* name;
        bool upperHidden;
        float loudness;
    } cases[] = {
        {"upper note shown", false, 6000.0f},
        {"upper note hidden", true, 6600.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wave view's note filter (its owner is not built yet).
        tracksMidiServices().isNoteValid = [&](std::uint32_t, std::uint32_t note) {
            return note == 0 || !c.upperHidden;
        };
        EXPECT_FLOAT_EQ(peakEntryLoudness(0, 0), c.loudness);
        // The note's own group is measured on a copy and keeps its values.
        EXPECT_FLOAT_EQ(groupLevelAtFrame(currentTrackRecord().notes[0].chordEntries[0].envelope, 10), 6000.0f);
    }
}


// The wave view's note filter reaches the parts that walk notes without a
// window: rhythm, score generation and the MIDI export leave out a short
// note inside two long ones (overlap confidence above 0.48 at the filter's
// 100 %) and a masked one (masking above 0.25), as the view does.
TEST_F(EngineRoad, NotesTheWaveViewHidesAreLeftOutWithoutAWindow) {
    projectViewState().noteFilterPercent = 100.0f;
    const auto& rhythmFilter = rhythmServices().isNoteValid;
    const auto& midiFilter = tracksMidiServices().isNoteValid;
    ASSERT_TRUE(rhythmFilter);
    ASSERT_TRUE(midiFilter);
    struct Case {
        const char* name;
        std::uint8_t overlap;
        std::uint8_t masking;
        bool shown;
    } cases[] = {
        {"no other notes around", 0, 0, true},
        {"inside one long note", 64, 0, true},
        {"inside two long notes", 128, 0, false},
        {"at the masking limit", 0, 64, true},
        {"masked", 0, 65, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addNote(0.5f, 0.6f, group(10, 220.0f, {1000}), 57);
        const std::uint32_t index = currentTrackRecord().noteCount - 1;
        NoteRecord& n = currentTrackRecord().notes[index];
        n.confidence[kOverlapConfidence] = c.overlap;
        n.confidence[kMaskingConfidence] = c.masking;
        n.confidence[kConfidenceDone] = 1;
        EXPECT_EQ(rhythmFilter(index, n), c.shown);
        EXPECT_EQ(midiFilter(trackDocument().currentTrack, index), c.shown);
    }
}

// In the Vivisonic MIDI file a note follows its harmonic group: its
// fundamental rises a third of a semitone after 0.5 s (a pitch bend of 1333
// steps above the centre), its level falls after 0.6 s from the reference
// level to one 10 dB below (channel pressure from velocity 127 to 64).
TEST_F(EngineRoad, TheVivisonicMidiFileFollowsANotesGroup) {
    appState().dataFolder = dataDir();
    ASSERT_TRUE(loadInstrumentNameTexts());
    HarmonicGroup* g = group(100, 440.0f, {262144.0f});
    for (std::int32_t f = 50; f < 100; ++f) g->fundamental[f] = 440.0f * std::pow(2.0f, 1.0f / 36.0f);
    std::fill(g->harmonics[0]->amplitudes + 60, g->harmonics[0]->amplitudes + 100, 26220.0f);
    addNote(0.5f, 1.5f, g, 69);
    const std::filesystem::path file = dir.path() / "viv.mid";
    ASSERT_TRUE(writeTracksMidiFile(file, false, true, false, false, 0.0f, -1.0f, -1.0f, false));
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto has = [&](std::vector<std::uint8_t> event) {
        return std::search(bytes.begin(), bytes.end(), event.begin(), event.end()) != bytes.end();
    };
    ASSERT_EQ(levelToMidiVelocity(262144.0f, true), 127);
    ASSERT_EQ(levelToMidiVelocity(26220.0f, true), 64);
    constexpr int kBend = 8192 + 1333;
    EXPECT_TRUE(has({0x90, 69, 127}));
    EXPECT_TRUE(has({0xE0, kBend & 127, kBend >> 7}));
    EXPECT_TRUE(has({0xA0, 69, 64}));
}


// What an input leaves behind: the feed's working samples, the
// high-resolution frames, the analysis buffers, the onset segmentation's
// buffers, the current-wave words of the project and a block window.
void leaveInputBehind() {
    WaveFeedState& feed = waveFeedState();
    feed.buffer.samples16.assign(4096, 7);
    feed.buffer.lengthSamples = 4096;
    static const std::int16_t samples[4] = {};
    chunkSampleBuffer().samples16 = samples;
    chunkSampleBuffer().length = 4;
    HiresFrameBuffer& hires = hiresFrameBuffer();
    hires.binsPerFrame = 512;
    hires.frameCount = 3;
    hires.frames.assign(3 * 512, 1);
    ftAnalysisState().combinedSpectrum.assign(1000, 1.0);
    noteSegmentationState().onsets.resize(5);
    noteSegmentationState().onsetFunctions.loudness.assign(100, 0.5);
    projectViewState().currentWaveWords.fill(9);
    TrackRecord& t = currentTrackRecord();
    t.windowData = static_cast<PeakFrame*>(std::calloc(4, sizeof(PeakFrame)));
    t.windowOrig = static_cast<PeakFrame*>(std::calloc(4, sizeof(PeakFrame)));
    t.windowDetected = static_cast<DetectedFrame*>(std::calloc(4, sizeof(DetectedFrame)));
    t.windowCapacity = 4;
    t.windowEndBlock = 4;
}

TEST_F(EngineRoad, TheAudioModuleStartsWithNoEngineStateLeft) {
    leaveInputBehind();
    ASSERT_TRUE(trackAudioModuleServices().clearEngineState);
    trackAudioModuleServices().clearEngineState();
    EXPECT_TRUE(waveFeedState().buffer.empty());
    EXPECT_EQ(chunkSampleBuffer().samples16, nullptr);
    EXPECT_EQ(hiresFrameBuffer().frameCount, 0u);
    EXPECT_EQ(hiresFrameBuffer().frames.capacity(), 0u);
    EXPECT_EQ(ftAnalysisState().combinedSpectrum.capacity(), 0u);
    EXPECT_TRUE(noteSegmentationState().onsets.empty());
    EXPECT_TRUE(noteSegmentationState().onsetFunctions.loudness.empty());
    for (std::int32_t w : projectViewState().currentWaveWords) EXPECT_EQ(w, 0);
    EXPECT_EQ(currentTrackRecord().windowData, nullptr);
    EXPECT_EQ(currentTrackRecord().windowCapacity, 0u);
}

TEST_F(EngineRoad, ANewDocumentLetsGoOfTheCurrentWavesBuffers) {
    leaveInputBehind();
    newTrackDocument(false, false);
    EXPECT_TRUE(waveFeedState().buffer.empty());
    EXPECT_EQ(chunkSampleBuffer().samples16, nullptr);
    EXPECT_EQ(hiresFrameBuffer().frameCount, 0u);
    EXPECT_EQ(hiresFrameBuffer().frames.capacity(), 0u);
}

// Playing the performance renders the notes' groups into a wave of its own:
// a note on A4 from 0.2 s to 0.8 s becomes a 440 Hz tone in a 44.1 kHz wave
// of the range 0 .. 1 s.
TEST_F(EngineRoad, ThePerformanceIsRenderedFromTheNotesGroups) {
    addNote(0.2f, 0.8f, group(60, 440.0f, {16000.0f}), 69);
    const std::filesystem::path wave = dir.path() / "performance.wav";
    const auto& render = trackPlaybackServices().renderAdjustedAudioRange;
    ASSERT_TRUE(render);
    ASSERT_TRUE(render(0.0f, 1.0f, false, &wave, true, true));
    WaveIoInfo info;
    ASSERT_EQ(wioFileOpen(&info, wave, 0), kWioOk);
    std::vector<std::uint8_t> raw(info.dataSize);
    info.file->seek(info.dataOffset);
    raw.resize(info.file->read(raw.data(), raw.size()));
    EXPECT_EQ(info.format().samplesPerSec, 44100u);
    wioFileClose(&info);
    std::vector<std::int16_t> s;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) s.push_back(static_cast<std::int16_t>(raw[i] | (raw[i + 1] << 8)));
    ASSERT_NEAR(static_cast<double>(s.size()), 44100.0, 500.0);
    auto peak = [&](double from, double to) {
        int p = 0;
        for (auto i = static_cast<std::size_t>(from * 44100); i < static_cast<std::size_t>(to * 44100); ++i)
            p = std::max(p, std::abs(static_cast<int>(s[i])));
        return p;
    };
    EXPECT_EQ(peak(0.0, 0.18), 0);
    EXPECT_GT(peak(0.3, 0.7), 1000);
    EXPECT_EQ(peak(0.82, 1.0), 0);
    // Zero crossings of 0.1 s in the middle: 2 x 44 for 440 Hz.
    int crossings = 0;
    for (auto i = static_cast<std::size_t>(0.4 * 44100); i < static_cast<std::size_t>(0.5 * 44100); ++i)
        crossings += (s[i] < 0) != (s[i + 1] < 0) ? 1 : 0;
    EXPECT_NEAR(crossings, 88, 2);
}


// Copied notes own copies of their groups (a new serial, the same values);
// a pitch offset on the clipboard moves the copies' fundamentals and leaves
// the track's own group alone.
TEST_F(EngineRoad, ClipboardNotesOwnTheirGroupsAndMoveThemWithThePitchOffset) {
    HarmonicGroup* own = group(40, 440.0f, {1000.0f, 500.0f});
    own->fundamental[5] = 0.0f;  // a frame without a pitch stays without
    own->groupId = 17;
    addNote(0.5f, 0.9f, own, 69);
    ASSERT_TRUE(copyNotesToClipboard(0.0f, 2.0f, true));
    ASSERT_EQ(timeClipboard().notes.size(), 1u);
    HarmonicGroup* copy = timeClipboard().notes[0].chordEntries[0].envelope;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, own);
    EXPECT_NE(copy->groupId, own->groupId);
    EXPECT_EQ(copy->frameCount(), 40);
    EXPECT_FLOAT_EQ(harmonicAmplitudeAtFrame(copy, 1, 20, false), 500.0f);

    EXPECT_EQ(setClipboardPitchOffset(81), 12);
    EXPECT_FLOAT_EQ(copy->fundamental[4], 880.0f);
    EXPECT_FLOAT_EQ(copy->fundamental[5], 0.0f);
    EXPECT_FLOAT_EQ(own->fundamental[4], 440.0f);
}

// Blank time at the end of a track of the frequency-table engine adds empty
// blocks to its block window; a stretch longer than the window is added a
// window at a time, so that the track grows by all of it and the window
// holds its last blocks.
TEST_F(EngineRoad, BlankTimeGrowsTheBlocksOfTheFrequencyTable) {
    audioInputOptions().monophonicRecognition = true;
    ftAnalysisState().ftWindowBlocks = 100;
    TrackRecord& t = currentTrackRecord();
    t.flags = static_cast<TrackFlags>(t.flags | kTrackNoWaveAudio);
    t.blockCount = 50;
    t.windowData = static_cast<PeakFrame*>(std::calloc(100, sizeof(PeakFrame)));
    t.windowOrig = static_cast<PeakFrame*>(std::calloc(100, sizeof(PeakFrame)));
    t.windowDetected = static_cast<DetectedFrame*>(std::calloc(100, sizeof(DetectedFrame)));
    t.windowCapacity = 100;
    t.windowEndBlock = 50;
    for (std::uint32_t b = 0; b < 50; ++b) t.windowData[b].nEntries = 1;

    ASSERT_TRUE(insertBlankTime(0.5f, 0.3f, false));
    EXPECT_EQ(t.blockCount, 80u);
    EXPECT_EQ(t.windowEndBlock, 80u);
    EXPECT_EQ(t.windowFirstBlock, 0u);
    EXPECT_EQ(t.windowData[49].nEntries, 1);
    EXPECT_EQ(t.windowData[50].nEntries, 0);

    ASSERT_TRUE(insertBlankTime(0.8f, 2.5f, false));
    EXPECT_EQ(t.blockCount, 330u);
    EXPECT_EQ(t.windowEndBlock, 330u);
    EXPECT_EQ(t.windowFirstBlock, 230u);
}

}  // namespace
}  // namespace cx::test
