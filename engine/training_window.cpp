/*
 * Runs the training window, which shows either the song's selected harmonic groups or the samples
 * of the instrument database, next to filter columns for family, type, octave, pitch class and
 * style. One shared flag, trainingMode, picks the mode, and rows, clicks and colours all depend on
 * it. Layout turns the state into paint items and records how many rows each column got; a click
 * is resolved against those counts, so the layout has to run before clicks can hit a row. Storing
 * a song group copies it into the database under a label that later serves to find it again.
 */
#include "engine/training_window.h"

#include <algorithm>
#include <cmath>

#include "Unicode/Utils/text_codec.h"
#include "app/common/text_helpers.h"
#include "engine/group_store.h"
#include "engine/harmonic_group.h"
#include "engine/harmonic_group_access.h"
#include "engine/instrument_recognition.h"
#include "engine/pitch_arithmetic.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// Checked before a style is appended, so a finished label can exceed this by one style name.
constexpr std::size_t kLabelLimit = 220;
constexpr int kOctaveRows = 10;
constexpr int kPitchClassRows = 12;

// Shared by the whole window. A filter of -1 is unset, while the style filter is a bit mask in
// which 0 means unset.
TrainingWindowState windowState;
// Callbacks into the user interface. The helpers below test an entry before calling it, so the
// logic also works with none installed.
TrainingWindowServices windowServices;

// Catalogue texts are single-byte Windows-1252, while the window's labels are UTF-8.
std::string toUtf8(const std::string& narrow) { return utf16ToUtf8(windows1252ToUtf16(narrow)); }

// The buffers of the language the language setting chooses (1: German, 4:
// Italian, otherwise English).
int languageSlot() {
    // The result is an index into sectionBuffers and instrumentBuffers, not a language value.
    const int language = instrumentCatalogue().instrumentLanguage;
    return language == kLanguageGerman ? 1 : language == kLanguageItalian ? 2 : 0;
}

// A group counts as selected when its first harmonic is; the selection of its other harmonics is
// not looked at. An empty group, or one whose first harmonic is null, is unselected.
bool firstHarmonicSelected(const HarmonicGroup& g) {
    return g.harmonicCount > 0 && g.harmonics[0] && g.harmonics[0]->selected;
}

// The fallback numbers octaves so that pitch 60 is C4 (60 / 12 - 1 = 4); pitches 0 to 11 get
// octave -1. A negative pitch gives an empty name.
std::string pitchName(int pitch, bool withOctave) {
    if (windowServices.pitchName) return windowServices.pitchName(pitch, withOctave);
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (pitch < 0) return {};
    std::string name = kNames[pitch % 12];
    if (withOctave) name += std::to_string(pitch / 12 - 1);
    return name;
}

bool databaseMode() { return harmonicGroupLists().trainingMode; }

void redrawWaveView() {
    if (windowServices.redrawWaveView) windowServices.redrawWaveView();
}
void redrawWindow() {
    if (windowServices.redrawTrainingWindow) windowServices.redrawTrainingWindow();
}

// Everything is deselected first, so -1 or an index past the end leaves no sample selected.
void selectOnlyDatabaseGroup(std::int32_t index) {
    std::vector<HarmonicGroup>& db = trainingGroups();
    for (HarmonicGroup& g : db) deselectGroupHarmonics(&g);
    if (index >= 0 && static_cast<std::size_t>(index) < db.size())
        selectGroupHarmonics(&db[static_cast<std::size_t>(index)]);
}

bool sampleInRange(const TrainingGroupInfo& d) {
    const auto [low, high] = instrumentPitchRange(d.family, d.type);
    return d.pitch >= low && d.pitch <= high;
}

