/*
 * Exercises the upkeep of frequency-table data: resetting peak marks and amplitudes in a track's
 * in-memory window, deleting windows with their temp files, and freeing through the engine's
 * services. The fixture adds two tracks, and makeWindow gives one of them a window that covers
 * only part of its blocks, so the tests can tell window indexes from block numbers. The deletion
 * test runs in two stages, first with a file pair open and then with it closed.
 */
#include "engine/analysis/ft_data_lifecycle.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/engine_document_services.h"
#include "engine/groups/harmonic_group.h"
#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/hires_block_files.h"
#include "trackdoc/track_temp_files.h"

namespace cx {
namespace {

class FTDataLifecycle : public test::TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        CXAddTrack(0, false, true);
        CXAddTrack(1, false, true);
    }
    // A window of 10 blocks from block 5 in a track of 100 blocks.
    void makeWindow(std::uint32_t track) {
        TrackRecord& t = trackRecord(track);
        // calloc zeroes the frames, so entries past nEntries read 0, which the reset test relies
        // on for entries[3].
        t.windowData = static_cast<PeakFrame*>(std::calloc(10, sizeof(PeakFrame)));
        t.windowOrig = static_cast<PeakFrame*>(std::calloc(10, sizeof(PeakFrame)));
        t.windowDetected = static_cast<DetectedFrame*>(std::calloc(10, sizeof(DetectedFrame)));
        t.windowCapacity = 10;
        t.windowFirstBlock = 5;
        t.windowEndBlock = 15;
        t.blockCount = 100;
        for (int b = 0; b < 10; ++b) {
            PeakFrame& f = t.windowData[b];
            f.nEntries = 3;
            // All bits start set, so a test sees exactly which ones a reset clears: 0xFF to 0xE0
            // drops the low five.
            f.flags = 0xFF;
            for (int i = 0; i < 3; ++i) f.entries[i] = PeakEntry{100.0f, 2.0f, 10, 200, 1, 0xFF};
        }
    }
};

TEST_F(FTDataLifecycle, PeakResetsTouchOnlyTheBlocksTheWindowHolds) {
    makeWindow(0);
    // From block 0, before the window, to the block count beyond it.
    restorePeakAmplitudes(currentTrackRecord(), 0);
    clearPeakMarks(currentTrackRecord(), true, true, 0);
    const TrackRecord& t = currentTrackRecord();
    for (int b = 0; b < 10; ++b) {
        EXPECT_EQ(t.windowData[b].flags, 0xE0);
        EXPECT_EQ(t.windowData[b].entries[2].amplitude, 200);
        // Only the bits of 0x30 go from a peak's flags, which turns 0xFF into 0xCF.
        EXPECT_EQ(t.windowData[b].entries[2].peakFlags, 0xCF);
        EXPECT_EQ(t.windowData[b].entries[3].amplitude, 0);  // beyond the count
    }

    makeWindow(1);
    trackDocument().currentTrack = 1;
    // The first switch is off, so the frame flags stay 0xFF. The start is a block number: block 12
    // is index 12 - 5 = 7.
    clearPeakMarks(currentTrackRecord(), false, true, 12);
    const TrackRecord& u = currentTrackRecord();
    EXPECT_EQ(u.windowData[6].entries[0].peakFlags, 0xFF);  // block 11
    EXPECT_EQ(u.windowData[7].entries[0].peakFlags, 0xCF);  // block 12
    EXPECT_EQ(u.windowData[7].flags, 0xFF);
    // The call from block 12 left index 0 alone, so its frame flags are still 0xFF until this one.
    clearPeakMarks(currentTrackRecord(), true, false, kFromWindowStart);
    EXPECT_EQ(u.windowData[0].flags, 0xE0);
}

TEST_F(FTDataLifecycle, DeletingBlockDataSparesTheFilesThatAreOpen) {
    makeWindow(0);
    makeWindow(1);
    for (int n = 0; n < 2; ++n)
        for (const char* ext : {"ft", "fi", "ft+", "fi+", "fw"}) touch(trackTempFileName(n, ext));
    auto* cached = new HarmonicGroup;
    viewGroupCache()[3] = cached;
    int viewBuffersFreed = 0;
    trackDocumentServices().freeViewFTBuffers = [&] { ++viewBuffersFreed; };

    ASSERT_TRUE(openHiresFTFile(kFTOpenRead, false));  // track 0's high-resolution pair is in use
    // With false only the current track, 0, loses its window and its closed files; track 1 keeps
    // its own.
    deleteTrackFTData(false);
    EXPECT_EQ(trackRecord(0).windowData, nullptr);
    EXPECT_EQ(trackRecord(0).blockCount, 0u);
    EXPECT_NE(trackRecord(1).windowData, nullptr);
    EXPECT_FALSE(exists("0000.ft"));
    EXPECT_FALSE(exists("0000.fi"));
    EXPECT_TRUE(exists("0000.ft+"));
    EXPECT_TRUE(exists("0000.fw"));
    EXPECT_TRUE(exists("0001.ft"));
    EXPECT_EQ(viewGroupCache()[3], nullptr);
    EXPECT_EQ(viewBuffersFreed, 1);
    closeHiresFTFile(false);

    // With the pair closed and true passed, the leftover 0000.ft+ goes, and so do track 1's window
    // and its ft and fi files.
    deleteTrackFTData(true);
    EXPECT_EQ(trackRecord(1).windowData, nullptr);
    for (const char* name : {"0000.ft+", "0001.ft", "0001.fi", "0001.ft+", "0001.fi+"}) EXPECT_FALSE(exists(name));
    EXPECT_TRUE(exists("0001.fw"));
}

TEST_F(FTDataLifecycle, TheEngineServesTheDocument) {
    installEngineDocumentServices();
    // A note's envelope goes with its track.
    ASSERT_TRUE(CXAddNote(0));
    NoteRecord& n = trackRecord(0).notes[0];
    n.chordEntryCount = 1;
    n.chordEntries[0].envelope = new HarmonicGroup;
    n.chordEntries[0].envelope->fundamental.assign(100, 440.0f);
    CXRemoveTrack(0);  // freed through the engine (a leak checker would notice otherwise)

    makeWindow(0);
    touch("0000.ft");
    newTrackDocument(true, false);  // the frequency-table data goes even when other files are kept
    EXPECT_FALSE(exists("0000.ft"));
}

}  // namespace
}  // namespace cx
