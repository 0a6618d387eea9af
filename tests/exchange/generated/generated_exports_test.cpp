// A score laid out by score generation from a played melody, exported as
// MusicXML and as NIFF: both files are well formed for their readers (the
// MusicXML DTD, the NIFF structure checker) and hold the melody's notes in
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "exchange/musicxml_export.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_export.h"
#include "exchange/score_file.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "trackdoc/document_timing.h"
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
    ASSERT_TRUE(exportMusicXml(scoreModel(), path));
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

// The tie records (0x96) of the first staff's stream.
int tieRecords() {
    const ScoreModel& model = scoreModel();
    int ties = 0;
    for (RecordWalker w(model.stream(1), model.scoreFileVersion); !w.atEnd(); w.next())
        if (w.record()[0] == 0x96) ++ties;
    return ties;
}

// The MusicXML file's notes with their ties ("F5 tie=start", "F5 tie=stop").
Names tiedNotes(const std::filesystem::path& path) {
    Names out;
    for (const std::string& line : test::mxl::describePart(path, "P1")) {
        std::istringstream words(line);
        std::string kind, pitch, field, tie;
        words >> kind >> pitch;
        while (words >> field)
            if (field.rfind("tie=", 0) == 0) tie = field;
        if (kind == "note" && !tie.empty()) out.push_back(pitch + " " + tie);
    }
    return out;
}

TEST_F(GeneratedExports, ANoteHeldOverTheBarlineIsTiedInTheStreamTheScoreFileAndTheMusicXml) {
    // q q e e q | h q q~ | q e e q q | w: the F is played for two beats
    // from beat 4 of the second bar, so it is written as a quarter tied over
    // the barline to a quarter.
    const std::vector<test::PlayedNote> melody = {
        {0, 1, 72}, {1, 1, 74}, {2, .5, 76},  {2.5, .5, 77}, {3, 1, 79},  {4, 2, 81}, {6, 1, 79},
        {7, 2, 77}, {9, .5, 76}, {9.5, .5, 74}, {10, 1, 72}, {11, 1, 74}, {12, 4, 76}};
    test::makeGeneratedScore(melody, home_.path() / "Quillmark");
    const TrackRecord& track = trackRecord(0);
    std::vector<int> values;
    for (std::uint32_t i = 0; i < track.noteCount; ++i) values.push_back(track.notes[i].noteValueCount);
    EXPECT_EQ(values, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1}));
    EXPECT_EQ(tieRecords(), 1);

    // Saved as a score file and opened again, the tie is still there.
    const auto opt = dir_ / "tied.opt";
    ASSERT_TRUE(writeScoreFile(opt, true, kSendNone, false, false, 0));
    resetScoreDocument();
    ASSERT_TRUE(readScoreFile(opt, true, false));
    EXPECT_EQ(tieRecords(), 1);

    // The export writes one tie start and its stop on the two F's, each
    // with its drawn tied element.
    const auto xml = dir_ / "tied.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), xml));
    if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
        const test::mxl::CommandResult valid = test::mxl::validateAgainstDtd(xml, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    } else {
        std::cout << "[ SKIPPED  ] DTD validation: " << test::mxl::musicXmlDtdMissingReason() << "\n";
    }
    EXPECT_EQ(tiedNotes(xml), (Names{"F5 tie=start", "F5 tie=stop"}));
    const auto tied = test::mxl::xpathValues(
        xml, {"count(//note/notations/tied[@type='start'])", "count(//note/notations/tied[@type='stop'])"});
    EXPECT_EQ(tied.at("count(//note/notations/tied[@type='start'])"), "1");
    EXPECT_EQ(tied.at("count(//note/notations/tied[@type='stop'])"), "1");
}

