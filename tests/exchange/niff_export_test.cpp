// NIFF export of hand-built scores. The expected chunk sequences are worked
// out by hand from the music of each fixture: time-slices where a voice's
// position in the bar changes, the barline groups of each style with their
// measure-start time-slice, node chunks of beams, tuplets, slurs and ties
// after the stems and heads they touch, lyrics before the next stem or rest.
#include <gtest/gtest.h>

#include <algorithm>

#include "exchange/niff_export.h"
#include "score/score_document.h"
#include "tests/exchange/niff_fixtures.h"
#include "tests/exchange/score_file_fixtures.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::concat;
using test::lyric;
using test::NiffCheck;
using test::pageText;
using test::placement;
using test::StreamBytes;
using Lines = std::vector<std::string>;

class NiffExport : public test::NiffExportTest {};

// One staff, one page, one system of two 3/4 bars: a dotted two-head chord
// with a flat, an eighth rest, a natural-flat, then a note with two lyric
// lines, a half rest and a final barline; a title on the page.
const StreamBytes kSongPage = concat({pageText(5, 400, 200, u"Song"), {0x88, 0x90}});
const StreamBytes kSongStaff = concat({
    {0x09, 0x00},                              // treble clef
    {0x12},                                    // one flat
    {0x1B, 0x05},                              // 3/4
    {0x14, 0x54, 0x00, 0x00, 0x00, 0x70, 0x0C},  // dotted quarter, heads 4 (flat) and 0
    {0x45, 0x00},                              // eighth rest
    {0x0C, 0x14, 0x00, 0x00, 0x20, 0xEE},      // quarter, stem down, natural-flat on 2
    {0x00},
    {0x0C, 0x14, 0x00, 0x00, 0x00, 0x0C},      // quarter on 0
    lyric(2, u"la"),
    lyric(4, u"lb"),
    {0x65, 0x00},                              // half rest
    {0x38, 0x80, 0x88, 0x90},                  // final barline
});

TEST_F(NiffExport, AOneStaffScoreIsTheFileItsPartsDescribe) {
    test::loadNiffScore(kSongPage, {{kSongStaff, u"Piano"}});
    const NiffCheck check = exportChecked();
    EXPECT_EQ(check.form.flatten(), (Lines{
        "LIST setp", "clt", "nnfo 6b 2 1 100 -1",
        "LIST prts", "part 0 \"Piano\" \"Pno.\" 1 -1 -1 0", "END prts",
        "stbl", "END setp",
        "LIST data", "LIST page", "pghd", "tag 48 2100", "tag 17 2970",
        "LIST syst", "syhd", "tag 1 0 0",
        "LIST staf", "sthd", "tag 32 0", "tag 29 5", "tag 1 0 0", "tag 48 4000", "tag 17 30",
        "text \"Song\"", "tag 3 pghd", "tag 1 400 200",
        "tmsl 2 0/1", "clef 1 2 0", "keys 8", "time 3 4",
        "stem", "tag 47 0", "tag 22 0 1 0",
        "note 4 4 3/8", "acdl 2", "augd",
        "note 4 0 3/8", "augd",
        "tmsl 2 3/8", "rest 5 0 1/8", "tag 47 0",
        "tmsl 2 1/2", "stem", "tag 47 0", "tag 22 0 2 0",
        "note 4 2 1/4", "acdl 3", "acdl 2",
        "tmsl 2 3/4", "barl 1 1 1", "tmsl 1 3/4",
        "stem", "tag 47 0", "tag 22 0 1 0", "note 4 0 1/4",
        "lyrc \"lb\" 0", "tag 3 tmsl", "tag 1 0 -20",
        "lyrc \"la\" 1", "tag 3 tmsl", "tag 1 0 -10",
        "tmsl 2 1/4", "rest 3 0 1/2", "tag 47 0",
        "tmsl 2 3/4", "barl 1 1 1", "barl 2 1 1", "tmsl 1 3/2",
        "END staf", "END syst", "END page", "END data"}));
    EXPECT_EQ(check.strings, (Lines{"Piano", "Pno.", "Song", "la", "lb"}));
}

