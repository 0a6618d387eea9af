// Time editing of the current track: removing a stretch of time, copying it
// to the time clipboard, pasting it elsewhere and inserting blank time. An
// edit keeps the samples of the track's wave temporary file, its block count,
// its notes (their four times and envelopes) and its barlines in step, then
// lets the rhythm solver re-analyse. Every time is snapped to the track's
// block grid, so an edit moves whole blocks.
//
// A wave rewrite builds the new wave in a scratch file beside the track's
// wave and puts it in place only when all of it has been written, so a
// failure (a full disc) leaves the recording and the block count as they
// were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "trackdoc/note_record.h"
#include "trackdoc/track_record.h"

namespace cx {

struct HarmonicGroup;

// Edit range kinds of the wave view.
constexpr int kEditRangeTime = 3;   // a time selection: audio and notes
constexpr int kEditRangeNotes = 4;  // selected notes

// Free space the shared drive must have for a paste, and below which a
// paste warns.
constexpr std::uint64_t kPasteDiskSpaceFloor = 20971520;
constexpr std::uint64_t kPasteDiskSpaceWarning = 104857600;

// Notes copied to the time clipboard. Each owns the envelopes of its chord
// entries; they are freed when the notes are cleared, replaced or destroyed
// (at exit too), with the envelope deleter that was in place when they were
// copied, so the process-wide clipboard frees them whatever else has
// already gone.
class ClipboardNotes {
public:
    ClipboardNotes() = default;
    ClipboardNotes(const ClipboardNotes&) = delete;
    ClipboardNotes& operator=(const ClipboardNotes&) = delete;
    ClipboardNotes(ClipboardNotes&& other) noexcept;
    ClipboardNotes& operator=(ClipboardNotes&& other) noexcept;
    ~ClipboardNotes();

    // Takes ownership of the note's envelopes (also when it throws).
    void push_back(const NoteRecord& note);
    void clear();

