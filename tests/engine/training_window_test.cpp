// The instrument training window's logic: its name tables, its filters and
// columns, its clicks in song and database mode, and storing the song's
// selected groups as training samples.
#include "engine/instruments/training_window.h"

#include <gtest/gtest.h>

#include <set>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/instruments/instrument_recognition.h"
#include "score/instrument_catalogue.h"
#include "tests/engine/timbre_fixture.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "Unicode/Utils/text_codec.h"

namespace cx::test {
namespace {

// Two families ("Keys", "Winds") of the tables' byte form: an entry is its
// name, an optional short form, then a marker pair; 3 ends a family.
std::string familyTable() { return std::string("Keys\0Winds\0", 11); }
// Five entries in two families, with a short form on "Piano" and "Flute" only. The tests count
// types from 0 within a family, while the second marker byte counts from 1: "Clarinet" carries 3
// and is type 2 of family 1.
std::string instrumentTable() {
    std::string t;
    // Appending a C string stops at its terminator, so the zero byte that ends each text has to be
    // pushed separately.
    auto text = [&t](const char* s) { t += s, t.push_back('\0'); };
    auto marker = [&t](char kind, char value) { t.push_back(kind), t.push_back(value); };
    text("Piano");
    text("Pno.");
    marker(1, 1);
    text("Organ");
    marker(1, 2);
    marker(3, 1);
    text("Flute");
    text("Fl.");
    marker(1, 1);
    text("Oboe");
    marker(1, 2);
    text("Clarinet");
    marker(1, 3);
    marker(3, 2);
    t.push_back('\0');
    return t;
}

// Gives each test the two small name tables and a one-track song. Window, catalogue, groups and
// document are global state shared by all tests, so they are reset both before and after each one.
class TrainingWindowTest : public TrainingDatabaseFixture {
protected:
    void SetUp() override {
        TrainingDatabaseFixture::SetUp();
        resetTrainingWindowState();
        resetTrainingWindowServices();
        resetInstrumentCatalogue();
        resetTrackDocument();
        harmonicGroupLists().songGroups.clear();
        // Set before sharedFolder() is created and before a test stores anything, since storing a
        // sample also saves the database to disk.
        appState().makerAppDataFolder = home.path() / "maker";
        std::filesystem::create_directories(sharedFolder());
        InstrumentCatalogueState& c = instrumentCatalogue();
        c.sectionBuffers[0] = familyTable();
        c.instrumentBuffers[0] = instrumentTable();
        // Installed after the services were reset, so the reset cannot drop it. It captures this,
        // which is why TearDown resets the services while the fixture still exists.
        trainingWindowServices().redrawTrainingWindow = [this] { ++redraws; };
        trackDocumentFile().documentTitle = "song.wav";
        TrackDocumentState& d = trackDocument();
        d.trackCount = 1;
        // At 0.1 s a block, frame numbers turn into label times by a tenth: a group over frames 10
        // to 18 reads "1.0-1.8s".
        trackRecord(0).blockDuration = 0.1f;
    }
    // Undoes SetUp, with the base fixture last. Database mode is switched off here too, because a
    // failed ASSERT leaves a test early and could otherwise hand the mode on to the next one.
    void TearDown() override {
        harmonicGroupLists().songGroups.clear();
        harmonicGroupLists().trainingMode = false;
        resetInstrumentCatalogue();
        resetTrainingWindowState();
        resetTrainingWindowServices();
        resetTrackDocument();
        resetAppState();
        TrainingDatabaseFixture::TearDown();
    }

    // A song group at the pitch over frames [start, start + 8), selected or not.
    HarmonicGroup& addSongGroup(int pitch, int start, bool selected) {
        harmonicGroupLists().songGroups.push_back(makeProfileGroup(pitch, inverseN, 8, 0, 0.0, start));
        HarmonicGroup& g = harmonicGroupLists().songGroups.back();
        // Selects the stored element rather than a local copy, as the window lists the groups
        // found in songGroups.
        if (selected) selectGroupHarmonics(&g);
        return g;
    }
    // A click at the middle of a column's row.
    void click(int column, int row, bool control = false) {
        // x lands 3 units inside the column's left edge: for column 2 it is the margin plus the
        // widths of columns 0 and 1 plus 3. The row is not checked against the list, so a large
        // one serves as a click below the last row.
        int x = kTrainingMargin + 3;
        for (int c = 0; c < column; ++c) x += kTrainingColumnWidths[static_cast<std::size_t>(c)];
        // Laid out again before every click, because a filter or selection changed since the last
        // layout can change which rows there are.
        layoutTrainingWindow();
        trainingWindowClick(x, kTrainingMargin + kTrainingRowHeight * row + 5, false, control);
    }
    // Texts come in the order of the layout's items, so an index into the result is a row only as
    // long as the rows are laid out from top to bottom.
    static std::vector<std::string> column(const TrainingPaintLayout& layout, int c) {
        std::vector<std::string> texts;
        for (const TrainingPaintItem& i : layout.items)
            if (i.column == c) texts.push_back(i.text);
        return texts;
    }
    // A cell that is not in the layout yields a default-made colour instead of a failure of its
    // own.
    static TrainingColour colourOf(const TrainingPaintLayout& layout, int c, int row) {
        for (const TrainingPaintItem& i : layout.items)
            if (i.column == c && i.row == row) return i.colour;
        return {};
    }

