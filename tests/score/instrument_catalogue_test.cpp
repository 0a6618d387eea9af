/*
 * Checks how a written instrument name leads to a program number, clefs, transposition, polyphony
 * and drum keys. A name in one of several languages is first brought to its English catalogue
 * name, then looked up in the definition lines of "General MIDI.txt"; if nothing matches, the
 * staff's type picks a default program. Tests use either the build's generated lists or a small
 * definition file written on the spot. The data folder, the loaded lists and the score model are
 * shared global state, so the folder has to be set before a lookup and the state is reset around
 * each fixture test.
 */
#include "score/instrument_catalogue.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/app_state.h"
#include "score/score_model.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

class Catalogue : public ::testing::Test {
protected:
    // Staff types, staff names and the data folder are global, so leftovers from an earlier test
    // would change which definition a lookup picks.
    void SetUp() override {
        resetAppState();
        resetInstrumentCatalogue();
        scoreModel().clear();
    }
    // Runs while the temporary folder still exists; afterwards the global data folder no longer
    // points to a directory that is about to be deleted.
    void TearDown() override {
        resetAppState();
        resetInstrumentCatalogue();
        scoreModel().clear();
    }
    // The data folder of the build, with the generated lists.
    void useBuildData() {
        // The folder must be set first, because the load reads the name lists from it.
        appState().dataFolder = test::dataDir();
        ASSERT_TRUE(loadInstrumentNameTexts());
    }
    // A data folder of our own with only a "General MIDI.txt".
    void useGeneralMidi(const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a lookup can read it. Binary mode keeps the \r\n endings exactly as
        // the test wrote them. The name lists are not loaded here, so matches come from the
        // definition lines alone.
        std::ofstream(dir / "General MIDI.txt", std::ios::binary) << text;
        appState().dataFolder = dir.path();
    }
    test::TempDir dir;
    test::RecordingUiBridge bridge;
};

TEST_F(Catalogue, TheGeneratedListsHaveTheSameEntriesInEveryLanguage) {
    useBuildData();
    const InstrumentList& en = instrumentList(kLanguageEnglish);
    const InstrumentList& de = instrumentList(kLanguageGerman);
    const InstrumentList& it = instrumentList(kLanguageItalian);
    ASSERT_GT(en.entries.size(), 20u);
    EXPECT_EQ(de.entries.size(), en.entries.size());
    EXPECT_EQ(it.entries.size(), en.entries.size());
    for (std::size_t i = 0; i < en.entries.size(); ++i) {
        EXPECT_EQ(de.entries[i].section, en.entries[i].section);
        EXPECT_EQ(it.entries[i].section, en.entries[i].section);
        // Every catalogue name has a definition line of its own (the
        // default program would come without clefs or drum keys).
        CatalogueInstrument def;
        // Copies character by character without decoding, which is enough for plain ASCII names.
        const std::u16string name(en.entries[i].displayName.begin(), en.entries[i].displayName.end());
        const int program = findInstrumentDefinition(name, -1, &def);
        EXPECT_TRUE(program >= 1000 || def.clefCount > 0) << en.entries[i].displayName;
    }
    EXPECT_EQ(en.entries.back().section, kCatalogueSections - 1);
    EXPECT_EQ(en.sectionNames[1], "Strings");
    // The text keeps one byte per character: \xe4 is the Latin-1 a-umlaut, not a UTF-8 sequence.
    EXPECT_EQ(de.sectionNames[2], "Holzbl\xe4ser");
}