    bool empty() const { return notes_.empty(); }
    std::size_t size() const { return notes_.size(); }
    NoteRecord& operator[](std::size_t i) { return notes_[i]; }
    const NoteRecord& operator[](std::size_t i) const { return notes_[i]; }
    std::vector<NoteRecord>::iterator begin() { return notes_.begin(); }
    std::vector<NoteRecord>::iterator end() { return notes_.end(); }
    std::vector<NoteRecord>::const_iterator begin() const { return notes_.begin(); }
    std::vector<NoteRecord>::const_iterator end() const { return notes_.end(); }

private:
    std::vector<NoteRecord> notes_;
    std::function<void(HarmonicGroup*)> deleteEnvelope_;
};

// The time clipboard (one per process).
struct TimeClipboard {
    // Copied notes with their own envelopes; times relative to the start
    // of the copied range.
    ClipboardNotes notes;
    float clipboardLength = 0.0f;  // seconds
    // The bar starts and ends inside the copied time (the first bar's start
    // among them), in seconds from its start, in order, with their fits.
    std::vector<float> barlines;
    std::vector<double> barFits;
    bool clipboardHasNoWave = false;
    bool clipboardHasNoHires = false;
    float clipboardPitchOffset = 0.0f;  // pitch units added to pasted notes
    // The kind an edit uses instead of the view's (-1: the view's).
    int editKindOverride = -1;
};

TimeClipboard& timeClipboard();
// Frees the clipboard notes and restores the initial values (tests).
void resetTimeClipboard();

// What time editing asks of the view, the engine, the rhythm solver and the
// system clipboard. An entry left empty does nothing (or answers as noted).
struct TimeEditServices {
    // The range an edit applies to and its kind; -1/-1 and 0 when none.
    // Empty: a time selection (kind 3) of the range the edit was given.
    std::function<int(double& start, double& end)> getEditTimeRange;
    // The song start clamped into the song; true when it changed.
    std::function<bool()> clampSongStart;
    std::function<void(std::uint32_t track, std::uint32_t bar)> propagateBarlines;
    std::function<void(double seconds)> propagateBarlinesFromTime;
    // Rhythm re-analysis over the notes [first, last] of a paste into the track.
    std::function<void(TrackRecord& track, std::uint32_t firstNote, std::uint32_t lastNote)> recalculateRhythmForEdit;
    // Whether rhythm analysis is on. Empty: on.
    std::function<bool()> rhythmAnalysisOn;
    std::function<void()> updateHasLoudnessFlags;
    std::function<void()> zoomToFitIfEnabled;
    std::function<void(double start, double end)> setTimeSelection;
    std::function<void()> showSelection;
    // Rebuilds the wave level envelope of playback.
    std::function<void()> rebuildLevelEnvelope;
    // Note selection of the view, as a copy of time takes it. isEntrySelected
    // empty: every entry is.
    std::function<bool(std::uint32_t note, int entry)> isEntrySelected;
    // Removes the selected chord entries of a note (the whole note when the
    // selected entry is its only one). Empty: the whole note goes.
    std::function<void(std::uint32_t note)> removeSelectedEntries;
    std::function<void(std::uint32_t note)> selectNoteChord;
    // Envelopes: an independent copy of a group (empty: none); the harmonic
    // references of an entry; a new envelope for a note's entry; filling an
    // entry's envelope over the note's blocks from the same entry of a
    // source note, block b from the source's block b - offset.
    std::function<HarmonicGroup*(const HarmonicGroup* group)> duplicateHarmonicGroup;
    std::function<void(const ChordEntry& source, ChordEntry& target, std::uint32_t track, bool clone)>
        copyEntryHarmonicRefs;
    std::function<void(NoteRecord& note, int entry)> createEntryEnvelope;
    // Lengthens the envelopes of a note's entries with silent blocks up to
    // the note's end.
    std::function<void(NoteRecord& note)> extendEnvelopesToNoteEnd;
    std::function<void(NoteRecord& note, int entry, const NoteRecord& source, std::int32_t offset)> fillEntryEnvelope;
    // Moves every non-zero fundamental of an envelope by a frequency ratio.
    std::function<void(HarmonicGroup* group, double ratio)> shiftEnvelopePitch;
    // Makes room for n blocks from block a in the analysis memory. Empty:
    // the block count grows.
    std::function<bool(std::uint32_t a, std::uint32_t n)> growFTMemory;
    // Puts a wave image (a whole RIFF WAVE file) on the system clipboard;
    // false when it is refused. Empty: true.
    std::function<bool(const std::vector<std::uint8_t>& image)> putWaveOnClipboard;
};

TimeEditServices& timeEditServices();
void resetTimeEditServices();

struct TimeRange {
    float start = 0.0f;   // seconds
    float length = 0.0f;  // seconds
    bool quiet = false;   // the recording path: no refusal, status or view work
};

struct PasteRequest {
    float at = 0.0f;
    float selectionLength = 0.0f;
    float blankLength = 0.0f;  // 0: paste the clipboard; else blank time of this length
    bool quiet = false;
};

// Snaps the range to the block grid; false when it holds a negative count.
bool clampTimeRangeToBlocks(float& start, float& length, std::uint32_t& startBlock, std::uint32_t& blockCount);
bool removeTimeFromSong(const TimeRange& range);
bool removeWaveBlocks(std::uint32_t startBlock, std::uint32_t blockCount);
bool copyWaveToClipboard(std::uint32_t startBlock, std::uint32_t blockCount);
bool copyNotesToClipboard(float start, float length, bool allNotes);
bool copyTimeToClipboard(const TimeRange& range);
bool insertWaveFromClipboard(std::uint32_t atBlock, std::uint32_t replaceBlocks, std::uint32_t blankBlocks);
float insertPastedNote(const NoteRecord& clipboardNote, float offset, bool keepSelection);
// With barsLaid the bars of the pasted time are laid already (the bars from
// `at` on are notated again, no barline is laid anew).
bool insertClipboardNotes(float at, float length, bool quiet, bool barsLaid = false);
bool pasteTimeFromClipboard(const PasteRequest& request);
// Without asPaste the blank time goes at the track's end: its audio first,
// then its blocks, so that a refusal (told to the user) leaves the track as
// it was.
bool insertBlankTime(float at, float length, bool asPaste);
std::int32_t setClipboardPitchOffset(std::uint8_t targetPitch);

// The edit range kind in force (the override, else the view's).
int editRangeKind();

}  // namespace cx
