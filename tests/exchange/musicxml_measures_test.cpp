// Every measure of an export adds up: each voice's notes and rests fill the
// time signature (a pick-up measure may be shorter), every note and rest
// carries its voice, and the file is valid against the MusicXML DTD. The
// scores hold pick-ups as score generation writes them, tuplet groups left
// unfinished or cut by the barline, quarter-note triplets followed by
// shorter values, a second voice that stops early, and second voices whose
// notes and rests the page lays out apart from their times or leaves
// without rests.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/app_state.h"
#include "exchange/musicxml_writer.h"
#include "exchange/musicxml_export.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/exchange/musicxml_fixtures.h"
#include "tests/exchange/musicxml_scores.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_environment.h"

namespace cx {
namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class MusicXmlMeasures : public ::testing::Test {
protected:
    void SetUp() override { appState().dataFolder = test::dataDir(); }

    // The score exported to a file of its name; empty when the export failed.
    std::filesystem::path exported(const test::mxl::NamedScore& score) {
        resetMusicXmlExportState();
        resetScoreDocumentState();
        score.load();
        const auto path = dir / (score.name + ".musicxml");
        return exportMusicXml(scoreModel(), path) ? path : std::filesystem::path();
    }
    // The named score of the measure-filling set, exported.
    std::filesystem::path exported(const std::string& name) {
        for (const test::mxl::NamedScore& score : test::mxl::measureFillingScores())
            if (score.name == name) return exported(score);
        ADD_FAILURE() << "no score " << name;
        return {};
    }

    test::TempDir dir;
    test::RecordingUiBridge bridge;
};

// The export's part P1 starts with these lines (the first measure's start).
void expectPartStartsWith(const std::filesystem::path& path, const std::vector<std::string>& expected) {
    const std::vector<std::string> part = test::mxl::describePart(path, "P1");
    ASSERT_GE(part.size(), expected.size()) << joined(part);
    EXPECT_EQ(std::vector<std::string>(part.begin(), part.begin() + std::ptrdiff_t(expected.size())), expected)
        << joined(part);
}

TEST_F(MusicXmlMeasures, EveryVoiceOfEveryMeasureFillsItsTimeSignature) {
    for (const test::mxl::NamedScore& score : test::mxl::measureFillingScores()) {
        SCOPED_TRACE(score.name);
        const auto path = exported(score);
        ASSERT_FALSE(path.empty()) << joined(bridge.texts());
        EXPECT_EQ(joined(test::mxl::measureVoiceFaults(path)), "") << joined(test::mxl::describeMeasures(path));
        if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
            const test::mxl::CommandResult r = test::mxl::validateAgainstDtd(path, *dtd);
            EXPECT_EQ(r.status, 0) << r.output;
        }
    }
}

// The rests that complete an unfinished triplet group are part of it: the
// group's time is its full length, and the note after it stands outside.
TEST_F(MusicXmlMeasures, AnUnfinishedTupletGroupIsCompletedWithRestsInTheGroup) {
    const auto path = exported("unfinished-triplet");
    ASSERT_FALSE(path.empty()) << joined(bridge.texts());
    expectPartStartsWith(path, {"|", "attributes", "note G4 d=8 v=1 t=eighth tm=3/2", "note A4 d=8 v=1 t=eighth tm=3/2",
                                "note rest d=8 v=1 t=eighth tm=3/2", "note B4 d=24 v=1 t=quarter",
                                "note C5 d=48 v=1 t=half"});
}

// The second voice's notes and rests stand at their times in the first
// measure, wherever the page put them in the stream: after the first
// voice's run, moved aside into an earlier head's column, moved aside out
// of their triplet group into a later head's column, or with time left
// empty before them.
TEST_F(MusicXmlMeasures, TheSecondVoiceStandsAtItsTimesWhereverThePagePutsIt) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"second-voice-after-the-first-voices-run",
         {"backup 96", "note B3 d=48 v=2 t=half", "note rest d=12 v=2 t=eighth", "note rest d=24 v=2 t=quarter",
          "note C4 d=6 v=2 t=16th", "note B3 d=3 v=2 t=32nd", "note A3 d=3 v=2 t=32nd"}},
        {"rest-moved-aside-into-an-earlier-column",
         {"backup 8", "note B3 d=3 v=2 t=quarter dots=1", "note rest d=1 v=2 t=eighth", "note C4 d=4 v=2 t=half"}},
        {"rest-moved-aside-out-of-its-tuplet-group",
         {"backup 12", "note B3 d=1 v=2 t=eighth tm=3/2", "note C4 d=1 v=2 t=eighth tm=3/2",
          "note rest d=1 v=2 t=eighth tm=3/2", "note rest d=3 v=2 t=quarter", "note B3 d=6 v=2 t=half"}},
        {"second-voice-left-empty",
         {"backup 4", "note B3 d=1 v=2 t=quarter", "note rest d=1 v=2 t=quarter", "note rest d=1 v=2 t=quarter",
          "note C4 d=1 v=2 t=quarter"}}};
    for (const test::mxl::NamedScore& score : test::mxl::measureFillingScores()) {
        const auto it = expected.find(score.name);
        if (it == expected.end()) continue;
        SCOPED_TRACE(score.name);
        const auto path = exported(score);
        ASSERT_FALSE(path.empty()) << joined(bridge.texts());
        // The first measure from its backup to the second voice.
        const std::vector<std::string> part = test::mxl::describePart(path, "P1");
        std::vector<std::string> lower;
        bool inLower = false;
        for (std::size_t i = 1; i < part.size() && part[i] != "|"; ++i) {
            inLower = inLower || part[i].rfind("backup", 0) == 0;
            if (inLower) lower.push_back(part[i]);
        }
        EXPECT_EQ(lower, it->second) << joined(part);
    }
}

