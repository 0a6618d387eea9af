// A piano-like melody opened through the program's road with the
// harmonic-group engine: each note starts with a hammer's noise burst and a
// low thump and rings on with decaying, slightly stretched partials. The
// attacks leave short fragments in the groups (a note's own pitch sounding
// just before it, low bits of the thump); the notes the program shows,
// notates and exports are the melody's, each once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "app/service_composition.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "engine/analysis/recognition_settings.h"
#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/live_recognition.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "engine/notes/recognition_hooks.h"
#include "rhythm/rhythm_state.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

// Synthesizes a melody of hammered notes as 16-bit samples, writes it as a wave file and opens it
// through the program's own pipeline, then compares the notes the program counts as valid with
// those played. One record type holds both the melody put in and the notes read back, so the two
// lists can be matched index by index after sorting by onset. The fixture sets up the shared
// engine state before each test and resets it afterwards.
struct Struck {
    double onset;
    double release;
    int pitch;
};

// Notes are added into one buffer, each ringing 0.1 s past its release; whatever would run beyond
// `seconds` is cut off.
std::vector<std::int16_t> pianoNotes(const std::vector<Struck>& notes, double seconds) {
    const std::uint32_t rate = 44100;
    std::vector<double> mix(static_cast<std::size_t>(seconds * rate), 0.0);
    std::uint32_t noise = 12345;
    for (const Struck& n : notes) {
        // Equal temperament from pitch 69 at 440 Hz: pitch 60 gives about 261.6 Hz, pitch 72 about
        // 523.3 Hz.
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const double held = n.release - n.onset;
        const auto first = static_cast<std::size_t>(n.onset * rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>((held + 0.1) * rate) && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            double v = 0.0;
            // The 8000 Hz limit tests the unstretched frequency. Higher partials start weaker and
            // die sooner, and the stretch grows with h: about 2.8 percent sharp at h = 12.
            for (int h = 1; h <= 12 && h * f < 8000.0; ++h)
                v += std::exp(-t * (1.5 + 0.6 * h)) / h *
                     std::sin(2.0 * std::numbers::pi * h * f * std::sqrt(1.0 + 0.0004 * h * h) * t);
            // Rises over 2 ms, stays at 1 until the release, then falls to 0 in 0.1 s. Only the
            // partials pass through it; the burst and thump start unshaped.
            const double envelope = std::min(1.0, t / 0.002) * std::clamp((held + 0.1 - t) / 0.1, 0.0, 1.0);
            // Unsigned wrap-around is intended here. The fixed seed makes each run's samples the
            // same, while the sequence carries on from note to note.
            noise = noise * 1664525u + 1013904223u;
            const double burst = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * std::exp(-t / 0.004);
            const double thump = std::sin(2.0 * std::numbers::pi * 70.0 * t) * std::exp(-t / 0.03);
            mix[first + i] += 0.12 * (envelope * v + 0.9 * burst + 0.6 * thump);
        }
    }
    // Clamping before scaling keeps overlapping notes within 16 bits: the largest value is 32000.
    std::vector<std::int16_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i], -1.0, 1.0) * 32000.0));
    return out;
}

class PianoAttackRoad : public WaveInputTest {
protected:
    void SetUp() override {
        WaveInputTest::SetUp();
        composeRoadServices(renderUnderTest());
        appState().dataFolder = installedDataFolder();
        freeInstrumentDefinitions();
        ASSERT_TRUE(loadInstrumentDefinitions());
        // Off although the melody has one voice, since the harmonic-group engine is what is
        // tested.
        audioInputOptions().monophonicRecognition = false;
        appState().processorCoreCount = 1;
        resetGroupPipelineState();
        resetLiveRecognitionState();
    }
    // GoogleTest calls this even when the assertion in SetUp fails, so the resets still happen.
    void TearDown() override {
        WaveInputTest::TearDown();
        resetGroupPipelineState();
        resetSliceMemoryState();
        resetGroupPipelineHooks();
        resetNoteRecognitionHooks();
        resetProjectDocument();
        resetRecognitionSettings();
    }
};

TEST_F(PianoAttackRoad, TheShownNotesAreTheStruckNotesOnly) {
    const std::vector<Struck> melody = {{0.3, 0.8, 60}, {0.9, 1.4, 64}, {1.5, 2.0, 67}, {2.1, 2.6, 72},
                                        {2.7, 3.2, 67}, {3.3, 3.8, 64}, {3.9, 4.6, 60}};
    const auto wave = file("piano.wav");
    writeWaveFile(wave, {}, pcm16Bytes(pianoNotes(melody, 5.2)));
    ASSERT_TRUE(openAndWait(wave));
    // An empty callable would throw when called, so it is checked first.
    const auto& shown = rhythmServices().isNoteValid;
    ASSERT_TRUE(shown);
    const TrackRecord& t = currentTrackRecord();
    // Each chord entry counts as a note, so an extra pitch inside a chord also breaks the count
    // below.
    std::vector<Struck> found;
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        if (shown(i, t.notes[i]))
            for (int c = 0; c < t.notes[i].chordEntryCount; ++c)
                found.push_back({t.notes[i].soundStart, t.notes[i].soundEnd, t.notes[i].chordEntries[c].pitch});
    std::sort(found.begin(), found.end(), [](const Struck& a, const Struck& b) { return a.onset < b.onset; });
    // Must stop the test on a mismatch, because the loop indexes `found` by the melody's length.
    ASSERT_EQ(found.size(), melody.size());
    for (std::size_t i = 0; i < melody.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "note " << i);
        EXPECT_EQ(found[i].pitch, melody[i].pitch);
        // (A note of this engine may start up to two blocks before its attack.)
        EXPECT_NEAR(found[i].onset, melody[i].onset, 0.06);
    }
}

}  // namespace
}  // namespace cx::test