    TempHome home;
    int redraws = 0;
};

TEST(TrainingNameTables, EachFamilysSectionHoldsTheFirstTextOfEveryEntry) {
    const auto types = parseInstrumentTypeNames(instrumentTable());
    ASSERT_EQ(types.size(), 3u);  // the last marker opens an empty third section
    // "Pno." is missing because it is the second text of its entry; likewise "Fl." below.
    EXPECT_EQ(types[0], (std::vector<std::string>{"Piano", "Organ"}));
    EXPECT_EQ(types[1], (std::vector<std::string>{"Flute", "Oboe", "Clarinet"}));
    EXPECT_TRUE(types[2].empty());
    EXPECT_EQ(parseFamilyNames(familyTable()), (std::vector<std::string>{"Keys", "Winds"}));
    // Windows-1252 names come out as UTF-8.
    EXPECT_EQ(parseFamilyNames(std::string("Holzbl\xe4ser\0", 11)), std::vector<std::string>{"Holzbläser"});
}

TEST_F(TrainingWindowTest, TheFilterColumnsShowTheChosenFamilysTypesAndWarnWhileUnset) {
    using namespace training_colours;
    TrainingPaintLayout layout = layoutTrainingWindow();
    EXPECT_EQ(layout.background, kSongBackground);
    EXPECT_EQ(column(layout, kFamilyColumn), (std::vector<std::string>{"Keys", "Winds"}));
    EXPECT_EQ(column(layout, kTypeColumn), (std::vector<std::string>{"Piano", "Organ"}));
    EXPECT_EQ(column(layout, kOctaveColumn).size(), 10u);
    EXPECT_EQ(column(layout, kPitchClassColumn)[1], "C#");
    EXPECT_EQ(column(layout, kStylesColumn).size(), 24u);
    EXPECT_EQ(colourOf(layout, kFamilyColumn, 0), kSelected);
    EXPECT_EQ(colourOf(layout, kFamilyColumn, 1), kSongItem);
    // The type filter is unset: the whole column warns.
    EXPECT_EQ(colourOf(layout, kTypeColumn, 0), kWarning);

    // Row 1 is "Winds", so the type column now lists three names and row 2 is "Clarinet". Family
    // and type are enough for a complete filter; no octave, pitch class or style has been clicked.
    click(kFamilyColumn, 1);
    click(kTypeColumn, 2);
    EXPECT_EQ(trainingWindowState().typeFilter, 2);
    EXPECT_EQ(instrumentTypeName(1, 2), "Clarinet");
    EXPECT_TRUE(trainingFilterComplete());
    // Choosing another family forgets the type; a click below the last row
    // clears this filter and those to its right.
    click(kFamilyColumn, 0);
    // A type number has meaning only within its family: the 2 chosen above would lie past the end
    // of "Keys", which has two types.
    EXPECT_EQ(trainingWindowState().typeFilter, -1);
    click(kTypeColumn, 1);
    // Written directly so that a column to the right of the types holds something the next click
    // must clear.
    trainingWindowState().styleFilter = 6;
    click(kTypeColumn, 30);
    EXPECT_EQ(trainingWindowState().typeFilter, -1);
    EXPECT_EQ(trainingWindowState().styleFilter, 0u);
    // The family column lies to the left of the clicked one and keeps its choice.
    EXPECT_EQ(trainingWindowState().familyFilter, 0);
}

// Row n stands for bit n of the filter. Rows 3 and 5 give 8 | 32 = 40, and a second click on row 3
// leaves 32.
TEST_F(TrainingWindowTest, StyleClicksToggleTheirBitsAndTheFirstStyleStandsAlone) {
    click(kStylesColumn, 3);
    click(kStylesColumn, 5);
    EXPECT_EQ(trainingWindowState().styleFilter, (1u << 3) | (1u << 5));
    click(kStylesColumn, 3);
    EXPECT_EQ(trainingWindowState().styleFilter, 1u << 5);
    // Row 0 replaces the other bits instead of joining them, and the click on row 7 then drops bit
    // 0 in turn: the result is 128, not 129.
    click(kStylesColumn, 0);
    EXPECT_EQ(trainingWindowState().styleFilter, 1u);
    click(kStylesColumn, 7);
    EXPECT_EQ(trainingWindowState().styleFilter, 1u << 7);
    // Row 40 is past the 24 styles, so the whole filter is cleared.
    click(kStylesColumn, 40);
    EXPECT_EQ(trainingWindowState().styleFilter, 0u);
}

// Follows one group from the list into the database: refused without a type, stored with the
// filters as its label, then recognised as already stored.
TEST_F(TrainingWindowTest, AClickOnASongGroupStoresItOnceWithTheFiltersLabel) {
    addSongGroup(62, 10, true);
    addSongGroup(69, 30, false);
    addSongGroup(72, 50, true);
    TrainingPaintLayout layout = layoutTrainingWindow();
    // Only the selected groups are listed, dimmed while the filters are not complete.
    EXPECT_EQ(column(layout, kGroupsColumn), (std::vector<std::string>{"song.wav (1.0-1.8s)", "song.wav (5.0-5.8s)"}));
    EXPECT_EQ(colourOf(layout, kGroupsColumn, 0), training_colours::kDimmed);
    // Without a type nothing is stored.
    click(kGroupsColumn, 1);
    EXPECT_TRUE(trainingGroups().empty());

    click(kFamilyColumn, 1);
    click(kTypeColumn, 0);  // "Flute"
    trainingWindowState().styleFilter = 1u << 22;  // "Vibrato"
    // Rows count the listed groups only. Row 1 is therefore the third song group, pitch 72, since
    // the unselected one at pitch 69 has no row.
    click(kGroupsColumn, 1);
    ASSERT_EQ(trainingGroups().size(), 1u);
    const TrainingGroupInfo& d = *trainingGroups()[0].sampleDescriptor;
    EXPECT_EQ(trainingLabelText(d), u"song.wav (5.0-5.8s)");
    EXPECT_EQ(d.family, 1);
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.pitch, 72);
    EXPECT_EQ(d.styleBits, 1u << 22);
    // The parts come from the descriptor's numbers: family 1 and type 0 give "Flute", and pitch 72
    // is pitch class 0 of octave 72 / 12 - 1 = 5.
    EXPECT_EQ(formatTrainingGroupLabel(d), "Flute, C5, Vibrato");
    // The pitch filters follow the stored group.
    EXPECT_EQ(trainingWindowState().octaveFilter, 5);
    EXPECT_EQ(trainingWindowState().pitchClassFilter, 0);
    EXPECT_EQ(trainingDatabaseState().selectedTrainingGroup, 0);

