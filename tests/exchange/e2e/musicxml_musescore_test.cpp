// Exported MusicXML read back by MuseScore 3: the notes it plays (from its
// MIDI output, read with mido) are the notes of the score, in pitch, onset
// and length.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "common/app_state.h"
#include "exchange/musicxml_export.h"
#include "exchange/musicxml_writer.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/exchange/musicxml_scores.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

using test::mxl::PlayedNote;

// Quarter note = 480 ticks.
struct Expected {
    int channel, pitch, start, length;
};

std::string listed(const std::vector<PlayedNote>& notes) {
    std::ostringstream out;
    for (const PlayedNote& n : notes)
        out << "ch" << n.channel << " " << n.pitch << " @" << n.start << " +" << n.length << "\n";
    return out.str();
}

class MusicXmlMuseScore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!test::mxl::museScoreAvailable(&why)) GTEST_SKIP() << why;
        appState().dataFolder = test::dataDir();
        resetMusicXmlExportState();
        resetScoreDocumentState();
    }

    // Exports the loaded score, has MuseScore play it and compares. MuseScore
    // ends each note a tick or two early; lengths may fall short by 5 ticks.
    void expectPlayed(const std::string& name, std::vector<Expected> expected) {
        const auto file = dir / (name + ".musicxml");
        ASSERT_TRUE(exportMusicXml(scoreModel(), file)) << name;
        std::string log;
        const auto played = test::mxl::notesPlayedByMuseScore(file, &log);
        ASSERT_TRUE(played.has_value()) << name << ": MuseScore wrote no MIDI file\n" << log;
        std::vector<PlayedNote> want;
        for (const Expected& e : expected) want.push_back({e.pitch, e.start, e.length, e.channel});
        std::sort(want.begin(), want.end(), [](const PlayedNote& a, const PlayedNote& b) {
            return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
        });
        bool same = played->size() == want.size();
        for (std::size_t i = 0; same && i < want.size(); ++i) {
            const PlayedNote& p = (*played)[i];
            const PlayedNote& w = want[i];
            same = p.pitch == w.pitch && p.start == w.start && p.channel == w.channel && p.length <= w.length &&
                   p.length >= w.length - 5;
        }
        EXPECT_TRUE(same) << name << "\nplayed:\n" << listed(*played) << "expected:\n" << listed(want);
    }

    test::TempDir dir;
    test::RecordingUiBridge bridge;
};

TEST_F(MusicXmlMuseScore, PitchesAccidentalsTiesDrumKeysAndTablature) {
    test::mxl::loadAccidentalsScore();
    expectPlayed("accidentals", {
        {1, 78, 0, 480}, {1, 77, 480, 480}, {1, 77, 960, 480}, {1, 97, 1440, 480},  // F#5 F5 F5 C#7
        {1, 78, 1920, 480}, {1, 70, 2880, 1440},                                    // F#5, Bb4 tied
        {1, 71, 4320, 480}, {1, 80, 4800, 480}, {1, 80, 5280, 480},                 // B4 G#5 G#5
        {1, 79, 5760, 480}, {1, 43, 6240, 480}, {1, 64, 6720, 480}, {1, 67, 7200, 480},  // G5 G2 E4 G4
    });
    test::mxl::loadSeveralPartsScore();
    expectPlayed("parts", {
        // Flute: G4 A4 B4 | D5.
        {1, 67, 0, 480}, {1, 69, 480, 480}, {1, 71, 960, 960}, {1, 74, 1920, 960},
        // Snare (Acoustic Snare, key 38).
        {10, 38, 0, 480}, {10, 38, 480, 480}, {10, 38, 960, 480}, {10, 38, 1440, 480}, {10, 38, 1920, 1920},
        // Guitar: string and fret to G2 B2 D3 F4 | B3.
        {2, 43, 0, 480}, {2, 47, 480, 480}, {2, 50, 960, 480}, {2, 65, 1440, 480}, {2, 59, 1920, 1920},
        // Drum set: pedal hi-hat 44, bass drum 36, snare 38.
        {10, 44, 0, 480}, {10, 36, 480, 480}, {10, 38, 960, 480}, {10, 44, 1440, 480}, {10, 36, 1920, 1920},
    });
}

TEST_F(MusicXmlMuseScore, ChordsVoicesTupletsBarsAndSystems) {
    test::mxl::loadVoicesAndGroupsScore(false);
    expectPlayed("voices", {
        {1, 60, 0, 480}, {1, 64, 0, 480}, {1, 67, 0, 480},          // C E G
        {1, 67, 480, 160}, {1, 69, 640, 160}, {1, 71, 800, 160},    // triplet
        {1, 71, 960, 480}, {1, 72, 1440, 480},
        {1, 67, 1920, 960}, {1, 60, 1920, 480},                     // two voices
        {1, 67, 2880, 480}, {1, 67, 3360, 1440},                    // G4 tied into bar 3
        {1, 71, 4800, 1920},                                        // cue B4 tied into bar 4
        {1, 71, 6720, 960},
        {1, 67, 7680, 1920},                                        // cross notehead
    });
    test::mxl::loadMeasuresAndSystemsScore();
    expectPlayed("measures", {
        {1, 67, 0, 480}, {1, 67, 480, 480}, {1, 67, 960, 480},      // 3/4
        {1, 67, 1440, 960},                                         // half, padded
        {1, 67, 2880, 480}, {1, 69, 3360, 480},                     // 2/4 in the last system
        {2, 53, 0, 480}, {2, 53, 480, 480}, {2, 53, 960, 480},      // bassoon F3
    });
}

// Voices that alternate in the score: MuseScore reads each voice's beam
// whole (it gives up a beam that another voice's note interrupts, and says
// so) and plays every note at its time.
TEST_F(MusicXmlMuseScore, ABeamUnderAnotherVoicesRestStaysWhole) {
    test::mxl::loadVoiceUnderRestScore();
    const auto file = dir / "voice-beams.musicxml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), file));
    std::string log;
    const auto played = test::mxl::notesPlayedByMuseScore(file, &log);
    ASSERT_TRUE(played.has_value()) << log;
    EXPECT_EQ(log.find("handleBeam"), std::string::npos) << log;
    expectPlayed("voice-beams", {
        {1, 60, 0, 240}, {1, 62, 240, 240}, {1, 64, 480, 240}, {1, 65, 720, 240},  // C4 D4 E4 F4
        {1, 67, 480, 480}, {1, 71, 960, 960},                                      // G4, B4
    });
}

}  // namespace
}  // namespace cx

namespace cx {
namespace {

// Pick-ups, unfinished tuplet groups and a voice that stops early: MuseScore
// converts each export without a message.
TEST_F(MusicXmlMuseScore, ScoresWhoseMeasuresTheExportFillsReadWithoutAMessage) {
    for (const test::mxl::NamedScore& score : test::mxl::measureFillingScores()) {
        SCOPED_TRACE(score.name);
        resetMusicXmlExportState();
        resetScoreDocumentState();
        score.load();
        const auto file = dir / (score.name + ".musicxml");
        ASSERT_TRUE(exportMusicXml(scoreModel(), file));
        std::string said;
        for (const std::string& line : test::mxl::museScoreMessages(file)) said += line + "\n";
        EXPECT_EQ(said, "");
    }
}

}  // namespace
}  // namespace cx
