// Whole MusicXML exports of hand-built scores, read back with independent
// tools: xmllint (DTD validation and XPath) and Python's XML parser.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/app_state.h"
#include "exchange/musicxml_export.h"
#include "exchange/musicxml_part_writer.h"
#include "exchange/musicxml_readers.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "exchange/staff_indexer.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/exchange/musicxml_fixtures.h"
#include "tests/exchange/musicxml_scores.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

// Reads in binary, so that line ends and bytes arrive unchanged. A file that cannot be opened
// gives an empty string, not an error.
std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Ends each line, the last included, with a newline, so the expected texts in the tests end with
// one too. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Most tests load a score into the program-wide model, export it into a temporary folder of their
// own and examine the written file through XPath queries, through the line-by-line summary of
// describePart or as raw bytes. Document and export state are shared between tests, hence the
// resets in SetUp.
class MusicXmlExport : public ::testing::Test {
protected:
    void SetUp() override {
        appState().dataFolder = test::dataDir();
        resetMusicXmlExportState();
        resetScoreDocumentState();
    }

    // Exports the document; the file must be valid against the MusicXML DTD
    // when the DTD is there.
    std::filesystem::path exportChecked(const std::string& name) {
        const auto path = dir / (name + ".musicxml");
        // A failure is only recorded here, as a function that returns a value cannot use the
        // ASSERT macros. The texts shown to the user are printed with it, since they tell why an
        // export failed.
        EXPECT_TRUE(exportMusicXml(scoreModel(), path)) << joined(bridge.texts());
        // Without the DTD only the validation drops out; the caller's own checks of the file still
        // run.
        if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
            const test::mxl::CommandResult r = test::mxl::validateAgainstDtd(path, *dtd);
            EXPECT_EQ(r.status, 0) << name << "\n" << r.output;
        }
        return path;
    }

    test::TempDir dir;
    // Given to no call, yet the messages of an export arrive here, so it has to live as long as
    // the test runs.
    test::RecordingUiBridge bridge;
};

TEST_F(MusicXmlExport, EveryScoreValidatesAgainstTheMusicXmlDtdInAsciiOnly) {
    // This test is about the validation itself, so without a DTD it is reported as skipped,
    // whereas exportChecked just goes on.
    const auto dtd = test::mxl::musicXmlDtdFolder();
    if (!dtd) GTEST_SKIP() << test::mxl::musicXmlDtdMissingReason();
    for (const test::mxl::NamedScore& score : test::mxl::allExportScores()) {
        score.load();
        const auto path = dir / (score.name + ".musicxml");
        // Ends the whole test on a failure, because without a file there is nothing to validate.
        ASSERT_TRUE(exportMusicXml(scoreModel(), path)) << score.name << " " << joined(bridge.texts());
        const test::mxl::CommandResult r = test::mxl::validateAgainstDtd(path, *dtd);
        EXPECT_EQ(r.status, 0) << score.name << "\n" << r.output;
        const std::string bytes = readText(path);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) << score.name;
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // means that the file begins with this text.
        EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<!DOCTYPE score-partwise "
                              "PUBLIC \"-//Recordare//DTD MusicXML 1.0 Partwise//EN\" "
                              "\"http://www.musicxml.org/dtds/partwise.dtd\">\r\n<score-partwise>\r\n",
                              0),
                  0u)
            << score.name;
    }
}

TEST_F(MusicXmlExport, IdentificationGivesTheSaveDateAndWhatTheNotesCameFrom) {
    // 2026-03-05 23:59:59 UTC, and the day after one second later.
    const std::chrono::system_clock::time_point late{std::chrono::seconds(1772755199)};
    // The date is that of UTC, not of the local clock: an hour east of UTC the local day is
    // already the 6th at the first moment, and an hour west of it still the 5th at the second.
    EXPECT_EQ(encodingDateText(late), "2026-03-05");
    EXPECT_EQ(encodingDateText(late + std::chrono::seconds(1)), "2026-03-06");

    const std::pair<ScoreOrigin, std::string> origins[] = {{ScoreOrigin::RecordedAudio, "Recorded audio"},
                                                           {ScoreOrigin::MidiFile, "MIDI file"},
                                                           {ScoreOrigin::ScannedPage, "Scanned sheet music"},
                                                           {ScoreOrigin::TypedInput, "Typed input"}};
    for (const auto& [origin, text] : origins) {
        test::mxl::loadSeveralPartsScore();
        // Set after the load, so that the load cannot replace it. Each round overwrites the file
        // of the round before.
        scoreDocument().origin = origin;
        const auto file = exportChecked("origin");
        auto v = test::mxl::xpathValues(file, {"//identification/source", "//encoding/encoding-date"});
        EXPECT_EQ(v["//identification/source"], text);
        EXPECT_EQ(v["//encoding/encoding-date"], encodingDateText(std::chrono::system_clock::now()));
    }
}

