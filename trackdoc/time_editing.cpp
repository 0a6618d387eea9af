#include "trackdoc/time_editing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/ui_state.h"
#include "platform/disk_space.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_io.h"
#include "trackdoc/wave_undo_journal.h"

namespace cx {

namespace {

constexpr int kPastingText = 10355;
constexpr int kCopyingText = 10356;
constexpr int kDeletingText = 10357;
constexpr int kDiskLowWarningText = 10351;
constexpr int kDiskVeryLowText = 10352;
constexpr double kTolerance = 0.0001;
constexpr const char* kClipboardWaveName = "_CX.fw";

TimeClipboard clipboard;
TimeEditServices services;

TrackRecord& track() { return currentTrackRecord(); }
double blockDuration() { return track().blockDuration; }

// The block time base of the current track.
std::uint32_t secondsToBlock(double t) {
    const double b = blockDuration();
    if (b <= 0.0) return 0;
    const double block = std::round(t / b);
    if (block <= 0.0) return 0;
    return static_cast<std::uint32_t>(std::min<double>(block, track().blockCount));
}
double blocksToSeconds(std::uint32_t a, std::uint32_t b) {
    return (static_cast<double>(std::min(a, track().blockCount)) - b) * blockDuration();
}
float snap(double t) {
    const double b = blockDuration();
    if (b <= 0.0) return static_cast<float>(std::max(0.0, t));
    return static_cast<float>(std::max(0.0, b * std::trunc(t / b + 0.5)));
}
float songLength() { return static_cast<float>(track().blockCount * blockDuration()); }

bool fileInputRunning() {
    const InputFeedState& s = inputFeedState();
    return s.openingFile || s.captureActive || s.captureStartPending >= 0;
}
bool inputRunningForRemoval() { return fileInputRunning() || inputFeedState().midiDeviceRecording; }

bool trackHasWave() { return !(track().flags & kTrackNoWaveAudio); }
// Only a track whose temporary files carry its own index keeps a wave here.
bool trackOwnsWave() {
    const TrackRecord& t = track();
    return trackHasWave() && t.tempFileNumber == trackDocument().currentTrack;
}

// A copy of the note that shares nothing with it: no symbol buffers, and
// envelopes of its own (or none).
NoteRecord detachedCopy(const NoteRecord& source, std::uint32_t trackIndex) {
    NoteRecord n = source;
    for (NoteValueEntry& e : n.noteValues) {
        e.symbolBytes = nullptr;
        e.symbolByteCount = 0;
    }
    for (NoteValueEntry& e : n.extraNoteValues) {
        e.symbolBytes = nullptr;
        e.symbolByteCount = 0;
    }
    for (int i = 0; i < kMaxChordEntries; ++i) {
        const ChordEntry& from = source.chordEntries[i];
        ChordEntry& to = n.chordEntries[i];
        to.envelope = from.envelope && services.duplicateHarmonicGroup ? services.duplicateHarmonicGroup(from.envelope)
                                                                       : nullptr;
        if (services.copyEntryHarmonicRefs) services.copyEntryHarmonicRefs(from, to, trackIndex, true);
    }
    return n;
}

void freeClipboardNotes() { clipboard.notes.clear(); }

// Removes note i of the current track with everything it owns.
void removeNoteAt(std::uint32_t i) {
    const std::uint32_t trackIndex = trackDocument().currentTrack;
    TrackRecord& t = track();
    if (i >= t.noteCount) return;
    freeChordEntryEnvelopes(t.notes[i], -1, 0);
    freeNoteValueBytes(t.notes[i]);
    std::memmove(&t.notes[i], &t.notes[i + 1], sizeof(NoteRecord) * (t.noteCount - i - 1));
    CXRemoveNote(trackIndex);
}

// Inserts a note at index i of the current track; false when the note store
// cannot grow.
bool insertNoteAt(std::uint32_t i, const NoteRecord& note) {
    const std::uint32_t trackIndex = trackDocument().currentTrack;
    if (!CXAddNote(trackIndex)) return false;
    TrackRecord& t = track();
    i = std::min(i, t.noteCount - 1);
    std::memmove(&t.notes[i + 1], &t.notes[i], sizeof(NoteRecord) * (t.noteCount - 1 - i));
    t.notes[i] = note;
    return true;
}

void writeLe32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// What the track's wave file holds, read with its header made plain.
struct WaveLayout {
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t dataSizeOffset = kWioUnknown;
    std::uint32_t factOffset = kWioUnknown;
    std::uint16_t bits = 0;
    std::uint32_t frameBytes = 0;  // bytes of one sample frame as stored
    std::uint32_t end = 0;         // end of the track's audio in the data
};

// Opens the header of the track's wave; the toggle state before is kept in
// wasPlain. False when the file is not a readable wave.
bool readWaveLayout(WaveLayout& layout, bool& wasPlain) {
    const auto path = trackWaveFilePath(false);
    wasPlain = waveFileHasPlainHeader(path) == 0;
    unscrambleTrackWaveHeader(false);
    WaveIoInfo info;
    const bool ok = wioFileOpen(&info, path, 0) == kWioOk && info.dataSizeOffset != kWioUnknown;
    if (ok) {
        const WaveFormat f = info.format();
        layout.dataOffset = info.dataOffset;
        layout.dataSize = info.dataSize;
        layout.dataSizeOffset = info.dataSizeOffset;
        layout.factOffset = info.factOffset;
        layout.bits = f.bitsPerSample;
        const std::uint32_t channels = audioInputOptions().stereoInput ? std::max<std::uint16_t>(1, track().waveFormat.channels) : 1;
        layout.frameBytes = channels * (f.bitsPerSample / 8u);
    }
    wioFileClose(&info);
    if (!ok || layout.frameBytes == 0) {
        if (!wasPlain) scrambleTrackWaveHeader(false);
        return false;
    }
    const InputFeedState& s = inputFeedState();
    const std::uint64_t lastBlock = std::uint64_t{track().blockCount} * track().blockSize * layout.frameBytes;
    const std::uint64_t end = fileInputRunning() ? s.captureWritePosition : lastBlock;
    layout.end = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, layout.dataSize));
    return true;
}

