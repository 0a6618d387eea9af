/*
 * Takes the plug-in's pokes, feeds its growing wave file to the track and carries the recognised
 * notes back. beginVstSession prepares the document and raises vstRecording; the first
 * vstAudioDataWritten opens the wave file, and later ones add to the byte count and wake the feed
 * thread. endVstSession marks the input as ended so that the thread can read what remains. In the
 * other direction exportNotesToPlugin appends records to the notes file, bar by bar or note by
 * note. writeVstNotesBack comes last: it sends the remaining notes, has the two result files
 * written and lowers vstRecording.
 */
#include "trackdoc/vst_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/message_boxes.h"
#include "Unicode/Utils/text_codec.h"
#include "common/ui_clock.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_midi_input.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/vst_session_services.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"

namespace cx {

namespace {

constexpr int kSecondSessionText = 11505;
constexpr int kUnbalancedEndText = 10498;
constexpr std::uint8_t kNoteOnStatus = 0x90;
constexpr int kDefaultVelocity = 100;
// The notes file is tried every 10 ms for up to a second.
constexpr std::int64_t kNotesFileWaitCs = 100;

// Shared by the poke handlers and the export; the byte count is the one atomic field, the others
// rely on the order in which the handlers and the feed thread take turns.
VstSessionState state;
VstSessionHooks hooks;

// The time signatures and tempi a session may set.
bool usableTiming(const VstNewSessionPayload& p) {
    const bool numerator = p.numerator >= 1 && p.numerator <= 32;
    bool denominator = false;
    // Accepts the powers of two 1, 2, 4, 8, 16 and 32; a denominator of 6 is refused.
    for (int d = 1; d <= 32; d *= 2) denominator = denominator || p.denominator == d;
    // The lower bound of 1.0 matters because beginVstSession cuts the tempo to a whole number:
    // 120.7 is stored as 120, and no accepted tempo can become 0.
    return numerator && denominator && std::isfinite(p.tempo) && p.tempo >= 1.0 && p.tempo < 1000.0;
}

// A session is open: a plug-in is connected, the program is its back end
// and a session has begun whose input has not ended.
bool sessionOpen() {
    // vstRecording stays set after endVstSession while the remaining audio is read, so
    // vstInputEnded is tested as well; without it, audio could still be added to an input that has
    // ended.
    const InputAssistantState& modes = inputAssistantState();
    const InputFeedState& s = inputFeedState();
    return !modes.mainWindowOpen && modes.vstSession && modes.vstSessionCount >= 1 && s.vstRecording &&
           !s.vstInputEnded;
}

// Length of one bar in seconds, with the tempo counted in quarter notes: 6/8 at 90 gives 6 * 4 / 8
// = 3 quarters, times 60 / 90 = 2 seconds. An unset signature or tempo answers 2 seconds, the
// length of 4/4 at 120, and so avoids a division by zero.
float barSeconds() {
    const TimeSignatureRecord& ts = documentTiming().timeSignature;
    if (ts.denominator <= 0 || ts.tempo <= 0) return 2.0f;
    return static_cast<float>(ts.numerator) * 4.0f / static_cast<float>(ts.denominator) * 60.0f /
           static_cast<float>(ts.tempo);
}

// The error code overload keeps a missing or locked file from throwing; the failure itself is
// dropped, so callers cannot tell whether the file is gone.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
}

// Cuts the last four characters whatever they are, so "take.wav" with "_MIDINotes.mid" becomes
// "take_MIDINotes.mid".
std::filesystem::path sessionResultPath(const std::filesystem::path& wave, const char* suffix) {
    std::string s = wave.string();
    s.resize(s.size() >= 4 ? s.size() - 4 : 0);
    return s + suffix;
}

// The notes file, opened for update at its end. It is the plug-in's file in
// the session folder: a symbolic link in its place is not followed, and
// only a regular file is written.
class NotesFile {
public:
    // Blocks the calling thread until the file opens, the wait runs out or a lasting error occurs.
    // Callers must test the object before writing, since write() uses the stream unchecked.
    explicit NotesFile(const std::filesystem::path& path) {
        const std::int64_t until = getTimeCs() + kNotesFileWaitCs;
        for (;;) {
            // There is no O_CREAT, so the file has to exist already. O_APPEND puts each write at
            // the end of the file, even when the other side has changed its length in between.
            const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                struct stat st {};
                // fdopen hands the descriptor to the stream, and fclose in the destructor then
                // closes both. When the file is not regular or fdopen fails, the descriptor still
                // belongs to this function and is closed here.
                if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file_ = ::fdopen(fd, "r+b");
                if (!file_) ::close(fd);
                return;
            }
            // A file that is absent, busy or not yet accessible may become available, so these
            // three errors are retried. Others end the wait at once, among them the one O_NOFOLLOW
            // gives for a symbolic link.
            if (errno != ENOENT && errno != EBUSY && errno != EACCES) return;
            if (getTimeCs() >= until) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~NotesFile() {
        if (file_) std::fclose(file_);
    }
    NotesFile(const NotesFile&) = delete;
    NotesFile& operator=(const NotesFile&) = delete;
    explicit operator bool() const { return file_ != nullptr; }

    void write(double position, std::uint8_t pitch, std::uint8_t velocity) {
        std::uint8_t record[kVstNoteRecordBytes];
        std::uint64_t bits;
        std::memcpy(&bits, &position, sizeof bits);
        // The low byte goes first whatever the machine's own byte order, matching
        // readVstNotesFile. Position 1.0 has the bits 0x3FF0000000000000 and is stored as six zero
        // bytes, then F0 and 3F.
        for (int i = 0; i < 8; ++i) record[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        record[8] = kNoteOnStatus;
        record[9] = pitch;
        record[10] = velocity;
        std::fwrite(record, 1, sizeof record, file_);
    }

private:
    std::FILE* file_ = nullptr;
};

int velocityOf(const ChordEntry& entry) {
    const int v = hooks.levelToMidiVelocity ? hooks.levelToMidiVelocity(static_cast<float>(entry.amplitude))
                                            : kDefaultVelocity;
    // The floor is 1, not 0, because a record with velocity 0 means the end of a note; a very
    // quiet start would otherwise be read as an end.
    return std::clamp(v, 1, 127);
}

void writeNoteStarts(NotesFile& file, const NoteRecord& n, double rate) {
    // One record per chord entry; the second bound keeps the loop inside the array should the
    // count be too large. Seconds become samples through the rate: 1.5 s at 44100 is position
    // 66150.
    for (std::uint8_t c = 0; c < n.chordEntryCount && c < kMaxChordEntries; ++c)
        file.write(rate * n.soundStart, n.chordEntries[c].pitch, static_cast<std::uint8_t>(velocityOf(n.chordEntries[c])));
}

void writeNoteEnds(NotesFile& file, const NoteRecord& n, double rate) {
    for (std::uint8_t c = 0; c < n.chordEntryCount && c < kMaxChordEntries; ++c)
        file.write(rate * n.soundEnd, n.chordEntries[c].pitch, 0);
}

// Returns a distance from t, not a position. With bars of 2 s, t = 5 gives 1, while t = 4 lies on
// a barline and gives a whole bar, so the result is never 0 for a non-negative t.
float nextMultiple(float t, float bar) {
    if (hooks.timeToNextBarline) return hooks.timeToNextBarline(t, bar);
    const float r = std::fmod(t, bar);
    return r == 0.0f ? bar : bar - r;
}

// Closes each bar that lies far enough behind t: the barline goes into the track, the bar is
// analysed, and then the queued note starts and ends are written.
bool exportBarByBar(double t) {
    TrackRecord& track = currentTrackRecord();
    VstSessionState& v = state;
    const InputFeedState& s = inputFeedState();
    const float bar = barSeconds();
    const double rate = track.waveFormat.samplesPerSec;
    track.firstBarTime = 0.0f;
    // Track time 0 corresponds to the plug-in's start offset, so the first barline is the distance
    // from that offset to the next multiple: offset 5 s with 2 s bars puts it at 1 s, the
    // following ones at 3 s and 5 s.
    float next = track.barCount > 0 ? track.barEndTimes[track.barCount - 1] + bar : nextMultiple(v.vstStartOffset, bar);
    const float lastEnd = track.noteCount > 0 ? track.notes[track.noteCount - 1].soundEnd : 0.0f;
    // A bar is closed once t is a fifth of a bar past its end, so with 2 s bars the barline at 3 s
    // waits until t exceeds 3.4 s. After the recording, barlines stop about one bar beyond the
    // last note's end.
    while (t > next + bar / 5.0f && (s.vstRecording || next < lastEnd + bar - 0.001f) && track.barCount < kMaxBarlines) {
        track.barEndTimes[track.barCount++] = next;
        if (hooks.analyseBarRealTime) hooks.analyseBarRealTime(track, track.barCount - 1, v.vstStartOffset);
        // Opened anew for each bar, so that the buffered records reach the file when the object is
        // destroyed at the end of the pass.
        NotesFile file(vstNotesFilePath(v.wavePath));
        // The barline is already stored here, but the queue has not been drained, so its events
        // remain queued.
        if (!file) return false;
        LiveNoteQueue& queue = LiveNoteQueue::instance();
        const bool any = queue.drain([&](std::int32_t index, bool isStart) {
            // A queued index may no longer match a note of the track; such an event is skipped.
            if (index < 0 || static_cast<std::uint32_t>(index) >= track.noteCount) return;
            const NoteRecord& n = track.notes[index];
            if (isStart) writeNoteStarts(file, n, rate);
            else writeNoteEnds(file, n, rate);
        });
        if (any && queue.lastNoteIndex() >= 0) v.firstUnsentNote = static_cast<std::uint32_t>(queue.lastNoteIndex());
        queue.clear();
        next += bar;
    }
    return true;
}

// Sends each finished note as a start and an end together, beginning at firstUnsentNote, so
// repeated calls do not send a note twice.
bool exportNoteByNote(double t) {
    TrackRecord& track = currentTrackRecord();
    VstSessionState& v = state;
    NotesFile file(vstNotesFilePath(v.wavePath));
    if (!file) return false;
    const double rate = track.waveFormat.samplesPerSec;
    const bool recording = inputFeedState().vstRecording;
    std::uint32_t i = v.firstUnsentNote;
    for (; i < track.noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        // Stops at the first note that still sounds at t, and notes after it wait too, which keeps
        // the order. With ends at 1.0, 1.8 and 2.6 s and t = 2.0, two notes are sent and the index
        // moves on by two. Once recording is over, nothing is held back.
        if (recording && n.soundEnd > t) break;
        writeNoteStarts(file, n, rate);
        writeNoteEnds(file, n, rate);
    }
    v.firstUnsentNote = i;
    return true;
}

}  // namespace

VstSessionState& vstSessionState() { return state; }

// Clears field by field because the atomic member makes the structure non-assignable. The files
// themselves stay on disk; deleteVstSessionFiles is what removes them.
void resetVstSessionState() {
    state.vstBytesWritten = 0;
    state.vstDataStarted = false;
    state.vstStartOffset = 0.0f;
    state.firstUnsentNote = 0;
    state.wavePath.clear();
    state.vstNoteFiles[0].clear();
    state.vstNoteFiles[1].clear();
}

VstSessionHooks& vstSessionHooks() { return hooks; }
void resetVstSessionHooks() { hooks = VstSessionHooks{}; }

std::filesystem::path vstNotesFilePath(const std::filesystem::path& wave) {
    // An empty path stays empty; otherwise the suffix alone would result, a relative name that
    // belongs to no session.
    if (wave.empty()) return {};
    return sessionResultPath(wave, ".mid");
}

// Walks the chunks from byte 12 until the data chunk, checking each length against the RIFF chunk,
// which in turn must fit the file.
std::optional<std::uint32_t> sessionWaveDataBytes(const std::filesystem::path& wave) {
    std::ifstream in(wave, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto fileLength = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    auto u32 = [](const unsigned char* b) {
        // The top byte is widened to unsigned first, as shifting it as an int could reach the sign
        // bit.
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    };
    unsigned char head[12];
    if (!in.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // The size field does not count the eight bytes of the RIFF header itself: a field of 1036
    // means the chunk ends at 1044. The 64-bit sum cannot wrap.
    const std::uint64_t riffEnd = 8 + std::uint64_t{u32(head + 4)};
    if (riffEnd > fileLength) return std::nullopt;
    bool pcm16 = false;
    std::uint64_t at = 12;
    while (at + 8 <= riffEnd) {
        unsigned char chunk[8];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) return std::nullopt;
        const std::uint64_t size = u32(chunk + 4);
        const std::uint64_t end = at + 8 + size;
        if (end > riffEnd) return std::nullopt;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char f[16];
            if (size < 16 || !in.read(reinterpret_cast<char*>(f), 16)) return std::nullopt;
            const unsigned tag = f[0] | (f[1] << 8), channels = f[2] | (f[3] << 8);
            const unsigned align = f[12] | (f[13] << 8), bits = f[14] | (f[15] << 8);
            // Block align must equal two bytes per channel, so stereo needs 4; a mismatch would
            // make byte counts and sample frames disagree.
            pcm16 = tag == 1 && bits == 16 && channels >= 1 && channels <= 16 && align == channels * 2 && u32(f + 4) > 0;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Also refuses a data chunk that comes before the format chunk, since pcm16 is still
            // false then.
            if (!pcm16) return std::nullopt;
            return static_cast<std::uint32_t>(size);
        }
        // Chunks start on even offsets: a chunk at 12 holding 5 bytes ends at 25, and the next
        // begins at 26.
        at = end + (size & 1u);
    }
    return std::nullopt;
}

std::vector<VstNoteEvent> readVstNotesFile(const std::filesystem::path& path) {
    std::vector<VstNoteEvent> events;
    std::ifstream in(path, std::ios::binary);
    unsigned char r[kVstNoteRecordBytes];
    // Reads whole records, so an incomplete one at the end, perhaps still being written, is
    // dropped. A file that cannot be opened gives an empty list.
    while (in.read(reinterpret_cast<char*>(r), sizeof r)) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= std::uint64_t{r[i]} << (8 * i);
        VstNoteEvent e;
        std::memcpy(&e.position, &bits, sizeof bits);
        e.status = r[8];
        e.pitch = r[9];
        e.velocity = r[10];
        events.push_back(e);
    }
    return events;
}

bool beginVstSession(const VstNewSessionPayload& packet) {
    InputAssistantState& modes = inputAssistantState();
    InputFeedState& s = inputFeedState();
    if (modes.mainWindowOpen || !modes.vstSession || !usableTiming(packet)) return false;
    // One session at a time; a refused session leaves the count alone, so
    // that the running session's own end still balances it.
    if (modes.vstSessionCount >= 1) {
        showInfoMessage(kSecondSessionText);
        return false;
    }
    // The previous session's input is still finishing.
    if (isAudioInputBusy() || waveFeedRunning()) return false;
    // All refusals are behind us, so a false answer leaves the count, the document and the flags
    // unchanged.
    ++modes.vstSessionCount;
    // A new document; the session's old note files are removed.
    newTrackDocument(false, false);
    for (std::filesystem::path& p : state.vstNoteFiles) {
        // The remembered path is checked again before anything is deleted; it is forgotten either
        // way.
        if (isSessionPath(p)) removeQuietly(p);
        p.clear();
    }
    // The document takes the plug-in's time signature and tempo.
    TimeSignatureRecord& ts = documentTiming().timeSignature;
    ts.numerator = packet.numerator;
    ts.denominator = packet.denominator;
    ts.tempo = static_cast<std::int32_t>(packet.tempo);
    // Nothing has been written or sent yet.
    state.vstBytesWritten = 0;
    state.firstUnsentNote = 0;
    state.wavePath.clear();
    s.vstRecording = true;
    updateTrayState();
    trackDocumentObservers().notify(&TrackDocumentObserver::waveViewsNeeded);
    if (const auto& meter = recordingServices().showRecordingMeter) meter();
    state.vstDataStarted = false;
    s.vstInputEnded = false;
    return true;
}

// Checks path and byte count first, then publishes the new total, and either wakes the feed thread
// or, for the first data, opens the recording.
bool vstAudioDataWritten(const VstAudioDataPayload& packet) {
    if (!sessionOpen() || packet.bytesWritten < 0) return false;
    if (packet.bytesWritten == 0) return true;
    const std::filesystem::path wave(utf16ToUtf8(packet.wavePath));
    if (!isSessionPath(wave)) return false;
    // The first packet fixes the session's file; later packets must name the same one, because the
    // total counts bytes of that file alone.
    if (state.vstDataStarted && wave != state.wavePath) return false;
    // The bytes must be in the file before anything counts them.
    const auto held = sessionWaveDataBytes(wave);
    // Added in 64 bits so that a total beyond 32 bits is seen as too large instead of wrapping to
    // a small one. Since the file's data length is a 32-bit value, a total that passes the test
    // below can be stored without loss.
    const std::uint64_t total = std::uint64_t{state.vstBytesWritten.load()} + static_cast<std::uint32_t>(packet.bytesWritten);
    if (!held || total > *held) return false;
    // The bytes written so far.
    state.vstBytesWritten = static_cast<std::uint32_t>(total);
    // Once data has started, the feed thread reads on.
    if (state.vstDataStarted) {
        // Woken after the new total is stored, so the thread finds the added bytes when it runs.
        releaseWaveFeedThread();
        return true;
    }
    // The first data starts the recording at the packet's time.
    InputFeedState& s = inputFeedState();
    state.vstStartOffset = static_cast<float>(packet.startTime);
    s.vstInputEnded = false;
    state.wavePath = wave;
    if (!prepareNewInputTrack(false) || !openWaveFile(wave)) {
        // Undoing the count and the path lets a later packet be treated as the first one again;
        // vstDataStarted has not been raised yet.
        state.vstBytesWritten = 0;
        state.wavePath.clear();
        return false;
    }
    state.vstDataStarted = true;
    return true;
}

bool endVstSession() {
    InputAssistantState& modes = inputAssistantState();
    InputFeedState& s = inputFeedState();
    if (modes.mainWindowOpen || !modes.vstSession) return false;
    // An end without a session is refused and changes nothing.
    if (modes.vstSessionCount <= 0) {
        showInfoMessage(kUnbalancedEndText);
        return false;
    }
    if (const auto& meter = recordingServices().hideRecordingMeter) meter();
    // Lowered before the recording flag is looked at, so the count is balanced even when the input
    // has already stopped and the answer is false.
    --modes.vstSessionCount;
    // Without data the recording simply ends.
    if (!s.vstRecording) return false;
    if (!state.vstDataStarted) {
        s.vstRecording = false;
        updateTrayState();
        return true;
    }
    // The input has ended; the feed thread reads the rest.
    s.vstInputEnded = true;
    // vstRecording stays raised here: writeVstNotesBack lowers it after the last notes are sent.
    // The flags are set before the thread is released so that it wakes to an ended input.
    state.vstDataStarted = false;
    releaseWaveFeedThread();
    return true;
}

void stopVstSessionInput() {
    InputAssistantState& modes = inputAssistantState();
    InputFeedState& s = inputFeedState();
    if (const auto& meter = recordingServices().hideRecordingMeter) meter();
    // Unlike endVstSession this does not refuse an unbalanced call, so the guard keeps the count
    // from going below zero.
    if (modes.vstSessionCount > 0) --modes.vstSessionCount;
    if (!state.vstDataStarted) {
        s.vstRecording = false;
        updateTrayState();
    } else {
        s.vstInputEnded = true;
        state.vstDataStarted = false;
    }
    // With this flag set, writeVstNotesBack skips the export and the two result files and just
    // ends the recording.
    s.stopRequested = true;
    releaseWaveFeedThread();
}

void deleteVstSessionFiles() {
    // The paths are copied before the state is cleared, because the notes file's name is derived
    // from wavePath.
    const std::filesystem::path files[] = {state.wavePath, vstNotesFilePath(state.wavePath), state.vstNoteFiles[0],
                                           state.vstNoteFiles[1]};
    for (const auto& p : files)
        if (!p.empty() && isSessionPath(p)) removeQuietly(p);
    state.wavePath.clear();
    state.vstNoteFiles[0].clear();
    state.vstNoteFiles[1].clear();
}

bool finishVstNotes(const std::filesystem::path& notesFile) {
    const InputAssistantState& modes = inputAssistantState();
    if (modes.mainWindowOpen || !modes.vstSession || notesFile.empty()) return false;
    // Only a file this session named: its notes file or a result of the last session.
    const bool own = notesFile == vstNotesFilePath(state.wavePath) || notesFile == state.vstNoteFiles[0] ||
                     notesFile == state.vstNoteFiles[1];
    // Both tests come before the deletion below: the name must be one the session knows and must
    // resolve into the session folder.
    if (!own || !isSessionPath(notesFile)) return false;
    removeQuietly(notesFile);
    InputFeedState& s = inputFeedState();
    if (!s.vstRecording) return false;
    // The notes file has just been removed, so the remaining export is called off as well.
    s.stopRequested = true;
    releaseWaveFeedThread();
    return true;
}

bool exportNotesToPlugin(double t) {
    if (state.wavePath.empty()) return false;
    if (trackAudioSettings().vstRhythmAnalysis) return exportBarByBar(t);
    return exportNoteByNote(t);
}

void extendVstBarlinesForNote(std::uint32_t noteIndex) {
    const TrackRecord& t = currentTrackRecord();
    if (!inputFeedState().vstRecording || noteIndex >= t.noteCount) return;
    // The result is ignored: notes that could not be sent stay behind firstUnsentNote or in the
    // queue for a later call.
    exportNotesToPlugin(t.notes[noteIndex].soundStart);
}

bool writeVstNotesBack() {
    InputFeedState& s = inputFeedState();
    // The notes go to the plug-in unless stopped.
    if (!s.stopRequested && !state.wavePath.empty()) {
        const TrackRecord& t = currentTrackRecord();
        // Runs while vstRecording is still set, so t must lie past the last note for it to count
        // as finished. Nearly a whole bar is added to reach the closing barline: with an end at
        // 7.0 s and 2 s bars, t is 8.999, beyond the 8.4 s that the barline at 8 s needs.
        if (t.noteCount > 0) exportNotesToPlugin(t.notes[t.noteCount - 1].soundEnd + barSeconds() - 0.001);
        const std::filesystem::path notes = sessionResultPath(state.wavePath, "_MIDINotes.mid");
        const std::filesystem::path bends = sessionResultPath(state.wavePath, "_MIDIBends.mid");
        if (hooks.writeTrackMidiFile) {
            hooks.writeTrackMidiFile(notes, false);
            hooks.writeTrackMidiFile(bends, true);
        }
        // Remembered even when no file was written; finishVstNotes accepts these names, and the
        // next beginVstSession removes the files.
        state.vstNoteFiles[0] = notes;
        state.vstNoteFiles[1] = bends;
    }
    // The recording ends.
    s.vstRecording = false;
    updateTrayState();
    return true;
}

std::uint32_t pluginBytesWritten() { return state.vstBytesWritten.load(); }

}  // namespace cx