TEST_F(MusicXmlExport, WorkTextsPartListAndMidiInstruments) {
    test::mxl::loadSeveralPartsScore();
    const auto file = exportChecked("parts");
    // The drum set is the fifth part; the ids count from P1 in the order of the parts.
    const std::string kit = "//score-part[@id='P5']";
    // The answers come back under the text of their query, so the checks below have to repeat it
    // letter for letter; a text that was not asked finds an empty string. Counts and lengths
    // arrive as text too.
    auto v = test::mxl::xpathValues(
        file, {"/score-partwise/movement-title", "/score-partwise/work/work-title",
               "//identification/creator[@type='composer']", "count(//identification/creator[@type='poet'])",
               "//identification/creator[@type='poet']", "string-length(//identification/rights)",
               "substring(//identification/rights, 2)", "//encoding/software",
               "count(/score-partwise/part)", kit + "/score-instrument[1]/@id",
               kit + "/score-instrument[1]/instrument-name", kit + "/score-instrument[2]/instrument-name",
               kit + "/score-instrument[3]/instrument-name", kit + "/midi-instrument[1]/midi-unpitched",
               kit + "/midi-instrument[2]/midi-unpitched", kit + "/midi-instrument[3]/midi-unpitched",
               "//score-part[@id='P2']/midi-instrument/midi-unpitched",
               "//score-part[@id='P2']/score-instrument/instrument-name"});
    EXPECT_EQ(v["/score-partwise/movement-title"], "Sonatina");
    EXPECT_EQ(v["/score-partwise/work/work-title"], "No. 1");
    // The ampersand has to be escaped in the file for a parser to hand it back like this.
    EXPECT_EQ(v["//identification/creator[@type='composer']"], "Anon & Co");
    // A lyricist after the first page break does not count.
    EXPECT_EQ(v["count(//identification/creator[@type='poet'])"], "1");
    // The element is there but empty. The count above is needed to tell, because a missing element
    // would give an empty answer as well.
    EXPECT_EQ(v["//identification/creator[@type='poet']"], "");
    // One character and " 2024": the copyright sign arrives as one character.
    EXPECT_EQ(v["string-length(//identification/rights)"], "6");
    EXPECT_EQ(v["substring(//identification/rights, 2)"], " 2024");
    // A parser resolves the reference, so only the raw text shows how the sign was stored.
    EXPECT_NE(readText(file).find("<rights>&#x00a9; 2024</rights>"), std::string::npos);
    EXPECT_EQ(v["//encoding/software"], "Quillmark Notaviewer");
    EXPECT_EQ(v["count(/score-partwise/part)"], "5");
    // The drum kit: positions 11, 13 and 17 are instruments 1, 2 and 3 with
    // their General MIDI names; midi-unpitched counts keys from 1.
    EXPECT_EQ(v[kit + "/score-instrument[1]/@id"], "P5-I1");
    EXPECT_EQ(v[kit + "/score-instrument[1]/instrument-name"], "Pedal Hi-Hat");
    EXPECT_EQ(v[kit + "/score-instrument[2]/instrument-name"], "Bass Drum 1");
    EXPECT_EQ(v[kit + "/score-instrument[3]/instrument-name"], "Acoustic Snare");
    // General MIDI has the pedal hi-hat on key 44, bass drum 1 on 36 and the acoustic snare on 38;
    // counted from 1 they become 45, 37 and 39.
    EXPECT_EQ(v[kit + "/midi-instrument[1]/midi-unpitched"], "45");
    EXPECT_EQ(v[kit + "/midi-instrument[2]/midi-unpitched"], "37");
    EXPECT_EQ(v[kit + "/midi-instrument[3]/midi-unpitched"], "39");
    // The part with a single drum follows the same count: key 38 is written as 39.
    EXPECT_EQ(v["//score-part[@id='P2']/midi-instrument/midi-unpitched"], "39");
    EXPECT_EQ(v["//score-part[@id='P2']/score-instrument/instrument-name"], "Acoustic Snare");

    // Name, then channel and program of every MIDI instrument of each part.
    struct Part {
        // instruments lists channel/program pairs, parted by spaces. The pitched parts take
        // channels 1, 2 and 3 while both percussion parts share channel 10. Programs count from 1,
        // which makes the General MIDI flute 74.
        std::string id, name, instruments;
    } parts[] = {
        {"P1", "Flute", "1/74"},
        {"P2", "Percussion", "10/1"},
        {"P3", "Guitar", "2/"},
        {"P4", "Piano", "3/1"},
        {"P5", "Drum Set", "10/1 10/1 10/1"},
    };
    // The queries are gathered first, so that one call answers them together. Each part is asked
    // for three instruments, as many as the drum set has.
    std::vector<std::string> queries;
    for (const Part& p : parts) {
        const std::string part = "//score-part[@id='" + p.id + "']";
        queries.push_back(part + "/part-name");
        for (int i = 1; i <= 3; ++i) {
            queries.push_back(part + "/midi-instrument[" + std::to_string(i) + "]/midi-channel");
            queries.push_back(part + "/midi-instrument[" + std::to_string(i) + "]/midi-program");
        }
    }
    v = test::mxl::xpathValues(file, queries);
    for (const Part& p : parts) {
        const std::string part = "//score-part[@id='" + p.id + "']";
        EXPECT_EQ(v[part + "/part-name"], p.name);
        std::string instruments;
        for (int i = 1; i <= 3; ++i) {
            const std::string channel = v[part + "/midi-instrument[" + std::to_string(i) + "]/midi-channel"];
            // A part with fewer than three instruments leaves the other answers empty, which ends
            // its list.
            if (channel.empty()) break;
            const std::string program = v[part + "/midi-instrument[" + std::to_string(i) + "]/midi-program"];
            // The guitar's program is left out of the comparison, so its entry ends at the slash.
            instruments += (instruments.empty() ? "" : " ") + channel + "/" + (p.id == "P3" ? "" : program);
        }
        EXPECT_EQ(instruments, p.instruments) << p.id;
    }
}

