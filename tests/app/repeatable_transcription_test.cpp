// An opened wave gives the same notes every time it is transcribed, however
// busy the machine is: the recognition of the frequency-table engine runs
// by the audio fed, not by the clock, and the harmonic-group engine's
// result does not depend on how its work is spread over threads. The
// machine's load is stood in for by the user-interface clock the feed
// reads: a clock that stands still (every chunk seems to take no time), one
// that races (every reading is half a second later) and the real one.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/ui_clock.h"
#include "app/service_composition.h"
#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "engine/groups/live_recognition.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/analysis/recognition_settings.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

struct Note {
    float onset;
    float offset;
    int pitch;
    bool operator==(const Note&) const = default;
};

// Soft harmonic tones (partials 1, 0.3 and 0.1) of a melody whose notes the
// recognition finds or misses depending on where its runs fall.
std::vector<std::int16_t> softTones(double seconds) {
    const TruthNote melody[] = {{0.30, 0.90, 67},  {0.95, 1.25, 68},  {1.30, 1.60, 73},  {1.65, 2.25, 68},
                                {2.45, 2.75, 69},  {2.875, 3.175, 71}, {3.225, 3.825, 73}, {3.95, 4.55, 71},
                                {4.75, 5.05, 76},  {5.25, 5.85, 74},  {6.05, 6.65, 75},  {6.70, 7.30, 81},
                                {7.50, 7.80, 81},  {7.925, 8.225, 74}, {8.275, 8.875, 76}, {9.075, 9.375, 78}};
    const std::uint32_t rate = 44100;
    std::vector<double> mix(static_cast<std::size_t>(seconds * rate), 0.0);
    for (const TruthNote& n : melody) {
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const double length = n.offset - n.onset;
        const auto first = static_cast<std::size_t>(n.onset * rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate) && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope = std::min({1.0, t / 0.01, (length - t) / 0.03});
            const double w = 2.0 * std::numbers::pi * f * t;
            mix[first + i] += 0.5 * envelope * (std::sin(w) + 0.3 * std::sin(2.0 * w) + 0.1 * std::sin(3.0 * w));
        }
    }
    std::vector<std::int16_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i], -1.0, 1.0) * 32000.0));
    return out;
}

class RepeatableTranscription : public WaveInputTest {
protected:
    void SetUp() override {
        WaveInputTest::SetUp();
        composeRoadServices(renderUnderTest());
        // The instrument definitions the program ships.
        appState().dataFolder = installedDataFolder();
        freeInstrumentDefinitions();
        ASSERT_TRUE(loadInstrumentDefinitions());
        resetGroupPipelineState();
        resetLiveRecognitionState();
    }
    void TearDown() override {
        setTimeCsSource({});
        appState().processorCoreCount = 1;
        WaveInputTest::TearDown();
        resetGroupPipelineState();
        resetSliceMemoryState();
        resetGroupPipelineHooks();
        resetNoteRecognitionHooks();
        resetProjectDocument();
        resetRecognitionSettings();
    }

    std::vector<Note> transcribe(const std::filesystem::path& wave) {
        EXPECT_TRUE(openAndWait(wave));
        const TrackRecord& t = currentTrackRecord();
        std::vector<Note> notes;
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            for (int c = 0; c < t.notes[i].chordEntryCount; ++c)
                notes.push_back({t.notes[i].soundStart, t.notes[i].soundEnd, t.notes[i].chordEntries[c].pitch});
        return notes;
    }
};

TEST_F(RepeatableTranscription, AFileGivesTheSameNotesHoweverBusyTheMachineIs) {
    const auto wave = file("melody.wav");
    writeWaveFile(wave, {}, pcm16Bytes(softTones(10.0)));
    for (const bool monophonic : {true, false}) {
        SCOPED_TRACE(monophonic ? "frequency-table engine" : "harmonic-group engine");
        audioInputOptions().monophonicRecognition = monophonic;
        setTimeCsSource({});
        appState().processorCoreCount = 1;
        const std::vector<Note> first = transcribe(wave);
        ASSERT_FALSE(first.empty());
        struct Load {
            const char* name;
            std::function<std::int64_t()> clock;
            int cores;
        };
        std::int64_t racing = 0;
        const Load loads[] = {
            {"the same again", {}, 1},
            {"a clock that stands still", [] { return std::int64_t{1000}; }, 1},
            {"a clock racing half a second a reading", [&] { return racing += 50; }, 1},
            {"two cores", {}, 2},
            {"four cores and a racing clock", [&] { return racing += 50; }, 4},
            {"eight cores", {}, 8},
        };
        for (const Load& load : loads) {
            SCOPED_TRACE(load.name);
            setTimeCsSource(load.clock);
            appState().processorCoreCount = load.cores;
            EXPECT_EQ(transcribe(wave), first);
        }
    }
}

}  // namespace
}  // namespace cx::test
