// A live-input track opened through the program's own road: a short burst of
// bright noise that starts just before a harmonic note becomes one hi-hat
// event taken from the residual band spectra, attached to the note, and the
// note starts with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/app_state.h"
#include "engine/groups/group_pipeline.h"
#include "engine/percussion/percussion_events.h"
#include "tests/engine/group_road/group_road_fixture.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 2.2;
constexpr double kNoteOnset = 0.55;
constexpr double kBurstOnset = 0.50;
constexpr double kBurstLength = 0.10;

// A small linear congruential generator: the same noise on every machine.
struct Lcg {
    std::uint32_t state = 12345;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

// A harmonic tone of 220 Hz (partials 1 to 5 at 1/h) from kNoteOnset to
// 1.6 s and, when wanted, a noise burst of kBurstLength seconds from
// kBurstOnset whose energy lies between 3 and 8 kHz with a resonance around
// 5 kHz (a sum of many sinusoids of random frequency and phase, so the noise
// is band-limited by construction).
std::vector<std::int16_t> noteAndBurst(bool burst, bool note = true, double burstOnset = kBurstOnset,
                                       double seconds = kSeconds) {
    std::vector<double> mix(static_cast<std::size_t>(seconds * kRate), 0.0);
    const double length = 1.6 - kNoteOnset;
    const auto first = static_cast<std::size_t>(kNoteOnset * kRate);
    for (std::size_t i = 0; note && i < static_cast<std::size_t>(length * kRate); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = std::min({1.0, t / 0.01, (length - t) / 0.03});
        double v = 0.0;
        for (int h = 1; h <= 5; ++h) v += std::sin(2.0 * std::numbers::pi * h * 220.0 * t) / h;
        mix[first + i] += 0.15 * envelope * v;
    }
    if (burst) {
        Lcg random;
        const auto from = static_cast<std::size_t>(burstOnset * kRate);
        const auto samples = static_cast<std::size_t>(kBurstLength * kRate);
        std::vector<double> noise(samples, 0.0);
        const auto addComponents = [&](int count, double low, double high, double amplitude) {
            for (int c = 0; c < count; ++c) {
                const double f = low + (high - low) * random.next();
                const double phase = 2.0 * std::numbers::pi * random.next();
                for (std::size_t i = 0; i < samples; ++i)
                    noise[i] += amplitude * std::sin(2.0 * std::numbers::pi * f * i / kRate + phase);
            }
        };
        addComponents(600, 3000.0, 8000.0, 1.0);
        addComponents(200, 4700.0, 5300.0, 2.0);
        double power = 0.0;
        for (double v : noise) power += v * v;
        const double gain = 0.12 / std::sqrt(power / samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double envelope = std::min({1.0, t / 0.002, (kBurstLength - t) / 0.005});
            mix[from + i] += gain * envelope * noise[i];
        }
    }
    std::vector<std::int16_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i], -1.0, 1.0) * 32000.0));
    return out;
}

class PercussionRoadTest : public GroupEngineRoadTest {
protected:
    // Opens the wave as a track recorded live and waits for the analysis.
    void openLive(const std::filesystem::path& wave) {
        resetImportRange();
        ASSERT_TRUE(prepareNewInputTrack(true));
        TrackRecord& t = currentTrackRecord();
        t.flags = static_cast<TrackFlags>(t.flags | kTrackRecordedLive);
        ASSERT_TRUE(openWaveFile(wave));
        ASSERT_TRUE(waitForWaveFeedEnd(std::chrono::seconds(60)));
    }

    // The note of the 220 Hz tone (pitch 57); null when there is none.
    static const NoteRecord* toneNote(const TrackRecord& t, int* entry = nullptr) {
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            for (int c = 0; c < t.notes[i].chordEntryCount; ++c)
                if (t.notes[i].chordEntries[c].pitch == 57) {
                    if (entry) *entry = c;
                    return &t.notes[i];
                }
        return nullptr;
    }
};