void restoreToggle(bool wasPlain) {
    if (!wasPlain) scrambleTrackWaveHeader(false);
}

// What goes in at the cut of a wave rewrite.
struct WaveInsert {
    std::uint64_t blankBytes = 0;
    std::uint8_t silence = 0;
    // The clipboard wave: its samples from byte 4 on.
    std::FILE* clipboardFile = nullptr;
    std::uint64_t clipboardBytes = 0;
};

// The last wave rewrite was refused because its undo step could not keep
// the audio it changes (the user has been told).
bool waveNotKeptForUndo = false;

// Rebuilds the track's wave as: the audio before `at`, the insert, and the
// audio from at + removed to the end of the track's audio. The new file is
// written beside the old one and replaces it only when complete; the undo
// step in progress keeps what it takes out and puts in, and when it cannot,
// the wave stays as it was.
bool rewriteTrackWave(const WaveLayout& layout, std::uint64_t at, std::uint64_t removed, const WaveInsert& insert) {
    waveNotKeptForUndo = false;
    const auto path = trackWaveFilePath(false);
    at = std::min<std::uint64_t>(at, layout.end);
    removed = std::min<std::uint64_t>(removed, layout.end - at);
    WaveRewrite rewrite;
    if (insert.blankBytes > 0)
        rewrite.insert = {insert.blankBytes, insert.silence, nullptr, 0};
    else if (insert.clipboardFile)
        rewrite.insert = {insert.clipboardBytes, -1, insert.clipboardFile, 4};
    const std::uint64_t newSize = layout.end - removed + rewrite.insert.bytes;
    if (newSize + layout.dataOffset > 0xFFFFFFF0u) return false;
    // The new header: the old one with the data size, the sample-frame count
    // and the RIFF size of the new data.
    rewrite.header.resize(layout.dataOffset);
    std::FILE* in = std::fopen(path.c_str(), "rbe");
    const bool read = in && std::fread(rewrite.header.data(), 1, layout.dataOffset, in) == layout.dataOffset;
    if (in) std::fclose(in);
    const auto dataSize = static_cast<std::uint32_t>(newSize);
    auto patch = [&](std::uint32_t offset, std::uint32_t value) {
        if (offset == kWioUnknown) return true;
        if (std::uint64_t{offset} + 4 > rewrite.header.size()) return false;
        writeLe32(rewrite.header.data() + offset, value);
        return true;
    };
    if (!read || !patch(layout.dataSizeOffset, dataSize) || !patch(layout.factOffset, dataSize * 8 / layout.bits) ||
        !patch(4, layout.dataOffset + dataSize - 8))
        return false;
    rewrite.fileNumber = track().tempFileNumber;
    rewrite.at = at;
    rewrite.removed = removed;
    rewrite.end = layout.end;
    // An input that is being opened or recorded is not taken apart by Undo.
    rewrite.keepForUndo = !fileInputRunning();
    switch (rewriteWaveFile(path, rewrite)) {
    case WaveRewriteResult::Done:
        inputFeedState().captureWritePosition = dataSize;
        return true;
    case WaveRewriteResult::NotKept:
        waveNotKeptForUndo = true;
        showErrorText(
            "The audio this edit changes could not be kept for Undo in the 'Quillmark Shared' folder, so the edit was "
            "not made. Make room on its drive and try again.");
        return false;
    case WaveRewriteResult::Failed:
        break;
    }
    return false;
}

bool rhythmOn() {
    if (services.rhythmAnalysisOn) return services.rhythmAnalysisOn();
    return true;
}
bool liveModes() {
    const InputAssistantState& m = inputAssistantState();
    return m.midiInputActive || m.vstSession;
}
std::uint32_t rhythmClickFlag() {
    const TrackFlags f = track().flags;
    return (f & kTrackMetronomeClick) && !(f & kTrackFollowsReferenceBars) ? 1024u : 0u;
}
void recalculateFrom(float time, std::uint32_t flags) {
    if (trackDocumentServices().recalculateRhythmFrom) trackDocumentServices().recalculateRhythmFrom(track(), time, flags);
}
// The re-analysis kind of an edit that notates its bars and moves no
// barline, also where it touches the last note.
constexpr std::uint32_t kRhythmEditKeepsLastNoteFlag = 0x100;
void recalculateForEdit(float start, float end, std::uint32_t flags) {
    if (trackDocumentServices().recalculateRhythmForEdit)
        trackDocumentServices().recalculateRhythmForEdit(track(), start, end, flags);
}

// What a cut of time [s, cutEnd) leaves of the track's bars: every bar as
// long as it was when it takes whole bars (it begins at the first bar's
// start or on a barline and ends on a barline) or only time before the
// first note (the silence before the music: the bars of the music move with
// it); otherwise only the bar it cuts into is shorter. A cut that begins
// after every note ends (the time after the music) leaves the bars before it
// as they are; the bar it begins in keeps its closing barline, also past the
// new end of the song.
enum class BarsKept { None, WholeBars, LeadIn, Tail };
BarsKept barsKeptByCut(const TrackRecord& t, float s, float cutEnd, double block) {
    if (t.barCount == 0) return BarsKept::None;
    float firstNote = std::numeric_limits<float>::max();
    float lastNoteEnd = std::numeric_limits<float>::lowest();
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        firstNote = std::min({firstNote, t.notes[i].start, t.notes[i].soundStart});
        lastNoteEnd = std::max({lastNoteEnd, t.notes[i].end, t.notes[i].soundEnd});
    }
    if (t.noteCount > 0 && cutEnd <= firstNote + block / 2.0) return BarsKept::LeadIn;
    if (t.noteCount > 0 && s >= lastNoteEnd - block && s > t.firstBarTime) return BarsKept::Tail;
    const auto onBoundary = [&](float time, bool orFirstBarStart) {
        if (orFirstBarStart && std::fabs(time - t.firstBarTime) <= block / 2.0) return true;
        for (std::uint32_t i = 0; i < std::min(t.barCount, kMaxBarlines); ++i)
            if (std::fabs(time - t.barEndTimes[i]) <= block / 2.0) return true;
        return false;
    };
    return onBoundary(s, true) && onBoundary(cutEnd, false) ? BarsKept::WholeBars : BarsKept::None;
}

