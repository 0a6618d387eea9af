// The frame every command that rewrites selected notes shares, and the
// pitch commands built on it.
//
// A command is: a begin step (refused while a file is opened, audio is
// captured or a MIDI device records; it stops a range being played, saves
// one undo step of exactly the notes that will change and opens the
// progress window for more than one item), one worker call per selected
// chord entry, and a finish step (progress window closed, the undo step no
// longer current, zoom refitted, document marked modified).
//
// Each worker first keeps a copy of what it is about to change in the edit
// backup: the note record and either a copy of each chord entry's group
// (its frames moved to absolute blocks) or, for a note without groups, the
// frequency-table blocks the note spans. The paint draws the previous curve
// from it, the mouse handling puts it back when a drag is cancelled.
//
// A chord entry's pitch curve is the fundamental of its group frame by
// frame, or for a note without groups the frequency of detected entry e of
// each frequency-table block it spans. A frequency of 0 is a frame without
// sound and is never changed by a pitch worker. Edited curves are kept
// within 33 .. 2217 Hz.
//
// Also the timing curves that the timing commands pass to their worker, and
// Strip Ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "trackdoc/note_record.h"
#include "trackdoc/peak_frame.h"

namespace cx {

struct HarmonicGroup;
struct TrackRecord;

constexpr std::int32_t minEditFrequency = 33;
constexpr std::int32_t maxEditFrequency = 2217;

// Progress texts of the note commands.
constexpr int kQuantizingPitchText = 10380;
constexpr int kAdjustingVolumeText = 10381;
constexpr int kAdjustingPitchText = 10413;
constexpr int kAdjustingTimingText = 10417;

// The program's modes as the editing commands see them.
// A file is being opened, audio is captured or a MIDI device records.
bool editingRefusedByInput();
// The program is the back end of its plug-in or of its MIDI input driver:
// edits are not followed by a rhythm analysis.
bool editorInBackEndMode();
bool editorInMidiDriverMode();
// Some playback other than a bounded range is running.
bool unboundedPlaybackRunning();

// What a worker keeps of the region it is about to change.
struct EditRegionBackup {
    NoteRecord note{};  // the record as it was (its pointers are not owned here)
    bool noteValid = false;
    // A note without groups: blocks [firstBlock, endBlock) of the frequency
    // table as they were, and the track's block layout at that time.
    std::int32_t firstBlock = 0;
    std::int32_t endBlock = 0;
    std::vector<PeakFrame> data, orig;
    std::vector<DetectedFrame> detected;
    double blockDuration = 0.0;
    std::uint32_t blockCount = 0;
    float binBaseFrequency = 0.0f;
    float binStep = 0.0f;
    // A note with groups: a copy of each entry's group, its frames counted
    // in absolute blocks; null for an entry without a group.
    std::array<std::unique_ptr<HarmonicGroup>, kMaxChordEntries> groups;

    EditRegionBackup();
    ~EditRegionBackup();
    EditRegionBackup(const EditRegionBackup&) = delete;
    EditRegionBackup& operator=(const EditRegionBackup&) = delete;
};

EditRegionBackup& editRegionBackup();
// Frees what the backup holds.
void clearEditRegionBackup();

// The begin step: the current track the command edits, null when the
// command is refused.
TrackRecord* beginNoteEdit(int progressTextId, bool allTracks);
// Sets the progress of the item after item i of count (when the window is open).
void stepNoteEditProgress(std::size_t i, std::size_t count);
void finishNoteEdit();

// Times in seconds; -1 stands for the note's own sounding start or end.
// Each works on the track given (the view's current track).
void backupNoteRegion(TrackRecord& track, std::uint32_t note, double start, double end);
bool flushNoteRegion(const TrackRecord& track, double start, double end);
bool restoreNoteRegion(TrackRecord& track, std::uint32_t note, double start, double end);
// Puts the pitch curve of a note's first chord entry back from the backup:
// the fundamental of its group over the entry's blocks; for a note without
// groups, the frequency of every peak of the peak lists before cleaning,
// from the note's start to newEnd (its end when negative), within the
// window and the backed-up blocks. Nothing else of the note changes.
void restorePitchFromBackup(TrackRecord& track, std::uint32_t note, double newEnd);

// The frequency-table blocks a worker may change of [first, end): those in
// the window and in the backed-up range. The detected entry of a window
// block (null outside the window).
void editableBlockRange(const TrackRecord& track, std::int32_t& first, std::int32_t& end);
DetectedEntry* windowDetectedEntry(TrackRecord& track, std::int32_t block, int entry);
// One block's duration: its column time where the track keeps one.
double blockDurationAt(const TrackRecord& track, std::int32_t block);

// Pitch curves: (elapsed seconds t, span seconds T, frequency f) -> frequency.
using PitchCurve = float (*)(double t, double span, float f);
float slideUpCurve(double t, double span, float f);
float slideDownCurve(double t, double span, float f);
float vibratoCurve(double t, double span, float f);

// Timing curves: (position a, span b, block duration c, parameter d) -> a
// frame value in seconds.
using TimingCurve = double (*)(double a, double b, double c, double d);
double rampTimingCurve(double a, double b, double c, double d);
double blockScaleTimingCurve(double a, double b, double c, double d);
double constantTimingCurve(double a, double b, double c, double d);
double tentTimingCurve(double a, double b, double c, double d);

// Workers on a chord entry of a note of the track given.
void quantizeEntryPitch(TrackRecord& track, std::uint32_t note, int entry, bool flatten);
void applyPitchCurve(TrackRecord& track, std::uint32_t note, int entry, PitchCurve curve);
void shiftEntryPitch(TrackRecord& track, std::uint32_t note, int entry, double start, double end, double logShift);

// Notes > Pitch. Flatten, the slides and vibrato work only in the spectrum
// view; in the Transcription mode they do nothing, not even an undo step.
void quantizeSelectedPitch();
void flattenSelectedPitch();
void addVibratoToSelection();
void slideSelectedPitchUp();
void slideSelectedPitchDown();
// Edit > Strip Ends: removes the time before the first shown note and after
// the last one.
void stripTrackEnds();

// Runs a selection command: the begin step with the text, the worker on
// every selected chord entry of the current track in order (the worker is
// handed that track), the finish step.
template <typename Worker>
void runOnSelectedEntries(int progressTextId, Worker worker);

}  // namespace cx

#include "trackview/editor_state.h"

namespace cx {

template <typename Worker>
void runOnSelectedEntries(int progressTextId, Worker worker) {
    TrackRecord* track = beginNoteEdit(progressTextId, false);
    if (!track) return;
    // The workers change the notes, not the selection; a copy keeps the
    // order even so.
    const std::vector<NoteSelectionEntry> selection = editorState().noteSelection;
    for (std::size_t i = 0; i < selection.size(); ++i) {
        worker(*track, static_cast<std::uint32_t>(selection[i].note), static_cast<int>(selection[i].entry));
        stepNoteEditProgress(i, selection.size());
    }
    finishNoteEdit();
}

}  // namespace cx
