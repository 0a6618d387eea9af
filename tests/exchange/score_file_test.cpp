/*
 * Writes scores to real files, reads them back and checks the bytes, the model and the messages.
 * The score lives in shared state behind scoreModel(), scoreDocument() and pageStore(): a loader
 * fills it, writeScoreFile puts it on disk, and readScoreFile replaces it once a file is accepted.
 * Expected files are spelled out with ScoreFileBuilder, states are compared through modelSnapshot,
 * and the bridge records messages and supplies answers. The fixture resets the shared state around
 * its tests, so each has to load or build its own score.
 */
#include "exchange/score_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/string_table.h"
#include "exchange/score_file_helpers.h"
#include "score/instrument_catalogue.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "tests/exchange/score_file_fixtures.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ScoreFileBuilder;

// Three 32-bit numbers, low byte first, so 0, 1, 0, 0 makes 256. The writer puts them in for a
// page that has no page file of its own.
const Bytes kPlaceholderPage = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 256, 0, 0

class ScoreFile : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        appState().dataFolder = test::dataDir();
        appState().makerAppDataFolder = home.path() / "Quillmark";
        fs::create_directories(sharedFolder());
        resetScoreDocumentState();
        resetInstrumentCatalogue();
        ASSERT_TRUE(loadInstrumentNameTexts());
        scoreFilePartners() = {};
    }
    void TearDown() override {
        resetScoreDocumentState();
        resetInstrumentCatalogue();
        resetAppState();
    }
    fs::path file(const std::string& name) const { return home / name; }
    // Makes an ordinary save and returns the file's bytes; version 0 asks for the version held in
    // memory. The check is an EXPECT because ASSERT returns without a value and so compiles only
    // in void functions.
    Bytes save(const std::string& name, int version = 0) {
        EXPECT_TRUE(writeScoreFile(file(name), false, kSendNone, false, false, version));
        return test::readFile(file(name));
    }
    test::TempDir home;
    test::RecordingUiBridge bridge;
};

