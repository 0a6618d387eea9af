// The save dialogs' rules: the options panel by file type, the clicks on
// it, the extension the name box takes for a file type; the option-control
// table; the sizes and picture places of the symbol menu items; the view's
// scroll bars.
#include <gtest/gtest.h>

#include "interface/file_dialog_rules.h"
#include "interface/option_controls.h"
#include "interface/save_option_panel.h"
#include "interface/symbol_menu_items.h"
#include "interface/view_geometry.h"
#include "trackdoc/input_assistant_state.h"

namespace cx {
namespace {

constexpr SaveOptionControl kOn{false, true}, kOnChecked{true, true}, kOff{false, false}, kOffChecked{true, false};

TEST(SaveOptionPanel, AProjectAndTheScoreTypesLockTheOptions) {
    SaveOptions o;
    o.saveTiming = 1;
    o.saveTrackChoice = 0;
    o.saveSelectedTimeOnly = true;
    const SaveOptionContext c{true, true, true, 4};
    const auto project = setSaveOptionControls(kSaveTypeProject, c, o);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->selectedTimeOnly, kOff);
    EXPECT_EQ(project->allTracks, kOffChecked);
    EXPECT_EQ(project->currentTrack, kOff);
    EXPECT_EQ(project->selectedTracks, kOff);
    // One timing shows checked, as in the other non-MIDI types.
    EXPECT_EQ(project->performance, kOff);
    EXPECT_EQ(project->score, kOffChecked);
    EXPECT_EQ(project->vivisonic, kOff);
    for (int type : {kSaveTypeMusicXml, kSaveTypeNiff, kSaveTypeScore}) {
        const auto p = setSaveOptionControls(type, c, o);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->score, kOffChecked) << type;
        EXPECT_EQ(p->performance, kOff) << type;
        EXPECT_EQ(p->vivisonic, kOff) << type;
        EXPECT_EQ(p->allTracks, kOffChecked) << type;
        EXPECT_EQ(p->selectedTimeOnly, kOff) << type;
    }
    // The time choice is cleared; timing and tracks are kept for a MIDI file.
    EXPECT_FALSE(o.saveSelectedTimeOnly);
    EXPECT_EQ(o.saveTiming, 1);
    EXPECT_EQ(o.saveTrackChoice, 0);
    EXPECT_FALSE(setSaveOptionControls(6, c, o));
    EXPECT_FALSE(setSaveOptionControls(0, c, o));
}

TEST(SaveOptionPanel, AMidiFileOffersWhatTheViewHas) {
    struct Case {
        SaveOptionContext context;
        std::uint8_t timing, tracks;  // remembered
        SaveOptionControl timeOnly, current, selected, all, performance, score, vivisonic;
        std::uint8_t timingAfter, tracksAfter;
        bool timeOnlyAfter;
    };
    const Case cases[] = {
        // A time selection that is on, and selected tracks: both offered and chosen.
        {{true, true, true, 4}, 1, 2, kOnChecked, kOn, kOnChecked, kOn, kOnChecked, kOn, kOn, 1, 1, true},
        // A range that is not a time selection: offered, not chosen.
        {{true, false, false, 4}, 0, 0, kOn, kOnChecked, kOff, kOn, kOn, kOnChecked, kOn, 0, 0, false},
        // Nothing selected: "Selected tracks" falls back to all tracks.
        {{false, false, false, 4}, 0, 1, kOff, kOn, kOff, kOnChecked, kOn, kOnChecked, kOn, 0, 2, false},
        // The spectrum view chooses its own timing...
        {{false, false, false, 8}, 1, 2, kOff, kOn, kOff, kOnChecked, kOn, kOn, kOnChecked, 2, 2, false},
        // ...which the transcription view turns back into score timing.
        {{false, false, false, 4}, 2, 2, kOff, kOn, kOff, kOnChecked, kOn, kOnChecked, kOn, 0, 2, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SaveOptions o;
        o.saveTiming = c.timing;
        o.saveTrackChoice = c.tracks;
        const auto p = setSaveOptionControls(kSaveTypeMidi, c.context, o);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->selectedTimeOnly, c.timeOnly) << n;
        EXPECT_EQ(p->currentTrack, c.current) << n;
        EXPECT_EQ(p->selectedTracks, c.selected) << n;
        EXPECT_EQ(p->allTracks, c.all) << n;
        EXPECT_EQ(p->performance, c.performance) << n;
        EXPECT_EQ(p->score, c.score) << n;
        EXPECT_EQ(p->vivisonic, c.vivisonic) << n;
        EXPECT_EQ(o.saveTiming, c.timingAfter) << n;
        EXPECT_EQ(o.saveTrackChoice, c.tracksAfter) << n;
        EXPECT_EQ(o.saveSelectedTimeOnly, c.timeOnlyAfter) << n;
        ++n;
    }
}