TEST_F(MusicXmlExport, DrumTablatureAndSmallStaves) {
    test::mxl::loadSeveralPartsScore();
    const auto file = exportChecked("staves");
    // The snare: percussion clef, one line, unpitched notes without the
    // key's alteration, each with its instrument.
    EXPECT_EQ(joined(test::mxl::describePart(file, "P2")),
              "|\nattributes\n"
              "note xE4 d=1 v=1 t=quarter instrument=P2-I1\nnote xE4 d=1 v=1 t=quarter instrument=P2-I1\n"
              "note xE4 d=1 v=1 t=quarter instrument=P2-I1\nnote xE4 d=1 v=1 t=quarter instrument=P2-I1\n"
              "|\nnote xE4 d=4 v=1 t=whole instrument=P2-I1\nbarline right light-heavy\n");
    // The piano staff is small: cue size; its empty bars are whole rests.
    EXPECT_EQ(joined(test::mxl::describePart(file, "P4")),
              "|\nattributes\nnote rest d=4 v=1 t=whole\n|\nnote rest d=4 v=1 t=whole\nbarline right light-heavy\n");

    std::vector<std::string> queries = {"//part[@id='P2']//clef/sign",
                                        "//part[@id='P2']//staff-details/staff-lines",
                                        "count(//part[@id='P5']//note/instrument[@id='P5-I3'])",
                                        "//part[@id='P3']//clef/sign",
                                        "//part[@id='P3']//staff-details/staff-lines",
                                        "count(//part[@id='P3']//staff-tuning)",
                                        "//part[@id='P4']//staff-details/staff-type"};
    // Asks five values for each of the guitar's first five notes. The brackets around the path
    // make the index count through the whole part; without them it would start anew in each
    // measure.
    for (int i = 1; i <= 5; ++i) {
        const std::string n = "(//part[@id='P3']//note)[" + std::to_string(i) + "]";
        for (const char* leaf : {"/notations/technical/string", "/notations/technical/fret", "/pitch/step",
                                 "/pitch/alter", "/pitch/octave"})
            queries.push_back(n + leaf);
    }
    auto v = test::mxl::xpathValues(file, queries);
    EXPECT_EQ(v["//part[@id='P2']//clef/sign"], "percussion");
    EXPECT_EQ(v["//part[@id='P2']//staff-details/staff-lines"], "1");
    EXPECT_EQ(v["count(//part[@id='P5']//note/instrument[@id='P5-I3'])"], "1");
    // The guitar: six tuned lines, string and fret of each note.
    EXPECT_EQ(v["//part[@id='P3']//clef/sign"], "TAB");
    EXPECT_EQ(v["//part[@id='P3']//staff-details/staff-lines"], "6");
    EXPECT_EQ(v["count(//part[@id='P3']//staff-tuning)"], "6");
    std::string frets;
    for (int i = 1; i <= 5; ++i) {
        const std::string n = "(//part[@id='P3']//note)[" + std::to_string(i) + "]";
        // Reads as string/fret=pitch, where an alter would stand between step and octave. The
        // pairs agree with standard tuning: string 6 is E2 and fret 3 raises it to G2, string 5 is
        // A2 and fret 2 gives B2, string 1 is E4 and fret 1 gives F4.
        frets += v[n + "/notations/technical/string"] + "/" + v[n + "/notations/technical/fret"] + "=" +
                 v[n + "/pitch/step"] + v[n + "/pitch/alter"] + v[n + "/pitch/octave"] + " ";
    }
    EXPECT_EQ(frets, "6/3=G2 5/2=B2 4/0=D3 1/1=F4 2/0=B3 ");
    EXPECT_EQ(v["//part[@id='P4']//staff-details/staff-type"], "editorial");
}