// A save into a folder that takes no new file names the folder; a missing
// folder is still a file that cannot be opened.
TEST_F(ScoreFile, ASaveIntoAFolderThatCannotBeWrittenSaysSo) {
    test::loadMinimalScore();
    // The superuser writes into any ordinary folder; the kernel's own
    // folder of devices takes no new file from anyone.
    fs::path readOnly = home / "read-only";
    if (::geteuid() == 0) {
        readOnly = "/sys";
    } else {
        fs::create_directories(readOnly);
        // Execute stays on so that paths inside the folder can still be looked up; without it
        // fs::exists on the target would throw instead of answering false.
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const struct {
        fs::path target;
        std::string expected;
    } cases[] = {
        {readOnly / "song.opt", "The folder " + readOnly.string() + " cannot be written."},
        {home / "missing" / "song.opt", loadResString(10229) + (home / "missing" / "song.opt").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        bridge.clear();
        EXPECT_FALSE(writeScoreFile(c.target, false, kSendNone, false, false, 0));
        ASSERT_EQ(bridge.boxes().size(), 1u);
        // rfind from position 0 can match only at the front, so the message must begin with the
        // expected text and may go on after it.
        EXPECT_EQ(bridge.boxes()[0].text.rfind(c.expected, 0), 0u) << bridge.boxes()[0].text;
        EXPECT_FALSE(fs::exists(c.target));
    }
    if (readOnly != "/sys") fs::permissions(readOnly, fs::perms::owner_all);
}

TEST_F(ScoreFile, TheMinimalScoreIsWrittenFieldByField) {
    test::loadMinimalScore();
    setScoreSaved(false);
    const Bytes written = save("min.opt");
    ScoreFileBuilder b;
    b.header(5, 2);
    b.staff(0x400000, u"Base", u"Bas.", test::kMinimalStaff0);
    b.staff(0x140000, u"Piano", u"Pno.", test::kMinimalStaff1);
    b.markers({0x80, 0x88, 0x90});
    b.onePage(1001, 77, 5, kPlaceholderPage);
    EXPECT_EQ(written, b.bytes);
    EXPECT_TRUE(isScoreSaved());
    EXPECT_EQ(scoreDocument().scoreDocumentPath, file("min.opt"));
    EXPECT_EQ(scoreDocument().gDocumentTitle, u"min");
    EXPECT_EQ(test::readFile(makeSharedPath("!Index")).size(), 13u);
    // The page width and staff count sit at their offsets in both forms.
    ASSERT_TRUE(writeScoreFile(file("min.bak"), true, kSendNone, true, false, 0));
    const Bytes backup = test::readFile(file("min.bak"));
    // The offsets follow from the header. A backup has 7 bytes for "Backup" and its zero, 21 for
    // the program name, the version at 28 and 13 filler bytes, so the width is at 42; 2 + 2 + 1 +
    // 2 bytes later comes the staff count at 49. An ordinary file opens with 9 bytes instead of 7
    // and has no filler: version at 30, width at 31, staff count at 38.
    EXPECT_EQ(backup[42] | (backup[43] << 8), 2100);
    EXPECT_EQ(backup[49], 2);
    EXPECT_EQ(written[31] | (written[32] << 8), 2100);
    EXPECT_EQ(written[38], 2);
}

// An ordinary read brings versions 4 and 3 up to 5 in memory, and writing the older version again
// must give the same bytes. The models are compared only for version 5, because writing an older
// version changes records it does not know.
TEST_F(ScoreFile, ScoresRoundTripByteExactInEveryWrittenVersion) {
    for (auto load : {&test::loadMinimalScore, &test::loadLargerScore}) {
        for (int version : {5, 4, 3}) {
            load();
            const Bytes before = test::modelSnapshot();
            const Bytes first = save("a.opt", version);
            scoreDocument().scoreFileJustRead = false;
            ASSERT_TRUE(readScoreFile(file("a.opt"), false, false));
            EXPECT_EQ(scoreModel().scoreFileVersion, 5);
            // The next checks of the drawn symbols against it are the stricter ones.
            EXPECT_TRUE(scoreDocument().scoreFileJustRead);
            if (version == 5) {
                EXPECT_EQ(test::modelSnapshot(), before);
            }
            EXPECT_EQ(save("b.opt", version), first) << "version " << version;
        }
        // The backup form, quiet, in the version held in memory.
        load();
        const Bytes before = test::modelSnapshot();
        ASSERT_TRUE(writeScoreFile(file("undo"), true, kSendNone, true, true, 0));
        Bytes first = test::readFile(file("undo"));
        scoreModel().clear();
        ASSERT_TRUE(readScoreFile(file("undo"), true, true));
        scoreModel().currentPage = 1;
        EXPECT_EQ(test::modelSnapshot(), before);
        ASSERT_TRUE(writeScoreFile(file("undo2"), true, kSendNone, true, true, 0));
        Bytes second = test::readFile(file("undo2"));
        ASSERT_EQ(first.size(), second.size());
        // The filler lies at 29 to 41, behind the version byte; 42 is already the page width and
        // must still be compared.
        std::fill(first.begin() + 29, first.begin() + 42, 0);  // the filler bytes differ
        std::fill(second.begin() + 29, second.begin() + 42, 0);
        EXPECT_EQ(first, second);
    }
}

TEST_F(ScoreFile, OlderVersionsGetTheRecordsTheyKnow) {
    struct Case {
        Bytes record;
        int version;
        Bytes expected;
    };
    // Records are rewritten in place and keep their length. A chord's voice is bits 3 and 4 of its
    // fifth byte, and version 3 loses bit 4: 0x18 becomes 0x08, 0x10 becomes 0. In the 0x55, 0x5D
    // and 0x8E records the voice is the top two bits and bit 6 goes, so 0xC0 becomes 0x80. The
    // repeat ending drops its sixth byte, moves its texts down by one and gains a zero at the end,
    // which keeps it at ten bytes.
    const std::vector<Case> cases = {
        {{0x48}, 4, {0x00}},                                      // coda gap
        {{0x48}, 5, {0x48}},
        {{0x51, 0x02}, 3, {0x09, 0x02}},                          // percussion clef
        {{0x51, 0x02}, 4, {0x51, 0x02}},
        {{0xBA}, 4, {0x3A}},                                      // hidden key signature
        {{0x0C, 0x14, 0xFF, 0, 0x18, 10}, 4, {0x0C, 0x14, 0xE3, 0, 0x18, 10}},  // voice 3 kept
        {{0x0C, 0x14, 0xFF, 0, 0x18, 10}, 3, {0x0C, 0x14, 0xE3, 0, 0x08, 10}},  // voice 3 -> 1
        {{0x0C, 0x14, 0x1C, 0, 0x10, 10}, 3, {0x0C, 0x14, 0x00, 0, 0x00, 10}},  // voice 2 -> 0
        {{0x55, 0xFF}, 4, {0x55, 0xC3}},                          // bits 2-5 cleared
        {{0x55, 0xFF}, 3, {0x55, 0x83}},                          // and voice 3 -> 2
        {{0x5D, 0xFF}, 3, {0x5D, 0xBF}},                          // bar rest keeps its count bits
        {{0x8E, 1, 0xC0, 64, 8}, 3, {0x8E, 1, 0x80, 64, 8}},      // group voice 3 -> 2
        {{0xD6, 1, 0, 1, 0}, 4, {0xFE, 1, 0, 1, 0}},              // pedal mark
        {{0xE6, 1, 0x40, 3, 0}, 4, {0xFE, 1, 0x40, 3, 0}},        // ornament
        {{0x4F, 6, 0, 0, 7, 'a', 0, 'b', 0}, 4, {0x07, 6, 0, 0, 7, 'a', 0, 'b', 0}},       // coda text
        {{0x67, 7, 0, 0, 30, 1, '1', 0, '.', 0}, 4, {0x07, 7, 0, 0, 30, '1', 0, '.', 0, 0}},  // repeat ending
    };
    for (const Case& c : cases) {
        Bytes r = c.record;
        downConvertRecord(r.data(), static_cast<int>(r.size()), c.version, 5);
        EXPECT_EQ(r, c.expected) << int(c.record[0]) << " for version " << c.version;
    }
    ScoreModel& m = scoreModel();
    m.clear();
    m.staves.staffTabFlags[1] = 1;
    m.staves.staffTabTypes[1] = 6;
    m.staves.staffTabTypes[2] = 2;
    m.gPrintTabRhythm = false;
    // Staff 1 has its tab flag as 0x800000, type 6 from bit 18 up and, with gPrintTabRhythm off,
    // bit 17. Version 3 keeps all three; version 2 gets type 5 and no bit 17. Type 2 on staff 2 is
    // kept for version 4 but becomes 5 for version 3.
    EXPECT_EQ(packStaffAttributeWord(m, 1, 5), 0x800000u | (6u << 18) | (1u << 17));
    EXPECT_EQ(packStaffAttributeWord(m, 1, 3), 0x800000u | (6u << 18) | (1u << 17));
    EXPECT_EQ(packStaffAttributeWord(m, 1, 2), 0x800000u | (5u << 18));
    EXPECT_EQ(packStaffAttributeWord(m, 2, 4), 2u << 18);
    EXPECT_EQ(packStaffAttributeWord(m, 2, 3), 5u << 18);
}

TEST_F(ScoreFile, OlderFilesAreUpConvertedUnlessReadQuietly) {
    // The bytes to watch are the 0x10 in the chord, the 0xC0 after 0x55 and the 0xC0 in the 0x8E
    // record. An ordinary read turns each into 0; a quiet backup read leaves them and the version
    // as stored.
    const Bytes music = {0x0C, 0x14, 0x00, 0x00, 0x10, 0x0A, 0x55, 0xC0, 0x8E, 0x01, 0xC0, 0x40, 0x08, 0x80, 0x88, 0x90};
    for (bool backup : {false, true}) {
        ScoreFileBuilder b;
        b.header(3, 2, backup);
        b.staff(0, u"Base", u"Bas.", {0x88, 0x90}, 3);
        b.staff(5u << 18, u"Flute", u"Fl.", music, 3);
        b.markers({0x80, 0x88, 0x90});
        b.u32(0);
        b.u32(0);
        b.u32(0);
        test::writeFile(file("v3.opt"), b.bytes);
        ASSERT_TRUE(readScoreFile(file("v3.opt"), backup, backup)) << backup << " " << (bridge.texts().empty() ? "" : bridge.texts().back());
        const auto s = scoreModel().stream(1);
        if (!backup) {
            EXPECT_EQ(Bytes(s.begin(), s.end()),
                      (Bytes{0x0C, 0x14, 0x00, 0x00, 0x00, 0x0A, 0x55, 0x00, 0x8E, 0x01, 0x00, 0x40, 0x08, 0x80, 0x88, 0x90}));
            EXPECT_EQ(scoreModel().scoreFileVersion, 5);
        } else {
            EXPECT_EQ(Bytes(s.begin(), s.end()), music);
            EXPECT_EQ(scoreModel().scoreFileVersion, 3);
        }
    }
}

TEST_F(ScoreFile, NarrowFilesKeepTheirLayoutAndVersionOneEndsAfterTheMarkers) {
    const Bytes text = {0x0F, 4, 0, 0x87, 'l', 'a', 0x88, 0x90};  // a narrow lyric, 6 bytes
    // These versions store names and texts with one byte per character. Unlike version 3, they are
    // not raised to 5 by an ordinary read, and a new save must give back the same file.
    for (int version : {1, 2}) {
        ScoreFileBuilder b;
        b.header(version, 2);
        b.staff(0, u"Base", u"Bas.", text, version);
        b.bytes.insert(b.bytes.end(), {0, 0, 0x14});
        b.text("Fl\xf6te");
        b.text("Fl.");
        b.u32(2);
        b.raw({0x88, 0x90});
        b.markers({0x88, 0x90});
        // A version 1 file has no page tables, so the reader fills in -1 for the id and the aux
        // value. In version 2 the page entry comes from the record: file id 7, 254, page id 42.
        if (version == 2) b.onePage(42, 43, 7, kPlaceholderPage);
        test::writeFile(file("old.opt"), b.bytes);
        ASSERT_TRUE(readScoreFile(file("old.opt"), false, false)) << version;
        const ScoreModel& m = scoreModel();
        EXPECT_EQ(m.scoreFileVersion, version);
        EXPECT_EQ(m.staves.staffNames[1], u"Fl\u00f6te");
        EXPECT_EQ(m.pageCount, 1);
        if (version == 1) {
            EXPECT_EQ(m.pageIds[1], -1);
            EXPECT_EQ(m.pageAuxValues[1], -1);
            EXPECT_EQ(m.pageEntries[1], (ScorePageEntry{-1, 0, -1}));
        } else {
            EXPECT_EQ(m.pageIds[1], 42);
            EXPECT_EQ(m.pageEntries[1], (ScorePageEntry{7, 254, 42}));
        }
        // Saved again, the narrow layout stays: a request for version 3 is not
        // honoured with narrow records.
        const Bytes again = save("again.opt", 3);
        EXPECT_EQ(again[30], version);
        EXPECT_EQ(again, b.bytes);
    }
}

TEST_F(ScoreFile, TheOtherFormIsRefused) {
    test::loadMinimalScore();
    // Apart from the path, the two calls differ only in the fourth argument, which picks the form:
    // false gives an ordinary file, true a backup. Each is then read as the opposite form, and
    // even the quiet read reports the refusal.
    ASSERT_TRUE(writeScoreFile(file("full.opt"), true, kSendNone, false, false, 0));
    ASSERT_TRUE(writeScoreFile(file("backup"), true, kSendNone, true, false, 0));
    const Bytes before = test::modelSnapshot();
    EXPECT_FALSE(readScoreFile(file("full.opt"), true, true));
    EXPECT_FALSE(readScoreFile(file("backup"), false, false));
    // Each message names the file it refused.
    EXPECT_EQ(bridge.texts(),
              (std::vector<std::string>{"This is not a file produced by Notaviewer.\n\n" + file("full.opt").string(),
                                        "This is not a file produced by Notaviewer.\n\n" + file("backup").string()}));
    EXPECT_EQ(test::modelSnapshot(), before);
}

TEST_F(ScoreFile, DamagedAndHostileFilesAreRefusedAndTheScoreStays) {
    // Builds a file that is good up to the end of staff 0. The header promises two staves, so
    // change has to add staff 1 and what follows, which puts the damage where the case wants it.
    auto valid = [](auto&& change) {
        ScoreFileBuilder b;
        b.header(5, 2);
        b.staff(0x400000, u"Base", u"Bas.", test::kMinimalStaff0);
        change(b);
        return b.bytes;
    };
    auto rest = [](ScoreFileBuilder& b) {
        b.markers({0x80, 0x88, 0x90});
        b.onePage(1, 2, 3, kPlaceholderPage);
    };
    struct Case {
        std::string name;
        Bytes bytes;
        std::string message;
    };
    const std::string notOurs = "This is not a file produced by Notaviewer.";
    const std::string damaged = "This Notaviewer file is damaged and cannot be opened.";
    std::vector<Case> cases = {
        {"empty", {}, notOurs},
        {"magic without end", Bytes(40, 'V'), notOurs},
        // A file that starts as a score file and then does not fit: damaged.
        {"version 0", [] { ScoreFileBuilder b; b.header(0, 1); return b.bytes; }(), damaged},
        {"version 9", [] { ScoreFileBuilder b; b.header(9, 1); return b.bytes; }(), damaged},
        {"64 staves", [] { ScoreFileBuilder b; b.header(5, 64); return b.bytes; }(),
         "This file cannot be opened as it contains more staves than this version of Notaviewer can handle."},
        {"stream longer than the file", valid([](ScoreFileBuilder& b) {
             b.u24(0);
             b.wide(u"P");
             b.wide(u"P");
             // Added to a position in 32 bits this length would wrap: 0xFFFFFFF0 + 0x10 is 0,
             // which looks like a place inside the file.
             b.u32(0xFFFFFFF0u);
             b.raw(test::kMinimalStaff1);
         }), damaged},
        {"no page break and end", valid([&](ScoreFileBuilder& b) {
             b.staff(0, u"P", u"P", {0x09, 0x00, 0x00});
             rest(b);
         }), damaged},
        {"chord past the stream", valid([&](ScoreFileBuilder& b) {
             b.staff(0, u"P", u"P", {0x88, 0x90, 0x0C, 0x14});
             rest(b);
         }), damaged},
        {"text swallowing the end", valid([&](ScoreFileBuilder& b) {
             // The last two bytes look like the page break and end, yet they belong to the text
             // begun by 0x07. Only walking the records from the start shows it.
             b.staff(0, u"P", u"P", {0x07, 0x02, 0x00, 0x88, 0x90});
             rest(b);
         }), damaged},
        {"name without end", valid([](ScoreFileBuilder& b) {
             b.u24(0);
             for (int i = 0; i < 50; ++i) b.u16('x');
         }), damaged},
        {"huge marker count", valid([](ScoreFileBuilder& b) {
             b.staff(0, u"P", u"P", test::kMinimalStaff1);
             b.u32(0x7FFFFFFFu);
             b.raw({0x88, 0x90});
         }), damaged},
        {"markers that are not marks", valid([](ScoreFileBuilder& b) {
             b.staff(0, u"P", u"P", test::kMinimalStaff1);
             b.markers({0x07, 0x01, 0x00, 0x88, 0x90});
         }), damaged},
        {"page tables cut short", valid([](ScoreFileBuilder& b) {
             b.staff(0, u"P", u"P", test::kMinimalStaff1);
             b.markers({0x88, 0x90});
             b.u32(1);
         }), damaged},
        {"page data past the end", valid([](ScoreFileBuilder& b) {
             b.staff(0, u"P", u"P", test::kMinimalStaff1);
             b.markers({0x88, 0x90});
             b.onePage(1, 2, 3, {});
             // With an empty page file the last four bytes are its length, so cutting them off and
             // writing a new value replaces just that field.
             b.bytes.resize(b.bytes.size() - 4);
             b.u32(0x10000000u);
         }), damaged},
        {"negative page data", valid([](ScoreFileBuilder& b) {
             b.staff(0, u"P", u"P", test::kMinimalStaff1);
             b.markers({0x88, 0x90});
             b.onePage(1, 2, 3, {});
             b.bytes.resize(b.bytes.size() - 4);
             // Read as a signed 32-bit number this is -12, which would move the position
             // backwards.
             b.u32(0xFFFFFFF4u);
         }), damaged},
        {"page header past the end", valid([](ScoreFileBuilder& b) {
             b.staff(0, u"P", u"P", test::kMinimalStaff1);
             b.markers({0x88, 0x90});
             b.u32(1);
             b.u32(2);
             b.u32(1);
             // A good record has 8 here: 2 bytes of file id, 2 for the 254 and 4 of page id. This
             // one claims 32767 with only those 8 behind it.
             b.u16(0x7FFF);
             b.u16(3);
             b.u16(254);
             b.u32(1);
         }), damaged},
    };
    // Every cut of a good file.
    test::loadLargerScore();
    const Bytes good = save("good.opt");
    // The cuts fall at 0, 13, 26 and so on, short of the whole file. The opening text with its
    // zero takes 9 bytes, so of these only the empty file is not ours; from 13 on it has begun as
    // a score file and counts as damaged.
    for (std::size_t cut = 0; cut < good.size(); cut += 13)
        cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + static_cast<long>(cut)),
                         cut < 9 ? notOurs : damaged});

    test::loadLargerScore();
    // With an unsaved score readScoreFile would first ask whether to save it, and that question
    // would mix with the expected message. The mark must also outlast all the refusals.
    setScoreSaved(true);
    const Bytes before = test::modelSnapshot();
    scoreDocument().scoreFileJustRead = false;
    for (const Case& c : cases) {
        bridge.clear();
        test::writeFile(file("bad.opt"), c.bytes);
        EXPECT_FALSE(readScoreFile(file("bad.opt"), false, false)) << c.name;
        EXPECT_FALSE(scoreDocument().scoreFileJustRead) << c.name;
        EXPECT_EQ(bridge.texts(), std::vector<std::string>{c.message + "\n\n" + file("bad.opt").string()}) << c.name;
        EXPECT_EQ(test::modelSnapshot(), before) << c.name;
        // 3 is the file id these cases give their page, so a folder for it would mean page data
        // was unpacked before the file was accepted.
        EXPECT_FALSE(fs::exists(pageFolderPath(3))) << c.name;
    }
    EXPECT_TRUE(isScoreSaved());
}

