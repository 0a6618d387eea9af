// A track document of one or more tracks whose notes the tests lay by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "rhythm/rhythm_state.h"
#include "score/score_model.h"
#include "scoregen/score_generation_state.h"
#include "trackdoc/track_store.h"

namespace cx::test {

class TrackNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        setTrackCount(1);
    }
    void TearDown() override { resetAll(); }
    static void resetAll() {
        resetTrackDocument();
        resetRhythmServices();
        resetScoreGenerationState();
    }
    static void setTrackCount(std::uint32_t count) {
        for (std::uint32_t t = 0; t < count; ++t) {
            std::memset(static_cast<void*>(&trackRecord(t)), 0, sizeof(TrackRecord));
            trackRecord(t).staffCount = 1;
            trackRecord(t).tempFileNumber = kNoTempFiles;
        }
        trackDocument().trackCount = count;
        trackDocument().currentTrack = 0;
    }
    static TrackRecord& track(std::uint32_t t = 0) { return trackRecord(t); }

    // Appends a note of one value (a quarter unless told) with one pitch, or
    // a chord of pitches when several are given. Returns its index.
    static std::uint32_t addNote(std::uint32_t t, std::initializer_list<int> pitches, int staff = 0, int voice = 0) {
        TrackRecord& tr = trackRecord(t);
        const std::uint32_t i = tr.noteCount;
        EXPECT_TRUE(CXSetNumNotes(t, i + 1));
        NoteRecord& n = tr.notes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof n);
        n.start = n.soundStart = static_cast<float>(i);
        n.end = n.soundEnd = static_cast<float>(i) + 0.9f;
        for (int p : pitches) n.chordEntries[n.chordEntryCount++].pitch = static_cast<std::uint8_t>(p);
        n.chordId = -1.0f;
        n.noteValueCount = 1;
        n.noteValues[0].valueCode = 5;
        n.noteValues[0].tupletNormal = n.noteValues[0].tupletActual = 1;
        n.staff = static_cast<std::uint8_t>(staff);
        n.voice = static_cast<std::uint8_t>(voice);
        return i;
    }
    static std::uint32_t addNote(std::initializer_list<int> pitches, int staff = 0, int voice = 0) {
        return addNote(0, pitches, staff, voice);
    }
};

}  // namespace cx::test