// Two staves over two pages. Page 1, system 0: on the piano a 3:2 eighth
// tuplet beamed as one group, a slur over two tied quarters, a quarter rest;
// then a grace eighth, a cue-size quarter with accent and staccato, a dotted
// half rest and an end-repeat barline. The small violin staff opens with a
// start repeat and has a whole rest and a three-bar rest. System 1: two
// beamed eighths and rests on the piano, nothing on the violin. Page 2,
// system 2: nothing on the piano, a whole rest on the violin.
const StreamBytes kTwoPages = concat({pageText(5, 400, 200, u"Song"), pageText(6, 1500, 260, u"Me"), {0x88},
                                      pageText(20, 1000, 2900, u"2"), {0x88, 0x90}});
const StreamBytes kPiano = concat({
    placement(100, 300),
    {0x09, 0x00}, {0x02}, {0x23, 0x05},
    {0x86, 0x20, 0x00, 0x83, 0x0F},           // tuplet: 3 eighths in a quarter, bracket
    {0x0C, 0x10, 0x00, 0x00, 0xC0, 0x0E},     // beam start
    {0x0C, 0x10, 0x00, 0x00, 0x40, 0x10},
    {0x0C, 0x10, 0x00, 0x00, 0x40, 0x12},
    {0x8E, 0x20, 0x00, 0x40, 0x08},           // slur
    {0x96, 0x01, 0x00, 0x40, 0x0A},           // tie
    {0x0C, 0x14, 0x00, 0x00, 0x00, 0x0E},
    {0x0C, 0x14, 0x00, 0x00, 0x00, 0x0E},
    {0x55, 0x00},
    {0x00},
    {0x0C, 0x10, 0x00, 0x80, 0x04, 0x10},     // grace eighth
    {0x0C, 0x14, 0xA0, 0x81, 0x00, 0x0E},     // cue quarter, staccato, accent
    {0x65, 0x01},                             // dotted half rest
    {0x18, 0x80},                             // end repeat
    placement(100, 900),
    {0x0C, 0x10, 0x00, 0x00, 0xC0, 0x0C},
    {0x0C, 0x10, 0x00, 0x00, 0x40, 0x0C},
    {0x55, 0x00}, {0x65, 0x00},
    {0x38, 0x80, 0x88},
    {0x80, 0x88, 0x90},
});
const StreamBytes kViolin = concat({
    placement(100, 500),
    {0x10},                                   // start repeat before any note
    {0x39, 0x00}, {0x02}, {0x23, 0x05},
    {0x75, 0x00}, {0x00},                     // whole rest
    {0x3D, 0x00}, {0x00},                     // three-bar rest
    {0x80},
    {0x80, 0x88},
    placement(120, 400),
    {0x75, 0x00}, {0x00},
    {0x80, 0x88, 0x90},
});

class TwoPages : public NiffExport {
protected:
    void SetUp() override {
        NiffExport::SetUp();
        test::loadNiffScore(kTwoPages, {{kPiano, u"Piano"}, {kViolin, u"Violin", 5, false, true}});
    }
};

TEST_F(TwoPages, TheSetupSectionListsBothPartsAndEveryString) {
    const NiffCheck check = exportChecked();
    const test::NiffNode* parts = check.form.list("prts");
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->flatten(),
              (Lines{"part 0 \"Piano\" \"Pno.\" 1 -1 -1 0", "part 1 \"Violin\" \"Vln.\" 1 -1 -1 0"}));
    EXPECT_EQ(check.strings, (Lines{"Piano", "Pno.", "Violin", "Vln.", "Song", "Me", "3", "2"}));

    // Names of 5, 4, 6 and 4 characters lie at 0, 6, 11 and 18.
    CNVReaderIndexer indexer;
    NiffStringList list;
    collectNiffStrings(indexer, list);
    ASSERT_GE(list.count(), 4);
    EXPECT_EQ(list.records()[0].stringOffset, 0);
    EXPECT_EQ(list.records()[1].stringOffset, 6);
    EXPECT_EQ(list.records()[2].stringOffset, 11);
    EXPECT_EQ(list.records()[3].stringOffset, 18);
}

