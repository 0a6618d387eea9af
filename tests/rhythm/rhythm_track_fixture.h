// A track document with one track whose notes and barlines the tests lay by
// hand, the document's time signature and tempo (which the rhythm engine's
// own services read), and a rhythm clock that stands still so that only the
// step limit ends a search.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rhythm/barline_list.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/staff_voice_assignment.h"
#include "rhythm/tempo_model.h"
#include "rhythm/time_signature.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_store.h"

namespace cx::test {

class RhythmTrackTest : public ::testing::Test {
protected:
    static constexpr double kBlockDuration = 1024.0 / 44100.0;

    void SetUp() override {
        resetAll();
        std::memset(static_cast<void*>(&trackRecord(0)), 0, sizeof(TrackRecord));
        trackDocument().trackCount = 1;
        trackDocument().currentTrack = 0;
        TrackRecord& t = track();
        t.staffCount = 1;
        t.blockDuration = kBlockDuration;
        t.tempFileNumber = kNoTempFiles;
        installRhythmDocumentServices();
        setSignature(4, 4, 100);
        rhythmState().clockCs = [] { return std::int64_t{0}; };
    }
    void TearDown() override { resetAll(); }
    static void resetAll() {
        shutdownRhythmEngine();
        resetTrackDocument();
        // The note chain the trackers read is kept between analyses: an
        // emptied track empties it.
        buildNoteSuccessorChain(currentTrackRecord());
        resetRhythmServices();
        resetRhythmState();
        resetDocumentTiming();
    }

    static TrackRecord& track() { return currentTrackRecord(); }

    // The document's time signature and tempo, which the tempo model takes
    // as an analysis would; the steps of the engine called here alone are
    // handed them as signature().
    static void setSignature(int numerator, int denominator, int tempo) {
        documentTiming().timeSignature = TimeSignatureRecord{tempo, numerator, denominator};
        getTempoModel().timeSignature = timeSignatureOf(documentTiming().timeSignature);
    }
    static const TimeSignatureRecord& signature() { return documentTiming().timeSignature; }

    // Appends a note that takes part in fitting; returns its index.
    static std::uint32_t addNote(double start, double end, int staff = 0, int voice = 0, int pitch = 60) {
        TrackRecord& t = track();
        const std::uint32_t i = t.noteCount;
        EXPECT_TRUE(CXSetNumNotes(0, i + 1));
        NoteRecord& n = t.notes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof n);
        n.start = n.soundStart = static_cast<float>(start);
        n.end = n.soundEnd = static_cast<float>(end);
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(pitch);
        n.chordId = -1.0f;
        n.noteValueCount = -1;
        n.extraNoteValueCount = 0;
        n.staff = static_cast<std::uint8_t>(staff);
        n.voice = static_cast<std::uint8_t>(voice);
        return i;
    }

    // Lays barlines every barLength seconds from first over count bars.
    static void layBars(double first, double barLength, std::uint32_t count) {
        TrackRecord& t = track();
        t.firstBarTime = static_cast<float>(first);
        for (std::uint32_t i = 0; i < count; ++i) t.barEndTimes[i] = static_cast<float>(first + (i + 1) * barLength);
        t.barCount = count;
    }
};

}  // namespace cx::test