// Where the first note begins (its start or its sound's, the earlier).
float firstNoteStart(const TrackRecord& t) {
    float first = std::numeric_limits<float>::max();
    for (std::uint32_t i = 0; i < t.noteCount; ++i) first = std::min({first, t.notes[i].start, t.notes[i].soundStart});
    return first;
}

// The bars after a cut of silence before the first note, [s, s + length).
// The bar that holds the first note keeps its length: its start moves with
// the music, also to before the song when it is the bar of a pick-up, and
// every barline after it moves with the cut. The bars of silence before it
// keep the barlines the cut leaves before its start (one the cut cuts into
// ends where the music's bar now begins); a bar of silence that the cut takes
// whole goes, so that the first bar begins before the song only where the
// analysis laid it so.
void barsAfterLeadInCut(TrackRecord& t, float s, float length, float firstNote, double block) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    std::uint32_t music = 0;
    while (music < bars && t.barEndTimes[music] <= firstNote + block / 2.0) ++music;
    if (music == bars) return;
    const float cutEnd = s + length;
    const auto moved = [&](float time) {
        const float now = time - length;
        return now >= 0.0f ? snap(now) : now;
    };
    // Boundaries as (time, index of the barline, -1 for the first bar's start).
    std::vector<std::pair<float, int>> kept;
    for (std::uint32_t j = 0; j <= music; ++j) {
        const int index = static_cast<int>(j) - 1;
        const float time = j == 0 ? t.firstBarTime : t.barEndTimes[j - 1];
        if (j == music) {
            const float start = time - length;
            while (!kept.empty() && kept.back().first >= start - block / 2.0) kept.pop_back();
            kept.emplace_back(start >= 0.0f ? snap(start) : start, index);
        } else if (time <= s + kTolerance) {
            kept.emplace_back(time, index);
        } else if (time >= cutEnd - kTolerance) {
            if (kept.empty() || moved(time) > kept.back().first + block / 2.0) kept.emplace_back(moved(time), index);
        }
    }
    for (std::uint32_t j = music; j < bars; ++j) kept.emplace_back(moved(t.barEndTimes[j]), static_cast<int>(j));
    std::vector<double> fits(t.barFitValues, t.barFitValues + bars);
    t.firstBarTime = kept.front().first;
    std::uint32_t count = 0;
    for (std::size_t k = 1; k < kept.size(); ++k, ++count) {
        t.barEndTimes[count] = kept[k].first;
        t.barFitValues[count] = kept[k].second >= 0 ? fits[static_cast<std::size_t>(kept[k].second)] : 0.0;
    }
    t.barCount = count;
}

// The bar starts and ends inside copied time [start, start + length] go to
// the clipboard, in seconds from its start, with their fits.
void copyBarlinesToClipboard(const TrackRecord& t, float start, float length, double block) {
    clipboard.barlines.clear();
    clipboard.barFits.clear();
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    if (bars == 0) return;
    const auto take = [&](float time, double fit) {
        if (time < start - block / 2.0 || time > start + length + block / 2.0) return;
        clipboard.barlines.push_back(std::clamp(time - start, 0.0f, length));
        clipboard.barFits.push_back(fit);
    };
    take(t.firstBarTime, 0.0);
    for (std::uint32_t i = 0; i < bars; ++i) take(t.barEndTimes[i], t.barFitValues[i]);
}

// The barlines after time of the given length is pasted at `at` (replacing
// none): every barline after the paste point moves on by the pasted length,
// and the pasted time takes the copied bars, laid on from the first barline
// at or after the paste point, so that every bar keeps its length and the
// music after the paste stays in its bars. Pasted at a barline, the copied
// bars stand where the copied notes now are, as they stood where they were
// copied. False when no barline follows the paste point (the analysis lays
// the bars there).
bool barsAfterPaste(TrackRecord& t, float at, float pasted, double block) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    std::uint32_t next = 0;
    while (next < bars && t.barEndTimes[next] < at - block / 2.0) ++next;
    if (next == bars) return false;
    std::vector<float> times;
    std::vector<double> fits;
    float last = t.firstBarTime;
    const auto add = [&](float time, double fit) {
        if (time <= last + block / 2.0 || times.size() >= kMaxBarlines) return;
        times.push_back(time);
        fits.push_back(fit);
        last = time;
    };
    for (std::uint32_t i = 0; i < next; ++i) add(t.barEndTimes[i], t.barFitValues[i]);
    // The bar the paste falls in ends where it ended; the copied bars follow
    // it. A paste before the first bar moves every bar with the music.
    if (t.firstBarTime <= at + block / 2.0 && !clipboard.barlines.empty()) {
        const float boundary =
            std::fabs(t.firstBarTime - at) <= block / 2.0 ? t.firstBarTime : t.barEndTimes[next];
        const float first = clipboard.barlines.front();
        for (std::size_t k = 0; k < clipboard.barlines.size(); ++k) {
            // A copied barline within a block and a half of the pasted
            // time's end is the end of the copied bars: the barline moved
            // on from the boundary stands there, with the music after it.
            const float offset = clipboard.barlines[k] - first;
            if (offset > pasted - 1.5 * block) break;
            add(snap(boundary + offset), k == 0 ? t.barFitValues[next] : clipboard.barFits[k]);
        }
    }
    for (std::uint32_t i = next; i < bars; ++i) add(snap(t.barEndTimes[i] + pasted), t.barFitValues[i]);
    std::copy(times.begin(), times.end(), t.barEndTimes);
    std::copy(fits.begin(), fits.end(), t.barFitValues);
    t.barCount = static_cast<std::uint32_t>(times.size());
    return true;
}

}  // namespace

ClipboardNotes::ClipboardNotes(ClipboardNotes&& other) noexcept
    : notes_(std::move(other.notes_)), deleteEnvelope_(std::move(other.deleteEnvelope_)) {
    other.notes_.clear();
}

ClipboardNotes& ClipboardNotes::operator=(ClipboardNotes&& other) noexcept {
    if (this != &other) {
        clear();
        notes_ = std::move(other.notes_);
        deleteEnvelope_ = std::move(other.deleteEnvelope_);
        other.notes_.clear();
    }
    return *this;
}