TEST_F(TwoPages, TupletBeamSlurTieGraceAndCueNotes) {
    const NiffCheck check = exportChecked();
    const test::NiffNode* staff = check.form.list("staf", 0);
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(staff->flatten(), (Lines{
        "sthd", "tag 32 0", "tag 29 5", "tag 1 0 0", "tag 48 4000", "tag 17 30",
        "text \"Song\"", "tag 3 pghd", "tag 1 400 200",
        "text \"Me\"", "tag 3 pghd", "tag 1 1500 260",
        "tmsl 2 0/1", "clef 1 2 0", "keys 0", "time 4 4",
        "stem", "tag 47 0", "tag 22 0 1 0",
        "tupl", "tag 45 3/8 1/4 7", "tag 18 0", "tag 28 3",
        "beam 0 2", "tag 18 0", "tag 28 3",
        "note 4 2 1/8",
        "tmsl 2 1/12", "stem", "tag 47 0", "tag 22 0 1 0",
        "tupl", "tag 18 0", "beam 1 1", "tag 18 0", "note 4 4 1/8",
        "tmsl 2 1/6", "stem", "tag 47 0", "tag 22 0 1 0",
        "tupl", "tag 18 0", "beam 2 0", "tag 18 0", "note 4 6 1/8",
        "tmsl 2 1/4", "stem", "tag 47 0", "tag 22 0 1 0",
        "slur", "tag 44 1", "tag 18 0", "tag 28 2",
        "note 4 2 1/4", "tie", "tag 44 2", "tag 18 0", "tag 28 2",
        "tmsl 2 1/2", "stem", "tag 47 0", "tag 22 0 1 0",
        "slur", "tag 18 0",
        "note 4 2 1/4", "tie", "tag 18 0",
        "tmsl 2 3/4", "rest 4 0 1/4", "tag 47 0",
        "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 1/1",
        "stem", "tag 47 0", "tag 22 0 1 0", "tag 14 0/1", "note 4 4 1/8", "tag 14 0/1",
        "stem", "tag 47 0", "tag 22 0 1 0", "tag 38", "artc 2", "artc 4", "note 4 2 1/4", "tag 38",
        "tmsl 2 1/4", "rest 3 0 3/4", "tag 47 0", "augd",
        "tmsl 2 1/1", "rept 10 0", "barl 1 1 1", "barl 2 1 1", "tmsl 1 2/1"}));
}

TEST_F(TwoPages, ALeadingStartRepeatAndAMultiBarRestOnASmallStaff) {
    const NiffCheck check = exportChecked();
    const test::NiffNode* staff = check.form.list("staf", 1);
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(staff->flatten(), (Lines{
        "sthd", "tag 32 1", "tag 29 5", "tag 1 0 200", "tag 48 4000", "tag 17 20",
        "barl 2 1 1", "barl 1 1 1", "rept 10 0", "tmsl 1 0/1",
        "tmsl 2 0/1", "clef 2 6 0", "keys 0", "time 4 4",
        "rest 2 0 1/1", "tag 47 0",
        "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 1/1",
        "rest 12 0 4/4", "tag 47 0", "text \"3\"",
        "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 2/1"}));
}