TEST_F(ScoreFile, LongStaffNamesAreReadToTheirEndAndCut) {
    ScoreFileBuilder b;
    b.header(5, 2);
    b.staff(0, u"Base", u"Bas.", {0x88, 0x90});
    // Only 31 units of a name are kept, but all 40 and all 300 must be consumed up to the zero.
    // Otherwise the stream length would be read from the middle of a name, which the stream size
    // below would show.
    b.staff(5u << 18, std::u16string(40, u'n'), std::u16string(300, u's'), test::kMinimalStaff1);
    b.markers({0x80, 0x88, 0x90});
    b.onePage(1, 2, 3, kPlaceholderPage);
    test::writeFile(file("long.opt"), b.bytes);
    ASSERT_TRUE(readScoreFile(file("long.opt"), false, false));
    EXPECT_EQ(scoreModel().staves.staffNames[1], std::u16string(31, u'n'));
    EXPECT_EQ(scoreModel().stream(1).size(), test::kMinimalStaff1.size());
    // The writer never writes more than 31 units.
    scoreModel().staves.staffNames[1] = std::u16string(40, u'n');
    const Bytes written = save("cut.opt");
    ASSERT_TRUE(readScoreFile(file("cut.opt"), false, false));
    EXPECT_EQ(scoreModel().staves.staffNames[1], std::u16string(31, u'n'));
    EXPECT_EQ(save("cut2.opt"), written);
}

