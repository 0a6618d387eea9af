// A score made by the program's own score generation from a played melody:
// the notes go into track 0 as if transcribed, the rhythm analysis writes
// their values (4/4 at 100 beats a minute) and Create Score lays out the
// pages into the score document and the page store. The program's own
// composition gives every part the services it asks of the others. Header
// only: the tests that include it link cx_app.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "app/service_composition.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "scoregen/create_score.h"
#include "scoregen/layout_state.h"
#include "scoregen/score_generation_state.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx::test {

// One played note: start and length in beats, MIDI pitch, staff and voice.
struct PlayedNote {
    double start;
    double length;
    int pitch;
    int staff = 0;
    int voice = 0;
};

inline constexpr double kGeneratedBlockDuration = 1024.0 / 44100.0;
inline constexpr double kGeneratedBeatSeconds = 0.6;  // 100 beats a minute

// q q e e q | h q q | q. e q q | e e e e h | w in C major, treble range.
inline const std::vector<PlayedNote> kGeneratedMelody = {
    {0, 1, 72},     {1, 1, 74},     {2, .5, 76},    {2.5, .5, 77},  {3, 1, 79},  {4, 2, 81},
    {6, 1, 79},     {7, 1, 77},     {8, 1.5, 76},   {9.5, .5, 74},  {10, 1, 72}, {11, 1, 74},
    {12, .5, 76},   {12.5, .5, 77}, {13, .5, 79},   {13.5, .5, 81}, {14, 2, 83}, {16, 4, 84}};

// Empties every state score generation touches.
inline void resetGeneratedScoreState() {
    shutdownRhythmEngine();
    resetTrackDocument();
    resetRhythmServices();
    resetRhythmState();
    resetScoreGenerationState();
    resetCreateScoreServices();
    resetScoreDocument();
    resetScoreDocumentState();
    resetPageStore();
    resetInputFeedState();
    resetAppSettings();
    resetDocumentTiming();
}

// Makes track 0 a one-staff track named "Piano" whose page files go into
// sharedParent, in a document of 4/4 at 100 beats a minute, with the
// program's services and a rhythm clock that stands still.
inline void prepareGeneratedTrack(const std::filesystem::path& sharedParent) {
    appState().makerAppDataFolder = sharedParent;
    std::memset(static_cast<void*>(&trackRecord(0)), 0, sizeof(TrackRecord));
    trackDocument().trackCount = 1;
    trackDocument().currentTrack = 0;
    TrackRecord& t = trackRecord(0);
    t.staffCount = 1;
    t.blockDuration = kGeneratedBlockDuration;
    t.tempFileNumber = kNoTempFiles;
    const std::u16string piano = u"Piano";
    std::copy(piano.begin(), piano.end(), t.instrumentName);
    composeRoadServices(renderUnderTest());
    documentTiming().timeSignature = TimeSignatureRecord{100, 4, 4};
    rhythmState().clockCs = [] { return std::int64_t{0}; };
}

// Appends the notes to track 0 as the recognition leaves them: sounding from
// t0 + start until just before the next beat fraction, not yet notated.
// chordId is what they carry into the analysis (-1 none; 100.0 is a fresh
// record's, as the recognition leaves its notes before grouping).
inline void playGeneratedNotes(const std::vector<PlayedNote>& notes, double t0 = 0.5, float chordId = -1.0f) {
    TrackRecord& t = trackRecord(0);
    for (const PlayedNote& p : notes) {
        const std::uint32_t i = t.noteCount;
        ASSERT_TRUE(CXSetNumNotes(0, i + 1));
        NoteRecord& n = t.notes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof n);
        n.start = n.soundStart = static_cast<float>(t0 + p.start * kGeneratedBeatSeconds);
        n.end = n.soundEnd = static_cast<float>(t0 + (p.start + p.length) * kGeneratedBeatSeconds - 0.03);
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(p.pitch);
        for (int& ref : n.chordEntries[0].harmonicRefs) ref = -1;
        n.chordId = chordId;
        n.noteValueCount = -1;
        n.staff = static_cast<std::uint8_t>(p.staff);
        n.voice = static_cast<std::uint8_t>(p.voice);
    }
}

// Plays the notes into a one-track document named "Piano", notates them and
// creates the score; the page files go into sharedParent. Fails the test
// when no score results.
inline void makeGeneratedScore(const std::vector<PlayedNote>& notes, const std::filesystem::path& sharedParent) {
    resetGeneratedScoreState();
    prepareGeneratedTrack(sharedParent);
    playGeneratedNotes(notes);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
    ASSERT_GE(scoreModel().pageCount, 1);
}

// Two staves of one "Piano" track, the melody above and the same an octave
// and a fifth lower below, notated and made into a score of three staves
// (the base staff and the two); the page files go into sharedParent.
inline void makeTwoStaffScore(const std::vector<PlayedNote>& melody, const std::filesystem::path& sharedParent) {
    std::vector<PlayedNote> notes;
    for (PlayedNote n : melody) {
        notes.push_back(n);
        n.pitch -= 19;
        n.staff = 1;
        notes.push_back(n);
    }
    std::sort(notes.begin(), notes.end(), [](const PlayedNote& a, const PlayedNote& b) { return a.start < b.start; });
    resetGeneratedScoreState();
    prepareGeneratedTrack(sharedParent);
    playGeneratedNotes(notes);
    trackRecord(0).staffCount = 2;
    EXPECT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent,
        {currentTrackRecord(), documentTiming().timeSignature}), -1);
    trackRecord(0).staffCount = 2;
    EXPECT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
    EXPECT_EQ(scoreModel().staffCount, 3) << int(trackRecord(0).staffCount);
}

}  // namespace cx::test