// The song groups of a range: one group, or all (-1).
template <typename Visit>
void forSelectedSongGroups(std::int32_t index, Visit visit) {
    // An index past the end makes first at least as large as end, so nothing is visited. Even a
    // group asked for by index is skipped unless its first harmonic is selected.
    std::vector<HarmonicGroup>& song = harmonicGroupLists().songGroups;
    const std::size_t first = index < 0 ? 0 : static_cast<std::size_t>(index);
    const std::size_t end = index < 0 ? song.size() : std::min(song.size(), first + 1);
    for (std::size_t i = first; i < end; ++i)
        if (firstHarmonicSelected(song[i])) visit(static_cast<std::int32_t>(i), song[i]);
}

void setTitle(const std::string& title) {
    if (windowServices.setTitle) windowServices.setTitle(title);
}

// The wave view's group display mode moves from one mode's saved value to
// the other's (song mode 0 and database mode 1 the first time).
void swapDisplayMode(bool fromDatabase, bool toDatabase) {
    // Slot 0 keeps the song's mode and slot 1 the database's. A negative slot has not been saved
    // yet and takes the default. The old value must be stored before groupDisplayMode() is
    // overwritten.
    TrainingWindowState& s = windowState;
    s.savedDisplayMode[fromDatabase ? 1 : 0] = groupDisplayMode();
    const int saved = s.savedDisplayMode[toDatabase ? 1 : 0];
    groupDisplayMode() = static_cast<std::uint8_t>(saved >= 0 ? saved : (toDatabase ? 1 : 0));
}

int columnLeft(int column) {
    int left = kTrainingMargin;
    for (int c = 0; c < column; ++c) left += kTrainingColumnWidths[static_cast<std::size_t>(c)];
    return left;
}

// The octave row r covers pitches 12 (r + 1) .. 12 (r + 1) + 11.
bool octaveOutsideRange(int octave, int low, int high) {
    // Overlap test: an octave is outside only when no pitch of it fits. For a range of 55 to 103,
    // octave 2 (36 to 47) is outside, but octave 3 (48 to 59) is not, although its lower notes
    // are.
    const int first = 12 * (octave + 1);
    return first + 11 < low || first > high;
}

}  // namespace

TrainingWindowState& trainingWindowState() { return windowState; }
void resetTrainingWindowState() { windowState = TrainingWindowState{}; }
TrainingWindowServices& trainingWindowServices() { return windowServices; }
void resetTrainingWindowServices() { windowServices = TrainingWindowServices{}; }

// The table is a run of NUL-terminated names, and a name's position is its family number. Two NULs
// in a row therefore yield an empty name that keeps the later numbers in place. A last name
// without a terminator is accepted, and names beyond kTrainingFamilies are ignored.
std::vector<std::string> parseFamilyNames(const std::string& table) {
    std::vector<std::string> names;
    std::size_t p = 0;
    while (p < table.size() && names.size() < kTrainingFamilies) {
        const std::size_t end = table.find('\0', p);
        names.push_back(toUtf8(table.substr(p, end == std::string::npos ? std::string::npos : end - p)));
        if (end == std::string::npos) break;
        p = end + 1;
    }
    return names;
}

// Walks the table byte by byte at entry positions: 0 ends it, 1 to 3 start a marker, and anything
// else starts a text. For example Grand NUL, 2 x, Upright NUL, 3 x, Violin NUL gives family 0 the
// types Grand and Upright and family 1 the type Violin. The result has at least one family, even
// for an empty table.
std::vector<std::vector<std::string>> parseInstrumentTypeNames(const std::string& table) {
    std::vector<std::vector<std::string>> families(1);
    bool entryStart = true;
    std::size_t p = 0;
    while (p < table.size()) {
        const auto b = static_cast<std::uint8_t>(table[p]);
        if (b == 0) break;
        if (b <= 3) {
            // A two-byte marker ends the entry; 3 also ends the family's section.
            if (b == 3) families.emplace_back();
            // The marker's second byte is skipped unread, so it may have any value, including 0,
            // without ending the table.
            p += 2;
            entryStart = true;
            continue;
        }
        const std::size_t end = table.find('\0', p);
        const std::string text = table.substr(p, end == std::string::npos ? std::string::npos : end - p);
        // Only an entry's first text is the type name; the texts that follow
        // it directly belong to it.
        if (entryStart) families.back().push_back(toUtf8(text));
        entryStart = false;
        if (end == std::string::npos) break;
        p = end + 1;
    }
    if (families.size() > kTrainingFamilies) families.resize(kTrainingFamilies);
    return families;
}