TEST_F(ScoreFile, AnUnsavedScoreIsKeptUnlessItWasSavedOrGivenUp) {
    test::loadMinimalScore();
    save("other.opt");
    test::loadLargerScore();
    setScoreSaved(false);
    const Bytes before = test::modelSnapshot();
    int saveCalls = 0;
    // Answering Yes runs this command, and its result decides: false gives up the read and keeps
    // the old score, true lets the read go on.
    scoreDocument().saveCommand = [&saveCalls] {  // a save the user cancels
        ++saveCalls;
        return false;
    };

    bridge.queueAnswers({kAnswerYes});
    EXPECT_FALSE(readScoreFile(file("other.opt"), false, false));
    EXPECT_EQ(saveCalls, 1);
    EXPECT_EQ(test::modelSnapshot(), before);
    EXPECT_EQ(bridge.boxes().back().caption, "Warning from Quillmark Cantorixon");
    EXPECT_EQ(bridge.boxes().back().text, "Would you like to save the current score first?");

    bridge.queueAnswers({3});  // Cancel
    EXPECT_FALSE(readScoreFile(file("other.opt"), false, false));
    EXPECT_EQ(test::modelSnapshot(), before);

    scoreDocument().saveCommand = [] {
        setScoreSaved(true);
        return true;
    };
    bridge.queueAnswers({kAnswerYes});
    EXPECT_TRUE(readScoreFile(file("other.opt"), false, false));
    EXPECT_EQ(scoreModel().staffCount, 2);

    setScoreSaved(false);
    bridge.queueAnswers({kAnswerNo});
    EXPECT_TRUE(readScoreFile(file("other.opt"), false, false));
    EXPECT_TRUE(isScoreSaved());
    EXPECT_EQ(scoreDocument().scoreFileBaseName, u"other");

    scoreDocument().gPageReadingActive = true;
    bridge.clear();
    EXPECT_FALSE(readScoreFile(file("other.opt"), false, false));
    EXPECT_NE(bridge.texts().at(0).find("whilst Notaviewer is reading"), std::string::npos);
}