TEST_F(TwoPages, StavesWithoutContentGetBarRestsAndIdsRunThroughTheFile) {
    const NiffCheck check = exportChecked();
    const std::vector<const test::NiffNode*> pages = check.form.lists("page");
    ASSERT_EQ(pages.size(), 2u);
    const std::vector<const test::NiffNode*> systems = check.form.lists("syst");
    ASSERT_EQ(systems.size(), 3u);
    EXPECT_EQ(systems[1]->children.front().lines, (Lines{"syhd", "tag 1 100 900"}));
    const std::vector<const test::NiffNode*> staves = check.form.lists("staf");
    ASSERT_EQ(staves.size(), 6u);
    // The second beam of the file is beam 1; its group of two has the node
    // count on its first node only.
    EXPECT_EQ(staves[2]->flatten(), (Lines{
        "sthd", "tag 32 0", "tag 29 5", "tag 1 0 0", "tag 48 4000", "tag 17 30",
        "tmsl 2 0/1", "stem", "tag 47 0", "tag 22 0 1 0", "beam 0 1", "tag 18 1", "tag 28 2", "note 4 0 1/8",
        "tmsl 2 1/8", "stem", "tag 47 0", "tag 22 0 1 0", "beam 1 0", "tag 18 1", "note 4 0 1/8",
        "tmsl 2 1/4", "rest 4 0 1/4", "tag 47 0",
        "tmsl 2 1/2", "rest 3 0 1/2", "tag 47 0",
        "tmsl 2 1/1", "barl 1 1 1", "barl 2 1 1", "tmsl 1 3/1"}));
    // The violin has nothing in system 1: placed at the piano's staff, one
    // bar rest with a single barline.
    EXPECT_EQ(staves[3]->flatten(), (Lines{
        "sthd", "tag 32 1", "tag 29 5", "tag 1 0 0", "tag 48 4000", "tag 17 20",
        "tmsl 2 0/1", "rest 2 0 1/1", "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 3/1"}));
    // Page 2: the violin has the content, so the system and the page number
    // are the violin's; the empty piano staff before it has no staff of the
    // page to stand at and is placed at the page's origin.
    EXPECT_EQ(systems[2]->children.front().lines, (Lines{"syhd", "tag 1 120 400"}));
    EXPECT_EQ(staves[4]->flatten(), (Lines{
        "sthd", "tag 32 0", "tag 29 5", "tag 1 -120 -400", "tag 48 4000", "tag 17 30",
        "tmsl 2 0/1", "rest 2 0 1/1", "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 4/1"}));
    EXPECT_EQ(staves[5]->flatten(), (Lines{
        "sthd", "tag 32 1", "tag 29 5", "tag 1 0 0", "tag 48 4000", "tag 17 20",
        "text \"2\"", "tag 3 pghd", "tag 1 1000 2900",
        "tmsl 2 0/1", "rest 2 0 1/1", "tag 47 0",
        "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 4/1"}));
}

TEST_F(TwoPages, AnExportLeavesTheSavedStateAndRecordsThePath) {
    setScoreSaved(false);
    exportChecked("Evening.nif");
    EXPECT_FALSE(isScoreSaved());
    EXPECT_EQ(niffExportState().scoreNiffPath, file("Evening.nif"));
    EXPECT_EQ(scoreDocument().exportDefaultNames[2], u"Evening");
    // A second export replaces the file.
    exportChecked("Evening.nif");
    EXPECT_TRUE(bridge.texts().empty());
}

// A tablature staff: tablature tag and six lines in the staff header; each
// head of a chord gets its fret and doubled string, and no accidental. Bar 2
// brings two time signatures: only the first, the common-time symbol with
// its flag, is written; bar 3 the cut-time symbol.
TEST_F(NiffExport, TablatureAndTimeSignatureSymbols) {
    const StreamBytes guitar = concat({
        {0x49, 0x00},                                   // tablature clef
        {0x23, 0x05},                                   // 4/4
        {0x14, 0x14, 0x00, 0x00, 0x00, 0x23, 0x00},     // string 1 fret 3, string 0 open
        {0x65, 0x00}, {0x55, 0x00}, {0x00},
        {0x23, 0x2D},                                   // common time, flag set
        {0x13, 0x26},                                   // cut time
        {0x75, 0x00}, {0x00},
        {0x13, 0x26},                                   // cut time
        {0x75, 0x00}, {0x00},
        {0x80, 0x88, 0x90},
    });
    test::loadNiffScore({0x88, 0x90}, {{guitar, u"Guitar", 6, true}});
    const NiffCheck check = exportChecked();
    const test::NiffNode* staff = check.form.list("staf");
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(staff->flatten(), (Lines{
        "sthd", "tag 32 0", "tag 29 6", "tag 16", "tag 1 0 0", "tag 48 4000", "tag 17 30",
        "tmsl 2 0/1", "clef 6 8 0", "time 4 4",
        "stem", "tag 47 0", "tag 22 0 1 0",
        "note 4 2 1/4", "gttb 3 2", "note 4 0 1/4", "gttb 0 0",
        "tmsl 2 1/4", "rest 3 0 1/2", "tag 47 0",
        "tmsl 2 3/4", "rest 4 0 1/4", "tag 47 0",
        "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 1/1",
        "time -1 255", "tag 19",
        "rest 2 0 1/1", "tag 47 0",
        "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 2/1",
        "time -2 255",
        "rest 2 0 1/1", "tag 47 0",
        "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 3/1"}));
}

