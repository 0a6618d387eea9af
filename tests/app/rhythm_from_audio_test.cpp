// Melodies of one voice opened from audio, on the program's own composition,
// with the instrument and the time signature told as the user tells them:
// the barlines fall on the played downbeats at the played tempo (a tempo and
// its double that both fit are written as a musician writes them, a pick-up
// is found though the attacks are heard late), and the notes are the played
// ones (a held tone's vibrato is no row of repeated notes, a reed's third
// harmonic outlasting the fundamental is no note of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/service_composition.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "engine/analysis/recognition_settings.h"
#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/live_recognition.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "engine/notes/recognition_hooks.h"
#include "render/render_state.h"
#include "tests/support/render_under_test.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/bars_and_tempo.h"

namespace cx::test {
namespace {

constexpr std::uint32_t kRate = 22050;

// A written note: start and length in quarters from the first downbeat (a
// pick-up starts before it), and its pitch.
struct Written {
    double start;
    double length;
    int pitch;
};

// A melody played at `bpm` quarters a minute, its first downbeat `lead`
// quarters after the file's start.
struct Melody {
    std::vector<Written> notes;
    double bpm;
    double lead;
    double seconds(double quarters) const { return (lead + quarters) * 60.0 / bpm; }
};

// Scales a mix to half the full level and makes it 16-bit samples.
std::vector<std::int16_t> toSamples(const std::vector<double>& mix) {
    double peak = 1e-9;
    for (const double v : mix) peak = std::max(peak, std::fabs(v));
    std::vector<std::int16_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) out[i] = static_cast<std::int16_t>(std::lround(0.5 * mix[i] / peak * 32767.0));
    return out;
}

// Each note a harmonic tone (partials 1, 1/2 ... 1/5) sounding for 0.9 of its
// value, rising over `attack` seconds (a bowed or breathed start is heard a
// little late) and dying over 30 ms.
std::vector<std::int16_t> harmonicMelody(const Melody& m, double attack) {
    const Written& last = m.notes.back();
    std::vector<double> mix(static_cast<std::size_t>((m.seconds(last.start + last.length) + 0.5) * kRate), 0.0);
    for (const Written& n : m.notes) {
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const double length = 0.9 * n.length * 60.0 / m.bpm;
        const auto first = static_cast<std::size_t>(m.seconds(n.start) * kRate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * kRate) && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double envelope = std::min({1.0, t / attack, (length - t) / 0.03});
            double v = 0.0;
            for (int h = 1; h <= 5 && h * f < kRate / 2.0 - 500.0; ++h) v += std::sin(2.0 * std::numbers::pi * h * f * t) / h;
            mix[first + i] += envelope * v;
        }
    }
    return toSamples(mix);
}

// A flute-like tone held with vibrato: its pitch swings 25 cents either side
// five times a second and its level 35 % with it, both growing in over the
// first 0.45 s, with a little breath noise.
std::vector<std::int16_t> fluteMelody(const Melody& m) {
    const Written& last = m.notes.back();
    std::vector<double> mix(static_cast<std::size_t>((m.seconds(last.start + last.length) + 1.0) * kRate), 0.0);
    std::uint32_t seed = 12345;
    const auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    };
    const double partials[] = {1.0, 0.35, 0.15, 0.05};
    for (std::size_t k = 0; k < m.notes.size(); ++k) {
        const Written& n = m.notes[k];
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const double length = 0.92 * n.length * 60.0 / m.bpm;
        const double phase0 = 0.9 * static_cast<double>(k);
        const auto first = static_cast<std::size_t>(m.seconds(n.start) * kRate);
        double phase = 0.0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * kRate) && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double depth = std::clamp((t - 0.15) / 0.3, 0.0, 1.0);
            const double swing = std::sin(2.0 * std::numbers::pi * 5.0 * t + phase0);
            phase += 2.0 * std::numbers::pi * f * std::pow(2.0, 25.0 * depth * swing / 1200.0) / kRate;
            double v = 0.0;
            for (int h = 1; h <= 4; ++h) v += partials[h - 1] * std::sin(h * phase);
            const double envelope = std::min({1.0, t / 0.04, (length - t) / 0.05}) *
                                    (1.0 + 0.35 * depth * std::sin(2.0 * std::numbers::pi * 5.0 * t + phase0 + 1.0));
            mix[first + i] += envelope * (v / 1.55 + 0.03 * noise());
        }
    }
    return toSamples(mix);
}

