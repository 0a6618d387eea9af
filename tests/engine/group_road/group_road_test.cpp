// Waves of known notes opened through the program's own road with the
// harmonic-group engine: single tones and chords of harmonic tones, a
// rendered piece, and the same notes whatever the number of cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <vector>

#include "common/app_state.h"
#include "engine/groups/group_pipeline.h"
#include "tests/engine/group_road/group_road_fixture.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

struct TrueNote {
    double onset;
    double offset;
    int pitch;
};

// Harmonic tones (partials 1 to `partials` at 1/h) with 10 ms attacks and
// 30 ms releases; with a decay time, each tone fades as a struck string does.
std::vector<std::int16_t> harmonicTones(const std::vector<TrueNote>& notes, double seconds, double decay = 0.0,
                                        int partials = 5) {
    const std::uint32_t rate = 44100;
    std::vector<double> mix(static_cast<std::size_t>(seconds * rate), 0.0);
    for (const TrueNote& n : notes) {
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const double length = n.offset - n.onset;
        const auto first = static_cast<std::size_t>(n.onset * rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate) && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope =
                std::min({1.0, t / 0.01, (length - t) / 0.03}) * (decay > 0.0 ? std::exp(-t / decay) : 1.0);
            double v = 0.0;
            for (int h = 1; h <= partials; ++h) v += std::sin(2.0 * std::numbers::pi * h * f * t) / h;
            mix[first + i] += 0.15 * envelope * v;
        }
    }
    std::vector<std::int16_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i], -1.0, 1.0) * 32000.0));
    return out;
}

struct FoundNote {
    float onset;
    float offset;
    int pitch;
    bool operator==(const FoundNote&) const = default;
};

class GroupRoadTest : public GroupEngineRoadTest {
protected:
    // Every entry of every note of the current track, by onset then pitch.
    static std::vector<FoundNote> notesOf(const TrackRecord& t) {
        std::vector<FoundNote> found;
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            for (int c = 0; c < t.notes[i].chordEntryCount; ++c)
                found.push_back({t.notes[i].soundStart, t.notes[i].soundEnd, t.notes[i].chordEntries[c].pitch});
        std::sort(found.begin(), found.end(), [](const FoundNote& a, const FoundNote& b) {
            return a.onset < b.onset || (a.onset == b.onset && a.pitch < b.pitch);
        });
        return found;
    }

    std::vector<FoundNote> transcribe(const std::filesystem::path& wave, int cores) {
        appState().processorCoreCount = cores;
        EXPECT_TRUE(openAndWait(wave));
        return notesOf(currentTrackRecord());
    }

    // Each true note is found once: same pitch, onset within 50 ms. Extra
    // fragments of a note are not ruled out here (the bench's precision
    // figure measures them).
    static void expectNotes(const std::vector<FoundNote>& found, const std::vector<TrueNote>& truth) {
        std::vector<bool> used(found.size(), false);
        for (const TrueNote& n : truth) {
            SCOPED_TRACE(testing::Message() << "pitch " << n.pitch << " at " << n.onset);
            bool hit = false;
            for (std::size_t i = 0; i < found.size() && !hit; ++i) {
                if (used[i] || found[i].pitch != n.pitch || std::fabs(found[i].onset - n.onset) > 0.05) continue;
                used[i] = hit = true;
                EXPECT_GT(found[i].offset, found[i].onset);
            }
            EXPECT_TRUE(hit);
        }
    }

    // Each true note's nearest found note of its pitch starts within
    // `tolerance` seconds of it.
    static void expectOnsetsWithin(const std::vector<FoundNote>& found, const std::vector<TrueNote>& truth,
                                   double tolerance) {
        for (const TrueNote& n : truth) {
            SCOPED_TRACE(testing::Message() << "pitch " << n.pitch << " at " << n.onset);
            const auto it = std::find_if(found.begin(), found.end(), [&](const FoundNote& f) {
                return f.pitch == n.pitch && std::fabs(f.onset - n.onset) < 0.15;
            });
            ASSERT_NE(it, found.end());
            EXPECT_NEAR(it->onset, n.onset, tolerance);
        }
    }
};

TEST_F(GroupRoadTest, AMelodyOfHarmonicTonesGivesItsNotes) {
    const std::vector<TrueNote> truth = {{0.30, 0.80, 60}, {0.95, 1.45, 64}, {1.60, 2.30, 67},
                                         {2.45, 2.95, 72}, {3.10, 3.70, 69}, {3.85, 4.60, 57}};
    const auto wave = file("melody.wav");
    writeWaveFile(wave, {}, pcm16Bytes(harmonicTones(truth, 5.2)));
    expectNotes(transcribe(wave, 1), truth);
}

TEST_F(GroupRoadTest, ChordsComeOutAsTheirNotes) {
    std::vector<TrueNote> truth;
    const int chords[][3] = {{48, 55, 64}, {53, 60, 69}, {55, 62, 71}, {50, 57, 65}};
    for (int i = 0; i < 4; ++i)
        for (int p : chords[i]) truth.push_back({0.3 + 1.1 * i, 1.2 + 1.1 * i, p});
    const auto wave = file("chords.wav");
    writeWaveFile(wave, {}, pcm16Bytes(harmonicTones(truth, 5.2)));
    expectNotes(transcribe(wave, 1), truth);
}