ClipboardNotes::~ClipboardNotes() { clear(); }

void ClipboardNotes::push_back(const NoteRecord& note) {
    // The deleter of the envelopes is taken with the first note, when the
    // document's services are certainly in place.
    if (notes_.empty() || !deleteEnvelope_) deleteEnvelope_ = trackDocumentServices().deleteHarmonicGroup;
    try {
        notes_.push_back(note);
    } catch (...) {
        for (const ChordEntry& e : note.chordEntries)
            if (e.envelope && deleteEnvelope_) deleteEnvelope_(e.envelope);
        throw;
    }
}

void ClipboardNotes::clear() {
    for (NoteRecord& n : notes_)
        for (ChordEntry& e : n.chordEntries) {
            if (e.envelope && deleteEnvelope_) deleteEnvelope_(e.envelope);
            e.envelope = nullptr;
        }
    notes_.clear();
}

TimeClipboard& timeClipboard() { return clipboard; }
void resetTimeClipboard() {
    freeClipboardNotes();
    clipboard = TimeClipboard{};
}
TimeEditServices& timeEditServices() { return services; }
void resetTimeEditServices() { services = TimeEditServices{}; }

int editRangeKind() {
    if (clipboard.editKindOverride >= 0) return clipboard.editKindOverride;
    if (!services.getEditTimeRange) return kEditRangeTime;
    double start = -1.0;
    double end = -1.0;
    return services.getEditTimeRange(start, end);
}

bool clampTimeRangeToBlocks(float& start, float& length, std::uint32_t& startBlock, std::uint32_t& count) {
    const std::uint32_t blocks = track().blockCount;
    const std::int64_t first = secondsToBlock(start);
    const std::int64_t end = secondsToBlock(static_cast<double>(start) + length);
    std::int64_t n = end - first;
    if (first + n > blocks) n = blocks - first;
    if (n < 0) return false;
    startBlock = static_cast<std::uint32_t>(std::max<std::int64_t>(first, 0));
    count = static_cast<std::uint32_t>(n);
    start = static_cast<float>(blocksToSeconds(startBlock, 0));
    length = static_cast<float>(blocksToSeconds(startBlock + count, startBlock));
    return true;
}

bool removeWaveBlocks(std::uint32_t startBlock, std::uint32_t n) {
    waveNotKeptForUndo = false;
    if (!trackOwnsWave() || n == 0) return true;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(waveFileMutex());
        WaveLayout layout;
        bool wasPlain = false;
        if (!readWaveLayout(layout, wasPlain)) return false;
        const std::uint64_t blockBytes = std::uint64_t{track().blockSize} * layout.frameBytes;
        ok = rewriteTrackWave(layout, startBlock * blockBytes, n * blockBytes, {});
        restoreToggle(wasPlain);
    }
    // The envelope reads the wave under the same lock.
    if (ok && services.rebuildLevelEnvelope) services.rebuildLevelEnvelope();
    return ok;
}

bool removeTimeFromSong(const TimeRange& range) {
    // No removal while input runs.
    if (!range.quiet && inputRunningForRemoval()) return false;
    float s = range.start;
    float length = range.length;
    std::uint32_t startBlock = 0;
    std::uint32_t n = 0;
    if (!clampTimeRangeToBlocks(s, length, startBlock, n)) return false;
    TrackRecord& t = track();
    if (startBlock == 0 && n >= t.blockCount && n > 0) {
        // The whole song: its first block stays.
        startBlock = 1;
        n = t.blockCount - 1;
        s = static_cast<float>(blocksToSeconds(1, 0));
        length = static_cast<float>(blocksToSeconds(1 + n, 1));
    }
    // The status line tells of the deletion.
    if (!range.quiet) setStatusText(kDeletingText);
    // The wave blocks of the span are removed.
    if (trackHasWave() && !removeWaveBlocks(startBlock, n)) {
        if (!range.quiet) setStatusText(0);
        if (!waveNotKeptForUndo)
            showErrorText("There was a problem removing waves - removeTimeFromSong (1). Data may be corrupted.");
        return false;
    }
    // The track is that many blocks shorter.
    t.blockCount -= std::min(n, t.blockCount);
    const double b = blockDuration();
    const float cutEnd = s + length;
    // A cut of whole bars, or of time before the first note or after the last
    // one, leaves every bar as long as it was: its barlines only move with the
    // time.
    const BarsKept kept = barsKeptByCut(t, s, cutEnd, b);
    const float firstNote = firstNoteStart(t);
    // Notes in the span go; later notes move back by its length.
    for (std::uint32_t i = 0; i < t.noteCount;) {
        NoteRecord& note = t.notes[i];
        if (s <= note.soundStart + 1.5 * b && cutEnd > note.soundEnd - 1.5 * b) {
            removeNoteAt(i);
            continue;
        }
        auto moved = [&](float time) { return time > s - kTolerance ? std::max(s, time - length) : time; };
        const float soundStart = note.soundStart > s - kTolerance ? snap(moved(note.soundStart)) : note.soundStart;
        const float start = note.start > s - kTolerance ? snap(moved(note.start)) : note.start;
        if (note.soundEnd > s - kTolerance)
            note.soundEnd = snap(std::max(s, std::max(static_cast<float>(soundStart + 2 * b), note.soundEnd - length)));
        if (note.end > s - kTolerance)
            note.end = snap(std::max(s, std::max(static_cast<float>(start + 2 * b), note.end - length)));
        note.soundStart = soundStart;
        note.start = start;
        ++i;
    }
    // Barlines in the span go; later ones move back. One that comes to lie on
    // the barline before the span (or on the first bar's start) closed the
    // last bar removed: the two are one barline.
    if (!range.quiet) {
        const float firstBarBefore = t.firstBarTime;
        if (kept == BarsKept::LeadIn) {
            barsAfterLeadInCut(t, s, length, firstNote, b);
        } else {
            // The first bar's start moves first: a barline that comes to lie
            // on it closed the last bar removed.
            if (t.firstBarTime > s) t.firstBarTime = snap(std::max(s, t.firstBarTime - length));
            std::uint32_t count = 0;
            for (std::uint32_t i = 0; i < t.barCount; ++i) {
                const float end = t.barEndTimes[i];
                if (kept == BarsKept::Tail && end > s - b / 2.0) {
                    // The barline that closes the bar the cut begins in stays
                    // where it is; there is no bar after it.
                    t.barEndTimes[count] = end;
                    t.barFitValues[count] = t.barFitValues[i];
                    ++count;
                    break;
                }
                if (end > s + kTolerance && end < cutEnd - kTolerance) continue;
                const bool moves = end >= cutEnd - kTolerance;
                const float now = moves ? snap(std::max(s, end - length)) : end;
                const float before = count > 0 ? t.barEndTimes[count - 1] : t.firstBarTime;
                if (moves && now <= before + b / 2.0) continue;
                t.barEndTimes[count] = now;
                t.barFitValues[count] = t.barFitValues[i];
                ++count;
            }
            t.barCount = count;
        }
        if (t.laidFirstBarTime == firstBarBefore) t.laidFirstBarTime = t.firstBarTime;
    }
    // With rhythm on, the first bar stays within the song.
    if (rhythmOn() && !liveModes()) {
        const bool clamped = services.clampSongStart && services.clampSongStart();
        // A cut that begins in a bar leaves the music after it in its bars:
        // only the bar it cuts into is shorter, and no bar is laid anew.
        const bool barsStay = kept != BarsKept::None || t.firstBarTime <= s;
        if (!clamped && barsStay && !range.quiet) {
            // No barline moves but with the time: the bars from the one before
            // the cut on are notated again.
            recalculateForEdit(s, songLength(), kRhythmEditKeepsLastNoteFlag);
            if (kept == BarsKept::LeadIn && (t.flags & kTrackFollowsReferenceBars) && services.propagateBarlines)
                services.propagateBarlines(trackDocument().currentTrack, 0);
            else if (kept != BarsKept::LeadIn && services.propagateBarlinesFromTime)
                services.propagateBarlinesFromTime(s);
        } else if (clamped || t.firstBarTime > s) {
            recalculateFrom(0.0f, 0x80000u | rhythmClickFlag());
            if ((t.flags & kTrackFollowsReferenceBars) && services.propagateBarlines)
                services.propagateBarlines(trackDocument().currentTrack, 0);
        } else {
            recalculateFrom(s, 0x2000000u | rhythmClickFlag());
            if (services.propagateBarlinesFromTime) services.propagateBarlinesFromTime(s);
        }
    }
    // The status line clears and the loudness flags and zoom follow.
    if (!range.quiet) setStatusText(0);
    if (services.updateHasLoudnessFlags) services.updateHasLoudnessFlags();
    if (!range.quiet && services.zoomToFitIfEnabled) services.zoomToFitIfEnabled();
    return true;
}

