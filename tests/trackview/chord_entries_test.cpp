// Chord entries and their envelopes: a new envelope over the note's blocks,
// frames read and written by block, ranges with percussion, frames copied
// between notes, a chord's pitches kept apart, stepping through shown notes,
// and deleting a note whose harmonics an overlapping note takes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/groups/group_notes.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/percussion/percussion_events.h"
#include "tests/trackview/view_fixture.h"
#include "trackview/chord_entries.h"
#include "trackview/note_edit.h"
#include "trackview/bars_and_tempo.h"

namespace cx {
namespace {

class ChordEntriesTest : public test::ViewTest {
protected:
    NoteRecord& entryNote(float start, float end, float frequency, int amplitude) {
        NoteRecord& n = addNote(start, end, 60);
        n.chordEntries[0].frequency = frequency;
        n.chordEntries[0].amplitude = amplitude;
        return n;
    }
    NoteRecord& note(std::uint32_t i) { return currentTrackRecord().notes[i]; }
};

TEST_F(ChordEntriesTest, ANewEnvelopeCoversTheNoteWithOneHarmonic) {
    oneTrack(10.0);
    const std::int32_t serial = trackDocument().groupIdCounter;
    NoteRecord& n = entryNote(1.0f, 1.5f, 220.0f, 5000);  // blocks 32 to 48
    ASSERT_TRUE(createEntryEnvelope(n, 0));
    const HarmonicGroup* g = n.chordEntries[0].envelope;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->groupId, serial);
    EXPECT_EQ(trackDocument().groupIdCounter, serial + 1);
    EXPECT_EQ(g->startFrame, 0);
    EXPECT_EQ(g->endFrame, 16);
    EXPECT_EQ(g->harmonicCount, 1);
    EXPECT_EQ(g->harmonics[0]->number, 1);
    EXPECT_FLOAT_EQ(entryHarmonicFrequencyAt(n, 0, 0, 40), 220.0f);
    EXPECT_FLOAT_EQ(entryHarmonicAmplitudeAt(n, 0, 0, 40), 5000.0f);
    EXPECT_FLOAT_EQ(groupFrameMark(g, 3), 0.03125f);
    std::int32_t first = 0, last = 0;
    entryBlockRange(n, 0, first, last);
    EXPECT_EQ(first, 32);
    EXPECT_EQ(last, 48);
    // Written by block.
    setEntryHarmonicFrequencyAt(n, 0, 0, 40, 230.0f);
    setEntryHarmonicAmplitudeAt(n, 0, 0, 40, 7.0f);
    setEntryFrameMarkAt(n, 0, 40, 0.5f);
    EXPECT_FLOAT_EQ(g->fundamental[8], 230.0f);
    EXPECT_FLOAT_EQ(g->harmonics[0]->amplitudes[8], 7.0f);
    EXPECT_FLOAT_EQ(g->frameMarks[8], 0.5f);
    // A zero-length note: one silent frame.
    NoteRecord& z = entryNote(3.0f, 3.0f, 220.0f, 5000);
    ASSERT_TRUE(createEntryEnvelope(z, 0));
    EXPECT_EQ(z.chordEntries[0].envelope->frameCount(), 1);
    EXPECT_FLOAT_EQ(z.chordEntries[0].envelope->harmonics[0]->amplitudes[0], 0.0f);
    // An entry without a group reads nothing and ranges nothing.
    entryBlockRange(n, 3, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    freeEntryEnvelopes(n, -1, true);
    freeEntryEnvelopes(z, 0, false);
    EXPECT_EQ(n.chordEntries[0].envelope, nullptr);
    EXPECT_EQ(z.chordEntries[0].envelope, nullptr);
}

TEST_F(ChordEntriesTest, TheOuterRangeTakesInTheEntrysPercussion) {
    oneTrack(10.0);
    ASSERT_TRUE(allocatePercussionEvents(true, -1));
    TrackRecord& t = currentTrackRecord();
    PercussionEvent& e = t.percussionEvents[t.percussionEventCount++];
    e = PercussionEvent{};
    e.id = 7;
    e.startFrame = -4;  // attached: from the note's first block
    e.frameCount = 30;
    NoteRecord& n = entryNote(1.0f, 1.5f, 220.0f, 5000);
    n.chordEntries[0].harmonicRefs[0] = 7;
    ASSERT_TRUE(createEntryEnvelope(n, 0));
    std::int32_t first = 0, last = 0, low = 0, high = 0;
    entryHarmonicBlockRange(n, 0, first, last, low, high);
    EXPECT_EQ(low, 28);
    EXPECT_EQ(high, 58);
    entryOuterBlockRange(n, 0, first, last);
    EXPECT_EQ(first, 28);
    EXPECT_EQ(last, 58);
    // Copied references name copies of the events, unless the ids are kept.
    ChordEntry copy{};
    copyEntryPercussionRefs(n.chordEntries[0], copy, 0, true);
    EXPECT_EQ(copy.harmonicRefs[0], 7);
    copyEntryPercussionRefs(n.chordEntries[0], copy, 0, false);
    EXPECT_NE(copy.harmonicRefs[0], 7);
    EXPECT_EQ(t.percussionEventCount, 2u);
    EXPECT_NE(findPercussionEvent(copy.harmonicRefs[0]), nullptr);
    freeEntryEnvelopes(n, -1, true);
    // The events were made here, without the program's document services.
    freePercussionEvents(-1);
}

TEST_F(ChordEntriesTest, FramesAreCopiedFromAnotherNoteWithAnOffset) {
    oneTrack(10.0);
    NoteRecord& source = entryNote(1.0f, 2.0f, 220.0f, 100);  // blocks 32..64
    NoteRecord& target = entryNote(3.0f, 3.5f, 330.0f, 100);  // blocks 96..112
    ASSERT_TRUE(createEntryEnvelope(source, 0));
    ASSERT_TRUE(createEntryEnvelope(target, 0));
    for (std::int32_t b = 32; b < 64; ++b) setEntryHarmonicAmplitudeAt(source, 0, 0, b, static_cast<float>(b));
    // Target block b takes source block b - 40.
    mergeEntryEnvelopes(target, 0, source, 0, 96, 112, 40);
    EXPECT_FLOAT_EQ(entryHarmonicAmplitudeAt(target, 0, 0, 100), 60.0f);
    EXPECT_FLOAT_EQ(entryHarmonicFrequencyAt(target, 0, 0, 100), 220.0f);
    // Blocks whose source lies outside the source group stay.
    EXPECT_FLOAT_EQ(entryHarmonicAmplitudeAt(target, 0, 0, 110), 100.0f) << "block 70: past the source's end";
    EXPECT_FLOAT_EQ(entryHarmonicFrequencyAt(target, 0, 0, 110), 330.0f);
    freeEntryEnvelopes(source, -1, true);
    freeEntryEnvelopes(target, -1, true);
}

TEST_F(ChordEntriesTest, AnEnvelopeGrowsToTheNoteEndWithSilence) {
    oneTrack(10.0);
    NoteRecord& n = entryNote(1.0f, 1.5f, 220.0f, 100);
    ASSERT_TRUE(createEntryEnvelope(n, 0));
    n.soundEnd = 2.0f;
    extendEnvelopesToNoteEnd(n);
    const HarmonicGroup* g = n.chordEntries[0].envelope;
    // The blocks missing follow the last frame: the group ends with the
    // note, at its 32nd block.
    EXPECT_EQ(g->frameCount(), 32);
    EXPECT_FLOAT_EQ(g->fundamental[31], 220.0f);
    EXPECT_FLOAT_EQ(g->frameMarks[31], 0.03125f);
    EXPECT_FLOAT_EQ(g->harmonics[0]->amplitudes[31], 0.0f);
    EXPECT_FLOAT_EQ(g->harmonics[0]->amplitudes[16], 0.0f);
    EXPECT_FLOAT_EQ(g->harmonics[0]->amplitudes[10], 100.0f);
    freeEntryEnvelopes(n, -1, true);
}

TEST_F(ChordEntriesTest, APitchCurveComesBackFromTheEditBackup) {
    TrackRecord& t = oneTrack(10.0);
    // A note with a group: the fundamental of its first entry comes back,
    // its levels stay as they are now.
    NoteRecord& grouped = entryNote(1.0f, 1.5f, 220.0f, 5000);  // blocks 32 to 48
    ASSERT_TRUE(createEntryEnvelope(grouped, 0));
    backupNoteRegion(currentTrackRecord(), 0, -1.0, -1.0);
    HarmonicGroup* g = grouped.chordEntries[0].envelope;
    std::fill(g->fundamental.begin(), g->fundamental.end(), 300.0f);
    g->harmonics[0]->amplitudes[4] = 9.0f;
    restorePitchFromBackup(currentTrackRecord(), 0, -1.0);
    for (float f : g->fundamental) EXPECT_FLOAT_EQ(f, 220.0f);
    EXPECT_FLOAT_EQ(g->harmonics[0]->amplitudes[4], 9.0f);

    // A note without groups (blocks 96 to 112): the frequencies of its peak
    // lists before cleaning, from its start to the new end, as many peaks as
    // both the window's block and the backup's hold.
    entryNote(3.0f, 3.5f, 330.0f, 100);
    t.windowData = static_cast<PeakFrame*>(std::calloc(320, sizeof(PeakFrame)));
    t.windowOrig = static_cast<PeakFrame*>(std::calloc(320, sizeof(PeakFrame)));
    t.windowDetected = static_cast<DetectedFrame*>(std::calloc(320, sizeof(DetectedFrame)));
    t.windowCapacity = 320;
    t.windowFirstBlock = 0;
    t.windowEndBlock = 320;
    for (std::uint32_t b = 96; b < 112; ++b) {
        t.windowOrig[b].nEntries = 3;
        for (int i = 0; i < 3; ++i) t.windowOrig[b].entries[i].frequency = 330.0f + static_cast<float>(i);
    }
    EditRegionBackup& kept = editRegionBackup();
    clearEditRegionBackup();
    kept.firstBlock = 96;
    kept.endBlock = 112;
    kept.orig.assign(t.windowOrig + 96, t.windowOrig + 112);
    for (std::uint32_t b = 96; b < 112; ++b) {
        t.windowOrig[b].entries[0].frequency = t.windowOrig[b].entries[1].frequency =
            t.windowOrig[b].entries[2].frequency = 500.0f;
        t.windowData[b].entries[0].frequency = 500.0f;
    }
    t.windowOrig[100].nEntries = 2;
    restorePitchFromBackup(currentTrackRecord(), 1, 3.25);  // up to block 104
    for (std::uint32_t b = 96; b < 112; ++b) {
        SCOPED_TRACE(b);
        const bool restored = b < 104;
        EXPECT_FLOAT_EQ(t.windowOrig[b].entries[0].frequency, restored ? 330.0f : 500.0f);
        EXPECT_FLOAT_EQ(t.windowOrig[b].entries[2].frequency, restored && b != 100 ? 332.0f : 500.0f);
        EXPECT_FLOAT_EQ(t.windowData[b].entries[0].frequency, 500.0f) << "the cleaned lists stay";
    }
    freeTrackBlockWindow(true);
    freeEntryEnvelopes(note(0), -1, true);
}

TEST_F(ChordEntriesTest, AChordKeepsItsPitchesApartAndInOrder) {
    oneTrack(10.0);
    NoteRecord& n = addNote(1.0f, 2.0f, 60, 3);
    n.chordEntries[0].pitch = 60;
    n.chordEntries[1].pitch = 60;
    n.chordEntries[2].pitch = 64;
    EXPECT_TRUE(resolveDuplicateEntryPitch(n, 1));
    EXPECT_EQ(n.chordEntries[1].pitch, 59);
    n.chordEntries[2].pitch = 60;
    EXPECT_TRUE(resolveDuplicateEntryPitch(n, 2));
    EXPECT_EQ(n.chordEntries[2].pitch, 61) << "59 is taken";
    EXPECT_FALSE(resolveDuplicateEntryPitch(n, 0));
    EXPECT_EQ(averageChordPitch(0, 0), 60);
    EXPECT_EQ(highestPitchEntry(n), 2);
    // Sorted by frequency; the selection goes with its entry.
    n.chordEntries[0].frequency = 400.0f;
    n.chordEntries[1].frequency = 300.0f;
    n.chordEntries[2].frequency = 200.0f;
    selectNoteEntry(currentTrackRecord(), 0, 0);
    sortChordEntries(0, 0, false);
    EXPECT_FLOAT_EQ(n.chordEntries[0].frequency, 200.0f);
    EXPECT_FLOAT_EQ(n.chordEntries[2].frequency, 400.0f);
    EXPECT_TRUE(isNoteEntrySelectedInCurrentTrack(0, 2));
    EXPECT_FALSE(isNoteEntrySelectedInCurrentTrack(0, 0));
}

TEST_F(ChordEntriesTest, ANoteLetterIsANaturalOnTheInstrumentsStaff) {
    useCatalogue();
    oneTrack(10.0);
    setInstrument(u"Piano");
    for (char letter : {'C', 'D', 'E', 'F', 'G', 'A', 'B'}) {
        const int pitch = pitchForNoteLetter(currentTrackRecord(), letter);
        static constexpr int kNaturals[] = {0, 2, 4, 5, 7, 9, 11};
        EXPECT_NE(std::find(std::begin(kNaturals), std::end(kNaturals), pitch % 12), std::end(kNaturals)) << letter;
    }
    EXPECT_EQ(pitchForNoteLetter(currentTrackRecord(), 'E') % 12, 4) << "E, never E flat";
    // A B-flat trumpet's written E sounds a tone lower.
    setInstrument(u"Trumpet");
    EXPECT_EQ(pitchForNoteLetter(currentTrackRecord(), 'E') % 12, 2);
}

// A letter names the natural note the user sees on the staff (F4 to E5 in
// the treble clef): on a transposing instrument the written note, in the
// same octave as on a piano.
TEST_F(ChordEntriesTest, ANoteLetterOnATransposingInstrumentIsTheWrittenNote) {
    useCatalogue();
    oneTrack(10.0);
    const struct {
        const char16_t* instrument;
        int writtenAbove;  // written = sounding + this
        char letter;
        int written;
    } cases[] = {
        {u"Alto Saxophone", 9, 'C', 72},  // C5, not C6
        {u"Alto Saxophone", 9, 'A', 69},  // A4, not A5
        {u"Tenor Saxophone", 14, 'C', 72},
        {u"Trumpet", 2, 'F', 65},
        {u"Violin", 0, 'C', 72},
        {u"Violin", 0, 'A', 69},
    };
    for (const auto& c : cases) {
        setInstrument(c.instrument);
        EXPECT_EQ(pitchForNoteLetter(currentTrackRecord(), c.letter) + c.writtenAbove, c.written)
            << std::string(c.instrument, c.instrument + std::char_traits<char16_t>::length(c.instrument)) << " "
            << c.letter;
    }
}

TEST_F(ChordEntriesTest, TheShownNotesAreSteppedThrough) {
    oneTrack(10.0);
    addNote(1.0f, 1.5f, 60);
    addNote(2.0f, 2.5f, 62).confidence[kOverlapConfidence] = 255;  // hidden by the filter
    addNote(3.0f, 3.5f, 64);
    EXPECT_EQ(nextValidNote(0, 1), 2);
    EXPECT_EQ(nextValidNoteInCurrentTrack(3), 3) << "none: the note count";
    EXPECT_EQ(prevValidNote(0, 1), 0);
    EXPECT_EQ(prevValidNote(0, -1), -1);
    const float a = 3.0f, b = 1.0f, c = 2.0f;
    const float* values[] = {&a, &b, &c};
    sortValuePointers(values, 3);
    EXPECT_EQ(values[0], &b);
    EXPECT_EQ(values[2], &a);
}

TEST_F(ChordEntriesTest, ADeletedOvertoneNoteGivesItsHarmonicsToTheNoteItBelongsTo) {
    oneTrack(10.0);
    NoteRecord& held = entryNote(1.0f, 3.0f, 220.0f, 1000);  // blocks 32..96
    NoteRecord& octave = entryNote(1.5f, 2.0f, 440.0f, 300);  // blocks 48..64, an octave above
    ASSERT_TRUE(createEntryEnvelope(held, 0));
    ASSERT_TRUE(createEntryEnvelope(octave, 0));
    HarmonicGroup* heldGroup = held.chordEntries[0].envelope;
    heldGroup->harmonicCount = 4;
    for (int h = 1; h < 4; ++h) heldGroup->harmonics[h]->number = static_cast<std::uint8_t>(h + 1);
    selectNoteEntry(currentTrackRecord(), 0, 0);
    selectNoteEntry(currentTrackRecord(), 1, 0);
    deleteNote(currentTrackRecord(), 1, true);
    ASSERT_EQ(currentTrackRecord().noteCount, 1u);
    // Its harmonic 0 went to harmonic 1 of the held note (F = 2), over the
    // blocks it sounded.
    EXPECT_FLOAT_EQ(entryHarmonicAmplitudeAt(note(0), 0, 1, 50), 300.0f);
    EXPECT_FLOAT_EQ(entryHarmonicAmplitudeAt(note(0), 0, 1, 70), 0.0f);
    EXPECT_FLOAT_EQ(entryHarmonicAmplitudeAt(note(0), 0, 0, 50), 1000.0f);
    EXPECT_EQ(heldGroup->flags & 0x0008, 0) << "the working mark is cleared";
    EXPECT_TRUE(hasCharacteristicData(*heldGroup));
    // The deleted note left the selection; the others keep theirs.
    EXPECT_EQ(editorState().noteSelection, (std::vector<NoteSelectionEntry>{{0, 0}}));
    freeEntryEnvelopes(note(0), -1, true);
}

}  // namespace
}  // namespace cx