TEST_F(Catalogue, NamesInAnyLanguageFindTheEnglishDefinition) {
    useBuildData();
    for (const char16_t* name : {u"Violins 1", u"Violine", u"violino II", u"Solo violin"}) {
        EXPECT_EQ(findInstrumentDefinition(name, -1), 41) << std::string(name, name + 3);
    }
    std::u16string name = u"Bass Clarinet in Bb";
    // Normalising rewrites the string in place and drops what surrounds the catalogue name, here
    // the key "in Bb".
    ASSERT_TRUE(normaliseInstrumentName(name));
    EXPECT_EQ(name, u"Bass Clarinet");
    CatalogueInstrument def;
    EXPECT_EQ(findInstrumentDefinition(u"Klarinette", -1, &def), 72);
    EXPECT_EQ(def.transposition, -2);
    EXPECT_EQ(getMidiProgramName(41), u"Violin");
    EXPECT_EQ(getMidiProgramName(1), u"Acoustic Grand Piano");
    // Program numbers count from 1 to 128, so 0 and 129 lie just outside. Adding 256 does not
    // change the name: 297 reads as 41.
    EXPECT_EQ(getMidiProgramName(0), u"Unknown");
    EXPECT_EQ(getMidiProgramName(129), u"Unknown");
    EXPECT_EQ(getMidiProgramName(256 + 41), u"Violin");
}

// A definition's own name is that instrument, though a shorter catalogue
// name lies in it: the General MIDI "Acoustic Bass" of a MIDI file is the
// bass instrument, not the bass voice of the catalogue.
TEST_F(Catalogue, TheEntryANameStandsFor) {
    useBuildData();
    const auto& english = instrumentList(kLanguageEnglish).entries;
    const auto entryName = [&](std::u16string_view name) {
        // The result is an index into the English list whatever the language of the name, and
        // negative if nothing matches.
        const int entry = catalogueEntryNamed(name);
        return entry < 0 ? std::string("none") : english[static_cast<std::size_t>(entry)].displayName;
    };
    // General MIDI names, other languages, other cases; the longest name
    // at a word start wins.
    EXPECT_EQ(entryName(u"Acoustic Grand Piano"), "Piano");
    EXPECT_EQ(entryName(u"Electric Piano 1"), "Electric Piano");
    EXPECT_EQ(entryName(u"String Ensemble 2"), "String Ensemble");
    // "Alto Saxophone" does not occur in this abbreviated text, so the shorter "Alto" is the
    // longest name that fits.
    EXPECT_EQ(entryName(u"Alto Sax"), "Alto");
    EXPECT_EQ(entryName(u"Alto Saxophone"), "Alto Saxophone");
    EXPECT_EQ(entryName(u"violino II"), "Violin");
    EXPECT_EQ(entryName(u"Kazoo"), "none");
    EXPECT_EQ(entryName(u""), "none");
}

TEST_F(Catalogue, ADefinitionsOwnNameWinsOverAShorterCatalogueName) {
    useBuildData();
    CatalogueInstrument def;
    EXPECT_EQ(findInstrumentDefinition(u"Acoustic Bass", -1, &def), 33);
    ASSERT_GE(def.clefCount, 1);
    // Octave code 1 stands for an 8 after the clef word, the same code that TREBLE8 yields in the
    // test of the definition fields.
    EXPECT_EQ(def.clefs[0].octave, 1);
    EXPECT_EQ(findInstrumentDefinition(u"acoustic bass", -1), 33);
    EXPECT_EQ(findInstrumentDefinition(u"Bass", -1), 54);  // the voice
    EXPECT_EQ(findInstrumentDefinition(u"Bass Guitar", -1), 34);
}

// The transposition from the reading through the instrument's first clef to
// the sound: the octave a clef's 8 or 15 stands for is the clef's, not a
// further octave.
TEST_F(Catalogue, TheReadingTranspositionLeavesTheClefsOctaveToTheClef) {
    useBuildData();
    struct Case {
        const char16_t* name;
        int reading;
    } cases[] = {
        {u"Acoustic Guitar", 0}, {u"Bass Guitar", 0}, {u"Double Bass", 0}, {u"Tenor", 0},
        {u"Clarinet", -2},       {u"Tenor Saxophone", -14}, {u"Horn", -7}, {u"Piccolo", 12},
        {u"Violin", 0},
    };
    for (const Case& c : cases) {
        CatalogueInstrument def;
        findInstrumentDefinition(c.name, -1, &def);
        EXPECT_EQ(readingTransposition(def), c.reading) << std::string(c.name, c.name + 4);
    }
    // With no clef there is no octave to leave out, so the stated transposition passes through
    // unchanged.
    CatalogueInstrument none;
    none.transposition = 5;
    EXPECT_EQ(readingTransposition(none), 5);
}