// A bass line: below about 100 Hz one bin of the spectrum is more than a
// third of a semitone wide, so a low tone's pitch must come from where its
// harmonics lie, not from the bin its fundamental falls in. Held to the bins,
// B1 read a fifth of a semitone sharp and A1 a fifth flat (on a rendered
// bass line mostly of sharp-reading notes, the tuning check at the end then
// moved every A1 down to G#1).
TEST_F(GroupRoadTest, ABassLineKeepsItsPitches) {
    std::vector<TrueNote> truth;
    const int pitches[] = {35, 35, 35, 33, 35, 35, 35, 35, 33, 35};
    for (std::size_t i = 0; i < std::size(pitches); ++i)
        truth.push_back({0.3 + 0.6 * static_cast<double>(i), 0.8 + 0.6 * static_cast<double>(i), pitches[i]});
    const auto wave = file("bass.wav");
    writeWaveFile(wave, {}, pcm16Bytes(harmonicTones(truth, 6.8, 0.0, 10)));
    expectNotes(transcribe(wave, 1), truth);
    // The notes of the line lie within a twentieth of a semitone of their tones.
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        const ChordEntry& e = n.chordEntries[0];
        const bool played = std::any_of(truth.begin(), truth.end(), [&](const TrueNote& p) {
            return p.pitch == e.pitch && std::fabs(p.onset - n.soundStart) < 0.05;
        });
        if (!played) continue;
        SCOPED_TRACE(testing::Message() << "note at " << n.soundStart);
        EXPECT_NEAR(12.0 * std::log2(e.frequency / 440.0) + 69.0, e.pitch, 0.05);
    }
}

// Tones held across several analysis chunks stay one note each: the part
// of a chain in a later chunk is appended to the note its earlier part made.
TEST_F(GroupRoadTest, TonesHeldAcrossChunksStayOneNoteEach) {
    const std::vector<TrueNote> truth = {{0.30, 7.30, 57}, {0.30, 7.30, 64}};
    const auto wave = file("held.wav");
    writeWaveFile(wave, {}, pcm16Bytes(harmonicTones(truth, 8.0)));
    const std::vector<FoundNote> found = transcribe(wave, 1);
    for (const TrueNote& n : truth) {
        SCOPED_TRACE(testing::Message() << "pitch " << n.pitch);
        std::vector<FoundNote> same;
        std::copy_if(found.begin(), found.end(), std::back_inserter(same),
                     [&](const FoundNote& f) { return f.pitch == n.pitch; });
        ASSERT_EQ(same.size(), 1u);
        EXPECT_NEAR(same[0].onset, n.onset, 0.05);
        // The one note spans the chunks the tone was held through and ends
        // with the tone, although 8 s is no whole number of blocks.
        EXPECT_NEAR(same[0].offset, n.offset, 0.15);
    }
}

// A tone of one pitch struck again after a short silence is two notes: the
// level dips in the gap and rises again inside the held chain.
TEST_F(GroupRoadTest, ARepeatedNoteStruckAgainAfterAShortGapIsTwoNotes) {
    const std::vector<TrueNote> truth = {{0.30, 0.90, 64}, {0.94, 1.60, 64}, {1.64, 2.30, 64}, {2.90, 3.50, 57},
                                         {3.54, 4.20, 57}};
    const auto wave = file("repeated.wav");
    writeWaveFile(wave, {}, pcm16Bytes(harmonicTones(truth, 5.0)));
    const std::vector<FoundNote> found = transcribe(wave, 1);
    expectNotes(found, truth);
    for (int pitch : {57, 64}) {
        SCOPED_TRACE(testing::Message() << "pitch " << pitch);
        EXPECT_EQ(std::count_if(found.begin(), found.end(), [&](const FoundNote& f) { return f.pitch == pitch; }),
                  std::count_if(truth.begin(), truth.end(), [&](const TrueNote& n) { return n.pitch == pitch; }));
    }
}