TEST(SaveOptionPanel, ClicksSetTheOptionsAndATimeSelectionNeedsHalfABlock) {
    SaveOptions o;
    const std::pair<int, std::pair<int, int>> clicks[] = {
        {kSaveTimingPerformance, {1, 2}}, {kSaveTimingVivisonic, {2, 2}}, {kSaveTimingScore, {0, 2}},
        {kSaveCurrentTrack, {0, 0}},      {kSaveSelectedTracks, {0, 1}}, {kSaveAllTracks, {0, 2}},
    };
    for (const auto& [control, expected] : clicks) {
        applySaveOptionClick(control, true, o);
        EXPECT_EQ(o.saveTiming, expected.first) << control;
        EXPECT_EQ(o.saveTrackChoice, expected.second) << control;
    }
    applySaveOptionClick(kSaveSelectedTimeOnly, true, o);
    EXPECT_TRUE(o.saveSelectedTimeOnly);
    applySaveOptionClick(kSaveSelectedTimeOnly, false, o);
    EXPECT_FALSE(o.saveSelectedTimeOnly);

    EXPECT_TRUE(isSaveTimeSelection(0.0, 0.06, 0.1));
    EXPECT_FALSE(isSaveTimeSelection(0.0, 0.05, 0.1));
    EXPECT_FALSE(isSaveTimeSelection(-1.0, 5.0, 0.1));
}

TEST(FileDialogRules, TheNameBoxTakesTheExtensionOfTheChosenType) {
    EXPECT_EQ(replaceFileExtension("song.qcx", saveTypeExtension(kSaveTypeNiff)), "song.nif");
    EXPECT_EQ(replaceFileExtension("/music/take 2.wav", ".mid"), "/music/take 2.mid");
    EXPECT_EQ(replaceFileExtension("song", ".xml"), "song.xml");
    EXPECT_EQ(replaceFileExtension("/a.b/song", ".opt"), "/a.b/song.opt");
    EXPECT_EQ(replaceFileExtension(".hidden", ".qcx"), ".hidden.qcx");
    EXPECT_EQ(replaceFileExtension("", ".qcx"), "");
    const char* tracks[] = {"", ".qcx", ".mid", ".xml", ".nif", ".opt", ""};
    for (int t = 0; t <= 6; ++t) EXPECT_EQ(saveTypeExtension(t), tracks[t]) << t;
    const char* score[] = {".opt", ".opt", ".opt", ".mid", ".xml", ".nif", ".wav"};
    for (int t = 1; t <= 7; ++t) {
        EXPECT_EQ(scoreSaveTypeExtension(t), score[t - 1]) << t;
        EXPECT_EQ(scoreMidiOptionsEnabled(t), t == 4) << t;
    }
    EXPECT_EQ(imageSaveTypeExtension(1), ".tif");
    EXPECT_EQ(imageSaveTypeExtension(2), ".bmp");
}

// The chosen type and the name's extension always agree: no file is written
// whose contents differ from what its extension says.
TEST(FileDialogRules, TheSavedTypeAndTheNamesExtensionAgree) {
    const struct {
        const char* chosen;
        int type;
        const char* path;  // what is written
        int written;       // as which type
    } cases[] = {
        {"/m/song", 5, "/m/song.xml", 5},                // no extension: the type's
        {"/m/song.xml", 5, "/m/song.xml", 5},            // the type's own
        {"/m/song.XML", 5, "/m/song.XML", 5},            // without case
        {"/m/song.mid", 5, "/m/song.mid", 4},            // another type's: that type
        {"/m/song.opt", 5, "/m/song.opt", 1},            // the score file's: its first type
        {"/m/song.opt", 3, "/m/song.opt", 3},            // an older score file keeps its version
        {"/m/song.wav", 1, "/m/song.wav", 7},
        {"/m/Op. 2 in G", 6, "/m/Op. 2 in G.nif", 6},    // any other extension: the type's added
        {"/m/take.final", 4, "/m/take.final.mid", 4},
        {"/m/song.", 5, "/m/song.xml", 5},               // a name ending in a dot
        {"/m.d/song", 1, "/m.d/song.opt", 1},            // a folder's dot is no extension
        {"/m/.hidden", 1, "/m/.hidden.opt", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const SaveTarget t = settleSaveTarget(c.chosen, c.type, 7, scoreSaveTypeExtension);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.fileType, c.written);
    }
    // The track document's list and the page image's.
    EXPECT_EQ(settleSaveTarget("/m/take.opt", kSaveTypeMidi, 5, saveTypeExtension).fileType, kSaveTypeScore);
    EXPECT_EQ(settleSaveTarget("/m/take.qcx", kSaveTypeNiff, 5, saveTypeExtension).fileType, kSaveTypeProject);
    EXPECT_EQ(settleSaveTarget("/m/page.bmp", 1, 2, imageSaveTypeExtension).fileType, 2);
    EXPECT_EQ(settleSaveTarget("/m/page.png", 2, 2, imageSaveTypeExtension).path, "/m/page.png.bmp");
}