TEST_F(Catalogue, DefinitionFieldsAndPartialMatches) {
    useGeneralMidi(
        "// comment line\r\n"
        "57 \"Trumpet\" :TREBLE:-2\r\n"
        "58 \"My Trumpet\" :TREBLE8:+7:POLY_SOME\r\n"
        "59 \"Tuba\" :BASS\r\n"
        "71 \"Clefs\" :TREBLE8:8BASS:ALTO:TENOR:BARITONE:POLY_MANY, :SOPRANO\r\n"
        "72 \"Odd\" :NOCLEF:15TREBLE:FRENCHTREBLE15\n"
        "1003 \"Drums\":64:39:70:50:99:10\n"
        "1005 \"Drums\":61:37\n");
    CatalogueInstrument def;
    // "Trumpet" also lies in this name and its line comes first in the file, yet the longer "My
    // Trumpet" wins.
    EXPECT_EQ(findInstrumentDefinition(u"My Trumpet part", -1, &def), 58);
    EXPECT_EQ(def.transposition, 7);
    EXPECT_EQ(def.polyphony, 1);
    ASSERT_EQ(def.clefCount, 1);
    EXPECT_EQ(def.clefs[0].kind, 2);
    EXPECT_EQ(def.clefs[0].octave, 1);
    EXPECT_EQ(findInstrumentDefinition(u"Trumpet", -1, &def), 57);
    EXPECT_EQ(def.transposition, -2);

    // Only four clef slots exist, so TENOR is the last clef kept. The polyphony word is still read
    // although it stands behind the surplus clefs and has a comma after it.
    EXPECT_EQ(findInstrumentDefinition(u"Clefs", -1, &def), 71);
    ASSERT_EQ(def.clefCount, 4);  // the fifth clef field is ignored
    EXPECT_EQ(def.clefs[1].kind, 8);
    EXPECT_EQ(def.clefs[1].octave, 2);
    EXPECT_EQ(def.clefs[3].kind, 6);
    EXPECT_EQ(def.polyphony, 2);

    // The same struct is reused after a definition with four clefs, so a count of 2 also shows
    // that each lookup starts its clef list anew.
    EXPECT_EQ(findInstrumentDefinition(u"Odd", -1, &def), 72);
    ASSERT_EQ(def.clefCount, 2);  // an unknown clef word takes no slot
    EXPECT_EQ(def.clefs[0].kind, 2);
    EXPECT_EQ(def.clefs[0].octave, 4);
    EXPECT_EQ(def.clefs[1].kind, 1);
    EXPECT_EQ(def.clefs[1].octave, 3);

    // Percussion lines apply to staves of their line count only.
    ScoreModel& m = scoreModel();
    // The percussion program is 1000 plus the number of staff lines: three lines select 1003, five
    // select 1005.
    m.staves.staffTabTypes[2] = 3;
    m.staves.staffTabTypes[3] = 5;
    EXPECT_EQ(findInstrumentDefinition(u"Drums", 2, &def), 1003);
    // A pair gives a position and a key: 64:39 sets entry 64 - 48 = 16 to 39 - 1 = 38, and 70:50
    // sets entry 22 to 49.
    EXPECT_EQ(def.positionMap[16], 38);
    EXPECT_EQ(def.positionMap[22], 49);
    EXPECT_EQ(def.positionMap[1], 45);  // untouched entries keep the default keys
    EXPECT_EQ(def.positionMap[31], 96);
    EXPECT_EQ(findInstrumentDefinition(u"Drums", 3, &def), 1005);
    EXPECT_EQ(def.positionMap[13], 36);
    m.staves.staffTabTypes[4] = 1;
    // The file has no definition for a one-line staff, so the lookup falls back to program 1.
    // Staff -1 sets no line count, and the first "Drums" line in the file is taken.
    EXPECT_EQ(findInstrumentDefinition(u"Drums", 4, &def), 1);
    EXPECT_EQ(findInstrumentDefinition(u"Drums", -1, &def), 1003);
}