TEST_F(ScoreFile, OnlyASaveMarksTheScoreSaved) {
    test::loadMinimalScore();
    setScoreSaved(false);
    // A send leaves both the path and the saved mark alone, and a snapshot or a failed save leaves
    // the mark. If one of them set it, a later read would replace the unsaved score without
    // asking.
    ASSERT_TRUE(writeScoreFile(file("Transfer.opt"), false, kSendNotationProgram, false, false, 1));
    EXPECT_FALSE(isScoreSaved());
    EXPECT_TRUE(scoreDocument().scoreDocumentPath.empty());
    ASSERT_TRUE(writeScoreFile(file("snapshot"), true, kSendNone, true, true, 0));
    EXPECT_FALSE(isScoreSaved());
    EXPECT_FALSE(writeScoreFile(home / "missing" / "x.opt", false, kSendNone, false, false, 0));
    EXPECT_FALSE(isScoreSaved());
    EXPECT_NE(bridge.texts().back().find("Cannot open "), std::string::npos);
    ASSERT_TRUE(writeScoreFile(file("Song.opt"), false, kSendNone, false, false, 0));
    EXPECT_TRUE(isScoreSaved());
    EXPECT_EQ(scoreDocument().gDocumentTitle, u"Song");
}

TEST_F(ScoreFile, AScoreReadBackKeepsTheOriginItWasSavedWithAnyOtherIsTypedInput) {
    test::loadMinimalScore();
    scoreDocument().origin = ScoreOrigin::RecordedAudio;
    ASSERT_TRUE(writeScoreFile(file("Heard.opt"), false, kSendNone, false, false, 0));
    // The copy has the same bytes under another name yet reads as TypedInput, so the contents
    // alone do not decide the origin. It is read after RecordedAudio was restored, so the reader
    // has to set the value anew.
    fs::copy_file(file("Heard.opt"), file("Other.opt"));
    resetScoreDocument();
    EXPECT_EQ(scoreDocument().origin, ScoreOrigin::TypedInput);
    ASSERT_TRUE(readScoreFile(file("Heard.opt"), false, false));
    EXPECT_EQ(scoreDocument().origin, ScoreOrigin::RecordedAudio);
    ASSERT_TRUE(readScoreFile(file("Other.opt"), false, false));
    EXPECT_EQ(scoreDocument().origin, ScoreOrigin::TypedInput);
}