TEST_F(PercussionRoadTest, ABrightNoiseBurstBecomesOneHiHatThatStartsTheNote) {
    const auto plain = file("plain.wav");
    writeWaveFile(plain, {}, pcm16Bytes(noteAndBurst(false)));
    openLive(plain);
    const TrackRecord& before = currentTrackRecord();
    EXPECT_EQ(before.percussionEventCount, 0u);
    const NoteRecord* alone = toneNote(before);
    ASSERT_NE(alone, nullptr);
    const float aloneStart = alone->soundStart;
    EXPECT_NEAR(aloneStart, kNoteOnset, 0.05);

    const auto wave = file("burst.wav");
    writeWaveFile(wave, {}, pcm16Bytes(noteAndBurst(true)));
    // The same with the slices filled on the feed thread and on the worker.
    for (const int cores : {1, 4}) {
        SCOPED_TRACE(cores);
        appState().processorCoreCount = cores;
        openLive(wave);
        const TrackRecord& t = currentTrackRecord();
        std::vector<const PercussionEvent*> hiHats;
        testing::Message found;
        for (std::uint32_t i = 0; i < t.percussionEventCount; ++i) {
            const PercussionEvent& e = t.percussionEvents[i];
            double low = 0.0, high = 0.0;
            halfSemitoneBandsToHz(e.lowBand, e.highBand, low, high);
            found << "\nframes " << e.startFrame << " +" << e.frameCount << ", " << low << ".." << high
                  << " Hz, key " << int(e.drumKey) << ", flags " << e.flags;
            if (e.drumKey == kHiHatDrumKey) hiHats.push_back(&e);
        }
        ASSERT_EQ(t.percussionEventCount, 1u) << found;
        ASSERT_EQ(hiHats.size(), 1u);
        const PercussionEvent& e = *hiHats[0];
        double low = 0.0, high = 0.0;
        halfSemitoneBandsToHz(e.lowBand, e.highBand, low, high);
        EXPECT_LT(low, 3500.0);
        EXPECT_GT(high, 4000.0);

        // Attached to the tone's note, whose start moved back to the burst.
        int entry = -1;
        const NoteRecord* note = toneNote(t, &entry);
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(e.flags & kPercussionAttached);
        const auto& ids = note->chordEntries[entry].harmonicRefs;
        EXPECT_NE(std::find(std::begin(ids), std::end(ids), e.id), std::end(ids));
        // Alone the note is found about a block ahead of its onset; the burst
        // moves it at least one more block (0.023 s) earlier.
        EXPECT_LT(note->soundStart, aloneStart - 0.02f);
        EXPECT_NEAR(note->soundStart, kBurstOnset, 0.03);
        EXPECT_EQ(note->start, note->soundStart);
        double start = 0.0, end = 0.0;
        ASSERT_TRUE(percussionEventTimes(currentTrackRecord(), e, start, end));
        EXPECT_EQ(start, note->soundStart);  // the note now starts with the event
        EXPECT_NEAR(end - start, kBurstLength, 0.1);
    }
}

// A burst in silence, seconds into a recording (the slice window has moved
// on by then, so its frames reuse memory that held older frames): the events
// found lie within the burst, and the silent frames after it, which have no
// harmonic candidates, echo none of it.
TEST_F(PercussionRoadTest, ABurstInSilenceLateInARecordingLeavesNoEchoes) {
    const double onset = 3.2;
    const auto wave = file("late.wav");
    writeWaveFile(wave, {}, pcm16Bytes(noteAndBurst(true, false, onset, 5.0)));
    for (const int cores : {1, 4}) {
        SCOPED_TRACE(cores);
        appState().processorCoreCount = cores;
        openLive(wave);
        const TrackRecord& t = currentTrackRecord();
        ASSERT_GE(t.percussionEventCount, 1u);
        for (std::uint32_t i = 0; i < t.percussionEventCount; ++i) {
            double start = 0.0, end = 0.0;
            ASSERT_TRUE(percussionEventTimes(currentTrackRecord(), t.percussionEvents[i], start, end));
            EXPECT_GE(start, onset - 0.05) << "event " << i;
            EXPECT_LE(end, onset + kBurstLength + 0.05) << "event " << i;
        }
    }
}

}  // namespace
}  // namespace cx::test