// Parses the buffer anew on each call, so a changed language setting takes effect at once. A
// family outside the table gives an empty name.
std::string trainingFamilyName(int family) {
    const std::vector<std::string> names =
        parseFamilyNames(instrumentCatalogue().sectionBuffers[static_cast<std::size_t>(languageSlot())]);
    return family >= 0 && static_cast<std::size_t>(family) < names.size() ? names[static_cast<std::size_t>(family)]
                                                                           : std::string();
}

int trainingTypeCount(int family) {
    const auto types =
        parseInstrumentTypeNames(instrumentCatalogue().instrumentBuffers[static_cast<std::size_t>(languageSlot())]);
    return family >= 0 && static_cast<std::size_t>(family) < types.size()
               ? static_cast<int>(types[static_cast<std::size_t>(family)].size())
               : 0;
}

// The type number counts within its own family, so it means nothing without the family. Either
// number being out of range gives an empty name.
std::string instrumentTypeName(int family, int type) {
    const auto types =
        parseInstrumentTypeNames(instrumentCatalogue().instrumentBuffers[static_cast<std::size_t>(languageSlot())]);
    if (family < 0 || static_cast<std::size_t>(family) >= types.size()) return {};
    const auto& names = types[static_cast<std::size_t>(family)];
    return type >= 0 && static_cast<std::size_t>(type) < names.size() ? names[static_cast<std::size_t>(type)]
                                                                      : std::string();
}

// Unset filters let everything through, and the set ones must all agree. Pitch 69 passes octave 4
// (69 / 12 = 5 = 4 + 1) and pitch class 9. For styles a single shared bit is enough.
bool passesTrainingFilter(const TrainingGroupInfo& d) {
    const TrainingWindowState& s = windowState;
    if (s.familyFilter >= 0 && d.family != s.familyFilter) return false;
    if (s.typeFilter >= 0 && d.type != s.typeFilter) return false;
    if (s.pitchClassFilter >= 0 && d.pitch % 12 != s.pitchClassFilter) return false;
    if (s.octaveFilter >= 0 && d.pitch / 12 != s.octaveFilter + 1) return false;
    if (s.styleFilter != 0 && (d.styleBits & s.styleFilter) == 0) return false;
    return true;
}

// Family and type together name an instrument, which is all that storing needs; octave and pitch
// class are taken from the group itself.
bool trainingFilterComplete() { return windowState.familyFilter >= 0 && windowState.typeFilter >= 0; }

std::string formatTrainingGroupLabel(const TrainingGroupInfo& d) {
    std::string text = instrumentTypeName(d.family, d.type) + ", " + pitchName(d.pitch, true);
    for (int i = 0; i < kPlayingStyles && text.size() <= kLabelLimit; ++i)
        if (d.styleBits & (1u << i)) text += ", " + utf16ToUtf8(playingStyleName(i));
    return text;
}

// The label doubles as the group's identity in the database. With blocks of 0.03125 s, frames 32
// to 80 give "(1.0-2.5s)" after the title. Changing the title, the rounding or the cut therefore
// stops stored samples from being recognised as belonging to their song group.
std::u16string songGroupTrainingLabel(const HarmonicGroup& group) {
    const TrackDocumentState& doc = trackDocument();
    const double block = doc.trackCount > 0 ? currentTrackRecord().blockDuration : 0.0;
    std::string text;
    formatString(text, static_cast<std::size_t>(-1), "%s (%.1f-%.1fs)", trackDocumentFile().documentTitle.c_str(),
                 group.startFrame * block, group.endFrame * block);
    std::u16string wide = utf8ToUtf16(text);
    // Cut in UTF-16 units, after conversion, and before any comparison, so that a long title is
    // matched in the same shortened form in which it is stored.
    if (wide.size() > kTrainingLabelLength - 1) wide.resize(kTrainingLabelLength - 1);
    return wide;
}