bool copyWaveToClipboard(std::uint32_t startBlock, std::uint32_t n) {
    if (!trackHasWave() || track().tempFileNumber == kNoTempFiles) return true;
    std::lock_guard<std::mutex> lock(waveFileMutex());
    WaveLayout layout;
    bool wasPlain = false;
    if (!readWaveLayout(layout, wasPlain)) return false;
    const std::uint64_t blockBytes = std::uint64_t{track().blockSize} * layout.frameBytes;
    const std::uint64_t from = std::min<std::uint64_t>(startBlock * blockBytes, layout.end);
    const std::uint64_t bytes = std::min<std::uint64_t>(n * blockBytes, layout.end - from);
    bool ok = true;
    std::vector<std::uint8_t> image;
    try {
        image.resize(layout.dataOffset + bytes);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    std::FILE* in = ok ? std::fopen(trackWaveFilePath(false).c_str(), "rbe") : nullptr;
    ok = in && std::fread(image.data(), 1, layout.dataOffset, in) == layout.dataOffset &&
         std::fseek(in, static_cast<long>(layout.dataOffset + from), SEEK_SET) == 0 &&
         std::fread(image.data() + layout.dataOffset, 1, bytes, in) == bytes;
    if (in) std::fclose(in);
    restoreToggle(wasPlain);
    if (!ok) return false;
    // The image is a wave file of the range.
    const auto size = static_cast<std::uint32_t>(bytes);
    writeLe32(image.data() + layout.dataSizeOffset, size);
    if (layout.factOffset != kWioUnknown) writeLe32(image.data() + layout.factOffset, size * 8 / layout.bits);
    writeLe32(image.data() + 4, layout.dataOffset + size - 8);
    if (services.putWaveOnClipboard) services.putWaveOnClipboard(image);
    // The program's own copy: the block count, then the samples.
    SafeSave save(makeSharedPath(kClipboardWaveName), SafeSave::Links::Replaced);
    std::uint8_t count[4];
    writeLe32(count, n);
    ok = save.isOpen() && std::fwrite(count, 1, 4, save.file()) == 4 &&
         std::fwrite(image.data() + layout.dataOffset, 1, bytes, save.file()) == bytes;
    return ok && save.commit();
}

bool copyNotesToClipboard(float start, float length, bool allNotes) {
    freeClipboardNotes();
    const std::uint32_t trackIndex = trackDocument().currentTrack;
    const TrackRecord& t = track();
    const float end = start + length;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& source = t.notes[i];
        if (std::min(end, source.end) - std::max(start, source.start) <= kTolerance) continue;
        NoteRecord copy = source;
        int taken = 0;
        for (int e = 0; e < std::min<int>(source.chordEntryCount, kMaxChordEntries); ++e) {
            if (!allNotes && services.isEntrySelected && !services.isEntrySelected(i, e)) continue;
            copy.chordEntries[taken++] = source.chordEntries[e];
        }
        if (taken == 0) continue;
        copy.chordEntryCount = static_cast<std::uint8_t>(taken);
        for (int e = taken; e < kMaxChordEntries; ++e) copy.chordEntries[e].envelope = nullptr;
        NoteRecord detached = detachedCopy(copy, trackIndex);
        auto relative = [&](float time) { return snap(std::clamp(time, start, end) - start); };
        detached.start = relative(source.start);
        detached.end = relative(source.end);
        detached.soundStart = relative(source.soundStart);
        detached.soundEnd = relative(source.soundEnd);
        try {
            clipboard.notes.push_back(detached);
        } catch (const std::bad_alloc&) {
            return false;  // the envelopes of the copy are freed already
        }
    }
    return true;
}