TEST_F(MusicXmlExport, PitchesFollowClefKeyAccidentalsTiesAndBars) {
    test::mxl::loadAccidentalsScore();
    const auto file = exportChecked("accidentals");
    // A sign lasts to the end of its bar: after the natural in bar 1 the next F5 stays natural
    // without one, and bar 2 is back at F#5. The tie carries the flat of B4 into bar 3, but for
    // the tied note alone; the B4 after it is natural again. The sharp on G5 is gone in bar 4.
    EXPECT_EQ(joined(test::mxl::describePart(file, "P1")),
              "|\nattributes\n"
              "note F#5 d=1 v=1 t=quarter\nnote F5 d=1 v=1 t=quarter acc=natural\nnote F5 d=1 v=1 t=quarter\n"
              "note C#7 d=1 v=1 t=quarter\n"
              "|\nnote F#5 d=1 v=1 t=quarter\nnote rest d=1 v=1 t=quarter\n"
              "note Bb4 d=2 v=1 t=half acc=flat tie=start\n"
              "|\nnote Bb4 d=1 v=1 t=quarter tie=stop\nnote B4 d=1 v=1 t=quarter\n"
              "note G#5 d=1 v=1 t=quarter acc=sharp\nnote G#5 d=1 v=1 t=quarter\nbarline right\n"
              "|\nprint\n"
              "note G5 d=1 v=1 t=quarter\nnote G2 d=1 v=1 t=quarter\nnote E4 d=1 v=1 t=quarter\n"
              "note G4 d=1 v=1 t=quarter\nbarline right light-heavy\n");
}

TEST_F(MusicXmlExport, ChordsVoicesTupletsBeamsSlursTiesGraceAndCueNotes) {
    test::mxl::loadVoicesAndGroupsScore();
    const auto file = exportChecked("voices");
    // The triplet calls for 3 divisions to a quarter: a triplet eighth lasts 3 / 2 * 2 / 3 = 1 and
    // a full bar 12. Chord notes after the first add no time and the grace note has no duration,
    // so bar 3 holds 6 + 6 = 12. In bar 2 the backup of 12 returns to the bar's start, and the
    // second voice fills it with one quarter and three rests.
    EXPECT_EQ(joined(test::mxl::describePart(file, "P1")),
              "|\nattributes\n"
              "note C4 d=3 v=1 t=quarter\nnote chord E4 d=3 v=1 t=quarter\nnote chord G4 d=3 v=1 t=quarter\n"
              "note G4 d=1 v=1 t=eighth tm=3/2\nnote A4 d=1 v=1 t=eighth tm=3/2\nnote B4 d=1 v=1 t=eighth tm=3/2\n"
              "note B4 d=3 v=1 t=quarter\nnote C5 d=3 v=1 t=quarter\n"
              "|\nnote G4 d=6 v=1 t=half\nnote G4 d=3 v=1 t=quarter\nnote G4 d=3 v=1 t=quarter tie=start\n"
              // The second voice is filled to the bar's end.
              "backup 12\nnote C4 d=3 v=2 t=quarter\nnote rest d=3 v=2 t=quarter\n"
              "note rest d=3 v=2 t=quarter\nnote rest d=3 v=2 t=quarter\n"
              "|\nnote G4 d=6 v=1 t=half tie=stop\nnote grace A4 v=1 t=eighth\nnote cue B4 d=6 v=1 t=half\n"
              "|\nnote cue B4 d=6 v=1 t=half\nnote B4 d=6 v=1 t=half\n"
              "|\nnote xG4 d=12 v=1 t=whole\nbarline right light-heavy\n");
    // The index runs through the whole part and counts each head of a chord: 1 to 3 are the
    // opening chord, 4 to 6 the triplet, 7 and 8 the slurred pair.
    const std::string p1 = "(//part[@id='P1']//note)";
    auto v = test::mxl::xpathValues(
        file, {p1 + "[4]/beam[@number='1']", p1 + "[5]/beam", p1 + "[6]/beam", p1 + "[4]/notations/tuplet/@type",
               p1 + "[6]/notations/tuplet/@type", p1 + "[7]/notations/slur/@type", p1 + "[8]/notations/slur/@type",
               "(//note[cue])[1]/notations/tied/@type", "(//note[cue])[2]/notations/tied/@type",
               p1 + "[last()]/notehead", "//note[grace]/stem"});
    EXPECT_EQ(v[p1 + "[4]/beam[@number='1']"] + v[p1 + "[5]/beam"] + v[p1 + "[6]/beam"], "begincontinueend");
    EXPECT_EQ(v[p1 + "[4]/notations/tuplet/@type"] + v[p1 + "[6]/notations/tuplet/@type"], "startstop");
    EXPECT_EQ(v[p1 + "[7]/notations/slur/@type"] + v[p1 + "[8]/notations/slur/@type"], "startstop");
    // The cue notes are tied by their notations only.
    EXPECT_EQ(v["(//note[cue])[1]/notations/tied/@type"] + v["(//note[cue])[2]/notations/tied/@type"], "startstop");
    EXPECT_EQ(v[p1 + "[last()]/notehead"], "x");
    EXPECT_EQ(v["//note[grace]/stem"], "up");
}

