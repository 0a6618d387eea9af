// The instrument training window's logic without a display: five filter
// columns (instrument family, instrument type, octave, pitch class, playing
// styles) and a list of sound groups. In song mode the list shows the song's
// selected harmonic groups and a click stores one in the training database
// as a sample labelled with the filters; in database mode it shows the
// samples that pass the filters, a click selects one (the wave view then
// shows the database's groups), and Ctrl+click on a filter value relabels
// the selected sample. A right click switches between the two modes.
//
// The window itself (ui/engine) paints the items this model lays out and
// passes its clicks here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/instruments/training_database.h"

namespace cx {

struct HarmonicGroup;

// Layout: rows of 16 pixels from a margin of 2; the column widths of the
// family, type, octave, pitch class, styles and groups columns.
constexpr int kTrainingRowHeight = 16;
constexpr int kTrainingMargin = 2;
constexpr std::array<int, 6> kTrainingColumnWidths = {90, 140, 20, 30, 120, 300};
enum TrainingColumn : int {
    kFamilyColumn = 0,
    kTypeColumn = 1,
    kOctaveColumn = 2,
    kPitchClassColumn = 3,
    kStylesColumn = 4,
    kGroupsColumn = 5,
};
constexpr int kTrainingFamilies = 9;
constexpr int kTrainingWidth = 800;
constexpr int kTrainingHeight = 500;

struct TrainingColour {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const TrainingColour&) const = default;
};
namespace training_colours {
constexpr TrainingColour kDatabaseBackground{0, 32, 0};
constexpr TrainingColour kSongBackground{0, 0, 32};
constexpr TrainingColour kSongItem{160, 160, 240};
constexpr TrainingColour kDatabaseItem{160, 240, 160};
constexpr TrainingColour kSelected{255, 255, 255};
constexpr TrainingColour kWarning{255, 128, 128};
constexpr TrainingColour kDimmed{32, 64, 64};
constexpr TrainingColour kInRange{160, 240, 160};
constexpr TrainingColour kSelectedOutOfRange{255, 192, 192};
}  // namespace training_colours

struct TrainingWindowState {
    // The window is shown (the window sets it; hiding returns to song mode).
    bool visible = false;
    // Filters: -1 unset.
    int familyFilter = 0;
    int typeFilter = -1;
    int octaveFilter = -1;
    int pitchClassFilter = -1;
    std::uint32_t styleFilter = 0;
    int selectedTrainingRow = -1;
    // Scroll position of the groups column in database mode, and the
    // window's client height (the scroll bar's page).
    int scrollPosition = 0;
    int clientHeight = kTrainingHeight;
    // Rows drawn in each column by the last layout (for hit tests).
    std::array<int, 6> rowsDrawn{};
    // The wave view's group display mode kept for each mode (-1: none yet).
    std::array<int, 2> savedDisplayMode = {-1, -1};
};
TrainingWindowState& trainingWindowState();
void resetTrainingWindowState();

// What the window takes from the rest of the program.
struct TrainingWindowServices {
    // The display name of a pitch (withOctave: "C#4", else "C#").
    std::function<std::string(int pitch, bool withOctave)> pitchName;
    // Redraws the wave view (its groups follow the mode and the selection)
    // and the training window.
    std::function<void()> redrawWaveView;
    std::function<void()> redrawTrainingWindow;
    // Sets the window's title.
    std::function<void(const std::string& title)> setTitle;
};
TrainingWindowServices& trainingWindowServices();
void resetTrainingWindowServices();

// The instrument names of the current language: the 9 family names and the
// type names of each family, from the instrument name tables.
std::string trainingFamilyName(int family);
int trainingTypeCount(int family);
// "" for a family or type that the tables do not have.
std::string instrumentTypeName(int family, int type);
// Parses the two tables (the family names and the per-family sections of
// instrument names) into the type names by family.
std::vector<std::vector<std::string>> parseInstrumentTypeNames(const std::string& instrumentTable);
std::vector<std::string> parseFamilyNames(const std::string& familyTable);

// Whether a sample passes the filters.
bool passesTrainingFilter(const TrainingGroupInfo& info);
// Family and type are both set.
bool trainingFilterComplete();
// "<type name>, <pitch name>[, <style>...]" of a sample.
std::string formatTrainingGroupLabel(const TrainingGroupInfo& info);
// The label a song group gets when it is stored: "<document> (<start>-<end>s)".
std::u16string songGroupTrainingLabel(const HarmonicGroup& group);
// The database group whose label equals the one this song group would get
// (and that label), or -1.
std::int32_t findTrainingGroupByLabel(const HarmonicGroup& group, std::u16string* label = nullptr);

// The row-th group of the list (song mode: the row-th song group with its
// first harmonic selected; database mode: the row-th sample that passes the
// filters), or -1; and the row of a group, or -1.
std::int32_t trainingRowToGroup(int row);
int groupToTrainingRow(std::int32_t index);

// The octave and pitch-class filters from the level-weighted mean pitch of
// the selected song groups (index: one song group, -1 all).
void setTrainingPitchFilterFromSelection(std::int32_t index);
// Stores the selected song groups (index: one group, -1 all) in the training
// database, labelled with the filters, then calibrates and assigns
// instruments to the song's groups. False while the window shows the
// database, while family or type is unset, or when storing failed.
bool storeSelectionAsTrainingGroups(std::int32_t index);
// Database mode: moves the selected row by step (the first or last row when
// none is selected).
void stepTrainingSelection(int step);

// The window's modes: toggling shows the window in song mode when it is not
// shown, else switches the mode; hiding returns to song mode.
void toggleTrainingWindow();
void hideTrainingWindow();
// "Instrument TRAINING" or "Instrument DATABASE (Filtered)".
std::string trainingWindowTitle();

// The scroll range of the groups column: 16 x max(32, samples).
int trainingScrollRange();
void setTrainingScrollPosition(int position);

// One text of the window as the painter draws it.
struct TrainingPaintItem {
    int column = 0;
    int row = 0;
    int x = 0;
    int y = 0;
    std::string text;
    TrainingColour colour;
    bool bold = false;
};
struct TrainingPaintLayout {
    TrainingColour background;
    std::vector<TrainingPaintItem> items;
};
// Lays out every column (and records the rows drawn for hit tests).
TrainingPaintLayout layoutTrainingWindow();

// A click in the window (x, y in client pixels, y counted downwards).
// right: the right button; control: Ctrl was held.
void trainingWindowClick(int x, int y, bool right, bool control);

// Whether a group matches the key of selectGroupsMatchingFilter: it sounds
// like the same instrument as group `key` of the active list (its best
// database match, or its own label in the database).
bool trainingGroupMatchesKey(const HarmonicGroup& group, int key);

}  // namespace cx