bool copyTimeToClipboard(const TimeRange& range) {
    // No copy while input runs.
    if (!range.quiet && inputRunningForRemoval()) return false;
    float start = range.start;
    float length = range.length;
    std::uint32_t startBlock = 0;
    std::uint32_t n = 0;
    if (!clampTimeRangeToBlocks(start, length, startBlock, n)) return false;
    if (!range.quiet) {
        showWaitCursor();
        setStatusText(kCopyingText);
    }
    auto done = [&](bool result) {
        if (!range.quiet) {
            setStatusText(0);
            showArrowCursor();
        }
        return result;
    };
    // The clipboard records whether the track has wave and high-resolution data.
    clipboard.clipboardHasNoWave = (track().flags & kTrackNoWaveAudio) != 0;
    clipboard.clipboardHasNoHires = (track().flags & kTrackNoHiresData) != 0;
    // The wave of the span goes to the clipboard.
    if (editRangeKind() == kEditRangeTime && trackHasWave() && !copyWaveToClipboard(startBlock, n)) {
        showErrorText("There was a problem adding waves to the clipboard - copyTimeToClipboard (1).");
        return done(false);
    }
    // The notes and barlines of the span go to the clipboard.
    if (!copyNotesToClipboard(start, length, range.quiet)) {
        showErrorText("There was a problem adding notes and barlines to the clipboard - copyTimeToClipboard (6).");
        return done(false);
    }
    // The clipboard keeps the span's length and its barlines.
    clipboard.clipboardLength = length;
    copyBarlinesToClipboard(track(), start, length, blockDuration());
    return done(true);
}

bool insertWaveFromClipboard(std::uint32_t atBlock, std::uint32_t replaceBlocks, std::uint32_t blankBlocks) {
    waveNotKeptForUndo = false;
    if (!trackOwnsWave()) return true;
    TrackRecord& t = track();
    if (atBlock > t.blockCount) return true;
    if (editRangeKind() == kEditRangeNotes) replaceBlocks = std::min(replaceBlocks, t.blockCount - atBlock);
    std::unique_lock<std::mutex> lock(waveFileMutex());
    WaveLayout layout;
    bool wasPlain = false;
    if (!readWaveLayout(layout, wasPlain)) return false;
    const std::uint64_t blockBytes = std::uint64_t{t.blockSize} * layout.frameBytes;
    WaveInsert insert;
    std::FILE* clip = nullptr;
    bool ok = true;
    if (blankBlocks > 0) {
        insert.blankBytes = blankBlocks * blockBytes;
        insert.silence = layout.bits == 8 ? 0x80 : 0x00;
    } else {
        // "_CX.fw": the block count, then the samples; the count must fit
        // what the file holds.
        clip = std::fopen(makeSharedPath(kClipboardWaveName).c_str(), "rbe");
        std::uint8_t head[4];
        ok = clip && std::fread(head, 1, 4, clip) == 4;
        std::error_code ec;
        const std::uint64_t fileSize = ok ? std::filesystem::file_size(makeSharedPath(kClipboardWaveName), ec) : 0;
        const std::uint64_t blocks = ok ? (head[0] | head[1] << 8 | head[2] << 16 | std::uint32_t{head[3]} << 24) : 0;
        ok = ok && !ec && fileSize >= 4 && blocks * blockBytes <= fileSize - 4;
        insert.clipboardFile = clip;
        insert.clipboardBytes = ok ? blocks * blockBytes : 0;
    }
    ok = ok && rewriteTrackWave(layout, atBlock * blockBytes, replaceBlocks * blockBytes, insert);
    if (clip) std::fclose(clip);
    restoreToggle(wasPlain);
    // The envelope reads the wave under the same lock.
    lock.unlock();
    if (ok && services.rebuildLevelEnvelope) services.rebuildLevelEnvelope();
    return ok;
}

float insertPastedNote(const NoteRecord& source, float offset, bool keepSelection) {
    const double b = blockDuration();
    if (source.soundEnd + offset > songLength() - 1.5 * b) return offset;
    const std::uint32_t trackIndex = trackDocument().currentTrack;
    NoteRecord note = detachedCopy(source, trackIndex);
    // The written values and rests were the source's, in its bars; the
    // pasted note is notated anew where it now stands.
    note.noteValueCount = -1;
    note.extraNoteValueCount = 0;
    note.start = snap(source.start + offset);
    note.end = snap(source.end + offset);
    note.soundStart = snap(source.soundStart + offset);
    note.soundEnd = snap(source.soundEnd + offset);
    if (note.soundEnd - note.soundStart < 0.001f) {
        note.start = note.soundStart;
        note.end = note.soundEnd;
    }
    TrackRecord& t = track();
    std::uint32_t at = 0;
    while (at < t.noteCount && t.notes[at].start <= note.start) ++at;
    if (!insertNoteAt(at, note)) {
        freeChordEntryEnvelopes(note, 0, kMaxChordEntries - 1);
        return offset;
    }
    if (!keepSelection && services.selectNoteChord) services.selectNoteChord(at);
    return note.soundEnd;
}

// The clipboard's notes go in at `at`. With `barsLaid` the paste has laid
// the bars of the pasted time and moved those after it: the bars from the
// paste point on are notated again and no barline is laid anew.
bool insertClipboardNotes(float at, float length, bool quiet, bool barsLaid) {
    if (trackDocumentServices().clearSelection) trackDocumentServices().clearSelection();
    float latest = at;
    for (const NoteRecord& n : clipboard.notes) latest = std::max(latest, insertPastedNote(n, at, false));
    if (rhythmOn() && !liveModes()) {
        TrackRecord& t = track();
        const bool clamped = services.clampSongStart && services.clampSongStart();
        if (clamped) {
            recalculateFrom(0.0f, 0x80000u | rhythmClickFlag());
        } else if (barsLaid) {
            recalculateForEdit(at, songLength(), kRhythmEditKeepsLastNoteFlag);
        } else {
            // The notes that overlap the pasted region, widened to their
            // neighbours.
            std::uint32_t first = t.noteCount;
            std::uint32_t last = 0;
            for (std::uint32_t i = 0; i < t.noteCount; ++i)
                if (t.notes[i].end >= at && t.notes[i].start <= latest) {
                    first = std::min(first, i);
                    last = i;
                }
            if (first < t.noteCount) {
                if (first > 0) --first;
                if (last + 1 < t.noteCount) ++last;
                if (services.recalculateRhythmForEdit) services.recalculateRhythmForEdit(t, first, last);
                else recalculateFrom(t.notes[first].start, 0x2000000u | rhythmClickFlag());
            }
        }
        if ((t.flags & kTrackFollowsReferenceBars) && services.propagateBarlinesFromTime)
            services.propagateBarlinesFromTime(at);
    }
    (void)length;
    (void)quiet;
    return true;
}