TEST_F(GeneratedExports, TheTempoMarkIsTheTempoFoundForThisDocument) {
    // The melody is played at 100 beats a minute; the document still holds
    // the 90 of a file opened before, and then the 120 of a fresh document.
    // Either way the score's tempo mark and the MusicXML tempo say 100.
    for (const int stale : {90, 120}) {
        SCOPED_TRACE(stale);
        test::resetGeneratedScoreState();
        test::prepareGeneratedTrack(home_.path() / "Quillmark");
        test::playGeneratedNotes(test::kGeneratedMelody);
        documentTiming().timeSignature.tempo = stale;
        ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
        ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
        EXPECT_EQ(trackDocument().timing.timeSignature.tempo, 100);
        resetMusicXmlExportState();
        const auto xml = dir_ / "tempo.xml";
        ASSERT_TRUE(exportMusicXml(scoreModel(), xml));
        const auto values = test::mxl::xpathValues(xml, {"string((//sound/@tempo)[1])", "count(//sound[@tempo])"});
        EXPECT_EQ(values.at("string((//sound/@tempo)[1])"), "100");
        EXPECT_EQ(values.at("count(//sound[@tempo])"), "1");
    }
}

TEST_F(GeneratedExports, APianosTwoStavesAreOnePartWithTwoStaves) {
    test::makeTwoStaffScore(test::kGeneratedMelody, home_.path() / "Quillmark");
    ASSERT_EQ(scoreModel().staffCount, 3);
    const auto path = dir_ / "piano.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), path));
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

// The staves of a grand staff whose music needs other divisions (sixteenths
// above, quarters below) are still one part: both are written in divisions
// that time the notes of either.
TEST_F(GeneratedExports, AGrandStaffOfOtherDivisionsIsStillOnePart) {
    std::vector<test::PlayedNote> notes;
    for (int bar = 0; bar < 2; ++bar) {
        for (int k = 0; k < 16; ++k) notes.push_back({4.0 * bar + 0.25 * k, 0.25, 72 + (k % 4) * 2});
        for (int k = 0; k < 4; ++k) notes.push_back({4.0 * bar + k, 1.0, 48 + (k % 2) * 7, 1});
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const test::PlayedNote& a, const test::PlayedNote& b) { return a.start < b.start; });
    test::resetGeneratedScoreState();
    test::prepareGeneratedTrack(home_.path() / "Quillmark");
    test::playGeneratedNotes(notes);
    trackRecord(0).staffCount = 2;
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent, {currentTrackRecord(), documentTiming().timeSignature}),
              -1);
    trackRecord(0).staffCount = 2;
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
    ASSERT_EQ(scoreModel().staffCount, 3);
    const auto path = dir_ / "grand.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), path));
    if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
        const test::mxl::CommandResult valid = test::mxl::validateAgainstDtd(path, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    }
    auto v = test::mxl::xpathValues(
        path, {"count(//score-part)", "count(//part)", "//part/measure[1]/attributes/staves",
               "count(//divisions)", "string(//divisions)", "count(//note[type='16th'])",
               "sum(//measure[1]/note[not(staff) and not(chord)]/duration)",
               "sum(//measure[1]/note[staff='2' and not(chord)]/duration)"});
    EXPECT_EQ(v["count(//score-part)"], "1");
    EXPECT_EQ(v["count(//part)"], "1");
    EXPECT_EQ(v["//part/measure[1]/attributes/staves"], "2");
    EXPECT_EQ(v["count(//divisions)"], "1");
    const int divisions = std::stoi(v["string(//divisions)"]);
    EXPECT_GE(divisions, 4);
    EXPECT_GE(std::stoi(v["count(//note[type='16th'])"]), 16);
    // Both staves fill the first measure, four quarters in the part's
    // divisions.
    EXPECT_EQ(v["sum(//measure[1]/note[not(staff) and not(chord)]/duration)"], std::to_string(4 * divisions));
    EXPECT_EQ(v["sum(//measure[1]/note[staff='2' and not(chord)]/duration)"], std::to_string(4 * divisions));
    EXPECT_TRUE(ui_.texts().empty());
}

TEST_F(GeneratedExports, TheNiffFilePassesTheStructureCheckAndHoldsTheMelody) {
    const auto path = dir_ / "melody.nif";
    ASSERT_TRUE(exportNiff(scoreModel(), path));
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
