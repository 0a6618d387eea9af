// The wave view's editing state, which every track command, the paint,
// playback and the exports read: the view mode, the pitch layout and the
// note display style with their animated change-over, the note filter and
// the finest note value of the rhythm grid, the note selection of the
// current track, the barline selection, the time selection, and the queries
// over them (whether a chord entry is selected, which time range an edit
// applies to). Also the view's caption and the choice of its cursor.
//
// One process-wide record on the user-interface thread for the life of the
// program. The mode, layout, style, note filter and finest note value are
// the values the project file and the settings keep (ProjectViewState); the
// layout to return to after the spectrum view is the "CX Note Scale Mode"
// setting (TrackAudioSettings::notePitchLayout).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "trackdoc/time_editing.h"
#include "trackview/wave_view_port.h"

namespace cx {

struct ChordEntry;
struct NoteRecord;
struct TrackRecord;

// Menu items of the view's mode, layout and note style.
constexpr int kCommandVivisonic = 42287;
constexpr int kCommandTranscription = 42288;
constexpr int kCommandDiatonic = 42110;
constexpr int kCommandChromatic = 42111;
constexpr int kCommandStyleMidi = 42095;
constexpr int kCommandStyleAudio = 42096;

constexpr std::size_t kMaxNoteSelection = 163840;
constexpr std::size_t kMaxBarlineSelection = 2048;
// A change-over completes 10 clock ticks (0.1 s) after it started.
constexpr std::int64_t kChangeOverTicks = 10;

struct NoteSelectionEntry {
    std::int32_t note;
    std::uint8_t entry;
    bool operator==(const NoteSelectionEntry&) const = default;
};

// A pending change of the style, the mode or the layout: target 0 = none;
// start in hundredths of a second of the user-interface clock.
struct ViewChangeOver {
    std::uint32_t target = 0;
    std::int64_t start = 0;
};
struct ViewAnimation {
    ViewChangeOver style, mode, layout;
    bool pending() const { return style.target || mode.target || layout.target; }
};

struct TimeSelection {
    float start = -1.0f;  // seconds; -1 none
    float end = -1.0f;
    float startBar = -1.0f;  // bar positions; -1 none
    float endBar = -1.0f;
    bool active = false;     // timeSelectionActive
    bool rangeMode = false;  // rangeSelectionMode: entries count as selected by their start time
};

// Where an edit applies (getEditTimeRange): nothing, a time selection
// (kEditRangeTime of the time editing), the selected notes or barlines
// (kEditRangeNotes).
constexpr int kEditRangeNone = 0;

struct WaveViewEditorState {
    ViewAnimation viewAnimation;
    std::vector<NoteSelectionEntry> noteSelection;  // sorted by note, then entry; no doubles
    std::vector<std::int32_t> barlineSelection;     // unordered
    TimeSelection timeSelection;
    std::array<bool, 3> headerSelection{};
    // The tick marks of the six commands.
    bool checkTranscription = true;
    bool checkVivisonic = false;
    bool checkDiatonic = false;
    bool checkChromatic = true;
    bool checkStyleMidi = true;
    bool checkStyleAudio = false;
    // The toolbar buttons that the spectrum view greys.
    bool toolbarGreyedForSpectrum = false;
    // The harmonic groups of the song are shown for selection (the first
    // track of a song analysed by the harmonic-group engine).
    bool harmonicGroupDisplay = false;
};

WaveViewEditorState& editorState();
// Back to the start-up values (tests).
void resetEditorState();

// The tick mark of one of the six commands; false for another id.
bool isViewCommandChecked(int id);

// View mode, layout and style. menuOnly sets the tick marks and stops.
void setViewMode(std::uint32_t mode, bool menuOnly);
void toggleViewMode();
void setPitchLayout(std::uint32_t layout, bool menuOnly);
void togglePitchLayout();
void setNoteDisplayStyle(std::uint32_t style, bool menuOnly);
void toggleNoteDisplayStyle();
// Completes every change-over whose 10 ticks have passed (style, mode, then
// layout); true when one was completed. The view then repaints and updates
// its caption, and playback resumes.
bool completeViewChangeOvers(std::int64_t now);
// Clock ticks until the next pending change-over is due; -1 when none.
std::int64_t ticksUntilChangeOverDue(std::int64_t now);

// Note filter and grid.
float noteFilterPercent();
bool setNoteFilterPercent(int controlValue);
int noteFilterControlValue();
std::uint8_t finestNoteValue();
bool setFinestNoteValue(int index);
int finestNoteValueIndex();
bool isNoteValid(const NoteRecord& note);

// Selection of the current track; the functions that look at its notes are
// handed that track.
void selectNoteEntry(const TrackRecord& track, std::int32_t note, int entry);
std::size_t deselectNoteEntry(std::int32_t note, int entry);
void toggleNoteEntry(const TrackRecord& track, std::int32_t note, int entry);
void selectNoteChord(const TrackRecord& track, std::int32_t note);
void deselectNoteChord(const TrackRecord& track, std::int32_t note);
void toggleNoteChord(const TrackRecord& track, std::int32_t note);
void clearNoteSelection();
void selectAllNotes();
void selectNotesInTimeSelection(const TrackRecord& track, bool overlapping);
void setTimeSelectionFromNotes(const TrackRecord& track, bool reset);
// The selection state the recognition empties when the first notes of a new
// input appear: the barline selection and the header-selection flags.
void resetViewSelectionState();

bool isNoteEntrySelected(std::uint32_t track, std::int32_t note, int entry);
bool isNoteEntrySelectedInCurrentTrack(std::int32_t note, int entry);
// What a copy of the selected time takes of the current track: the selected
// entries, and in a range selection also a note written from the
// selection's start whose sound begins less than two blocks before it.
bool isNoteEntryTakenWithTime(std::int32_t note, int entry);
// Every chord entry selected (a note without entries counts as selected).
bool isNoteSelected(std::uint32_t track, std::int32_t note);
// Any chord entry selected.
bool isNoteSelectedInCurrentTrack(const TrackRecord& track, std::int32_t note);
bool findNoteEntryByAddress(std::uint32_t track, const ChordEntry* address, std::int32_t& note, int& entry);
bool isEntryAddressSelected(std::uint32_t track, const ChordEntry* address);
void getSelectedNoteRange(std::int32_t& lowest, std::int32_t& highest);
// The number of notes with a selected entry.
int selectedNoteCount();
void getSelectedPitchRange(const TrackRecord& track, std::int32_t note, int& lowest, int& highest);
bool findSelectedBarline(std::int32_t barline, std::size_t& position);
void getSelectedBarlineRange(std::int32_t& lowest, std::int32_t& highest);

bool isTimeSelectionActive();
void setTimeSelection(double start, double end);
void collapseTimeSelection();
float selectionStartTime(bool orSongEnd);
float selectionEndTime();
float selectionStartBar();
float selectionEndBar();
int getEditTimeRange(double& start, double& end);
bool canJoinSelectedNotes(const TrackRecord& track);
// Notes are selected, or a time range that is not empty.
bool trackSelectionExists();
int firstSelectedTrack();
int selectedTrackCount();

// View feedback.
std::string waveViewCaption();
void updateWaveViewCaption();
ViewCursor waveViewCursor(bool overTimeBand);
void updateWaveViewCursor();
void setArrowCursor();
std::string formatMinSec(double seconds);

}  // namespace cx