bool pasteTimeFromClipboard(const PasteRequest& request) {
    // No paste while file input runs or without an edit range.
    if (fileInputRunning() && !request.quiet) return false;
    const int kind = editRangeKind();
    if (kind == 0) return false;
    // Pasting needs room on the disk.
    const auto space = freeDiskSpace(sharedFolder());
    if (space && *space < kPasteDiskSpaceFloor) {
        showInfoMessage(kDiskVeryLowText);
        return false;
    }
    if (space && !request.quiet && *space < kPasteDiskSpaceWarning) showInfoMessage(kDiskLowWarningText);
    // Where the paste goes, in seconds and blocks.
    float at = request.at;
    float selection = request.selectionLength;
    std::uint32_t atBlock = 0;
    std::uint32_t selectionBlocks = 0;
    if (!clampTimeRangeToBlocks(at, selection, atBlock, selectionBlocks)) return false;
    const double b = blockDuration();
    if (b <= 0.0) return false;
    const bool blank = request.blankLength > 0.0f;
    // Time pasted without replacing any, a moment after a note begins (less
    // than two blocks; the point is a block's start, the note's start need
    // not be), goes in at the note's start: the note is not cut into a
    // sliver before the pasted time and the rest after it. A point at a bar
    // boundary stays there.
    const bool insertsTime = kind == kEditRangeTime && !blank && !request.quiet && selectionBlocks == 0;
    const TrackRecord& current = track();
    const auto atBoundary = [&] {
        const std::uint32_t bars = std::min(current.barCount, kMaxBarlines);
        if (std::fabs(current.firstBarTime - at) <= b / 2.0) return true;
        for (std::uint32_t i = 0; i < bars; ++i)
            if (std::fabs(current.barEndTimes[i] - at) <= b / 2.0) return true;
        return false;
    };
    if (insertsTime && !atBoundary()) {
        float noteStart = -1.0f;
        for (std::uint32_t i = 0; i < current.noteCount; ++i) {
            const float s = current.notes[i].soundStart;
            if (s < at - kTolerance && s >= at - 2.0 * b) noteStart = std::max(noteStart, s);
        }
        if (noteStart >= 0.0f) {
            atBlock = secondsToBlock(noteStart);
            at = static_cast<float>(blocksToSeconds(atBlock, 0));
        }
    }
    // A note that begins within half a block of the paste point begins
    // there: it moves on whole with the time after it.
    const double beginsAt = insertsTime ? b / 2.0 : kTolerance;
    const auto pastedBlocks = static_cast<std::uint32_t>(
        blank ? std::trunc((request.blankLength + kTolerance) / b) : std::round(clipboard.clipboardLength / b));
    const float pasted = static_cast<float>(pastedBlocks * b);
    // The status line tells of the paste.
    if (!request.quiet) setStatusText(kPastingText);
    auto finish = [&](bool result) {
        if (!request.quiet) setStatusText(0);
        return result;
    };
    // The clipboard's wave (or silence) goes into the track.
    TrackRecord& t = track();
    if (kind == kEditRangeTime && trackHasWave()) {
        const bool silence = blank || clipboard.clipboardHasNoWave;
        if (!insertWaveFromClipboard(atBlock, selectionBlocks, silence ? pastedBlocks : 0)) {
            if (!waveNotKeptForUndo)
                showErrorText(
                    silence ? "There was a problem pasting blank waves from the clipboard - pasteTimeFromClipboard (2b)."
                            : "There was a problem pasting waves from the clipboard - pasteTimeFromClipboard (2).");
            return finish(false);
        }
    }
    t.blockCount = t.blockCount + pastedBlocks - std::min(selectionBlocks, t.blockCount + pastedBlocks);
    // Time pasted without replacing any takes its bars with it: the barlines
    // after the paste point move on, and the copied bars are laid in the
    // pasted time.
    const bool barsLaid = insertsTime && barsAfterPaste(t, at, pasted, b);
    const float firstBarBefore = t.firstBarTime;
    if (t.firstBarTime > at) t.firstBarTime = snap(t.firstBarTime + pasted - selection);
    if (barsLaid && t.laidFirstBarTime == firstBarBefore) t.laidFirstBarTime = t.firstBarTime;
    // Notes after the paste point move on by the pasted length.
    const float selectionEnd = at + selection;
    for (std::uint32_t i = 0; i < t.noteCount;) {
        NoteRecord& note = t.notes[i];
        if (at <= note.soundStart + 1.5 * b && selectionEnd > note.soundEnd - 1.5 * b && selection > 0.0f) {
            if (request.quiet || kind == kEditRangeTime || !services.removeSelectedEntries) {
                removeNoteAt(i);
            } else {
                const std::uint32_t before = t.noteCount;
                services.removeSelectedEntries(i);
                if (t.noteCount < before) continue;
                ++i;
            }
            continue;
        }
        if (kind != kEditRangeTime) {
            ++i;
            continue;
        }
        if (barsLaid && note.soundStart < at - beginsAt && note.soundEnd <= selectionEnd + 1.5 * b &&
            note.soundEnd > selectionEnd) {
            // A note that ends at the paste point (a barline between blocks,
            // the paste at the block before it) ends there: it is not split
            // into a sliver after the pasted time.
            note.soundEnd = snap(selectionEnd);
            note.end = std::min(note.end, static_cast<float>(note.soundEnd));
            ++i;
            continue;
        }
        if (at > note.soundStart + beginsAt && selectionEnd <= note.soundEnd - kTolerance) {
            // The note goes on through the paste: it is split around it.
            NoteRecord copy = note;
            copy.start = copy.soundStart = snap(at + pasted);
            copy.soundEnd = snap(std::max({at + pasted, note.soundEnd + pasted - selection,
                                           static_cast<float>(copy.soundStart + 2 * b)}));
            copy.end = snap(std::max({at + pasted, note.end + pasted - selection, static_cast<float>(copy.start + 2 * b)}));
            for (NoteValueEntry& e : copy.noteValues) e.symbolBytes = nullptr;
            for (NoteValueEntry& e : copy.extraNoteValues) e.symbolBytes = nullptr;
            copy.noteValueCount = -1;
            copy.extraNoteValueCount = 0;
            for (int e = 0; e < kMaxChordEntries; ++e) copy.chordEntries[e].envelope = nullptr;
            note.end = note.soundEnd = snap(at);
            if (!insertNoteAt(i + 1, copy)) return finish(false);
            NoteRecord& first = t.notes[i];
            NoteRecord& second = t.notes[i + 1];
            for (int e = 0; e < std::min<int>(second.chordEntryCount, kMaxChordEntries); ++e) {
                if (services.createEntryEnvelope) services.createEntryEnvelope(second, e);
                if (services.fillEntryEnvelope)
                    services.fillEntryEnvelope(second, e, first,
                                              static_cast<std::int32_t>(pastedBlocks) -
                                                  static_cast<std::int32_t>(selectionBlocks));
            }
            i += 2;
            continue;
        }
        if (note.soundStart >= at - beginsAt || note.start >= at - kTolerance) {
            note.soundStart = snap(std::max(at + pasted, note.soundStart + pasted - selection));
            note.start = snap(std::max(at + pasted, note.start + pasted - selection));
            note.soundEnd = snap(std::max({at + pasted, note.soundEnd + pasted - selection,
                                           static_cast<float>(note.soundStart + kTolerance)}));
            note.end = snap(std::max({at + pasted, note.end + pasted - selection, static_cast<float>(note.start + kTolerance)}));
        }
        ++i;
    }
    // The clipboard's notes and barlines go in.
    if (!blank && !insertClipboardNotes(at, selection, request.quiet, barsLaid)) {
        showErrorText("There was a problem pasting notes and barlines from the clipboard - pasteTimeFromClipboard (6).");
        return finish(false);
    }
    // The loudness flags, selection and view follow the paste.
    if (services.updateHasLoudnessFlags) services.updateHasLoudnessFlags();
    if (!request.quiet) {
        if (kind == kEditRangeTime && !blank && services.setTimeSelection)
            services.setTimeSelection(at, std::min(at + pasted, songLength()));
        if (services.zoomToFitIfEnabled) services.zoomToFitIfEnabled();
        if (services.showSelection) services.showSelection();
    }
    return finish(true);
}