// Returns the first match, or -1. The label is handed back even when nothing matches, so the
// caller can store or show it without building it again.
std::int32_t findTrainingGroupByLabel(const HarmonicGroup& group, std::u16string* label) {
    const std::u16string wanted = songGroupTrainingLabel(group);
    if (label) *label = wanted;
    const std::vector<HarmonicGroup>& db = trainingGroups();
    for (std::size_t i = 0; i < db.size(); ++i) {
        const TrainingGroupInfo* d = db[i].sampleDescriptor.get();
        if (d && trainingLabelText(*d) == wanted) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Rows count only what the window lists: samples that pass the filter in database mode, selected
// groups in song mode. The counter n advances only on such entries, because the condition before
// it short-circuits. The listing in layoutTrainingWindow must keep the same order and conditions.
std::int32_t trainingRowToGroup(int row) {
    if (row < 0) return -1;
    int n = 0;
    if (databaseMode()) {
        const std::vector<HarmonicGroup>& db = trainingGroups();
        for (std::size_t i = 0; i < db.size(); ++i) {
            const TrainingGroupInfo* d = db[i].sampleDescriptor.get();
            if (d && passesTrainingFilter(*d) && n++ == row) return static_cast<std::int32_t>(i);
        }
        return -1;
    }
    const std::vector<HarmonicGroup>& song = harmonicGroupLists().songGroups;
    for (std::size_t i = 0; i < song.size(); ++i)
        if (firstHarmonicSelected(song[i]) && n++ == row) return static_cast<std::int32_t>(i);
    return -1;
}

// Inverse of trainingRowToGroup, found by trying row after row until the rows run out. A group
// hidden by the filter or not selected gives -1. The answer depends on the current mode.
int groupToTrainingRow(std::int32_t index) {
    if (index < 0) return -1;
    for (int row = 0;; ++row) {
        const std::int32_t g = trainingRowToGroup(row);
        if (g < 0) return -1;
        if (g == index) return row;
    }
}

// Takes the mean fundamental weighted by level, so loud frames count most: 440 Hz at level 1 and
// 442 Hz at level 3 give 441.5 Hz. That is nearest to pitch 69, hence octave 4 and pitch class 9.
void setTrainingPitchFilterFromSelection(std::int32_t index) {
    double weight = 0.0;
    double sum = 0.0;
    forSelectedSongGroups(index, [&](std::int32_t, const HarmonicGroup& g) {
        for (std::int32_t f = g.startFrame; f < g.endFrame; ++f) {
            const double level = groupLevelAtFrame(&g, f);
            weight += level;
            sum += level * g.fundamental[static_cast<std::size_t>(f - g.startFrame)];
        }
    });
    // Reached with nothing selected or only silent frames; dividing by a zero weight would give no
    // usable pitch.
    if (!(weight > 0.0)) {
        windowState.octaveFilter = -1;
        windowState.pitchClassFilter = -1;
        return;
    }
    const auto pitch = static_cast<int>(frequencyToNearestPitch(static_cast<float>(sum / weight), 440.0f));
    windowState.octaveFilter = pitch / 12 - 1;
    windowState.pitchClassFilter = pitch % 12;
}

// Returns true when nothing failed, even if every selected group was already stored. After a
// failure the remaining groups are passed over, while samples stored earlier in the run stay.
bool storeSelectionAsTrainingGroups(std::int32_t index) {
    TrainingWindowState& s = windowState;
    if (databaseMode() || !trainingFilterComplete()) return false;
    bool failedToStore = false;
    forSelectedSongGroups(index, [&](std::int32_t i, const HarmonicGroup& g) {
        if (failedToStore) return;
        // Must precede the facts below, which read the pitch back from the filters. It runs per
        // group, so each sample gets its own pitch and the filters end up showing the last group
        // visited.
        setTrainingPitchFilterFromSelection(i);
        std::u16string label;
        if (findTrainingGroupByLabel(g, &label) >= 0) return;
        TrainingSampleFacts facts;
        facts.label = label;
        facts.family = static_cast<std::uint8_t>(s.familyFilter);
        facts.type = static_cast<std::uint8_t>(s.typeFilter);
        // Undoes the split into octave and class: 4 * 12 + 9 + 12 = 69.
        facts.pitch = static_cast<std::uint8_t>(std::clamp(s.octaveFilter * 12 + s.pitchClassFilter + 12, 0, 127));
        facts.styleBits = s.styleFilter;
        if (!storeGroupAsTrainingSample(g, facts)) {
            failedToStore = true;
            return;
        }
        // The new sample is taken to be the last one in the list.
        const auto stored = static_cast<std::int32_t>(trainingGroups().size() - 1);
        trainingDatabaseState().selectedTrainingGroup = stored;
        selectOnlyDatabaseGroup(stored);
    });
    if (failedToStore) return false;
    // The new sample's row counts among the database's samples.
    s.selectedTrainingRow = -1;
    {
        // groupToTrainingRow counts by the current mode, so database mode is switched on just for
        // this call and then restored. Without that, a database index would be looked up among the
        // song's groups.
        const bool was = harmonicGroupLists().trainingMode;
        harmonicGroupLists().trainingMode = true;
        s.selectedTrainingRow = groupToTrainingRow(trainingDatabaseState().selectedTrainingGroup);
        harmonicGroupLists().trainingMode = was;
    }
    recalibrateRecognition();
    assignInstrumentsToAllGroups();
    return true;
}

// Moves through the filtered samples and stops at either end: with 5 rows, a step of 1 from row 4
// stays at row 4.
void stepTrainingSelection(int step) {
    if (!databaseMode()) return;
    TrainingWindowState& s = windowState;
    int rows = 0;
    while (trainingRowToGroup(rows) >= 0) ++rows;
    if (rows == 0) return;
    int row;
    // With no row selected, stepping back starts at the last row and stepping forward at the
    // first.
    if (s.selectedTrainingRow < 0) row = step <= 0 ? rows - 1 : 0;
    else row = std::clamp(s.selectedTrainingRow + step, 0, rows - 1);
    s.selectedTrainingRow = row;
    trainingDatabaseState().selectedTrainingGroup = trainingRowToGroup(row);
    selectOnlyDatabaseGroup(trainingDatabaseState().selectedTrainingGroup);
    redrawWaveView();
    redrawWindow();
}

std::string trainingWindowTitle() { return databaseMode() ? "Instrument DATABASE (Filtered)" : "Instrument TRAINING"; }

// Once the window is visible this switches between song and database instead of closing it;
// closing is left to hideTrainingWindow.
void toggleTrainingWindow() {
    if (!windowState.visible) {
        // Opening shows the song.
        windowState.visible = true;
        // The display modes are swapped only if the database was showing; in song mode the current
        // one already belongs to the song.
        if (databaseMode()) {
            swapDisplayMode(true, false);
            harmonicGroupLists().trainingMode = false;
        }
    } else {
        const bool toDatabase = !databaseMode();
        swapDisplayMode(!toDatabase, toDatabase);
        harmonicGroupLists().trainingMode = toDatabase;
    }
    setTitle(trainingWindowTitle());
    redrawWaveView();
    redrawWindow();
}

// Leaves database mode as well, so the wave view does not stay on samples without the window. The
// display mode is set to 0 directly, without going through the saved values.
void hideTrainingWindow() {
    windowState.visible = false;
    harmonicGroupLists().trainingMode = false;
    groupDisplayMode() = 0;
    redrawWaveView();
}

// Sized by all samples, not just those passing the filter, with a minimum of 32 rows.
int trainingScrollRange() {
    return kTrainingRowHeight * std::max<int>(32, static_cast<int>(trainingGroups().size()));
}

void setTrainingScrollPosition(int position) {
    // A client area taller than the content would make the limit negative, which std::clamp does
    // not allow as an upper bound below 0.
    const int limit = std::max(0, trainingScrollRange() - windowState.clientHeight);
    windowState.scrollPosition = std::clamp(position, 0, limit);
}

// Besides returning the items it updates rowsDrawn, which trainingWindowClick uses to tell a row
// from the empty space below it.
TrainingPaintLayout layoutTrainingWindow() {
    using namespace training_colours;
    TrainingWindowState& s = windowState;
    const bool database = databaseMode();
    TrainingPaintLayout layout;
    layout.background = database ? kDatabaseBackground : kSongBackground;
    const TrainingColour itemColour = database ? kDatabaseItem : kSongItem;
    const bool complete = trainingFilterComplete();
    std::pair<int, int> range{0, 127};
    // The full range of 0 to 127 is a placeholder; the range is consulted only once family and
    // type are chosen.
    if (complete) range = instrumentPitchRange(s.familyFilter, s.typeFilter);

    auto add = [&](int column, int row, std::string text, TrainingColour colour, bool bold = false, int yShift = 0) {
        TrainingPaintItem p;
        p.column = column;
        p.row = row;
        p.x = columnLeft(column);
        p.y = kTrainingMargin + kTrainingRowHeight * row - yShift;
        p.text = std::move(text);
        p.colour = colour;
        p.bold = bold;
        layout.items.push_back(std::move(p));
    };
    // A filter column: the warning colour for every item while its filter
    // is unset (song mode), else the selected colour for the chosen row.
    auto filterColour = [&](int filter, int row) {
        if (!database && filter < 0) return kWarning;
        return row == filter ? kSelected : itemColour;
    };

    // Families.
    const std::vector<std::string> families =
        parseFamilyNames(instrumentCatalogue().sectionBuffers[static_cast<std::size_t>(languageSlot())]);
    for (int f = 0; f < static_cast<int>(families.size()); ++f)
        add(kFamilyColumn, f, families[static_cast<std::size_t>(f)], filterColour(s.familyFilter, f));
    s.rowsDrawn[kFamilyColumn] = static_cast<int>(families.size());

    // Types of the chosen family.
    int typeRows = 0;
    if (s.familyFilter >= 0) {
        const auto types =
            parseInstrumentTypeNames(instrumentCatalogue().instrumentBuffers[static_cast<std::size_t>(languageSlot())]);
        if (static_cast<std::size_t>(s.familyFilter) < types.size()) {
            const auto& names = types[static_cast<std::size_t>(s.familyFilter)];
            for (int t = 0; t < static_cast<int>(names.size()); ++t)
                add(kTypeColumn, t, names[static_cast<std::size_t>(t)], filterColour(s.typeFilter, t));
            typeRows = static_cast<int>(names.size());
        }
    }
    s.rowsDrawn[kTypeColumn] = typeRows;

    // Octaves and pitch classes, dimmed outside the instrument's range.
    for (int r = 0; r < kOctaveRows; ++r) {
        TrainingColour c = filterColour(s.octaveFilter, r);
        // A chosen octave that the instrument cannot reach warns instead of being dimmed, so the
        // conflict stays visible.
        if (complete && octaveOutsideRange(r, range.first, range.second)) c = r == s.octaveFilter ? kWarning : kDimmed;
        add(kOctaveColumn, r, std::to_string(r), c);
    }
    s.rowsDrawn[kOctaveColumn] = kOctaveRows;
    for (int r = 0; r < kPitchClassRows; ++r) {
        TrainingColour c = filterColour(s.pitchClassFilter, r);
        if (complete && s.octaveFilter >= 0) {
            // Needs a chosen octave to become a real pitch: octave 3 and row 2 give 12 * 4 + 2 =
            // 50, which a range starting at 55 excludes.
            const int pitch = 12 * (s.octaveFilter + 1) + r;
            if (pitch < range.first || pitch > range.second) c = r == s.pitchClassFilter ? kWarning : kDimmed;
        }
        add(kPitchClassColumn, r, pitchName(r, false), c);
    }
    s.rowsDrawn[kPitchClassColumn] = kPitchClassRows;

    // Playing styles.
    for (int r = 0; r < kPlayingStyles; ++r)
        add(kStylesColumn, r, utf16ToUtf8(playingStyleName(r)), (s.styleFilter & (1u << r)) ? kSelected : itemColour);
    s.rowsDrawn[kStylesColumn] = kPlayingStyles;

    // Groups.
    int row = 0;
    if (database) {
        const std::vector<HarmonicGroup>& db = trainingGroups();
        for (std::size_t i = 0; i < db.size(); ++i) {
            const TrainingGroupInfo* d = db[i].sampleDescriptor.get();
            if (!d || !passesTrainingFilter(*d)) continue;
            // Compares rows, not group indices, so selectedTrainingRow has to be recomputed
            // whenever a filter changes.
            const bool selected = row == s.selectedTrainingRow;
            const TrainingColour c = sampleInRange(*d) ? (selected ? kSelected : kInRange)
                                                       : (selected ? kSelectedOutOfRange : kWarning);
            add(kGroupsColumn, row, formatTrainingGroupLabel(*d) + " [" + utf16ToUtf8(trainingLabelText(*d)) + "]", c,
                false, s.scrollPosition);
            ++row;
        }
    } else {
        for (const HarmonicGroup& g : harmonicGroupLists().songGroups) {
            if (!firstHarmonicSelected(g)) continue;
            std::u16string label;
            const std::int32_t stored = findTrainingGroupByLabel(g, &label);
            if (stored < 0) {
                // Not stored yet: shown bold and in the selected colour once family and type are
                // chosen, which is when a click can store it.
                add(kGroupsColumn, row, utf16ToUtf8(label), complete ? kSelected : kDimmed, complete);
            } else {
                // The index comes from findTrainingGroupByLabel, which only returns entries that
                // have a descriptor.
                const TrainingGroupInfo& d = *databaseDescriptor(stored);
                add(kGroupsColumn, row, formatTrainingGroupLabel(d) + " [" + utf16ToUtf8(label) + "]",
                    sampleInRange(d) ? kInRange : kWarning);
            }
            ++row;
        }
    }
    s.rowsDrawn[kGroupsColumn] = row;
    return layout;
}

// A left click first updates the filters, then may edit the selected sample with the new values,
// and finally handles the group list or the consequences of the changed filter. The order matters,
// since the later steps read the filters set by the earlier ones.
void trainingWindowClick(int x, int y, bool right, bool control) {
    TrainingWindowState& s = windowState;
    if (right) {
        toggleTrainingWindow();
        return;
    }
    const bool database = databaseMode();
    int column = -1;
    for (int c = 0; c < static_cast<int>(kTrainingColumnWidths.size()); ++c) {
        const int left = columnLeft(c);
        if (x >= left && x < left + kTrainingColumnWidths[static_cast<std::size_t>(c)]) column = c;
    }
    if (column < 0) return;
    // In song mode the pitch comes from the selected groups, so it cannot be chosen by hand.
    if (!database && (column == kOctaveColumn || column == kPitchClassColumn)) return;
    int row = (y - kTrainingMargin + (database && column == kGroupsColumn ? s.scrollPosition : 0));
    // A click above the first row is tested before dividing, because integer division rounds
    // towards zero and would turn it into row 0.
    row = row < 0 ? -1 : row / kTrainingRowHeight;
    if (row >= s.rowsDrawn[static_cast<std::size_t>(column)]) row = -1;

    if (column == kStylesColumn) {
        // Style 0 excludes the others: clicking it drops them, and clicking another drops it. From
        // mask 1, a click on row 2 gives 4, and a second click there gives 0. Empty space clears
        // the mask.
        if (row == 0) s.styleFilter = 1u;
        else if (row < 0) s.styleFilter = 0;
        else s.styleFilter = (s.styleFilter & ~1u) ^ (1u << row);
    } else if (column < kStylesColumn) {
        // Indexed by column number, so the order must match the column constants.
        int* filters[4] = {&s.familyFilter, &s.typeFilter, &s.octaveFilter, &s.pitchClassFilter};
        // A type number is valid only within its family, so another family unsets it.
        if (column == kFamilyColumn && row != s.familyFilter) s.typeFilter = -1;
        *filters[column] = row;
        // Clicking empty space unsets this filter and those to its right, styles included.
        if (row < 0) {
            for (int c = column + 1; c < 4; ++c) *filters[c] = -1;
            s.styleFilter = 0;
        }
    }

    TrainingDatabaseState& dbState = trainingDatabaseState();
    // A control click in database mode writes the filter values into the selected sample. Pitch is
    // written only when both octave and class are set, and the instrument only through the type
    // column, since choosing another family has just cleared the type.
    if (database && control && column <= kStylesColumn) {
        std::vector<HarmonicGroup>& db = trainingGroups();
        const std::int32_t sel = dbState.selectedTrainingGroup;
        if (sel >= 0 && static_cast<std::size_t>(sel) < db.size() && db[static_cast<std::size_t>(sel)].sampleDescriptor) {
            TrainingGroupInfo& d = *db[static_cast<std::size_t>(sel)].sampleDescriptor;
            if ((column == kOctaveColumn || column == kPitchClassColumn) && s.octaveFilter >= 0 &&
                s.pitchClassFilter >= 0)
                d.pitch = static_cast<std::uint8_t>(std::clamp((s.octaveFilter + 1) * 12 + s.pitchClassFilter, 0, 255));
            else if (column == kTypeColumn && trainingFilterComplete()) {
                d.family = static_cast<std::uint8_t>(s.familyFilter);
                d.type = static_cast<std::uint8_t>(s.typeFilter);
            } else if (column == kStylesColumn) {
                // The inactive bit is no playing style and has to survive the edit.
                d.styleBits = (d.styleBits & kSampleInactive) | s.styleFilter;
            }
            saveTrainingDatabase();
        }
    }

    if (column == kGroupsColumn) {
        // A click on empty space gives group -1, which in database mode clears the selection and
        // in song mode does nothing.
        const std::int32_t group = trainingRowToGroup(row);
        if (database) {
            dbState.selectedTrainingGroup = group;
            s.selectedTrainingRow = group >= 0 ? row : -1;
            selectOnlyDatabaseGroup(group);
            redrawWaveView();
        } else if (group >= 0 && trainingFilterComplete() &&
                   findTrainingGroupByLabel(harmonicGroupLists().songGroups[static_cast<std::size_t>(group)]) < 0) {
            storeSelectionAsTrainingGroups(group);
        }
    } else if (database) {
        // The filter may have changed, so the selected sample can now sit on another row, or on
        // none (-1).
        s.selectedTrainingRow = groupToTrainingRow(dbState.selectedTrainingGroup);
    } else if (column == kTypeColumn && trainingFilterComplete()) {
        assignInstrumentToSelectedGroups(s.familyFilter, s.typeFilter);
    }
    redrawWindow();
    saveTrainingDatabase();
}

// The key is an index into the list of the current mode. Database samples are compared by their
// descriptors, and a missing one never matches; song groups are compared by the first instrument
// candidate of each.
bool trainingGroupMatchesKey(const HarmonicGroup& group, int key) {
    const std::vector<HarmonicGroup>& list = activeGroupList();
    if (key < 0 || static_cast<std::size_t>(key) >= list.size()) return false;
    const HarmonicGroup& other = list[static_cast<std::size_t>(key)];
    if (databaseMode()) {
        const TrainingGroupInfo* a = group.sampleDescriptor.get();
        const TrainingGroupInfo* b = other.sampleDescriptor.get();
        return a && b && sameInstrument(*a, *b);
    }
    return groupIdsSameInstrument(group.timbre.instrumentCandidates[0].trainingGroupId,
                                  other.timbre.instrumentCandidates[0].trainingGroupId);
}

}  // namespace cx