TEST_F(ScoreFile, VersionsForPartnersAndRequests) {
    ScoreModel& m = scoreModel();
    ScoreFilePartners& p = scoreFilePartners();
    m.scoreFileVersion = 5;
    // With version 5 in memory, the guitar program at 2.0 gets version 3. The notation program
    // gets 4 at 4.0, but 5 at both 7.2 and 2.5.
    p.fretlabMajorVersion = 2.0;
    EXPECT_EQ(sendTargetFileVersion(kSendGuitarProgram), 3);
    p.engraviaMajorVersion = 7.2;
    EXPECT_EQ(sendTargetFileVersion(kSendNotationProgram), 5);
    p.engraviaMajorVersion = 4.0;
    EXPECT_EQ(sendTargetFileVersion(kSendNotationProgram), 4);
    p.engraviaMajorVersion = 2.5;
    EXPECT_EQ(sendTargetFileVersion(kSendNotationProgram), 5);
    // A request counts only for a plain save: 4 is taken, and 0 means the version in memory. With
    // the first argument true, or in a send, it is passed over.
    EXPECT_EQ(chooseScoreFileVersion(false, kSendNone, false, 4), 4);
    EXPECT_EQ(chooseScoreFileVersion(false, kSendNone, false, 0), 5);
    EXPECT_EQ(chooseScoreFileVersion(true, kSendNone, false, 3), 5);
    EXPECT_EQ(chooseScoreFileVersion(false, kSendNotationProgram, false, 1), 5);
    // A score held in version 2 has narrow records, so neither a partner nor a request raises it.
    m.scoreFileVersion = 2;
    EXPECT_EQ(sendTargetFileVersion(kSendGuitarProgram), 2);
    EXPECT_EQ(chooseScoreFileVersion(false, kSendNone, false, 4), 2);
}