bool insertBlankTime(float at, float length, bool asPaste) {
    if (fileInputRunning()) return false;
    const double b = blockDuration();
    if (b <= 0.0 || length <= b / 2.0) return true;
    if (asPaste) {
        const int previous = clipboard.editKindOverride;
        clipboard.editKindOverride = kEditRangeTime;
        const bool ok = pasteTimeFromClipboard({at, 0.0f, length, true});
        clipboard.editKindOverride = previous;
        return ok;
    }
    TrackRecord& t = track();
    const auto n = static_cast<std::uint32_t>(std::lround(length / b));
    const std::uint32_t end = t.blockCount;
    // The audio goes first, so that an append that is refused leaves the
    // track as it was; a track without a wave file only grows its blocks.
    const bool withAudio = trackOwnsWave() && fileExists(trackWaveFilePath(false));
    if (withAudio) {
        const int previous = clipboard.editKindOverride;
        clipboard.editKindOverride = kEditRangeTime;
        const bool appended = insertWaveFromClipboard(end, 0, n);
        clipboard.editKindOverride = previous;
        if (!appended) {
            if (!waveNotKeptForUndo)
                showErrorText("There was a problem adding blank time to the track's wave, so the edit was not made.");
            return false;
        }
    }
    bool grown = true;
    if (services.growFTMemory) grown = services.growFTMemory(end, n);
    else t.blockCount += n;
    if (!grown && withAudio) {
        // The blocks could not follow: the wave goes back to their end.
        std::lock_guard<std::mutex> lock(waveFileMutex());
        WaveLayout layout;
        bool wasPlain = false;
        if (readWaveLayout(layout, wasPlain)) {
            rewriteTrackWave(layout, layout.end, 0, {});
            restoreToggle(wasPlain);
        }
    }
    return grown;
}

std::int32_t setClipboardPitchOffset(std::uint8_t target) {
    if (clipboard.notes.empty()) return 0;
    if (target == 0) {
        clipboard.clipboardPitchOffset = 0.0f;
        return 0;
    }
    double sum = 0.0;
    int count = 0;
    for (const NoteRecord& n : clipboard.notes)
        for (int e = 0; e < std::min<int>(n.chordEntryCount, kMaxChordEntries); ++e) {
            sum += n.chordEntries[e].pitch;
            ++count;
        }
    if (count == 0) return 0;
    const auto offset = static_cast<std::int32_t>(target - sum / count);
    clipboard.clipboardPitchOffset = static_cast<float>(offset);
    constexpr double kLowest = 21.0;
    constexpr double kHighest = 4186.0;
    const double ratio = std::pow(2.0, offset / 12.0);
    for (NoteRecord& n : clipboard.notes)
        for (int e = 0; e < std::min<int>(n.chordEntryCount, kMaxChordEntries); ++e) {
            ChordEntry& entry = n.chordEntries[e];
            const double f = std::clamp(entry.frequency * ratio, kLowest, kHighest);
            entry.frequency = static_cast<float>(f);
            const double pitch = 12.0 * std::log2(32.0 * f / 440.0) + 9.0;
            entry.pitch = static_cast<std::uint8_t>(std::clamp(std::floor(pitch + 0.5), 0.0, 255.0));
            if (entry.envelope && services.shiftEnvelopePitch) services.shiftEnvelopePitch(entry.envelope, ratio);
        }
    return offset;
}

}  // namespace cx
