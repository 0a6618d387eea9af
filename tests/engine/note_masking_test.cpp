// The masking and overlap measures of the shown-note filter, on hand-made
// groups: a tone at 330 Hz and a short note at the tone's third harmonic, as
// the candidate search leaves them at a reed instrument's attack, and short
// notes a tone makes of its own sound: sprays beside its fundamental at its
// onset and end, remnants on its harmonics.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_store.h"
#include "engine/groups/live_recognition.h"
#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

struct Harmonic {
    float amplitude;
    std::int16_t lowBin, highBin;  // -1, -2: no band
};

// The default note filter hides a note whose masking byte exceeds 64 or
// whose overlap byte exceeds 122.
constexpr float kHiddenAbove = 64.5f / 255.0f;
constexpr float kOverlapHiddenAbove = 122.5f / 255.0f;

// The short note (1) is hidden by its masking score exactly when `hidden`;
// the tone (0) itself is never masked by it.
void expectMaskedOnlyWhenHidden(bool hidden) {
    const float score = noteMaskingScore(-1, 1);
    if (hidden)
        EXPECT_GT(score, kHiddenAbove);
    else
        EXPECT_LT(score, kHiddenAbove);
    EXPECT_LT(noteMaskingScore(-1, 0), kHiddenAbove);
}

class NoteMasking : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        resetGroupPipelineState();
        track(0.01, 1).blockCount = 300;
    }
    void TearDown() override {
        clearNotes();
        resetGroupPipelineState();
        SliceMemoryTest::TearDown();
    }
    static void clearNotes() {
        TrackRecord& t = currentTrackRecord();
        while (t.noteCount > 0) {
            ChordEntry& e = t.notes[t.noteCount - 1].chordEntries[0];
            delete e.envelope;
            e.envelope = nullptr;
            CXRemoveNote(trackDocument().currentTrack);
        }
    }
    // A note from `start` to `end` seconds whose group holds the numbered
    // harmonics of `fundamental`, steady over the note.
    void note(float start, float end, float fundamental, const std::vector<Harmonic>& harmonics) {
        const auto frames = static_cast<std::int32_t>((end - start) / 0.01f + 0.5f);
        auto* g = new HarmonicGroup;
        ASSERT_TRUE(allocateHarmonicGroupArrays(*g, static_cast<std::uint32_t>(frames), false));
        g->startFrame = 0;
        g->endFrame = frames;
        g->harmonicCount = static_cast<std::uint8_t>(harmonics.size());
        g->fundamental.assign(static_cast<std::size_t>(frames), fundamental);
        for (std::size_t k = 0; k < harmonics.size(); ++k) {
            GroupHarmonic& h = *g->harmonics[k];
            h.number = static_cast<std::uint8_t>(k + 1);
            for (std::int32_t i = 0; i < frames; ++i) {
                h.amplitudes[i] = harmonics[k].amplitude;
                h.lowBins[i] = harmonics[k].lowBin;
                h.highBins[i] = harmonics[k].highBin;
            }
        }
        ASSERT_TRUE(CXAddNote(trackDocument().currentTrack));
        TrackRecord& t = currentTrackRecord();
        NoteRecord& n = t.notes[t.noteCount - 1];
        n.start = n.soundStart = start;
        n.end = n.soundEnd = end;
        n.chordEntryCount = 1;
        n.chordEntries[0].envelope = g;
        n.chordEntries[0].frequency = fundamental;
    }
    // The same with a pitch and an entry amplitude, for the overlap measure.
    void pitchedNote(float start, float end, int pitch, std::int32_t amplitude) {
        note(start, end, 440.0f, {{1000.0f, 100, 110}});
        ChordEntry& e = currentTrackRecord().notes[currentTrackRecord().noteCount - 1].chordEntries[0];
        e.pitch = static_cast<std::uint8_t>(pitch);
        e.amplitude = amplitude;
    }
};

