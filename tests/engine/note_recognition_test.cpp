// Note recognition over hand-made frequency-table blocks with the built-in
// definition: pitches, starts and ends of the notes, the peaks they claim,
// the clean-up after the passes and the scoring measures.
#include "engine/notes/match_scoring.h"
#include "engine/notes/note_cleanup.h"
#include "engine/notes/note_recognition.h"
#include "tests/engine/note_blocks_fixture.h"
#include "trackdoc/document_services.h"

namespace cx::test {
namespace {

class NoteRecognitionTest : public NoteBlocksTest {
protected:
    void SetUp() override {
        NoteBlocksTest::SetUp();
        installDefaultInstrumentDefinitions();
    }
    static const NoteRecord& note(std::uint32_t i) { return currentTrackRecord().notes[i]; }
};

TEST_F(NoteRecognitionTest, AMelodyBecomesNotesAndTheirPeaksAreClaimed) {
    TrackRecord& t = blankTrack(120);
    addPeaks(hz(60), 150, 5, 30);
    addPeaks(hz(72), 60, 5, 29);  // the octave partial, weaker and shorter
    addPeaks(hz(64), 140, 40, 70);
    addPeaks(hz(57), 130, 80, 110);
    int rhythmCalls = 0;
    trackDocumentServices().recalculateRhythmFromNote = [&](std::uint32_t, std::uint32_t flags) {
        ++rhythmCalls;
        EXPECT_EQ(flags, 0x2000u << 10);
        return -1;
    };

    EXPECT_EQ(recogniseNotesFromFTBlocks(currentTrackRecord(), 0, 0), 120u);
    ASSERT_EQ(t.noteCount, 3u);
    const int pitches[] = {60, 64, 57};
    const std::uint32_t starts[] = {5, 40, 80};
    const std::uint32_t ends[] = {30, 70, 110};
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(note(i).chordEntries[0].pitch, pitches[i]);
        EXPECT_NEAR(note(i).start, starts[i] * kBlock, 1e-4);
        EXPECT_NEAR(note(i).end, ends[i] * kBlock, 1e-4);
        EXPECT_EQ(note(i).soundStart, note(i).start);
        EXPECT_EQ(note(i).chordEntryCount, 1);
        EXPECT_EQ(note(i).midiVoice, 53);
        EXPECT_EQ(note(i).chordEntries[0].envelope, nullptr);
    }
    EXPECT_EQ(rhythmCalls, 1);
    EXPECT_FLOAT_EQ(t.firstBarTime, note(0).start);
    // The fundamental's peaks are taken out, their saved amplitudes kept.
    EXPECT_EQ(block(10).entries[0].amplitude, 0);
    EXPECT_EQ(block(10).entries[0].savedAmplitude, 150);