// Page 2 has a page number but no music: its page list holds the header
// alone and its text is not in the string table, so that the page number of
// page 3 still meets its own string. The horn's part carries the catalogue's
// transposition.
TEST_F(NiffExport, APageWithoutContentAndATransposingPart) {
    const StreamBytes page = concat({pageText(5, 400, 200, u"Title"), {0x88}, pageText(20, 1000, 2900, u"2"),
                                     {0x88}, pageText(20, 1000, 2900, u"3"), {0x88, 0x90}});
    const StreamBytes horn = {0x09, 0x00, 0x23, 0x05, 0x75, 0x00, 0x00, 0x80, 0x88,
                              0x80, 0x88,
                              0x75, 0x00, 0x00, 0x80, 0x88, 0x90};
    test::loadNiffScore(page, {{horn, u"Horn"}});
    const NiffCheck check = exportChecked();
    const std::vector<const test::NiffNode*> pages = check.form.lists("page");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1]->flatten(), (Lines{"pghd", "tag 48 2100", "tag 17 2970"}));
    EXPECT_EQ(pages[2]->list("staf")->flatten(), (Lines{
        "sthd", "tag 32 0", "tag 29 5", "tag 1 0 0", "tag 48 4000", "tag 17 30",
        "text \"3\"", "tag 3 pghd", "tag 1 1000 2900",
        "tmsl 2 0/1", "rest 2 0 1/1", "tag 47 0",
        "tmsl 2 1/1", "barl 1 1 1", "tmsl 1 2/1"}));
    EXPECT_EQ(check.strings, (Lines{"Horn", "Hn.", "Title", "3"}));
    EXPECT_EQ(check.form.list("prts")->flatten(), (Lines{"part 0 \"Horn\" \"Hn.\" 1 -1 -1 -7"}));
}

// Part names are written before the string table: their offsets count the
// bytes the table stores, so a character outside Windows-1252 (one '?'
// byte for two UTF-16 units) does not shift the names after it, and
// Windows-1252 letters keep their own bytes.
TEST_F(NiffExport, PartNamesPointAtTheirStringsWhateverTheirCharacters) {
    const StreamBytes rest = {0x09, 0x00, 0x23, 0x05, 0x75, 0x00, 0x00, 0x80, 0x88, 0x90};
    test::loadNiffScore({0x88, 0x90}, {{rest, u"\U0001D11E Cor\u00E9 \u20AC"}, {rest, u"Horn"}});
    const NiffCheck check = exportChecked();
    const std::vector<std::string> parts = check.form.list("prts")->flatten();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].rfind("part 0 \"? Cor\u00E9 \u20AC\" \"", 0), 0u) << parts[0];
    EXPECT_EQ(parts[1], "part 1 \"Horn\" \"Hn.\" 1 -1 -1 -7");
}

// The larger score of the score-file tests (three staves, one of them
// tablature and one small, a chord symbol, a lyric, a 39-bar rest, two
// pages) makes a file the checker accepts, with every text in its place.
TEST_F(NiffExport, TheLargerScoreOfTheFileTestsIsAValidFile) {
    test::loadLargerScore();
    const NiffCheck check = exportChecked();
    EXPECT_EQ(check.form.lists("page").size(), 2u);
    EXPECT_EQ(check.form.lists("syst").size(), 2u);
    EXPECT_EQ(check.form.lists("staf").size(), 6u);
    const Lines firstStaff = check.form.list("staf", 0)->flatten();
    for (const char* line : {"text \"A Title\"", "chrd \"C#m7/G#\"", "lyrc \"la-la\" 0"})
        EXPECT_NE(std::find(firstStaff.begin(), firstStaff.end(), line), firstStaff.end()) << line;
    const Lines secondPage = check.form.list("staf", 3)->flatten();
    for (const char* line : {"text \"2\"", "rest 12 0 6/8", "text \"39\""})
        EXPECT_NE(std::find(secondPage.begin(), secondPage.end(), line), secondPage.end()) << line;
}

}  // namespace
}  // namespace cx