// Each beam of a group joins the neighbours that have it too, a beam only
// one note has is a hook towards the group, and a chord's beams go with its
// first note only.
TEST_F(MusicXmlExport, BeamsOfEveryLevelBeginContinueEndOrHook) {
    using namespace test::mxl;
    // Builds one beamed note or chord. code is the note value (4 an eighth, 3 a sixteenth), start
    // opens a new beam group, and further heads lie two positions apart, which is a third.
    const auto beamed = [](int position, int code, bool start, int dots = 0, int heads = 1) {
        ChordSpec s;
        s.code = code;
        s.dots = dots;
        s.beamed = true;
        s.beamStart = start;
        // Emptied first, so that the chord has just the heads added by the loop.
        s.heads.clear();
        for (int h = 0; h < heads; ++h) s.heads.push_back({position + 2 * h});
        return chord(s);
    };
    // An eighth (a chord of two heads) and two sixteenths; a sixteenth and
    // a dotted eighth; a half note.
    const Rec flute = join({clef(1), key(0), timeSig(4, 5), beamed(14, 4, true, 0, 2), beamed(15, 3, false),
                            beamed(16, 3, false), beamed(17, 3, true), beamed(16, 4, false, 1), note(14, 6),
                            barline(7), end()});
    // The values fill the bar of four quarters: an eighth and two sixteenths make the first, a
    // sixteenth and a dotted eighth the second, the half note the rest. So no filling rest joins
    // the notes counted below. The start flag on the fourth event parts the two beam groups.
    loadScore({}, {{u"Flute", 5, false, false, flute}});
    const auto file = exportChecked("beams");
    // Gives the number of beams and the values of levels 1 and 2, parted by spaces. A level
    // without a beam leaves its place empty, so the answer for one beam ends in a space.
    const auto beamsOf = [&](int note) {
        const std::string n = "(//note)[" + std::to_string(note) + "]";
        auto v = test::mxl::xpathValues(file, {"count(" + n + "/beam)", n + "/beam[@number='1']",
                                               n + "/beam[@number='2']"});
        return v["count(" + n + "/beam)"] + " " + v[n + "/beam[@number='1']"] + " " + v[n + "/beam[@number='2']"];
    };
    EXPECT_EQ(beamsOf(1), "1 begin ");
    EXPECT_EQ(beamsOf(2), "0  ");  // the chord's second head
    // The chord before is an eighth and lacks the second beam, so level 1 continues here while
    // level 2 only begins.
    EXPECT_EQ(beamsOf(3), "2 continue begin");
    EXPECT_EQ(beamsOf(4), "2 end end");
    // The dotted eighth that follows has no second beam to join, so the sixteenth's own becomes a
    // hook, pointing forward because its group lies ahead.
    EXPECT_EQ(beamsOf(5), "2 begin forward hook");
    EXPECT_EQ(beamsOf(6), "1 end ");
}

// Two voices whose events alternate in the score (a beam of eighths in the
// lower voice under a rest and a quarter in the upper one) are written
// voice after voice, each voice's beam from its begin to its end with no
// other voice's note between, every note at its own time.
TEST_F(MusicXmlExport, EachVoiceOfAMeasureIsWrittenWholeWithItsBeams) {
    using namespace test::mxl;
    loadVoiceUnderRestScore();
    const auto file = exportChecked("voice-beams");
    // With 2 divisions to a quarter the bar is 8 long. Voice 1 fills it with 2 + 2 + 4, the backup
    // of 8 returns to its start, and voice 2 fills it again with four eighths of 1 and a rest of
    // 4.
    EXPECT_EQ(joined(describePart(file, "P1")),
              "|\nattributes\n"
              "note rest d=2 v=1 t=quarter\nnote G4 d=2 v=1 t=quarter\nnote B4 d=4 v=1 t=half\n"
              "backup 8\n"
              "note C4 d=1 v=2 t=eighth\nnote D4 d=1 v=2 t=eighth\nnote E4 d=1 v=2 t=eighth\n"
              "note F4 d=1 v=2 t=eighth\nnote rest d=4 v=2 t=half\n"
              "barline right light-heavy\n");
    // Picks the notes by their voice element, so the index counts within the second voice; its
    // fifth entry is the rest, which has no beam to ask for.
    const std::string v2 = "(//note[voice='2'])";
    auto v = xpathValues(file, {v2 + "[1]/beam", v2 + "[2]/beam", v2 + "[3]/beam", v2 + "[4]/beam"});
    EXPECT_EQ(v[v2 + "[1]/beam"] + " " + v[v2 + "[2]/beam"] + " " + v[v2 + "[3]/beam"] + " " + v[v2 + "[4]/beam"],
              "begin continue continue end");
}