TEST_F(Catalogue, EveryNameOfTheShippedDrumKitGetsItsKeys) {
    useBuildData();
    ScoreModel& m = scoreModel();
    m.staves.staffTabTypes[1] = 5;
    for (const char16_t* name : {u"Drums", u"Drum Kit", u"Drum Set"}) {
        // A new struct for each name, so that keys found for one name cannot hide a failed lookup
        // of the next.
        CatalogueInstrument def;
        EXPECT_EQ(findInstrumentDefinition(name, 1, &def), 1005);
        EXPECT_EQ(def.positionMap[13], 36);  // the bass drum, not the default white key
        EXPECT_EQ(def.positionMap[11], 44);
    }
}

// Which instruments of the shipped catalogue play one note at a time: winds,
// brass, voices, basses and the solo bowed strings do; keyboards, guitars,
// harps, mallets, ensembles, choirs and drums may play chords, and so may a
// name the catalogue does not know (its program is only the staff's default).
TEST_F(Catalogue, TheInstrumentsThatPlayOneNoteAtATime) {
    useBuildData();
    // Bass Guitar and Acoustic Guitar get opposite answers, so the full catalogue name has to
    // decide, not a word in it. Violine shows that foreign names are translated first.
    const std::pair<std::u16string, bool> cases[] = {
        {u"Violin", true},          {u"Viola", true},          {u"Cello", true},
        {u"Double Bass", true},     {u"Fiddle", true},         {u"Flute", true},
        {u"Clarinet", true},        {u"Alto Saxophone", true}, {u"Trumpet", true},
        {u"Tuba", true},            {u"Voice", true},          {u"Soprano", true},
        {u"Bass Guitar", true},     {u"Violine", true},        {u"Piano", false},
        {u"Organ", false},          {u"Acoustic Guitar", false}, {u"Harp", false},
        {u"Marimba", false},        {u"String Ensemble", false}, {u"Choir", false},
        {u"Drums", false},          {u"Kazoo Orchestra", false}, {u"", false},
    };
    for (const auto& [name, one] : cases)
        EXPECT_EQ(playsOneNoteAtATime(name), one) << std::string(name.begin(), name.end());
}

TEST_F(Catalogue, DefaultProgramsWithoutAMatch) {
    useGeneralMidi("57 \"Trumpet\"\n");
    ScoreModel& m = scoreModel();
    m.staves.staffTabFlags[1] = 1;
    m.staves.staffTabTypes[1] = 4;
    m.staves.staffTabFlags[2] = 1;
    m.staves.staffTabTypes[2] = 6;
    // Both the flag and the type of the staff count here: type 4 gives 33 and type 6 gives 26,
    // while an unflagged staff or no staff gives 1.
    EXPECT_EQ(findInstrumentDefinition(u"Nothing", 1), 33);
    EXPECT_EQ(findInstrumentDefinition(u"Nothing", 2), 26);
    EXPECT_EQ(findInstrumentDefinition(u"Nothing", 3), 1);
    EXPECT_EQ(findInstrumentDefinition(u"Nothing", -1), 1);
    // Changing the folder takes effect without a reset: Trumpet is no longer found, the default of
    // staff 1 comes back and the definition stays empty.
    appState().dataFolder = dir / "missing";
    CatalogueInstrument def;
    EXPECT_EQ(findInstrumentDefinition(u"Trumpet", 1, &def), 33);
    EXPECT_EQ(def.clefCount, 0);
    EXPECT_EQ(getMidiProgramName(57), u"Unknown");
}

