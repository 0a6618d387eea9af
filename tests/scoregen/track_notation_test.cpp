// Create Score decides the key and the stems of the notes itself: a score
// made where no view ever drew the notes has the key of the music and stems
// that point away from the middle line.
#include <gtest/gtest.h>

#include <vector>

#include "score/staff_record.h"
#include "scoregen/track_notation.h"
#include "tests/support/generated_score.h"
#include "tests/support/temp_dir.h"

namespace cx::test {
namespace {

// The first key signature and the stem of each chord of a staff's stream.
struct StaffSummary {
    int key = 99;
    std::vector<std::pair<int, bool>> stems;  // head position, stem down
};

StaffSummary summarise(int staff) {
    StaffSummary s;
    const auto stream = scoreModel().stream(staff);
    for (std::size_t at = 0; at < stream.size();) {
        const std::uint8_t* r = stream.data() + at;
        if (recordKind(r) == SymbolKind::KeySignature && s.key == 99) s.key = keySignedCount(r[0]);
        if (recordKind(r) == SymbolKind::Chord) s.stems.emplace_back(chordHeadPosition(r, 0), chordStemDown(r));
        const int length = symbolRecordLength(r);
        if (length <= 0) break;
        at += static_cast<std::size_t>(length);
    }
    return s;
}

TEST(TrackNotation, CreateScoreFindsTheKeyAndTheStemsWithoutAView) {
    TempDir dir;
    resetGeneratedScoreState();
    prepareGeneratedTrack(dir.path());
    // Up and down the scale of E-flat major from the low to the high E flat.
    const int scale[] = {63, 65, 67, 68, 70, 72, 74, 75, 74, 72, 70, 68, 67, 65, 63, 63};
    std::vector<PlayedNote> notes;
    for (int i = 0; i < 16; ++i) notes.push_back({static_cast<double>(i), 1.0, scale[i]});
    playGeneratedNotes(notes);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));

    EXPECT_EQ(trackRecord(0).keySignature, -3);
    EXPECT_FALSE(hasUndecidedStems(trackRecord(0)));
    const StaffSummary staff = summarise(1);
    EXPECT_EQ(staff.key, -3);
    ASSERT_EQ(staff.stems.size(), 16u);
    for (const auto& [position, down] : staff.stems) EXPECT_EQ(down, position > 15) << "head at " << position;
    resetGeneratedScoreState();
}

// A key the user set is kept.
TEST(TrackNotation, AKeySetByTheUserIsKept) {
    TempDir dir;
    resetGeneratedScoreState();
    prepareGeneratedTrack(dir.path());
    playGeneratedNotes(kGeneratedMelody);
    trackRecord(0).keySignature = 4;
    trackDocument().keySignatureSet = true;
    prepareTracksForScore(trackDocument());
    EXPECT_EQ(trackRecord(0).keySignature, 4);
    trackDocument().keySignatureSet = false;
    prepareTracksForScore(trackDocument());
    EXPECT_EQ(trackRecord(0).keySignature, 0);
    resetGeneratedScoreState();
}

}  // namespace
}  // namespace cx::test