TEST(OptionControls, LogicalIdsFindTheirPageKindAndControl) {
    resetInputAssistantState();
    struct Case {
        int logicalId, controlId, page;
        OptionControlKind kind;
    };
    const Case cases[] = {
        {27, 1022, 1, OptionControlKind::CheckBox},    {37, 1244, 2, OptionControlKind::TextField},
        {100, 1227, 0, OptionControlKind::ComboBox},   {101, 1198, 0, OptionControlKind::ValueControl},
        {124, 1244, 1, OptionControlKind::ValueControl}, {129, 1204, 1, OptionControlKind::CheckBox},
        {123, 1239, 2, OptionControlKind::CheckBox},   {99, -1, -1, OptionControlKind::Unknown},
    };
    for (const Case& c : cases) {
        const OptionControl found = Icon_FindControl(c.logicalId);
        EXPECT_EQ(found.controlId, c.controlId) << c.logicalId;
        EXPECT_EQ(found.page, c.page) << c.logicalId;
        EXPECT_EQ(found.kind, c.kind) << c.logicalId;
    }
    inputAssistantState().mainWindowOpen = false;
    EXPECT_EQ(Icon_FindControl(123).page, 0);
    resetInputAssistantState();

    EXPECT_EQ(leadingDecimal("123"), 123);
    EXPECT_EQ(leadingDecimal(" 45%"), 45);
    EXPECT_EQ(leadingDecimal("-7 bars"), -7);
    EXPECT_EQ(leadingDecimal("x12"), 0);
    EXPECT_EQ(leadingDecimal(""), 0);
}

TEST(SymbolMenuItems, SizesAndPicturePlaces) {
    EXPECT_EQ(measureMenuItem(54000), (ScreenSize{25, 35}));
    EXPECT_EQ(measureMenuItem(54099), (ScreenSize{25, 35}));
    EXPECT_EQ(measureMenuItem(52006), (ScreenSize{25, 27}));
    EXPECT_EQ(measureMenuItem(0x50000 | 52000), (ScreenSize{25, 27}));  // the low 16 bits count
    EXPECT_EQ(measureMenuItem(53010), (ScreenSize{40, 58}));
    EXPECT_FALSE(measureMenuItem(55000));
    EXPECT_FALSE(measureMenuItem(51999));
    // A glyph's left edge and baseline, a barline image's or a clef
    // picture's corner.
    EXPECT_EQ(symbolItemPicturePoint(SymbolItemKind::Symbol, {10, 100, 35, 135}), (ScreenPoint{10, 128}));
    EXPECT_EQ(symbolItemPicturePoint(SymbolItemKind::Symbol, {10, 100, 75, 145}), (ScreenPoint{30, 133}));
    EXPECT_EQ(symbolItemPicturePoint(SymbolItemKind::Barline, {10, 100, 45, 137}), (ScreenPoint{15, 105}));
    EXPECT_EQ(symbolItemPicturePoint(SymbolItemKind::Clef, {10, 100, 60, 162}), (ScreenPoint{15, 102}));
}

TEST(ViewGeometryRecord, SizeMarginsAndScroll) {
    const ViewGeometry g = makeViewGeometry(7, 640, 480, 1, kViewToolbarMargin, 30, 40, true);
    EXPECT_EQ(g.width, 641);
    EXPECT_EQ(g.height, -480 + 26);
    EXPECT_EQ(g.scrollY, -40);
    EXPECT_EQ(g.flags, kViewVisibleFlag);
}

}  // namespace
}  // namespace cx