TEST_F(MusicXmlExport, TextsOfANoteComeBeforeItAndLyricsInVerseOrder) {
    test::mxl::loadTextsScore();
    const auto file = exportChecked("texts");
    // A direction or harmony applies at the point the measure has reached, so it has to precede
    // the note it belongs to. Lyrics do not show up in this summary; they sit inside the first
    // note and are queried below.
    EXPECT_EQ(joined(test::mxl::describePart(file, "P1")),
              "|\nattributes\ndirection pedal\ndirection words\ndirection dynamics\ndirection words\nharmony\n"
              "note G4 d=1 v=1 t=quarter\n"
              "direction wedge\nnote A4 d=1 v=1 t=quarter\n"
              "direction coda\ndirection wedge\nnote B4 d=1 v=1 t=quarter\n"
              "note C5 d=1 v=1 t=quarter\nbarline right light-heavy\n");
    auto v = test::mxl::xpathValues(
        file, {"//sound/@tempo", "//sound/@dynamics", "(//words)[2]", "(//words)[2]/@relative-x",
               "(//words)[2]/@relative-y", "//harmony/kind", "(//note)[1]/lyric[@number='1']/text",
               "(//note)[1]/lyric[@number='2']/text", "(//wedge)[1]/@type", "(//wedge)[2]/@type",
               "(//wedge)[2]/@spread"});
    // Tempo and dynamics each come with a sound element of their own; asking for the attribute
    // picks the right one.
    EXPECT_EQ(v["//sound/@tempo"], "120");
    EXPECT_EQ(v["//sound/@dynamics"], "83");
    EXPECT_EQ(v["(//words)[2]"], "A");
    // The same values as the rehearsal letter gets in WordsArePlacedInTenths, here with the scale
    // that the export worked out for itself.
    EXPECT_EQ(v["(//words)[2]/@relative-x"] + " " + v["(//words)[2]/@relative-y"], "16 4");
    EXPECT_EQ(v["//harmony/kind"], "minor-seventh");
    EXPECT_EQ(v["(//note)[1]/lyric[@number='1']/text"] + " " + v["(//note)[1]/lyric[@number='2']/text"], "lo la");
    EXPECT_EQ(v["(//wedge)[1]/@type"] + " " + v["(//wedge)[2]/@type"] + " " + v["(//wedge)[2]/@spread"],
              "crescendo stop 49");
}

// The scale divides by the staff height, so a height of 0 needs a substitute. The offsets have to
// equal those of the test before, which loads the same texts without giving a height.
TEST_F(MusicXmlExport, AStaffHeightOfZeroScalesAsTheDefaultHeight) {
    test::mxl::loadTextsScore(0);
    const auto file = exportChecked("height0");
    auto v = test::mxl::xpathValues(file, {"(//words)[2]/@relative-x", "(//words)[2]/@relative-y"});
    EXPECT_EQ(v["(//words)[2]/@relative-x"] + " " + v["(//words)[2]/@relative-y"], "16 4");
}

TEST_F(MusicXmlExport, MeasuresRepeatsPaddingAndSystems) {
    test::mxl::loadMeasuresAndSystemsScore();
    const auto file = exportChecked("measures");
    // A bar of three quarters is 3 divisions long: the half note of bar 2 lasts 2, and a rest of 1
    // pads it. Bar 3 begins a new system, marked by print, with new attributes. A forward repeat
    // is written on a left barline, a backward one on a right barline. In the bassoon below, a bar
    // without notes becomes a whole rest that lasts as long as its bar, 3 and then 2.
    EXPECT_EQ(joined(test::mxl::describePart(file, "P1")),
              "|\nattributes\nbarline left heavy-light forward\n"
              "note G4 d=1 v=1 t=quarter\nnote G4 d=1 v=1 t=quarter\nnote G4 d=1 v=1 t=quarter\n"
              "barline right heavy-heavy backward\n"
              "|\nbarline left forward\nnote G4 d=2 v=1 t=half\nnote rest d=1 v=1 t=quarter\n"
              "barline right light-heavy backward\n"
              "|\nprint\nattributes\nnote G4 d=1 v=1 t=quarter\nnote A4 d=1 v=1 t=quarter\n"
              "barline right light-heavy\n");
    // The bassoon has one bar in the first system: the second is filled.
    EXPECT_EQ(joined(test::mxl::describePart(file, "P2")),
              "|\nattributes\nnote F3 d=1 v=1 t=quarter\nnote F3 d=1 v=1 t=quarter\nnote F3 d=1 v=1 t=quarter\n"
              "|\nnote rest d=3 v=1 t=whole\nbarline right\n"
              "|\nprint\nattributes\nnote rest d=2 v=1 t=whole\nbarline right light-heavy\n");
    // One query gives one entry, so the first is the answer. The time changes with this measure,
    // which is why its rests and notes add up to 2 and no longer to 3.
    EXPECT_EQ(test::mxl::xpathValues(file, {"//part[@id='P1']/measure[3]/attributes/time/beats"}).begin()->second, "2");
}