// A clarinet-like tone of odd harmonics whose fundamental dies 0.15 s
// before the upper ones, as a reed's third and fifth harmonics outlast it.
std::vector<std::int16_t> clarinetMelody(const Melody& m) {
    const Written& last = m.notes.back();
    std::vector<double> mix(static_cast<std::size_t>((m.seconds(last.start + last.length) + 0.5) * kRate), 0.0);
    for (const Written& n : m.notes) {
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const double length = 0.9 * n.length * 60.0 / m.bpm;
        const auto first = static_cast<std::size_t>(m.seconds(n.start) * kRate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * kRate) && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double envelope = std::min({1.0, t / 0.03, (length - t) / 0.03});
            const double fundamental = std::clamp((length - 0.15 - t) / 0.05, 0.0, 1.0);
            const double w = 2.0 * std::numbers::pi * f * t;
            mix[first + i] += envelope * (fundamental * std::sin(w) + 0.7 * std::sin(3.0 * w) + 0.3 * std::sin(5.0 * w) +
                                          0.1 * std::sin(7.0 * w));
        }
    }
    return toSamples(mix);
}

class RhythmFromAudio : public WaveInputTest {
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
        audioInputOptions().monophonicRecognition = false;
    }
    void TearDown() override {
        WaveInputTest::TearDown();
        resetGroupPipelineState();
        resetSliceMemoryState();
        resetGroupPipelineHooks();
        resetNoteRecognitionHooks();
        resetProjectDocument();
        resetRecognitionSettings();
    }

    // Opens the samples as a wave file, the new track's instrument and the
    // document's time signature chosen first as the user chooses them.
    const TrackRecord& open(const std::vector<std::int16_t>& samples, const std::u16string& instrument, int numerator,
                            int denominator) {
        const auto wave = file("melody.wav");
        writeWaveFile(wave, {1, 1, kRate, 16}, pcm16Bytes(samples));
        char16_t* name = trackDocument().defaultInstrumentName;
        std::fill(name, name + kInstrumentNameLength, u'\0');
        std::copy(instrument.begin(), instrument.end(), name);
        TimeSignatureRecord& signature = trackDocument().timing.timeSignature;
        signature.numerator = numerator;
        signature.denominator = denominator;
        setTimeSignature(numerator, denominator);
        EXPECT_TRUE(openAndWait(wave));
        return currentTrackRecord();
    }
};

std::string describeNotes(const TrackRecord& t) {
    std::string text;
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        text += " " + std::to_string(t.notes[i].chordEntries[0].pitch) + "@" + std::to_string(t.notes[i].soundStart);
    return text;
}