// Every note of a chord that ends a tuplet group is a member of the group:
// its duration is the group's share, so its time modification is written
// with each of them.
TEST_F(MusicXmlMeasures, EveryNoteOfAChordThatEndsATupletGroupIsOfTheGroup) {
    const auto path = exported("triplet-ending-in-a-chord");
    ASSERT_FALSE(path.empty()) << joined(bridge.texts());
    expectPartStartsWith(path, {"|", "attributes", "note G4 d=1 v=1 t=eighth tm=3/2", "note A4 d=1 v=1 t=eighth tm=3/2",
                                "note B4 d=1 v=1 t=eighth tm=3/2", "note chord D5 d=1 v=1 t=eighth tm=3/2",
                                "note C5 d=3 v=1 t=quarter"});
}

// Time a voice leaves empty that no plain rest makes (here the share of a
// beat between an eighth and the last note of a triplet) is a forward of
// that voice, on its staff of a piano: a reader keeps the voice's notes at
// their times.
TEST_F(MusicXmlMeasures, TimeAVoiceLeavesEmptyWithoutARestValueIsAForwardOfTheVoice) {
    const std::map<std::string, std::vector<std::pair<std::string, std::string>>> expected = {
        {"second-voice-left-empty-for-a-triplets-share",
         {{"count(//measure[1]/forward)", "2"}, {"count(//measure[1]/forward[voice='2'])", "2"}}},
        {"piano-lower-staff-left-empty-for-a-triplets-share",
         {{"count(//measure[1]/forward)", "2"}, {"count(//measure[1]/forward[voice='6'][staff='2'])", "2"}}}};
    for (const test::mxl::NamedScore& score : test::mxl::measureFillingScores()) {
        const auto it = expected.find(score.name);
        if (it == expected.end()) continue;
        SCOPED_TRACE(score.name);
        const auto path = exported(score);
        ASSERT_FALSE(path.empty()) << joined(bridge.texts());
        std::vector<std::string> queries;
        for (const auto& [query, value] : it->second) queries.push_back(query);
        const std::map<std::string, std::string> values = test::mxl::xpathValues(path, queries);
        for (const auto& [query, value] : it->second) {
            const auto found = values.find(query);
            EXPECT_EQ(found == values.end() ? "(none)" : found->second, value) << query;
        }
    }
}

// A clef change within a measure stands where the note after it starts in
// its voice, also when a note of the other voice written before it reaches
// further and a slur mark stands between the clef and its note: the bass
// clef before voice 2's second quarter lies one quarter into the measure,
// not at the end of voice 1's whole note.
TEST_F(MusicXmlMeasures, AClefChangeWithinAMeasureStandsWhereItsNoteStarts) {
    using namespace test::mxl;
    resetMusicXmlExportState();
    resetScoreDocumentState();
    const auto lower = [](int position) {
        ChordSpec s;
        s.voice = 1;
        s.stemDown = true;
        s.heads = {{position}};
        return chord(s);
    };
    // Voice 2's first quarter, voice 1's whole note in the same column, then
    // the clef, a slur of voice 2 and voice 2's further quarters.
    ChordSpec whole;
    whole.code = 7;
    whole.withColumn = true;
    whole.heads = {{16}};
    const Rec piano = join({clef(1), key(0), timeSig(4, 5), lower(10), chord(whole), clef(7), slur(1, 64),
                            lower(14), lower(15), lower(16), barline(7), end()});
    loadScore({}, {{u"Piano", 5, false, false, piano}});
    const auto path = dir / "clef-change.musicxml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), path)) << joined(bridge.texts());
    expectPartStartsWith(path, {"|", "attributes", "note B4 d=4 v=1 t=whole", "backup 4", "note C4 d=1 v=2 t=quarter",
                                "attributes", "note B2 d=1 v=2 t=quarter"});
}

}  // namespace
}  // namespace cx