TEST_F(MusicXmlExport, FailuresLeaveThePreviousFileAndTheScoreAlone) {
    test::mxl::loadSeveralPartsScore();
    // Put to unsaved beforehand, so that the check at the end can tell whether an export marks the
    // score as saved.
    setScoreSaved(false);
    const auto target = dir / "score.xml";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the first export starts.
    std::ofstream(target) << "previous";

    // A folder that does not exist.
    const auto nowhere = dir / "missing" / "score.musicxml";
    EXPECT_FALSE(exportMusicXml(scoreModel(), nowhere));
    EXPECT_TRUE(bridge.sawText("Cannot open " + nowhere.string()));

    // Damaged data: a note value code above 8.
    bridge.clear();
    ScoreModel& m = scoreModel();
    const test::mxl::Rec damaged = test::mxl::join({test::mxl::clef(1), test::mxl::key(0), test::mxl::timeSig(4, 5),
                                          {0x0C, 0x24, 0, 0, 0, 0x0E}, test::mxl::barline(7), test::mxl::end()});
    // One damaged staff takes the place of all the others, so the score has to be loaded again
    // before the next export.
    m.staffStreams.assign(1, damaged);
    EXPECT_FALSE(exportMusicXml(scoreModel(), target));
    // The bridge was cleared above to keep the message of the first failure out of this count.
    // ASSERT, because the next line reads the first text.
    ASSERT_EQ(bridge.texts().size(), 1u);
    EXPECT_EQ(bridge.texts()[0].rfind("Sorry, there is a problem creating the MusicXML file.", 0), 0u);
    EXPECT_EQ(readText(target), "previous");
    // score.xml has to be the only entry: a failed export may leave no partly written file beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // The path is remembered for an export that succeeded, and none has so far.
    EXPECT_TRUE(musicXmlExportState().scoreMusicXmlPath.empty());

    // A write that fails (the file-size limit of the process): no success,
    // the previous file stays.
    test::mxl::loadSeveralPartsScore();
    bridge.clear();
    {
        // Crossing the file-size limit raises SIGXFSZ, which ends the process by default. Once it
        // is ignored, the write returns an error instead, and the export can report it.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Only the soft limit is lowered. A process may raise that again up to the hard one,
        // whereas a lowered hard limit could not be restored without privileges.
        rlimit small = old;
        small.rlim_cur = 2000;
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The limit holds for the whole process, any file the test program itself writes included,
        // so the result is kept and checked only after the limit is lifted.
        const bool ok = exportMusicXml(scoreModel(), target);
        ::setrlimit(RLIMIT_FSIZE, &old);
        // Put back after the limit, so that no write meets the small limit while the signal can
        // still end the process.
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok);
    }
    EXPECT_TRUE(bridge.sawText("Bytes were not stored properly")) << joined(bridge.texts());
    EXPECT_EQ(readText(target), "previous");

    // A good export records its path but leaves the score unsaved.
    EXPECT_TRUE(exportMusicXml(scoreModel(), target));
    EXPECT_FALSE(isScoreSaved());
    EXPECT_EQ(musicXmlExportState().scoreMusicXmlPath, target);
    // The default name is the target's file name without its extension.
    EXPECT_EQ(scoreDocument().exportDefaultNames[1], u"score");
    EXPECT_NE(readText(target), "previous");
}