TEST_F(ScoreFile, PageFilesTravelInsideTheScoreFile) {
    test::loadLargerScore();
    scoreModel().currentPage = 1;
    pageStore().currentLayout.boxes = {{1, 2, 3, 4}};
    pageStore().currentLayout.rows.resize(1);
    storeCurrentPageData(false, true);  // page 1 has its file, page 2 none
    const Bytes page1 = test::readFile(pageFilePath(32));
    // readFile returns no bytes for a file it cannot open, so without this check two missing page
    // files would compare as equal.
    ASSERT_FALSE(page1.empty());
    save("pages.opt");
    // The page files go from disk here, so those found after the read were unpacked from the score
    // file.
    clearPageTempDirs();
    ASSERT_TRUE(readScoreFile(file("pages.opt"), false, false));
    EXPECT_EQ(test::readFile(pageFilePath(32)), page1);
    EXPECT_EQ(test::readFile(pageFilePath(33)), kPlaceholderPage);
    EXPECT_TRUE(pageStore().pageHasLayout);
}

TEST_F(ScoreFile, AScoreOfTheBaseStaffOnlyTakesItsMarksFromTheSpareStream) {
    test::loadMinimalScore();
    scoreModel().staffCount = 1;
    save("base.opt");
    ASSERT_TRUE(readScoreFile(file("base.opt"), false, false));
    // The file holds no stream for these slots, so each one gets the markers as its stream. They
    // contain one page break, 0x88, which agrees with the page count of 1.
    for (int s = 1; s < kStaffSlots; ++s) {
        const auto stream = scoreModel().stream(s);
        EXPECT_EQ(Bytes(stream.begin(), stream.end()), (Bytes{0x80, 0x88, 0x90})) << s;
    }
    EXPECT_EQ(scoreModel().pageCount, 1);
}