TEST_F(Catalogue, ShortNames) {
    // These run before the lists are loaded, so only the general rule of cutting words to three
    // letters applies. Once the lists are there, Oboe becomes "Ob." instead of "Obo.", which is
    // why the order of the two halves matters.
    EXPECT_EQ(abbreviateInstrumentName(u"Piano Right"), u"Pia. Rig.");
    EXPECT_EQ(abbreviateInstrumentName(u"Oboe"), u"Obo.");
    EXPECT_EQ(abbreviateInstrumentName(u"Alt-Sax 2"), u"Alt.-Sax 2");
    EXPECT_EQ(abbreviateInstrumentName(u""), u"");
    useBuildData();
    // Only the catalogue name inside the text is replaced by its listed short form; the number
    // after it or a word before it, like "Solo", stays whole.
    EXPECT_EQ(abbreviateInstrumentName(u"Violin 1"), u"Vln. 1");
    EXPECT_EQ(abbreviateInstrumentName(u"Solo Bass Clarinet"), u"Solo B.Cl.");
    EXPECT_EQ(abbreviateInstrumentName(u"Synth Lead"), u"Syn. Lea.");  // no short form in the list

    scoreModel().staves.staffNames[1] = u"Violin 1";
    const std::u16string& first = cachedInstrumentNameForStaff(1);
    EXPECT_EQ(first, u"Vln. 1");
    // Renaming the staff must be enough to refresh the short form; a cache that looked at the
    // staff number alone would still answer "Vln. 1".
    scoreModel().staves.staffNames[1] = u"Oboe";
    EXPECT_EQ(cachedInstrumentNameForStaff(1), u"Ob.");
}

TEST_F(Catalogue, OverlongLinesAreReportedAndReadOnAsTheNextLine) {
    const fs::path p = dir / "lines.txt";
    std::ofstream(p, std::ios::binary) << "abcdefgh\r\nxy\rz";
    std::FILE* f = std::fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string line;
    // The return value tells whether the file has ended, not whether a line was read. A limit of 6
    // leaves room for five characters, so "abcdefgh" comes back as "abcde" and then "fgh".
    EXPECT_FALSE(getLine(line, f, 6));
    EXPECT_EQ(line, "abcde");
    EXPECT_TRUE(bridge.sawText("getLine() - Could not fit whole line into buffer."));
    EXPECT_FALSE(getLine(line, f, 6));
    EXPECT_EQ(line, "fgh");
    EXPECT_FALSE(getLine(line, f, 6));
    EXPECT_EQ(line, "xy");
    // A lone \r ended the line before. The last line has no ending, so its text arrives together
    // with the end-of-file result and must still be used.
    EXPECT_TRUE(getLine(line, f, 6));
    EXPECT_EQ(line, "z");
    std::fclose(f);
}

// The folder exists but holds no list files; after the failed load, normalising has no names to
// match and reports failure too.
TEST_F(Catalogue, AMissingListFileStopsTheLoad) {
    appState().dataFolder = dir.path();
    EXPECT_FALSE(loadInstrumentNameTexts());
    std::u16string name = u"Violin";
    EXPECT_FALSE(normaliseInstrumentName(name));
}

TEST(CatalogueLists, DamagedBuffersEndTheList) {
    // The explicit lengths, 26 here and 4 for the section names, keep the embedded zero bytes,
    // where a plain literal would end at the first. The data stops right after the name Harp,
    // which must still become the third entry.
    const std::string buffer("Flute\0Fl.\0\x01\x05Oboe\0\x01\x06\x03\x01Harp\0", 26);
    const InstrumentList list = parseInstrumentList(std::string("A\0B\0", 4), buffer);
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].shortName, "Fl.");
    EXPECT_FALSE(list.entries[1].hasShortName);
    EXPECT_EQ(list.entries[2].section, 1);
    EXPECT_EQ(list.sectionNames[1], "B");
}

}  // namespace
}  // namespace cx