    // Stored groups show their sample; a second click stores nothing.
    layout = layoutTrainingWindow();
    EXPECT_EQ(column(layout, kGroupsColumn)[1], "Flute, C5, Vibrato [song.wav (5.0-5.8s)]");
    click(kGroupsColumn, 1);
    EXPECT_EQ(trainingGroups().size(), 1u);
    // Stored groups are found again by their label. The first group is selected as well but stays
    // unstored, because a click stores just its own row.
    EXPECT_GE(findTrainingGroupByLabel(harmonicGroupLists().songGroups[2]), 0);
    EXPECT_EQ(findTrainingGroupByLabel(harmonicGroupLists().songGroups[0]), -1);
    // The database was saved.
    EXPECT_TRUE(std::filesystem::exists(trainingDatabasePath()));
}

TEST_F(TrainingWindowTest, StoringRefusesInDatabaseModeOrWithoutFamilyAndType) {
    addSongGroup(60, 0, true);
    // Each refusal has a single cause: first the type is unset in song mode, then the type is set
    // but database mode is on. The family stays at its reset value, 0.
    trainingWindowState().typeFilter = -1;
    EXPECT_FALSE(storeSelectionAsTrainingGroups(-1));
    trainingWindowState().typeFilter = 1;
    harmonicGroupLists().trainingMode = true;
    EXPECT_FALSE(storeSelectionAsTrainingGroups(-1));
    harmonicGroupLists().trainingMode = false;
    EXPECT_TRUE(storeSelectionAsTrainingGroups(-1));
    EXPECT_EQ(trainingGroups().size(), 1u);
    // The same group again (same label): nothing more.
    EXPECT_TRUE(storeSelectionAsTrainingGroups(-1));
    // True means the request was not refused, not that a sample was added: the repeat succeeds and
    // the count stays at 1.
    EXPECT_EQ(trainingGroups().size(), 1u);
}

TEST_F(TrainingWindowTest, DatabaseModeListsTheFilteredSamplesAndRelabelsWithControl) {
    // The descriptor's values are label, family, type, pitch and style bits. Samples b and c share
    // family 1, and a belongs to family 0, so the family filter can part them.
    ASSERT_TRUE(storeGroupAsTrainingSample(makeProfileGroup(60, inverseN, 5), {u"a (0.0-0.5s)", 0, 0, 60, 0}));
    ASSERT_TRUE(storeGroupAsTrainingSample(makeProfileGroup(64, inverseN, 5), {u"b (0.0-0.5s)", 1, 1, 64, 4}));
    ASSERT_TRUE(storeGroupAsTrainingSample(makeProfileGroup(67, inverseN, 5), {u"c (0.0-0.5s)", 1, 2, 67, 0}));
    trainingWindowState().visible = true;
    trainingWindowClick(0, 0, true, false);  // right click: database mode
    EXPECT_TRUE(harmonicGroupLists().trainingMode);
    EXPECT_EQ(groupDisplayMode(), 1);
    EXPECT_EQ(trainingWindowTitle(), "Instrument DATABASE (Filtered)");

    click(kFamilyColumn, 1);
    TrainingPaintLayout layout = layoutTrainingWindow();
    EXPECT_EQ(layout.background, training_colours::kDatabaseBackground);
    ASSERT_EQ(column(layout, kGroupsColumn).size(), 2u);
    // Two numberings meet here: row 1 of the filtered list is sample c, which has index 2 in the
    // whole database. Selecting it marks its harmonics and leaves those of b unmarked.
    click(kGroupsColumn, 1);
    EXPECT_EQ(trainingDatabaseState().selectedTrainingGroup, 2);
    EXPECT_EQ(trainingWindowState().selectedTrainingRow, 1);
    EXPECT_TRUE(trainingGroups()[2].harmonics[0]->selected);
    EXPECT_FALSE(trainingGroups()[1].harmonics[0]->selected);

    // Ctrl+click on a type gives the selected sample that type.
    click(kTypeColumn, 0, true);
    EXPECT_EQ(trainingGroups()[2].sampleDescriptor->type, 0);
    // The filter now passes samples of type 0 only: the sample's row follows.
    EXPECT_EQ(trainingWindowState().selectedTrainingRow, 0);
    click(kStylesColumn, 4, true);
    EXPECT_EQ(trainingGroups()[2].sampleDescriptor->styleBits, 1u << 4);

    // Stepping moves through the rows that pass the filter.
    trainingWindowState().typeFilter = -1;
    trainingWindowState().styleFilter = 0;
    trainingWindowState().selectedTrainingRow = -1;
    // With no row selected, a step back lands on the last row. Later steps are held within the
    // list: 1 + 5 stays at 1, and 1 - 3 stops at 0, not at the unset value -1.
    stepTrainingSelection(-1);
    EXPECT_EQ(trainingWindowState().selectedTrainingRow, 1);
    stepTrainingSelection(5);
    EXPECT_EQ(trainingWindowState().selectedTrainingRow, 1);
    stepTrainingSelection(-3);
    EXPECT_EQ(trainingWindowState().selectedTrainingRow, 0);
    EXPECT_EQ(trainingDatabaseState().selectedTrainingGroup, 1);

    trainingWindowClick(0, 0, true, false);  // back to song mode
    EXPECT_FALSE(harmonicGroupLists().trainingMode);
    EXPECT_EQ(groupDisplayMode(), 0);
    hideTrainingWindow();
    EXPECT_FALSE(trainingWindowState().visible);
}

TEST_F(TrainingWindowTest, TheFilterPassesSamplesByFamilyTypeOctavePitchClassAndStyle) {
    TrainingGroupInfo d;
    d.family = 1;
    d.type = 2;
    d.pitch = 61;  // C#4
    d.styleBits = 1u << 8;
    struct Case {
        int family, type, octave, pitchClass;
        std::uint32_t styles;
        bool passes;
    };
    // -1, or 0 for the styles, leaves a filter open. Pitch 61 is octave 61 / 12 - 1 = 4 and pitch
    // class 1. Each failing case has exactly one filter that disagrees with the sample, so a
    // failure points to that filter.
    const Case cases[] = {
        {-1, -1, -1, -1, 0, true},       {1, 2, 4, 1, 0, true},  {0, -1, -1, -1, 0, false},
        {1, 3, -1, -1, 0, false},        {-1, -1, 3, -1, 0, false}, {-1, -1, -1, 2, 0, false},
        {-1, -1, -1, -1, 1u << 8, true}, {-1, -1, -1, -1, 1u << 9, false},
    };
    for (const Case& c : cases) {
        TrainingWindowState& s = trainingWindowState();
        s.familyFilter = c.family;
        s.typeFilter = c.type;
        s.octaveFilter = c.octave;
        s.pitchClassFilter = c.pitchClass;
        s.styleFilter = c.styles;
        EXPECT_EQ(passesTrainingFilter(d), c.passes) << c.family << c.type << c.octave << c.pitchClass << c.styles;
    }
}

TEST_F(TrainingWindowTest, OctavesOutsideTheInstrumentsRangeAreDimmed) {
    using namespace training_colours;
    // Family 2, type 0 (the piccolo) plays pitches 74 .. 108: octaves 5 .. 7.
    trainingWindowState().familyFilter = 2;
    trainingWindowState().typeFilter = 0;
    trainingWindowState().octaveFilter = 2;
    TrainingPaintLayout layout = layoutTrainingWindow();
    // Octave 4 covers pitches 60 .. 71, all below 74. Octave 5 covers 72 .. 83 and counts as
    // playable although its first two pitches are too low.
    EXPECT_EQ(colourOf(layout, kOctaveColumn, 4), kDimmed);
    EXPECT_EQ(colourOf(layout, kOctaveColumn, 5), kSongItem);
    EXPECT_EQ(colourOf(layout, kOctaveColumn, 2), kWarning);  // chosen, but outside
    trainingWindowState().octaveFilter = 5;  // pitches 72 .. 83
    layout = layoutTrainingWindow();
    // Being out of range takes precedence over the warning for an unset column: 72 + 1 = 73 is
    // dimmed, while 72 + 2 = 74 is in range and warns.
    EXPECT_EQ(colourOf(layout, kPitchClassColumn, 1), kDimmed);  // 73
    EXPECT_EQ(colourOf(layout, kPitchClassColumn, 2), kWarning);  // 74, unset filter: warns
}

// The shipped training database and the shipped name tables share one
// numbering: every sample is shown under the instrument it was made from
// (its label starts with that instrument's name), and its pitch lies in that
// instrument's range.
TEST(ShippedTrainingDatabase, EverySampleIsNamedAndRangeCheckedAsTheInstrumentItWasMadeFrom) {
    // Runs without the fixture, so it resets the global state itself, and it sets the data folder
    // before the name tables are loaded.
    TempHome home;
    resetInstrumentCatalogue();
    appState().dataFolder = dataDir();
    ASSERT_TRUE(loadInstrumentNameTexts());
    resetTrainingDatabase();
    ASSERT_TRUE(loadTrainingDatabaseFrom(dataDir() / "Default.ihg"));
    std::set<std::string> named;
    for (const HarmonicGroup& g : trainingGroups()) {
        const TrainingGroupInfo& d = *g.sampleDescriptor;
        const std::string label = utf16ToUtf8(trainingLabelText(d));
        const std::string name = instrumentTypeName(d.family, d.type);
        // Cuts the label at its first " (". A label without one is compared whole, because substr
        // then runs to the end.
        EXPECT_EQ(label.substr(0, label.find(" (")), name) << int{d.family} << "/" << int{d.type};
        // Searching backward from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(formatTrainingGroupLabel(d).rfind(name + ", ", 0), 0u) << label;
        const auto [low, high] = instrumentPitchRange(d.family, d.type);
        EXPECT_TRUE(d.pitch >= low && d.pitch <= high) << label << " at " << int{d.pitch};
        named.insert(name);
    }
    // Guards against a loop that checked nothing: an empty database would pass every test above
    // but fail these five names.
    for (const char* wanted : {"Flute", "Violin", "Piano", "Trumpet", "Cello"}) EXPECT_TRUE(named.count(wanted)) << wanted;
    resetTrainingDatabase();
    resetInstrumentCatalogue();
    resetAppState();
}

}  // namespace
}  // namespace cx::test