// A tone struck again in a room: the echo fills the gap, so that the level
// dips only to about half the held tone's before the new attack, with its
// short burst of noise (a tongued or struck start), brings it back. That is
// two notes. A held tone whose level swings as deep, smoothly and without
// such a burst, stays one note.
TEST_F(GroupRoadTest, ANoteStruckAgainIntoItsEchoIsTwoNotesAndASwingOfAHeldToneIsNot) {
    const std::uint32_t rate = 44100;
    const double f = 440.0 * std::pow(2.0, (64 - 69) / 12.0);
    const auto struck = [](double t) {
        if (t < 0.97) return 1.0;
        if (t < 1.01) return 1.0 - 0.45 * (t - 0.97) / 0.04;
        if (t < 1.04) return 0.55;
        if (t < 1.06) return 0.55 + 0.45 * (t - 1.04) / 0.02;
        return 1.0;
    };
    const auto swing = [](double t) {
        if (t < 0.93 || t >= 1.13) return 1.0;
        return 1.0 - 0.2 * (1.0 - std::cos(2.0 * std::numbers::pi * (t - 0.93) / 0.20));
    };
    for (const bool again : {true, false}) {
        SCOPED_TRACE(again ? "struck again" : "a held tone's swing");
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(2.2 * rate));
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope = std::clamp(std::min((t - 0.30) / 0.01, (1.70 - t) / 0.03), 0.0, 1.0);
            double v = 0.0;
            for (int h = 1; h <= 5; ++h) v += std::sin(2.0 * std::numbers::pi * h * f * t) / h;
            v *= 0.15 * envelope * (again ? struck(t) : swing(t));
            noise = noise * 1664525u + 1013904223u;
            if (again && t >= 1.04 && t < 1.06) v += 0.06 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0));
        }
        const auto wave = file("echoed.wav");
        writeWaveFile(wave, {}, pcm16Bytes(pcm));
        const std::vector<FoundNote> found = transcribe(wave, 1);
        if (again)
            expectNotes(found, {{0.30, 1.04, 64}, {1.04, 1.70, 64}});
        else
            expectNotes(found, {{0.30, 1.70, 64}});
        EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const FoundNote& n) { return n.pitch == 64; }),
                  again ? 2 : 1);
    }
}

// A sharp attack's note starts with the sound, not at the analysis row
// before it to which the slice fill's bridge lends part of the attack:
// onsets at several places within a block, each found within 40 ms (the
// rows are 23 ms apart).
TEST_F(GroupRoadTest, ASharpAttackStartsItsNoteWithTheSound) {
    std::vector<TrueNote> truth;
    for (int i = 0; i < 8; ++i) truth.push_back({0.3 + 0.613 * i, 0.75 + 0.613 * i, 62 + (i * 3) % 12});
    const auto wave = file("attacks.wav");
    writeWaveFile(wave, {}, pcm16Bytes(harmonicTones(truth, 5.6)));
    expectOnsetsWithin(transcribe(wave, 1), truth, 0.04);
}

// Notes played close together: each new tone's chain can begin some frames
// before its attack, while the tone before still sounds, far weaker than
// its attack; the note starts with its sound all the same, also when its
// chain is made across two of the engine's ranges (the melody at two
// starting times).
TEST_F(GroupRoadTest, ANoteCloseBehindAnotherStartsWithItsOwnSound) {
    const int pitches[] = {65, 67, 68, 70, 72, 70, 68, 67, 65, 63};
    for (const double start : {0.3, 0.55}) {
        std::vector<TrueNote> truth;
        double at = start;
        for (const int pitch : pitches) {
            truth.push_back({at, at + 0.45, pitch});
            at += 0.5;
        }
        const auto wave = file("close.wav");
        writeWaveFile(wave, {}, pcm16Bytes(harmonicTones(truth, at + 0.5)));
        SCOPED_TRACE(testing::Message() << "from " << start << " s");
        expectOnsetsWithin(transcribe(wave, 1), truth, 0.04);
    }
}

TEST_F(GroupRoadTest, AnyNumberOfCoresGivesTheSameNotes) {
    std::vector<TrueNote> truth;
    for (int i = 0; i < 12; ++i) {
        truth.push_back({0.2 + 0.45 * i, 0.6 + 0.45 * i, 60 + (i * 5) % 17});
        if (i % 3 == 0) truth.push_back({0.2 + 0.45 * i, 1.1 + 0.45 * i, 43 + i % 5});
    }
    const auto wave = file("mixed.wav");
    writeWaveFile(wave, {}, pcm16Bytes(harmonicTones(truth, 6.5)));
    const std::vector<FoundNote> one = transcribe(wave, 1);
    ASSERT_FALSE(one.empty());
    // Four cores thrice: the threads' timing differs from run to run.
    for (const int cores : {2, 4, 4, 4, 8}) {
        SCOPED_TRACE(testing::Message() << cores << " cores");
        EXPECT_EQ(transcribe(wave, cores), one);
    }
}

// Notes that fade and overlap over several of the live recognition's
// two-second steps: their ends are trimmed by their decay and their
// confidences scored as the steps find them, whichever thread made them.
TEST_F(GroupRoadTest, AnyNumberOfCoresGivesTheSameNotesOfFadingTones) {
    std::vector<TrueNote> truth;
    for (int i = 0; i < 20; ++i) truth.push_back({0.2 + 0.55 * i, 1.6 + 0.55 * i, 55 + (i * 7) % 19});
    const auto wave = file("fading.wav");
    writeWaveFile(wave, {}, pcm16Bytes(harmonicTones(truth, 13.0, 0.5)));
    const std::vector<FoundNote> one = transcribe(wave, 1);
    ASSERT_FALSE(one.empty());
    for (const int cores : {2, 4, 4, 8}) {
        SCOPED_TRACE(testing::Message() << cores << " cores");
        EXPECT_EQ(transcribe(wave, cores), one);
    }
}

}  // namespace
}  // namespace cx::test
