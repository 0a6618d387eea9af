// The plug-in session: the program's side of the conversation with its own
// plug-in. The plug-in records the host's audio into a wave file inside the
// session folder and tells the program, poke by poke, how many bytes it has
// written; the program feeds the growing file to the wave-feed thread as
// the input of a track and sends the recognised notes back through a notes
// file beside the wave file (11-byte records: position in samples as a
// double, status 0x90, pitch, velocity 0 for a note's end), note by note or
// bar by bar. At the end of the session the track is written as two
// Standard MIDI Files beside the wave file, "<stem>_MIDINotes.mid"
// (performance timing) and "<stem>_MIDIBends.mid" (with pitch bends).
//
// Every poke is checked before it changes anything. A poke that is refused
// (no connected plug-in or no open session, a second session, audio of
// another file than the session's, bytes that the file does not hold, a
// notes file the session did not name) returns false with nothing written
// and the running session kept.
//
// The poke handlers run on the user-interface thread; the export runs on
// the wave-feed thread and talks to the handlers through the byte count,
// the input flags and the thread's semaphore.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "trackdoc/track_record.h"
#include "trackdoc/vst_dde_packet.h"

namespace cx {

struct VstSessionState {
    // Audio bytes the plug-in reported as written (read by the wave-feed thread).
    std::atomic<std::uint32_t> vstBytesWritten{0};
    // The first audio packet has arrived and its file is being fed.
    bool vstDataStarted = false;
    // The plug-in's time offset at its first audio packet: the origin of the bar grid.
    float vstStartOffset = 0.0f;
    // The first note of the track not yet sent back.
    std::uint32_t firstUnsentNote = 0;
    // The session's wave file, as its first audio packet named it.
    std::filesystem::path wavePath;
    // The two MIDI files written at the end of the previous session.
    std::filesystem::path vstNoteFiles[2];
};

VstSessionState& vstSessionState();
void resetVstSessionState();

// What the session asks of the rhythm side and of playback. The program's
// composition installs them; an empty entry answers as noted.
struct VstSessionHooks {
    // The real-time analysis of one bar of the track recording, with the
    // plug-in's time offset. Empty: the bar is not analysed.
    std::function<void(TrackRecord& track, std::uint32_t bar, float offset)> analyseBarRealTime;
    // The time from t to the next multiple of the bar length. Empty: the
    // remainder computed here.
    std::function<float(float t, float barLength)> timeToNextBarline;
    // The MIDI velocity of a chord entry's level. Empty: 100.
    std::function<int(float level)> levelToMidiVelocity;
    // Writes the current track as a Standard MIDI File at its performance
    // times, or with the spectrum view's timing and its pitch bends; true
    // when written. Empty: nothing is written.
    std::function<bool(const std::filesystem::path& path, bool withBends)> writeTrackMidiFile;
};

VstSessionHooks& vstSessionHooks();
void resetVstSessionHooks();

// The poke handlers.
bool beginVstSession(const VstNewSessionPayload& packet);
bool vstAudioDataWritten(const VstAudioDataPayload& packet);
bool endVstSession();
bool finishVstNotes(const std::filesystem::path& notesFile);

// Ends the session's input as "VstEndSession" does, whatever the session
// count says, and asks the input to stop (the plug-in disconnected).
void stopVstSessionInput();
// Deletes the session's files in the session folder (its wave file, its
// notes file and the last session's MIDI files) and forgets them.
void deleteVstSessionFiles();

// Sends the notes (and, bar by bar, the barlines) up to t seconds back to
// the plug-in; false when the notes file cannot be opened.
bool exportNotesToPlugin(double t);
// The recognition's hook: while the session records, sends the notes up to
// the start of that note.
void extendVstBarlinesForNote(std::uint32_t noteIndex);
// The end of the plug-in input: the last notes, then the two MIDI files.
bool writeVstNotesBack();

// The audio bytes of the session's wave file that the feed may read.
std::uint32_t pluginBytesWritten();

// The notes file of a wave file: its last four characters become ".mid".
std::filesystem::path vstNotesFilePath(const std::filesystem::path& wave);
// The data bytes a wave file holds: the length of its data chunk, as far as
// the file reaches, for a 16-bit PCM RIFF WAVE file whose chunks all lie
// inside the RIFF chunk and the file; nothing otherwise.
std::optional<std::uint32_t> sessionWaveDataBytes(const std::filesystem::path& wave);

// One record of the notes file.
struct VstNoteEvent {
    double position = 0.0;  // samples
    std::uint8_t status = 0x90;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;  // 0: the note's end
};
constexpr std::size_t kVstNoteRecordBytes = 11;
std::vector<VstNoteEvent> readVstNotesFile(const std::filesystem::path& path);

}  // namespace cx