TEST(ScoreFileHelpers, TitlesAndByteOrders) {
    struct Case {
        std::string path;
        std::u16string title;
    };
    // Only the part after the last dot can go: a.b.c gives a.b. Endings of one, three or four
    // letters are dropped, as is a bare dot, but the six letters of .backup stay.
    for (const Case& c : {Case{"/a/score.opt", u"score"}, Case{"a.b.c", u"a.b"}, Case{"page.tiff", u"page"},
                          Case{"archive.backup", u"archive.backup"}, Case{"x", u"x"}, Case{"dir/name.", u"name"}}) {
        EXPECT_EQ(getFileTitle(c.path), c.title) << c.path;
    }
    test::TempDir dir;
    const fs::path p = dir / "bytes";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    writeBE16(f, -1);
    writeLE16(f, 0x1234);
    writeBE24(f, 0x123456);
    std::fclose(f);
    EXPECT_EQ(test::readFile(p), (Bytes{0xFF, 0xFF, 0x34, 0x12, 0x12, 0x34, 0x56}));
    EXPECT_EQ(maxDouble(1.0, 2.0), 2.0);
    EXPECT_EQ(maxDouble(2.0, 2.0), 2.0);
    // The results fit a > b ? a : b: a comparison with NaN is false, so the second argument is
    // returned. std::max returns the first one then and would fail both NaN checks.
    EXPECT_TRUE(std::isnan(maxDouble(1.0, std::nan(""))));
    EXPECT_EQ(maxDouble(std::nan(""), 3.0), 3.0);
    EXPECT_EQ(returnTwo(), 2);
}

}  // namespace
}  // namespace cx
