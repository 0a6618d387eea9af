// What the project file keeps of the track document beyond its tracks: the
// document's file bookkeeping (path, title, saved flag) and the values of the
// file's document section (view, scroll and zoom positions, note filter, the
// current wave and high-resolution frame words). The view, the engine and the
// undo ring read and set these and install the operations below that the
// project reader and writer need of them; an operation left empty is skipped.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace cx {

struct HarmonicGroup;
struct NoteRecord;

// How the document was saved last (the Save command saves the same way again).
enum class TrackDocumentOrigin : int { None = 0, Project = 1, Midi = 2, MusicXml = 3, Niff = 4, ScoreFile = 5 };

struct TrackDocumentFile {
    std::filesystem::path documentPath;  // empty while untitled
    std::string documentTitle;           // file title, or "Backup" for a restored backup
    bool documentSaved = true;
    TrackDocumentOrigin origin = TrackDocumentOrigin::None;
};

// The high-resolution frame state words of a project file.
struct HiresFrameWords {
    float hzPerBin = 0.0f;
    std::int32_t frameCount = 0;
    std::int32_t binsPerFrame = 0;
    std::int32_t hop = 0;
    std::int32_t firstSample = 0;
};

// The document section of a project file, as read or to be written.
struct ProjectViewState {
    // The current-wave state (after the format word) as the last file read
    // stored it: sample and byte counters, then three buffer words that are
    // never used when read. A save writes the live state instead
    // (currentWaveWordsOfDocument).
    std::array<std::int32_t, 9> currentWaveWords{};
    // High-resolution frame state of the last file read; a save writes the
    // engine's live state (ProjectFileServices::hiresFrameState).
    HiresFrameWords hires;
    // View state.
    std::int32_t noteDisplayStyle = 1;
    std::int32_t pitchLayout = 32;
    std::int32_t viewMode = 4;
    std::int32_t horizontalScroll = 0;
    std::int32_t trackRowsScroll = 0;
    float horizontalZoom = 4.0f;  // 100 %
    std::int32_t percussionIdCounter = 0;
    float noteFilterPercent = 100.0f;
    std::int32_t verticalZoom = 32;
};

// The words of the current-wave state in a project file: the samples and
// the bytes appended to the working wave since the document began, then
// words the program does not keep (written as 0), the last three of them
// buffer addresses.
constexpr std::size_t kCurrentWaveSamplesWord = 0;
constexpr std::size_t kCurrentWaveBytesWord = 1;
std::array<std::int32_t, 9> currentWaveWordsOfDocument();

TrackDocumentFile& trackDocumentFile();
ProjectViewState& projectViewState();
// Back to the start-up values (tests).
void resetProjectDocument();

// Marks the document saved or not and tells the view; nothing while the
// program runs as the back end of its MIDI input driver.
void setDocumentSavedState(bool saved);
bool isTrackDocumentSaved();

struct ProjectFileServices {
    // Transcription engine: one harmonic-group record of a project stream.
    // The writer gets null for an entry without envelope. The reader returns
    // false on failure; otherwise group is the new group with the given id,
    // or null for an absent one. Not installed: absent groups are written,
    // and stored groups are skipped.
    std::function<bool(std::FILE* file, const HarmonicGroup* group)> writeHarmonicGroup;
    std::function<bool(std::FILE* file, int version, std::int32_t id, HarmonicGroup*& group)> readHarmonicGroup;
    // The id the undo snapshot stores for an envelope.
    std::function<std::int32_t(const HarmonicGroup* group)> harmonicGroupId;
    // The live envelope of an id stored by an undo snapshot; null when gone.
    std::function<HarmonicGroup*(std::int32_t id)> findEnvelopeById;
    // One percussion event of a track, at an index of its event array.
    std::function<bool(std::FILE* file, std::uint32_t track, std::uint32_t index)> writePercussionEvent;
    std::function<bool(std::FILE* file, std::uint32_t track, std::uint32_t index, int version)> readPercussionEvent;
    // The high-resolution frame state of the current track as the writer
    // stores it (Hz per bin, frame count, bins per frame, hop, first sample).
    // Empty: no frames.
    std::function<HiresFrameWords()> hiresFrameState;

    // Wave view and editor.
    // Derives the document's title texts (the title and the default names of
    // the track exports) from a title.
    std::function<void(const std::string& title)> setDocumentTitles;
    // The saved flag changed (the view updates its caption).
    std::function<void(bool saved)> documentSavedChanged;
    // After a load: the tempo from the barlines, the bar container, the
    // level envelope, the loudness flags, the track instrument and the
    // engine's live-recorded flag.
    std::function<void()> rebuildAfterLoad;
    // Applies the stored zoom and scroll positions (read from version 9 on).
    std::function<void(const ProjectViewState& view)> applyScrollAndZoom;
    std::function<void()> updateScrollRange;
    std::function<void()> scrollToTrackPitch;
    // The undo ring forgets that its present step is a saved one.
    std::function<void()> clearUndoSavedMark;
    // Moves the capture's write position to the end of the current track's wave.
    std::function<void()> syncCaptureWritePosition;

    // Envelope rebuild of files older than version 9 (per chord entry; the
    // envelope itself is made by time editing's createEntryEnvelope).
    std::function<void(NoteRecord& note, int velocity)> recomputeEntryEnvelopes;
    std::function<void(NoteRecord& note)> recomputeNoteLoudness;
    std::function<void(NoteRecord& note, int entry, std::uint32_t block, float amplitude)> setEntryAmplitudeAt;
    std::function<void(NoteRecord& note, int entry, std::uint32_t block, float level)> setEntryLevelAt;
    std::function<void(NoteRecord& note, int entry, std::uint32_t block, double loudness)> setEntryLoudnessAt;

    // Application core.
    // True while the Input Assistant's MIDI-input mode is active.
    std::function<bool()> midiInputModeActive;
};

ProjectFileServices& projectFileServices();
void resetProjectFileServices();

}  // namespace cx