    // Again from block 35, redoing the last two notes, gives the same notes.
    EXPECT_EQ(recogniseNotesFromFTBlocks(currentTrackRecord(), 35, 2), 120u);
    ASSERT_EQ(t.noteCount, 3u);
    EXPECT_EQ(note(1).chordEntries[0].pitch, 64);
    EXPECT_EQ(note(2).chordEntries[0].pitch, 57);
    // Redoing more notes than there are starts afresh.
    EXPECT_EQ(recogniseNotesFromFTBlocks(currentTrackRecord(), 0, 99), 120u);
    EXPECT_EQ(t.noteCount, 3u);
}

TEST_F(NoteRecognitionTest, ARepeatedNoteNeedsARestOrAnOnsetAndLongNotesAreCut) {
    TrackRecord& t = blankTrack(1100);
    addPeaks(hz(69), 120, 10, 30);
    addPeaks(hz(69), 120, 32, 50);  // two blocks apart: the same note
    addPeaks(hz(69), 120, 60, 80);  // ten blocks apart: a new one
    addPeaks(hz(69), 120, 80, 95);
    block(80).flags |= kBlockOnset;  // struck again
    addPeaks(hz(76), 120, 100, 1100);  // 20 s long
    recogniseNotesFromFTBlocks(currentTrackRecord(), 0, 0);
    ASSERT_EQ(t.noteCount, 4u);
    EXPECT_NEAR(note(0).end - note(0).start, 40 * kBlock, 1e-4);
    EXPECT_NEAR(note(1).start, 60 * kBlock, 1e-4);
    EXPECT_NEAR(note(2).start, 80 * kBlock, 1e-4);
    EXPECT_NEAR(note(3).end - note(3).start, 18.0, 1e-4);
}

TEST_F(NoteRecognitionTest, WithoutDefinitionsNoNotesAreAddedButTheCleanUpRuns) {
    freeInstrumentDefinitions();
    TrackRecord& t = blankTrack(40);
    addPeaks(hz(69), 120, 5, 30);
    int refinements = 0;
    noteRecognitionHooks().refineShortNotes = [&](TrackRecord&, int) { ++refinements; };
    recogniseNotesFromFTBlocks(currentTrackRecord(), 0, 0);
    EXPECT_EQ(t.noteCount, 0u);
    EXPECT_EQ(refinements, 1);
}

TEST_F(NoteRecognitionTest, ARepeatedStrikeInsideALongNoteKeepsItsPeaks) {
    blankTrack(100);
    addPeaks(hz(69), 40, 0, 40);
    addPeaks(hz(69), 120, 40, 90);  // louder by far for a second
    std::array<MatchRecord, kMaxMatchRecords> records{};
    MatchRecord& r = records[0];
    r.duration = static_cast<float>(90 * kBlock);
    r.extents[0] = {0, 90};
    const auto tpl = buildNoteTemplate(instrumentDefinitions().definitions[0]->slots[69 - 21], 0.0);
    claimNotePeaks(0, *tpl, r, false);
    EXPECT_EQ(block(10).entries[0].amplitude, 0);
    EXPECT_EQ(block(60).entries[0].amplitude, 120);
    EXPECT_EQ(block(60).entries[0].savedAmplitude, 120);
}

TEST_F(NoteRecognitionTest, ScoringMeasuresTheirEdges) {
    blankTrack(60);
    // Loudest in the onset block: time to peak 15.
    addPeaks(hz(69), 200, 10, 11);
    addPeaks(hz(69), 100, 11, 30);
    std::uint8_t timeToPeak = 0;
    std::uint8_t up = 0;
    std::uint8_t down = 0;
    std::uint8_t lower = 0;
    harmonicOnsetMeasures(10, hz(69), timeToPeak, up, down, lower);
    EXPECT_EQ(timeToPeak, 15);
    // Fewer than five turning points measure nothing.
    const TurningPoint points[4] = {{10, 1}, {20, 3}, {10, 5}, {20, 7}};
    std::uint8_t rate = 9;
    std::uint8_t depth = 9;
    std::uint8_t regularity = 9;
    modulationMeasures(points, 4, 15.0f, rate, depth, regularity);
    EXPECT_EQ(rate + depth + regularity, 0);
    // A steady tremolo every two blocks: rate 7, full regularity.
    const TurningPoint steady[6] = {{10, 1}, {20, 3}, {10, 5}, {20, 7}, {10, 9}, {20, 11}};
    modulationMeasures(steady, 6, 15.0f, rate, depth, regularity);
    EXPECT_EQ(rate, 7);
    EXPECT_EQ(depth, 10);
    EXPECT_EQ(regularity, 15);
    // In monophonic recognition no timbre penalty applies; a span without
    // blocks scores 0.
    SampleHarmonic h;
    h.frequency = hz(69);
    h.attackLevel = h.sustainLevel = h.releaseLevel = 100;
    const float ratios[3] = {1.0f, 1.0f, 1.0f};
    std::uint32_t level = 0;
    std::uint32_t earliest = 1000;
    float timbre = 0.0f;
    EXPECT_FLOAT_EQ(harmonicMatchScore(10, h, {10, 30}, 0.4f, ratios, level, earliest, timbre), 100.0f);
    EXPECT_EQ(timbre, 100.0f);
    EXPECT_EQ(earliest, 10u);
    EXPECT_EQ(harmonicMatchScore(10, h, {40, 40}, 0.0f, ratios, level, earliest, timbre), 0.0f);
    EXPECT_EQ(earliest, 10u);
}

class NoteCleanupTest : public NoteBlocksTest {
protected:
    static void addNote(float start, float end, int pitch, float frequency = 0.0f) {
        TrackRecord& t = currentTrackRecord();
        ASSERT_TRUE(CXAddNote(trackDocument().currentTrack));
        NoteRecord& n = t.notes[t.noteCount - 1];
        std::memset(&n, 0, sizeof n);
        n.start = n.soundStart = start;
        n.end = n.soundEnd = end;
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(pitch);
        n.chordEntries[0].frequency = frequency > 0.0f ? frequency : hz(pitch);
    }
    static const NoteRecord& note(std::uint32_t i) { return currentTrackRecord().notes[i]; }
};

TEST_F(NoteCleanupTest, SortingTrimmingAndShortNotes) {
    TrackRecord& t = blankTrack(200);
    addNote(1.0f, 1.5f, 60);
    addNote(0.5f, 0.7f, 62);
    addNote(0.5f, 0.9f, 64);        // equal start, longer: sorts first
    addNote(0.25f, 0.27f, 65);      // one block: stays
    addNote(3.0f, 3.015f, 67);      // shorter than a block: goes
    sortNotesByStart(0);
    ASSERT_EQ(t.noteCount, 5u);
    EXPECT_EQ(note(0).chordEntries[0].pitch, 65);
    EXPECT_EQ(note(1).chordEntries[0].pitch, 64);
    EXPECT_EQ(note(2).chordEntries[0].pitch, 62);
    int first = 0;
    trimOverlapsAndRemoveShortNotes(first);
    // The shorter of the overlapping pair gives way and vanishes.
    ASSERT_EQ(t.noteCount, 3u);
    EXPECT_EQ(note(0).chordEntries[0].pitch, 65);
    EXPECT_EQ(note(1).chordEntries[0].pitch, 64);
    EXPECT_EQ(note(2).chordEntries[0].pitch, 60);
}

TEST_F(NoteCleanupTest, DetunedRecentNotesMoveBySemitoneOnlyWhenMostAreOff) {
    struct Case {
        const char* name;
        int notes;
        double cents;  // every note's detuning from pitch 60
        int firstPitchAfter;
        std::uint32_t trackBlocks = 1000;  // 0.02 s each
        std::optional<std::uint32_t> givenBlocks = std::nullopt;
    };
    // Notes about half a semitone flat of 60: most round to 60 (flat of it),
    // some to 59 (sharp of it). With most entries off and flat, the sharp
    // ones move up. Only the notes of the track's last 20 s count: its
    // length is the block count given, else the track's.
    const Case cases[] = {{"ten notes 45 cents flat", 10, -45.0, 60},
                          {"three notes only", 3, -45.0, 59},
                          {"in tune", 10, -5.0, 59},
                          {"before the last 20 s of a 40 s track", 10, -45.0, 59, 2000},
                          {"a 20 s length given for a track now 40 s long", 10, -45.0, 60, 2000, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        blankTrack(c.trackBlocks);
        for (int i = 0; i < c.notes; ++i) {
            const float f = static_cast<float>(hz(60) * std::pow(2.0, c.cents / 1200.0));
            addNote(static_cast<float>(i), static_cast<float>(i) + 0.5f, i * 10 < c.notes * 4 ? 59 : 60, f);
        }
        correctEndNotePitches(0, -1, c.givenBlocks);
        EXPECT_EQ(currentTrackRecord().notes[0].chordEntries[0].pitch, c.firstPitchAfter);
        EXPECT_EQ(currentTrackRecord().notes[c.notes - 1].chordEntries[0].pitch, 60);
    }
}

TEST_F(NoteCleanupTest, FrequencyEstimateOfAnEmptyRangeIsTheGuessAndLeavesTheBlocks) {
    blankTrack(20);
    addPeaks(hz(69), 100, 0, 20);
    const PeakFrame before = block(5);
    EXPECT_EQ(estimateNoteFrequency(5, 5, 0, 0.0f), 440.0f);
    EXPECT_EQ(estimateNoteFrequency(5, 5, 0, 330.0f), 330.0f);
    // Detected entries at 442 Hz give that frequency; the blocks come back.
    TrackRecord& t = currentTrackRecord();
    for (std::uint32_t b = 0; b < 20; ++b) {
        t.windowDetected[b].entries[0] = {442.0f, 0.2f, 90};
        t.windowDetected[b].nEntries = 1;
    }
    EXPECT_NEAR(estimateNoteFrequency(2, 18, 0, 0.0f), 442.0f, 0.01f);
    EXPECT_EQ(std::memcmp(&before, &block(5), sizeof before), 0);
}

}  // namespace
}  // namespace cx::test
