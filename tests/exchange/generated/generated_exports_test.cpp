// A score laid out by score generation from a played melody, exported as
// MusicXML and as NIFF: both files are well formed for their readers (the
// MusicXML DTD, the NIFF structure checker) and hold the melody's notes in
// order.
#include <gtest/gtest.h>

#include <sstream>

#include "exchange/musicxml_export.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_export.h"
#include "score/score_model.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/exchange/niff_checker.h"
#include "tests/support/generated_score.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_environment.h"

namespace cx {
namespace {

using Names = std::vector<std::string>;

// The melody's pitches as note names ("C5"); it is in C major.
Names melodyNames() {
    static const char* kSteps[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    Names names;
    for (const test::PlayedNote& n : test::kGeneratedMelody)
        names.push_back(std::string(kSteps[n.pitch % 12]) + std::to_string(n.pitch / 12 - 1));
    return names;
}

// Neighbours that repeat collapse into one: a held note may be written as
// several values (the melody has no repeated neighbours of its own).
Names collapsed(const Names& names) {
    Names out;
    for (const std::string& n : names)
        if (out.empty() || out.back() != n) out.push_back(n);
    return out;
}

class GeneratedExports : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeGeneratedScore(test::kGeneratedMelody, home_.path() / "Quillmark");
        appState().dataFolder = test::dataDir();
        resetMusicXmlExportState();
        resetNiffExportState();
    }
    void TearDown() override {
        test::resetGeneratedScoreState();
        appState().makerAppDataFolder.clear();
    }

    test::TempHome home_;
    test::TempDir dir_;
    test::RecordingUiBridge ui_;
};

TEST_F(GeneratedExports, TheMusicXmlFileIsValidAndHoldsTheMelody) {
    const auto path = dir_ / "melody.xml";
    ASSERT_TRUE(exportMusicXml(path));
    if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
        const test::mxl::CommandResult valid = test::mxl::validateAgainstDtd(path, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    } else {
        std::cout << "[ SKIPPED  ] DTD validation: " << test::mxl::musicXmlDtdMissingReason() << "\n";
    }
    Names notes;
    for (const std::string& line : test::mxl::describePart(path, "P1")) {
        std::istringstream words(line);
        std::string kind, pitch;
        words >> kind >> pitch;
        if (kind == "note" && pitch != "rest") notes.push_back(pitch);
    }
    EXPECT_EQ(collapsed(notes), melodyNames());
    EXPECT_TRUE(ui_.texts().empty());
}

TEST_F(GeneratedExports, APianosTwoStavesAreOnePartWithTwoStaves) {
    test::makeTwoStaffScore(test::kGeneratedMelody, home_.path() / "Quillmark");
    ASSERT_EQ(scoreModel().staffCount, 3);
    const auto path = dir_ / "piano.xml";
    ASSERT_TRUE(exportMusicXml(path));
    if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
        const test::mxl::CommandResult valid = test::mxl::validateAgainstDtd(path, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    }
    auto v = test::mxl::xpathValues(
        path, {"count(//score-part)", "count(//part)", "//score-part/part-name", "//part/measure[1]/attributes/staves",
               "count(//part/measure[1]//clef)", "//clef[@number='2']/sign", "count(//note[staff='2'])",
               "count(//note[not(staff)])", "count(//note[staff='2' and not(rest)])",
               "count(//note[not(staff) and not(rest)])", "count(//measure)", "count(//measure[backup])"});
    EXPECT_EQ(v["count(//score-part)"], "1");
    EXPECT_EQ(v["count(//part)"], "1");
    EXPECT_EQ(v["//score-part/part-name"], "Piano");
    EXPECT_EQ(v["//part/measure[1]/attributes/staves"], "2");
    EXPECT_EQ(v["count(//part/measure[1]//clef)"], "2");
    EXPECT_EQ(v["//clef[@number='2']/sign"], "F");
    // The melody above and its copy below, note for note.
    EXPECT_NE(v["count(//note[staff='2' and not(rest)])"], "0");
    EXPECT_EQ(v["count(//note[staff='2' and not(rest)])"], v["count(//note[not(staff) and not(rest)])"]);
    // Each measure goes back to its start for the lower staff.
    EXPECT_EQ(v["count(//measure[backup])"], v["count(//measure)"]);
    EXPECT_TRUE(ui_.texts().empty());
}

TEST_F(GeneratedExports, TheNiffFilePassesTheStructureCheckAndHoldsTheMelody) {
    const auto path = dir_ / "melody.nif";
    ASSERT_TRUE(exportNiff(path));
    const test::NiffCheck check = test::checkNiffFile(path);
    ASSERT_TRUE(check.ok()) << check.report();
    EXPECT_EQ(check.form.lists("page").size(), std::size_t(scoreModel().pageCount));
    // Heads as staff steps from the treble staff's bottom line (E4 = 0).
    static const std::map<std::string, int> kStep = {{"C5", 5}, {"D5", 6}, {"E5", 7}, {"F5", 8},
                                                     {"G5", 9}, {"A5", 10}, {"B5", 11}, {"C6", 12}};
    Names expected;
    for (const std::string& n : melodyNames()) expected.push_back(std::to_string(kStep.at(n)));
    Names steps;
    for (const std::string& line : check.form.flatten()) {
        std::istringstream words(line);
        std::string id, shape, step;
        words >> id >> shape >> step;
        if (id == "note") steps.push_back(step);
    }
    EXPECT_EQ(collapsed(steps), expected);
    EXPECT_TRUE(ui_.texts().empty());
}

}  // namespace
}  // namespace cx