// The bar grid of two melodies in 3/4. One starts on the downbeat at 89
// quarters a minute; bars of its double, 178, fit its notes as well, and
// were taken (its quarters written as halves). The other starts with a
// pick-up of one beat at 109, its attacks heard some 50 ms late; its bars
// were laid from the pick-up, every barline a beat off. Each must be barred
// at its played tempo (within 5 %) with at least 90 % of its downbeats met
// by a barline within 8 % of a bar.
TEST_F(RhythmFromAudio, BarlinesFallOnThePlayedDownbeatsAtThePlayedTempo) {
    struct Case {
        const char* name;
        Melody melody;
        std::u16string instrument;
        double attack;
    };
    const Case cases[] = {
        {"from the downbeat at 89",
         {{{0, 2, 63},     {2, 1, 66},  {3, 1.5, 70},  {4.5, 0.5, 65}, {5, 1, 64},  {6, 2, 67},      {8, 1, 71},
           {9, 0.5, 69},   {9.5, 0.5, 73}, {10, 1, 70}, {11, 1, 72},   {12, 1, 71}, {14, 1, 66},     {15, 1.5, 64},
           {16.5, 0.5, 59}, {17, 1, 60}, {18, 1, 59},   {19, 1, 64},   {20, 1, 62}, {21, 1.5, 61},   {22.5, 0.5, 58},
           {23, 1, 60},    {24, 3, 62}},
          89.0, 0.5},
         u"Viola",
         0.01},
        {"with a pick-up at 109",
         {{{-1, 1, 60},   {0, 2, 55},   {2, 1, 52},   {3, 1, 54},  {5, 1, 55},  {6, 0.5, 59},  {6.5, 0.5, 61},
           {7, 1, 63},    {8, 1, 58},   {9, 2, 59},   {11, 1, 62}, {12, 1, 64}, {14, 1, 61},   {15, 0.5, 58},
           {15.5, 0.5, 56}, {16, 1, 52}, {17, 1, 56}, {18, 0.5, 54}, {18.5, 0.5, 59}, {19, 1, 56}, {20, 1, 60},
           {21, 1, 57},   {22, 1, 59},  {23, 1, 54},  {24, 1, 56}, {25, 1, 60}, {26, 1, 62},   {27, 1, 59},
           {28, 1, 54},   {29, 1, 58},  {30, 3, 56}},
          109.0, 1.5},
         u"Alto Saxophone",
         0.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackRecord& t = open(harmonicMelody(c.melody, c.attack), c.instrument, 3, 4);
        const double bar = 3.0 * 60.0 / c.melody.bpm;
        ASSERT_GE(t.barCount, 3u);
        std::vector<double> lengths;
        for (std::uint32_t i = 1; i < t.barCount; ++i) lengths.push_back(t.barEndTimes[i] - t.barEndTimes[i - 1]);
        std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
        EXPECT_NEAR(lengths[lengths.size() / 2], bar, 0.05 * bar) << "bars at a tempo of "
                                                                  << 180.0 / lengths[lengths.size() / 2];
        int downbeats = 0;
        int met = 0;
        for (double k = 1.0; k * 3.0 <= c.melody.notes.back().start + 1e-9; k += 1.0) {
            const double downbeat = c.melody.seconds(3.0 * k);
            ++downbeats;
            met += std::any_of(t.barEndTimes, t.barEndTimes + t.barCount,
                               [&](float b) { return std::fabs(b - downbeat) <= 0.08 * bar; });
        }
        EXPECT_GE(met, 0.9 * downbeats) << met << " of " << downbeats << " downbeats met; first bar from "
                                        << t.firstBarTime << ", first barline " << t.barEndTimes[0];
    }
}

// Notes that were not played: a flute-like melody whose held notes swing in
// level and pitch with their vibrato, each swing once taken for a gentle
// repeat (five notes for a held one), and a clarinet-like melody whose third
// harmonic outlasts the fundamental at each note's end, which made a note a
// twelfth above after every played one. Each gives its played notes and no
// other, at their pitches, in order and near their onsets (a note after one
// whose harmonics linger may be heard to start up to a tenth of a second
// early).
TEST_F(RhythmFromAudio, AudioGivesThePlayedNotesAndNoOthers) {
    struct Case {
        const char* name;
        Melody melody;
        std::u16string instrument;
        std::vector<std::int16_t> (*render)(const Melody&);
    };
    const Case cases[] = {
        {"flute-like with vibrato",
         {{{0, 1, 72}, {1, 1, 74}, {2, 2, 76}, {4, 4, 79}, {8, 1, 77}, {9, 1, 76}, {10, 2, 74}, {12, 4, 72}}, 90.0, 0.5},
         u"Flute",
         &fluteMelody},
        {"clarinet-like",
         {{{0, 1, 60},
           {1, 1, 62},
           {2, 2, 64},
           {4, 1, 65},
           {5, 1, 64},
           {6, 2, 62},
           {8, 1, 60},
           {9, 1, 59},
           {10, 2, 57},
           {12, 4, 60}},
          96.0,
          0.5},
         u"Clarinet",
         &clarinetMelody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackRecord& t = open(c.render(c.melody), c.instrument, 4, 4);
        EXPECT_EQ(t.noteCount, c.melody.notes.size()) << describeNotes(t);
        for (const Written& n : c.melody.notes) {
            const double onset = c.melody.seconds(n.start);
            const bool found = std::any_of(t.notes, t.notes + t.noteCount, [&](const NoteRecord& r) {
                return r.chordEntries[0].pitch == n.pitch && std::fabs(r.soundStart - onset) < 0.12;
            });
            EXPECT_TRUE(found) << n.pitch << " at " << onset << " not found in" << describeNotes(t);
        }
    }
}

}  // namespace
}  // namespace cx::test