TEST_F(MusicXmlExport, PartChannelsSkipTheDrumChannelAndStayWithinSixteen) {
    // The streams hold nothing but their end, as looking up a channel needs no music. Seventeen
    // staves are one more than there are MIDI channels.
    std::vector<test::mxl::StaffSpec> staves(17, test::mxl::StaffSpec{u"Flute", 5, false, false, test::mxl::end()});
    staves[4] = {u"Snare Drum", 1, false, false, test::mxl::end()};
    test::mxl::loadScore({}, staves);
    // The counter passes the next free channel from one call to the next, so the staves have to be
    // asked in order.
    int counter = 1;
    std::string channels;
    for (int s = 1; s <= 17; ++s) {
        int channel = 0;
        std::uint8_t drum = 0;
        // Values that are not wanted are passed as null. The staff number counts from 1.
        lookUpPartInstrument(scoreModel(), nullptr, nullptr, nullptr, &channel, nullptr, &drum, nullptr, &counter, s);
        channels += std::to_string(channel) + (drum ? "d " : " ");
    }
    // The drum on staff 5 takes channel 10 without using up a number, so staff 6 goes on with 5.
    // Staff 11 gets 11, as 10 is kept for drums, and staff 17 wraps from 16 back to 1.
    EXPECT_EQ(channels, "1 2 3 4 10d 5 6 7 8 9 11 12 13 14 15 16 1 ");
    int channel = 0;
    // Channel and counter belong together: a channel without a counter is refused here, a counter
    // without a channel in the next check.
    EXPECT_THROW(lookUpPartInstrument(scoreModel(), nullptr, nullptr, nullptr, &channel, nullptr, nullptr, nullptr, nullptr, 1),
                 CNiffWriterError);
    EXPECT_THROW(lookUpPartInstrument(scoreModel(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &counter, 1),
                 CNiffWriterError);
}

// Positions count diatonic steps. Under clef type 1 position 0 is G2, so 14 lies two octaves
// higher at G4, and 31 gives C7: 28 steps lead to G6 and three more to C7. Under clef type 10 the
// pitch of position 16 depends on the number of lines, from E4 on one line to B4 on five.
TEST(MusicXmlPitch, StaffPositionsUnderEachClef) {
    struct Case {
        int position;
        int clefType;
        int lines;
        bool tab;
        std::string pitch;
    } cases[] = {
        {0, 1, 5, false, "G2"},  {12, 1, 5, false, "E4"}, {14, 1, 5, false, "G4"}, {20, 1, 5, false, "F5"},
        {31, 1, 5, false, "C7"}, {18, 7, 5, false, "F3"}, {12, 7, 5, false, "G2"}, {16, 4, 5, false, "C4"},
        {16, 5, 5, false, "A3"}, {16, 0, 5, false, "D5"}, {16, 10, 1, false, "E4"}, {16, 10, 5, false, "B4"},
        {16, 12, 5, false, "B4"}, {10, 9, 6, true, "E2"}, {16, 10, 2, false, "F4"}, {16, 10, 3, false, "A4"},
    };
    for (const Case& c : cases) {
        const ClefSignLine clef = clefSignAndLine(c.clefType);
        NotePitch pitch;
        // ASSERT, because after a failure pitch holds no result to compare.
        ASSERT_TRUE(pitchOfStaffPosition(c.position, c.tab, clef.sign, clef.line, c.lines, pitch)) << c.position;
        EXPECT_EQ(std::string(1, static_cast<char>(pitch.step)) + std::to_string(pitch.octave), c.pitch)
            << c.position << " clef " << c.clefType;
    }
}

TEST_F(MusicXmlExport, DivisionsAndDrumSoundsComeFromAPassOverTheStaff) {
    const test::mxl::Rec halves = test::mxl::join({test::mxl::clef(1), test::mxl::key(0), test::mxl::timeSig(4, 5), test::mxl::note(14, 6),
                                         test::mxl::note(14, 6), test::mxl::barline(7), test::mxl::end()});
    // Three quarters in the time of two: each lasts 2/3 of a quarter, so 3 divisions are needed to
    // write it as a whole number, 2.
    const test::mxl::Rec quarterTriplets =
        test::mxl::join({test::mxl::clef(1), test::mxl::key(0), test::mxl::timeSig(2, 5), test::mxl::tuplet(0, 64, 3, 31), test::mxl::note(14),
                    test::mxl::note(14), test::mxl::note(14), test::mxl::barline(7), test::mxl::end()});
    // Three eighths in the time of two fill one quarter: each is 1/3 of it, so 3 divisions are
    // needed here too and each note lasts 1.
    const test::mxl::Rec eighthTriplets =
        test::mxl::join({test::mxl::clef(1), test::mxl::key(0), test::mxl::timeSig(1, 5), test::mxl::tuplet(0, 32, 3, 15), test::mxl::note(14, 4),
                    test::mxl::note(14, 4), test::mxl::note(14, 4), test::mxl::barline(7), test::mxl::end()});
    // Position 17 is played before 14, to show that instrument numbers follow the positions and
    // not the order of the notes.
    const test::mxl::Rec drums = test::mxl::join({test::mxl::clef(10), test::mxl::key(0), test::mxl::timeSig(2, 5), test::mxl::note(17),
                                        test::mxl::note(14), test::mxl::barline(7), test::mxl::end()});
    test::mxl::loadScore({}, {{u"A", 5, false, false, halves},
                         {u"B", 5, false, false, quarterTriplets},
                         {u"C", 5, false, false, eighthTriplets},
                         {u"Snare Drum", 1, false, false, drums}});
    CNVReaderIndexer index;
    // Build takes no score, it goes over the loaded one; so it has to come after loadScore and
    // before the passes that use the index.
    index.Build();
    // A half note lasts 2 quarters, a whole number already, so 1 division is enough.
    EXPECT_EQ(CNVReaderDivisionsCalculator().Divisions(index, 1), 1);
    EXPECT_EQ(CNVReaderDivisionsCalculator().Divisions(index, 2), 3);
    EXPECT_EQ(CNVReaderDivisionsCalculator().Divisions(index, 3), 3);

    std::array<std::uint8_t, 32> used{};
    std::array<std::int32_t, 32> numbers{};
    // The result is the next free number, one more than the two sounds found. Both tables are
    // indexed by staff position.
    EXPECT_EQ(CNVReaderDrumSoundEnumerator().Enumerate(index, 4, used, numbers), 3);
    EXPECT_EQ(numbers[14], 1);
    EXPECT_EQ(numbers[17], 2);
    // The table starts out as zeros, so the -1 in the 32 - 2 = 30 unused places comes from the
    // call.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), -1), 30);
    // Staff 1 is no drum staff, and asking for its drum sounds is refused.
    EXPECT_THROW(CNVReaderDrumSoundEnumerator().Enumerate(index, 1, used, numbers), CNiffWriterError);
}

}  // namespace
}  // namespace cx