TEST_F(NoteMasking, ANoteOnALouderTonesHarmonicThatTheToneGaveUpIsMasked) {
    struct Case {
        const char* what;
        Harmonic toneThird;      // the tone's third harmonic
        Harmonic toneSixth;      // the tone's sixth harmonic
        float shortFundamental;  // Hz
        float shortSecond, shortThird;  // the short note's second and third harmonics
        bool hidden;
    };
    const Harmonic kept{500.0f, 722, 726};
    const Harmonic given{0.0f, -1, -2};
    const Case cases[] = {
        // The short note took the peak of the tone's third harmonic.
        {"a ghost on the third harmonic", given, kept, 990.0f, 400.0f, 700.0f, true},
        {"the tone kept a scrap beside it", {220.0f, 354, 358}, kept, 990.0f, 400.0f, 700.0f, true},
        {"the tone kept under half beside it", {4000.0f, 354, 358}, kept, 990.0f, 400.0f, 700.0f, true},
        // The tone's emptied slot keeps its band over the peak it gave up.
        {"the tone's emptied band lies over it", {0.0f, 360, 366}, kept, 990.0f, 400.0f, 700.0f, true},
        // Its strong second harmonic is the tone's sixth, taken as well.
        {"two harmonics taken", given, given, 990.0f, 3000.0f, 1500.0f, true},
        // The tone's own third harmonic is a peak of its own next to the
        // short note's: two notes.
        {"the tone's harmonic is a peak of its own", {8000.0f, 350, 358}, kept, 990.0f, 400.0f, 700.0f, false},
        {"the tone's harmonic is a peak of its own, the sixth taken", {8000.0f, 350, 358}, given, 990.0f, 3000.0f,
         1500.0f, false},
        {"off the tone's series", given, kept, 1050.0f, 400.0f, 700.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetGroupPipelineState();
        clearNotes();
        note(1.0f, 2.0f, 330.0f,
             {{10000.0f, 112, 119}, {200.0f, 233, 241}, c.toneThird, {200.0f, 481, 487}, {4000.0f, 599, 612},
              c.toneSixth});
        note(1.1f, 1.6f, c.shortFundamental, {{9000.0f, 359, 367}, {c.shortSecond, 727, 734}, {c.shortThird, 1095, 1099}});
        expectMaskedOnlyWhenHidden(c.hidden);
    }
}

TEST_F(NoteMasking, ANoteOnAHarmonicTheLouderToneKeptIsMaskedByItsSeries) {
    // A tone at 200 Hz holding its fifth harmonic (1000 Hz); its tenth and
    // fifteenth are mostly with the note on top (a reed's long ghost a
    // seventeenth above). Bins run about 3 Hz.
    const auto band = [](float hz) {
        const auto c = static_cast<std::int16_t>(hz / 3.0f);
        return std::pair<std::int16_t, std::int16_t>{static_cast<std::int16_t>(c - 2), static_cast<std::int16_t>(c + 2)};
    };
    std::vector<Harmonic> tone;
    for (int k = 1; k <= 16; ++k) {
        const auto [lo, hi] = band(200.0f * static_cast<float>(k));
        const float amplitude = k == 1 ? 10000.0f : (k == 10 || k == 15) ? 100.0f : 1000.0f;
        tone.push_back({amplitude, lo, hi});
    }
    struct Case {
        const char* what;
        float fundamental;  // Hz
        Harmonic first;     // the note's fundamental
        bool hidden;
    };
    const auto [f0lo, f0hi] = band(1000.0f);
    const Case cases[] = {
        {"sharing the tone's fifth harmonic", 1000.0f, {1200.0f, f0lo, f0hi}, true},
        {"its fundamental missing on the tone's fifth", 1000.0f, {0.0f, -1, -2}, true},
        // A fundamental far stronger than the tone's harmonic is a note's own.
        {"a strong fundamental of its own", 1000.0f, {9000.0f, f0lo, f0hi}, false},
        // An even harmonic is an octave of the tone's series: a melody note
        // over a bass as likely as a ghost.
        {"on the tone's sixth harmonic", 1200.0f, {1200.0f, band(1200.0f).first, band(1200.0f).second}, false},
        {"off the tone's series", 1060.0f, {1200.0f, static_cast<std::int16_t>(f0lo + 20), static_cast<std::int16_t>(f0hi + 20)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetGroupPipelineState();
        clearNotes();
        note(1.0f, 2.0f, 200.0f, tone);
        // Upper harmonics a little beside the tone's own bands.
        const auto [lo2, hi2] = band(2.0f * c.fundamental);
        const auto [lo3, hi3] = band(3.0f * c.fundamental);
        note(1.05f, 1.9f, c.fundamental,
             {c.first, {3000.0f, static_cast<std::int16_t>(lo2 + 5), static_cast<std::int16_t>(hi2 + 5)},
              {3000.0f, static_cast<std::int16_t>(lo3 + 5), static_cast<std::int16_t>(hi3 + 5)}});
        expectMaskedOnlyWhenHidden(c.hidden);
    }
}

TEST_F(NoteMasking, AShortQuieterNoteMadeOfALouderTonesSoundIsHidden) {
    struct Case {
        const char* what;
        float start, end;
        int pitch;
        std::int32_t amplitude;
        bool hidden;
        int tone = 60;  // its pitch
    };
    // The tone: pitch 60 (or the row's) from 1 s to 2 s at amplitude 1000.
    const Case cases[] = {
        // Sprays beside the tone's fundamental.
        {"beside the attack", 1.0f, 1.08f, 62, 300, true},
        {"a little before the attack", 0.97f, 1.07f, 58, 300, true},
        {"beside the end", 1.9f, 2.0f, 55, 300, true},
        {"an octave above", 1.0f, 1.08f, 72, 300, false},
        {"louder than the tone", 1.0f, 1.08f, 62, 2000, false},
        {"running past the tone's end", 1.93f, 2.07f, 62, 300, false},
        {"starting before the tone", 0.9f, 1.02f, 62, 300, false},
        // Remnants on the tone's harmonics.
        {"on the fifth harmonic inside the tone", 1.5f, 1.6f, 88, 300, true},
        {"on the third harmonic from the tone's end", 1.98f, 2.1f, 79, 300, true},
        {"on the seventh harmonic just after the end", 2.03f, 2.15f, 94, 300, true},
        {"two octaves above", 1.5f, 1.6f, 84, 300, false},
        {"beside the third harmonic", 1.5f, 1.6f, 80, 300, false},
        {"on the third harmonic, louder", 1.5f, 1.6f, 79, 2000, false},
        {"on the third harmonic well after the end", 2.2f, 2.3f, 79, 300, false},
        // A hammer's or a pluck's thump far below the attack.
        {"three octaves below the attack", 1.0f, 1.08f, 24, 300, true},
        {"two octaves below, just after the attack", 1.03f, 1.12f, 36, 300, true},
        {"two octaves below, before the attack", 0.9f, 1.02f, 36, 300, false},
        {"two octaves below, inside the tone", 1.5f, 1.6f, 36, 300, false},
        {"two octaves below, 70 ms after the attack", 1.07f, 1.15f, 36, 300, true},
        {"two octaves below, 100 ms after the attack", 1.1f, 1.18f, 36, 300, false},
        {"two octaves below the attack, louder", 1.0f, 1.08f, 36, 2000, false},
        // More than an octave below, the thump is at most half as loud as the
        // tone; a note the left hand strikes with it sounds louder, and one an
        // octave below doubles it.
        {"an octave and a half below the attack", 1.0f, 1.08f, 42, 300, true},
        {"a tenth below, 70 ms after the attack", 1.07f, 1.15f, 44, 500, true},
        {"an octave and a half below, over half as loud", 1.0f, 1.08f, 42, 600, false},
        {"an octave and a half below, inside the tone", 1.5f, 1.6f, 42, 300, false},
        {"an octave below the attack", 1.0f, 1.08f, 48, 300, false},
        // A low tone's onset is found up to 80 ms after its attack: the spray
        // beside it may start that long before the tone does.
        {"a spray 70 ms before an E2", 0.93f, 1.0f, 37, 300, true, 40},
        {"a spray 70 ms before a C4", 0.93f, 1.0f, 57, 300, false},
        {"a spray 100 ms before an E2", 0.90f, 0.98f, 37, 300, false, 40},
        {"70 ms before an E2, an octave below it", 0.93f, 1.0f, 28, 300, false, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearNotes();
        pitchedNote(1.0f, 2.0f, c.tone, 1000);
        pitchedNote(c.start, c.end, c.pitch, c.amplitude);
        const float score = noteOverlapScore(-1, 1);
        if (c.hidden)
            EXPECT_GT(score, kOverlapHiddenAbove);
        else
            EXPECT_LT(score, kOverlapHiddenAbove);
        // The tone is never measured against the short note.
        EXPECT_EQ(noteOverlapScore(-1, 0), 0.0f);
    }
}

}  // namespace
}  // namespace cx::test
