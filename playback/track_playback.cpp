/*
 * Starts, pauses, resumes and stops the playback of the recorded tracks, as audio or as MIDI. The
 * play commands first stop what conflicts, then fill the missing ends of the range from the view's
 * selections, and end in one of two roads: a wave file written and played on the wave device, or a
 * MIDI file written and played by the segment player. Both roads set the same playback clock, from
 * which the position is read. The flags in playbackState() say what kind of playback runs, so the
 * order in which they are read and overwritten matters.
 */
#include "playback/track_playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/data_folders.h"
#include "common/message_boxes.h"
#include "common/ui_clock.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_playback.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/live_recognition.h"
#include "engine/percussion/percussion_events.h"
#include "playback/audio_resynthesis.h"
#include "playback/playback_port.h"
#include "playback/playback_state.h"
#include "playback/score_playback.h"
#include "playback/tracks_midi_writer.h"
#include "playback/wave_level_envelope.h"
#include "playback/wave_range_copy.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {

constexpr std::size_t kMciErrorTextLength = 1024;
constexpr int kSegmentStartPolls = 200;

// Hooks of the view and main window. The helpers below test an entry before calling it and use a
// fallback when it is empty.
TrackPlaybackServices services;

// The range one command will play. -1 means an end is not given yet; the values are seconds,
// except on the bar-time road of playViewRange(), where they count bars.
struct PlayRange {
    float start = -1.0f;
    float end = -1.0f;
    bool selectedOnly = false;
};

int noteDisplayStyle() { return projectViewState().noteDisplayStyle; }
int viewMode() { return services.viewMode ? services.viewMode() : kViewTranscription; }
ViewTimeSelection timeSelection() { return services.timeSelection ? services.timeSelection() : ViewTimeSelection{}; }
bool selectedNotes(std::uint32_t& low, std::uint32_t& high) {
    low = high = 0;
    return services.selectedNoteRange && services.selectedNoteRange(low, high);
}
bool tracksSegmentPlaying() {
    const PlaybackState& s = playbackState();
    return s.segmentPlayerState == 2 && s.playbackPort;
}
// Cuts off rather than rounds: 1.239 seconds becomes 123.
std::int64_t hundredths(double seconds) { return static_cast<std::int64_t>(std::trunc(seconds * 100.0)); }

// The clock position now, in seconds.
float clockSeconds() {
    // The base is the clock time at which position 0 would have played, so now minus base is the
    // position. Started at 2.00 s and read 3 s later: 300 + 200 + 1 hundredths, or 5.01 s.
    return static_cast<float>(static_cast<double>(getTimeCs() + 1 - playbackState().playClock.base) / 100.0);
}

// Counts from 0. With bars of 2 s, the time 5 s lies in bar 2; times up to 0 and an unknown bar
// length give bar 0.
int barIndexAt(double t) {
    if (services.barIndexAtTime) return services.barIndexAtTime(t);
    const float perBar = songSecondsPerBar();
    return perBar > 0 && t > 0 ? static_cast<int>(t / perBar) : 0;
}

// The part of the bar already passed, from 0 up to 1 in the fallback: 5 s in bars of 2 s gives
// 0.5. Added to barIndexAt() it makes the bar position 2.5.
double beatFractionAt(double t) {
    if (services.beatFractionAtTime) return services.beatFractionAtTime(t);
    const float perBar = songSecondsPerBar();
    if (!(perBar > 0) || t < 0) return 0.0;
    const double bars = t / perBar;
    return bars - std::floor(bars);
}

// The track with the most barlines (the first of equals).
const TrackRecord& referenceTrack() {
    // The count is capped at the table's size, and without tracks the current track record stands
    // in, so a caller gets a valid reference either way.
    const TrackDocumentState& doc = trackDocument();
    const std::uint32_t count = std::min<std::uint32_t>(doc.trackCount, kMaxTracks);
    if (count == 0) return currentTrackRecord();
    std::uint32_t best = 0;
    for (std::uint32_t t = 1; t < count; ++t)
        if (doc.trackTable[t].barCount > doc.trackTable[best].barCount) best = t;
    return trackRecord(best);
}

// Stops the engines when anything plays or is paused while a bounded range
// plays; true when it stopped them.
bool stopIfBounded() {
    // Callers return when this is true, so a press that ends a bounded range does not start
    // another playback.
    if (!isPlaybackActive(true) || !playbackState().playRangeFlag) return false;
    if (isMidiPlaybackActive(true)) stopMidiPlayback();
    if (isWavePlaybackActive(true)) stopWavePlayback();
    return true;
}

// Stops the score when it plays or is paused; true when it did.
bool stopScoreFirst() {
    if (!isScorePlaying(true)) return false;
    stopScorePlayback();
    return true;
}

void stopTrackEngines() {
    if (isWavePlaybackActive(true)) stopWavePlayback();
    if (isMidiPlaybackActive(true)) stopMidiPlayback();
}

// Fills what is not given of the range from the view's selections.
void rangeFromView(PlayRange& r, bool selectionSteps) {
    // The steps run from harmonic groups to time selection to selected notes, and each of these
    // fills an end only while it is still -1, so the earlier source wins. playRangeFlag may be
    // raised here, so callers set their own value before the call.
    PlaybackState& s = playbackState();
    const TrackRecord& current = currentTrackRecord();
    // The selected harmonic groups.
    const std::vector<HarmonicGroup>& groups = harmonicGroupLists().songGroups;
    if (services.groupSelectionMode && services.groupSelectionMode() && !groups.empty() &&
        (r.start == -1.0f || r.end == -1.0f)) {
        trackDocumentObservers().notify(&TrackDocumentObserver::noteStyleChosen, kNoteStyleAudio);
        std::int64_t low = -1, high = -1;
        for (const HarmonicGroup& g : groups) {
            const GroupHarmonic* first = g.harmonicCount > 0 ? g.harmonics[0] : nullptr;
            if (!first || !first->selected) continue;
            // -1 marks that no selected group was met yet; a plain minimum would keep the -1.
            low = low < 0 ? g.startFrame : std::min<std::int64_t>(low, g.startFrame);
            high = std::max<std::int64_t>(high, g.endFrame);
        }
        if (low >= 0 && high >= 0) {
            if (r.start == -1.0f) r.start = static_cast<float>(low * current.blockDuration);
            // The end frame belongs to the group, hence the + 1. Frames 10 to 19 with blocks of
            // 0.05 s give 0.5 s to 1.0 s.
            if (r.end == -1.0f) r.end = static_cast<float>((high + 1) * current.blockDuration);
        }
    }
    // Callers that have already read the time and note selections themselves pass false and take
    // the group step alone.
    if (!selectionSteps) return;
    const ViewTimeSelection ts = timeSelection();
    std::uint32_t low = 0, high = 0;
    // A selection reaching past the current track's notes counts as none, which keeps the indexing
    // below within the table.
    const bool notes = selectedNotes(low, high) && high < current.noteCount;
    // Start.
    if (r.start == -1.0f) {
        if (ts.active && ts.start >= 0) r.start = static_cast<float>(ts.start);
        else if (notes) r.start = current.notes[low].start;
    }
    // End.
    if (r.end == -1.0f) {
        // A time selection whose end is not after its start gives no end, and the selected notes
        // are asked instead. An end found here makes the playback bounded: a second press stops it
        // instead of pausing.
        if (ts.active && ts.end >= 0 && ts.end > ts.start) {
            r.end = static_cast<float>(ts.end);
            s.playRangeFlag = true;
        } else if (notes) {
            r.end = current.notes[high].end;
            s.playRangeFlag = true;
            r.selectedOnly = true;
        }
    }
    // The selected percussion events.
    double ps = -1.0, pe = -1.0;
    if (selectedPercussionTimeRange(current, ps, pe)) {
        // Unlike the steps above, this one also widens a range already given, unless the time
        // selection sets that edge. Notes from 2.0 to 3.0 s with an event from 1.5 to 3.5 s play
        // from 1.5 to 3.5 s.
        if (!(ts.active && ts.start >= 0))
            r.start = r.start == -1.0f ? static_cast<float>(ps) : std::min(r.start, static_cast<float>(ps));
        if (!(ts.active && ts.end >= 0) && (r.end == -1.0f || r.end < pe)) {
            r.end = static_cast<float>(pe);
            s.playRangeFlag = true;
            r.selectedOnly = true;
        }
    }
}

enum class WaveSource { Original, Rendered, RenderedTemp };

struct GroupFlags {
    bool range, beat, click, original;
};

// Taken before a stop and put back after it, so that a pause keeps the kind of playback whatever
// the stop does to the flags.
GroupFlags keepFlags() {
    const PlaybackState& s = playbackState();
    return {s.playRangeFlag, s.playBeatClockFlag, s.playClickTrackFlag, s.playOriginalFlag};
}

void restoreFlags(const GroupFlags& f) {
    PlaybackState& s = playbackState();
    s.playRangeFlag = f.range;
    s.playBeatClockFlag = f.beat;
    s.playClickTrackFlag = f.click;
    s.playOriginalFlag = f.original;
}

// Opens the wave and plays it on the wave device, then starts the clock.
void openAndPlay(const std::filesystem::path& path, float start, float end) {
    // Both the wave road and the already rendered temporary wave end here. start and end do not
    // reach the device; they set the clock, so the file has to hold the matching audio.
    PlaybackState& s = playbackState();
    audio::WavePlayer& device = playbackWaveDevice();
    bool opened = false;
    bool ok = !audio::failed(device.open(path));
    if (ok) {
        opened = true;
        s.playMciDevice = device.deviceId();
        ok = !audio::failed(device.play(-1, -1, waveEndNotification()));
    }
    if (!ok) {
        // The message is read before the device is closed. A bounded range fails without a
        // message.
        if (!s.playRangeFlag) showErrorText(device.errorText().substr(0, kMciErrorTextLength));
        if (opened) device.close();
        s.playMciDevice = -1;
        setPlayButtonImages(playButtonGroup(), kPlayLookIdle);
        return;
    }
    // A start of 12.5 s gives 1250 hundredths. The base is set back by that amount, so that now
    // minus base begins at 1250.
    s.playClock.start = s.playClock.shown = start == -1.0f ? 0 : hundredths(start);
    s.playEndTime = end == -1.0f ? hundredths(songEndSeconds()) : hundredths(end);
    s.playClock.base = getTimeCs() - s.playClock.start;
    claimPlaybackPoll(PlaybackPoll::WaveView);
}

// The shared road of every command that plays audio.
void wavePath(PlayRange r, WaveSource source, bool renderUseSelection) {
    PlaybackState& s = playbackState();
    // Set before the pause branch, because keepFlags() there saves it together with the other
    // flags.
    s.playOriginalFlag = source == WaveSource::Original;
    // A second press pauses (or, for a bounded range, stops).
    if (s.wavePausedPosition < 0 && s.playMciDevice > -1) {
        // For a bounded range the paused position stays negative, so the code below stops the wave
        // and shows the idle look.
        if (!s.playRangeFlag) {
            s.wavePausedPosition = clockSeconds();
            setPlayButtonImages(playButtonGroup(), kPlayLookPaused);
        }
        // The position is copied out first and written back after stopWavePlayback(), so the pause
        // does not depend on what the stop leaves in the state.
        const float held = s.wavePausedPosition;
        const GroupFlags flags = keepFlags();
        stopWavePlayback();
        s.wavePausedPosition = held;
        restoreFlags(flags);
        setPlayButtonImages(playButtonGroup(), held >= 0 ? kPlayLookPaused : kPlayLookIdle);
        return;
    }
    if (s.wavePausedPosition >= 0) {
        // Resuming replaces the start the command asked for; the end stays the one of this press.
        r.start = s.wavePausedPosition;
        s.wavePausedPosition = -1.0f;
    }
    if (!s.playRangeFlag) setPlayButtonImages(playButtonGroup(), kPlayLookPlaying);

    const std::filesystem::path path = makeSharedPath(utf16ToUtf8(s.playTempWavePath));
    // The original recording is copied for the range; the tracks' version has to be rendered into
    // the same temporary file first, which can fail.
    if (source == WaveSource::Original) {
        writeWaveRangeFile(path, r.start, r.end);
    } else {
        // Rendering switches the track's and the capture's formats and reads
        // the groups without their lock: never while audio input runs.
        const auto& hook = services.renderAdjustedAudioRange;
        const bool rendered =
            !isAudioInputBusy() &&
            (hook ? hook(r.start, r.end, r.selectedOnly, &path, true, renderUseSelection)
                  : renderAdjustedAudioRange(r.start, r.end, r.selectedOnly, &path, true, renderUseSelection));
        if (!rendered) {
            stopWavePlayback();
            return;
        }
    }
    openAndPlay(path, r.start, r.end);
}

}  // namespace

TrackPlaybackServices& trackPlaybackServices() { return services; }
void resetTrackPlaybackServices() { services = TrackPlaybackServices{}; }

// Measured on the track with the most barlines, not on the current track. It also serves as the
// end time when a range has no end.
double songEndSeconds() { return blockRangeToSeconds(referenceTrack().blockCount, 0); }

void playTrackRange(float start, float end, bool keepRange, bool selectedOnly, bool playRenderedTemp,
                    bool useSelection, bool audioOnly, bool original) {
    PlaybackState& s = playbackState();
    // With both useSelection and original set the score is left alone here and looked at again
    // further down.
    if (!(useSelection && original) && stopScoreFirst()) return;
    if (!keepRange && stopIfBounded()) return;
    // stopIfBounded() must read the flag of the playback now running, so the new value is stored
    // after it, and before rangeFromView(), which may raise it.
    s.playRangeFlag = keepRange;
    PlayRange r{start, end, selectedOnly};
    rangeFromView(r, useSelection);
    // pausePlayback() refuses to act while this flag is set, so a range played without the
    // selection is not held by it.
    s.playClickTrackFlag = !useSelection;
    s.playBeatClockFlag = false;
    // The rendered temporary wave is played as it lies on disk, without rendering and without the
    // pause handling of wavePath().
    if (playRenderedTemp) {
        unscrambleTrackWaveHeader(true);
        openAndPlay(trackWaveFilePath(true), r.start, r.end);
        return;
    }
    if (!original && !audioOnly && noteDisplayStyle() == kNoteStyleMidi) {
        playNotesAsMidi(r.start, r.end, false, viewMode() == kViewVivisonic, r.selectedOnly, true, 0.0f);
        return;
    }
    // A score can still be playing here when useSelection and original together passed over the
    // first check.
    if (!s.playOriginalFlag && isScorePlaying(true)) {
        stopMidiPlayback();
        return;
    }
    wavePath(r, original ? WaveSource::Original : WaveSource::Rendered, useSelection);
}

void playOriginalRecording() {
    PlaybackState& s = playbackState();
    // With no level values there is no recording to play, and the press does nothing.
    if (waveLevelEnvelope().count() == 0) return;
    if (stopIfBounded()) return;
    s.playRangeFlag = false;
    PlayRange r;
    rangeFromView(r, true);
    s.playBeatClockFlag = s.playClickTrackFlag = false;
    if (isScorePlaying(true) && !s.playOriginalFlag) {
        stopMidiPlayback();
        return;
    }
    wavePath(r, WaveSource::Original, false);
}

void playViewRange(float start, float end, bool keepRange, bool selectedOnly) {
    PlaybackState& s = playbackState();
    // While audio input runs, a press may still stop something that plays or is paused, but it
    // starts nothing.
    if (!isScorePlaying(true) && !isPlaybackActive(true) && isAudioInputBusy()) return;
    if (stopScoreFirst()) return;
    // A playback begun by another command is stopped and the press ends there. One with the
    // click-track flag goes on to the shared roads, which pause it.
    if (!s.playClickTrackFlag && isPlaybackActive(true)) {
        stopMidiPlayback();
        stopWavePlayback();
        return;
    }
    s.playRangeFlag = keepRange;
    const ViewTimeSelection ts = timeSelection();
    if (services.timeRangeMarker && services.timeRangeMarker() && ts.start < ts.end) selectedOnly = true;
    std::uint32_t low = 0, high = 0;
    const bool selection = (ts.active && ts.start >= 0) || selectedNotes(low, high);
    const WaveViewPlaybackServices& view = waveViewPlaybackServices();
    // Without a selection the end stays -1, which plays on to the end of the song.
    const auto selectionTimes = [&](PlayRange& r) {
        if (r.start == -1.0f) r.start = static_cast<float>(view.selectionStartTime ? view.selectionStartTime() : 0.0);
        if (r.end == -1.0f && selection)
            r.end = static_cast<float>(services.selectionEndTime ? services.selectionEndTime() : songEndSeconds());
    };
    PlayRange r{start, end, selectedOnly};
    if (noteDisplayStyle() == kNoteStyleAudio) {
        selectionTimes(r);
        if (stopScoreFirst()) return;
        s.playRangeFlag = keepRange;
        // With keepRange a running playback is stopped here. Without it the flag is clear, and the
        // press goes on to wavePath(), which can pause.
        if (stopIfBounded()) return;
        s.playRangeFlag = false;
        rangeFromView(r, false);
        s.playBeatClockFlag = false;
        s.playClickTrackFlag = true;
        wavePath(r, WaveSource::Rendered, false);
        return;
    }
    bool barTime = false;
    if (viewMode() == kViewTranscription) {
        if (r.start == -1.0f) r.start = static_cast<float>(getPlaybackStartTime());
        if (r.end == -1.0f && selection && services.selectionEndBar)
            r.end = static_cast<float>(services.selectionEndBar());
        // From here start and end count bars, not seconds, and playNotesAsMidi() has to be told
        // so.
        barTime = true;
    } else {
        selectionTimes(r);
    }
    playNotesAsMidi(r.start, r.end, barTime, !barTime, r.selectedOnly, false, 0.0f);
}

void playNote(int n, bool fromClick) {
    PlaybackState& s = playbackState();
    if (isRecordingAudio() || isOpeningAudio()) return;
    const TrackRecord& track = currentTrackRecord();
    std::uint32_t low = 0, high = 0;
    const bool notes = selectedNotes(low, high);
    // -1 asks for the first selected note, and it plays just when the pointer is over that note.
    if (n == -1) {
        if (!notes) return;
        n = static_cast<int>(low);
        if (!services.hoverNote || services.hoverNote() != n) return;
    }
    if (n < 0 || static_cast<std::uint32_t>(n) >= track.noteCount) return;
    // Stopping first matters: with a playback still running, the shared roads would take this call
    // for a second press and pause or stop it.
    stopTrackEngines();
    const NoteRecord& note = track.notes[n];
    const HarmonicGroup* group = note.chordEntryCount > 0 ? note.chordEntries[0].envelope : nullptr;
    // A click on a note whose first chord entry has a group with bit 0x10 plays as audio even in
    // the MIDI note style.
    const bool audioOnly = fromClick && group && (group->flags & 0x10);
    const float lowest = notes && low < track.noteCount ? track.notes[low].start : track.notes[0].start;
    // Starts half a second early, but not before the first selected note, or the track's first
    // note without a selection. A note at 5.0 s starts at 4.5 s; one at 3.2 s with that first note
    // at 3.0 s starts at 3.0 s.
    PlayRange r{std::max(note.start - 0.5f, lowest), note.end, true};
    if (stopScoreFirst()) return;
    s.playRangeFlag = true;
    rangeFromView(r, true);
    s.playBeatClockFlag = s.playClickTrackFlag = false;
    if (noteDisplayStyle() == kNoteStyleMidi && !audioOnly) {
        playNotesAsMidi(r.start, r.end, false, viewMode() == kViewVivisonic, true, true, 0.0f);
        return;
    }
    wavePath(r, WaveSource::Rendered, true);
}

void playPercussionEvent(int id) {
    PlaybackState& s = playbackState();
    if (isRecordingAudio() || isOpeningAudio() || id < 0) return;
    const PercussionEvent* event = findPercussionEvent(id);
    if (!event) return;
    // As for a single note, the engines stop first so that the call below starts a playback and
    // does not pause one.
    stopTrackEngines();
    double start = 0.0, end = 0.0;
    percussionEventTimes(currentTrackRecord(), *event, start, end);
    if (stopScoreFirst()) return;
    s.playRangeFlag = true;
    PlayRange r{static_cast<float>(start), static_cast<float>(end), true};
    // Both ends are given already, so what can still change them is the step for selected
    // percussion events, which widens the range.
    rangeFromView(r, true);
    s.playBeatClockFlag = s.playClickTrackFlag = false;
    wavePath(r, WaveSource::Rendered, true);
}

void playNotesAsMidi(float start, float end, bool barTime, bool vivisonicMode, bool selectedOnly, bool performance,
                     float leadIn) {
    PlaybackState& s = playbackState();
    // Bar time goes on without notes, so the count-in of a recording works on an empty track.
    if (!barTime && currentTrackRecord().noteCount == 0) return;
    // A playback with a lead-in does not pause or resume: it clears away what runs and starts
    // anew.
    if (leadIn != 0.0f && isPlaybackActive(true)) {
        stopMidiPlayback();
        stopWavePlayback();
    }
    // While rendered audio plays on the wave device, the press stops it and does nothing more.
    if (!s.playOriginalFlag && s.playMciDevice > -1) {
        stopWavePlayback();
        return;
    }
    // A second press pauses (or, for a bounded range, stops).
    if (s.midiPausedPosition < 0 && tracksSegmentPlaying() && !s.playRangeFlag) {
        const float t = clockSeconds();
        if (barTime) {
            // The pause is kept in the unit the range uses. With bars of 2 s, a pause at 5 s is
            // kept as 2.5 bars in bar time and as about 5 otherwise; the resume below uses it
            // directly as start.
            s.midiPausedPosition = static_cast<float>(barIndexAt(t) + beatFractionAt(t));
            setPlayButtonImages(1, kPlayLookPaused);
        } else {
            s.midiPausedPosition = t;
            setPlayButtonImages(0, kPlayLookPaused);
        }
    }
    if (tracksSegmentPlaying()) {
        // Copied before the stop and restored after it, as in wavePath(); the two flags are set
        // again for the same reason.
        const float held = s.midiPausedPosition;
        stopMidiPlayback();
        s.midiPausedPosition = held;
        s.playBeatClockFlag = barTime;
        s.playClickTrackFlag = !performance;
        setPlayButtonImages(playButtonGroup(), held >= 0 ? kPlayLookPaused : kPlayLookIdle);
        if (held >= 0) return;
    }
    if (leadIn == 0.0f && s.midiPausedPosition >= 0) start = s.midiPausedPosition;
    s.midiPausedPosition = -1.0f;
    if (!s.playRangeFlag && leadIn == 0.0f) setPlayButtonImages(performance ? 0 : 1, kPlayLookPlaying);
    s.playBeatClockFlag = barTime;
    s.playClickTrackFlag = !performance;
    s.playOriginalFlag = false;
    if (tracksSegmentPlaying()) {
        s.playbackPort->Stop();
        s.segmentPlayerState = 0;
    }

    const std::filesystem::path path = makeSharedPath(kPlaybackMidiFileName);
    if (!s.playbackPort ||
        !writeTracksMidiFile(path, barTime, vivisonicMode, true, performance, leadIn, start, end, selectedOnly)) {
        stopMidiPlayback();
        return;
    }
    s.segmentPlayerLoadState = 2;
    s.playbackPort->LoadMidiFile(path, true);
    s.playbackPort->Play();
    s.segmentPlayerState = 2;
    // IsPlaying() returns 0 once the file plays. The wait lasts at most 200 times 10 ms, or 2 s,
    // and blocks the calling thread; the clock base is taken after it, so a slow start does not
    // put the shown position ahead.
    for (int i = 0; i < kSegmentStartPolls && s.playbackPort->IsPlaying() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const float perBar = songSecondsPerBar();
    // The clock runs in hundredths of a second in either unit: bar 4 with bars of 2 s becomes 800.
    if (start == -1.0f) s.playClock.start = 0;
    else s.playClock.start = barTime ? hundredths(start * perBar) : hundredths(start);
    s.playClock.shown = s.playClock.start;
    const double songEnd = songEndSeconds();
    // In bar time the end is the last barline count of the reference track, whatever end was
    // passed. In seconds a given end is capped at the end of the song.
    if (barTime) s.playEndTime = hundredths(referenceTrack().barCount * static_cast<double>(perBar));
    else if (end == -1.0f) s.playEndTime = hundredths(songEnd);
    else s.playEndTime = static_cast<std::int64_t>(std::trunc(std::min(end * 100.0, songEnd * 100.0)));
    // The lead-in moves the base forward, so the position begins before the start and reaches it
    // when the count-in is over. 1.5 bars of 2 s add 300, and the clock first reads 3 s less than
    // the start.
    s.playClock.base =
        static_cast<std::int64_t>(std::trunc(static_cast<double>(getTimeCs() - s.playClock.shown) + leadIn * perBar * 100.0));
    if (leadIn == 0.0f) claimPlaybackPoll(PlaybackPoll::WaveView);
}

float startMetronome(bool fromStart, int timerId, std::function<void()> timerProc) {
    const TrackRecord& track = currentTrackRecord();
    const double trackEnd = blockRangeToSeconds(track.blockCount, 0);
    // One full bar plus the part of a bar the track has already filled. A track ending at bar
    // position 2.5 gets a lead-in of 1.5 bars, and recording on from there starts at 2.5.
    const float leadIn = static_cast<float>(1.0 + beatFractionAt(trackEnd));
    const float start = fromStart ? 0.0f : static_cast<float>(barIndexAt(trackEnd) + beatFractionAt(trackEnd));
    playNotesAsMidi(start, -1.0f, true, false, false, false, leadIn);
    const TimeSignatureRecord& sig = documentTiming().timeSignature;
    // The lead-in's length in milliseconds: quarter notes per bar, times bars, times 60000 over
    // the tempo. In 4/4 at 120, 1.5 bars give 4 * 1.5 * 500 = 3000, returned as 3.0 s. Without a
    // usable time signature or tempo it stays 0.
    int interval = 0;
    if (sig.denominator > 0 && sig.tempo > 0)
        interval = static_cast<int>(std::trunc(static_cast<double>(sig.numerator) * 4 / sig.denominator *
                                               (leadIn * 1000.0 * 60.0) / sig.tempo));
    if (services.setMainFrameTimer) services.setMainFrameTimer(timerId, interval, std::move(timerProc));
    if (services.setRecordButtonState) services.setRecordButtonState(1);
    return static_cast<float>(interval) / 1000.0f;
}

void pausePlayback() {
    PlaybackState& s = playbackState();
    // A click-track playback, a bounded range and a playback that has reached its end are not
    // held.
    if (!isPlaybackActive(true) || s.playClickTrackFlag || s.playRangeFlag || s.playClock.shown >= s.playEndTime)
        return;
    // Saved before the engines stop; resumePlayback() starts from this value.
    s.pauseResumeClock = s.playClock.shown;
    const bool wave = isWavePlaybackActive(true);
    // The position of a pause already in force, or negative when the playback was running.
    const float held = wave ? s.wavePausedPosition : s.midiPausedPosition;
    const GroupFlags flags = keepFlags();
    if (wave) stopWavePlayback();
    if (isMidiPlaybackActive(true)) stopMidiPlayback();
    const int change = services.viewAnimation ? services.viewAnimation() : 0;
    // The view change may switch the note style, so the earlier pause is handed to the engine of
    // the style shown afterwards, which need not be the one that was stopped.
    if (change & kViewChangeToAudioStyle) s.wavePausedPosition = held;
    else s.midiPausedPosition = held;
    restoreFlags(flags);
}

void resumePlayback() {
    PlaybackState& s = playbackState();
    // -1 means nothing was held. A pause made by the play button is left for that button to
    // resume.
    if (s.pauseResumeClock == -1 || isPlaybackPaused()) return;
    // A held clock of 1250 resumes at 12.5 s. As the start is given, the time and note selections
    // can add just an end.
    PlayRange r{static_cast<float>(s.pauseResumeClock) / 100.0f, -1.0f, false};
    if (stopScoreFirst()) return;
    if (isPlaybackActive(true) && s.playRangeFlag) {
        if (isMidiPlaybackActive(true)) stopMidiPlayback();
        // When the bounded playback is a wave it is left running and the held position is kept for
        // a later call.
        if (!isWavePlaybackActive(true)) s.pauseResumeClock = -1;
        return;
    }
    s.playRangeFlag = false;
    rangeFromView(r, true);
    s.playBeatClockFlag = s.playClickTrackFlag = false;
    if (noteDisplayStyle() == kNoteStyleMidi)
        playNotesAsMidi(r.start, r.end, false, viewMode() == kViewVivisonic, r.selectedOnly, true, 0.0f);
    else
        wavePath(r, WaveSource::Rendered, true);
    // Cleared after the start, so a second call does not start the same position again.
    s.pauseResumeClock = -1;
}

void installTrackPlayback() {
    // Recording stops the count-in's clicks with the capture, and leaves out
    // what the capture took while the playback port's output was delayed.
    RecordingServices& r = recordingServices();
    r.stopMidiFilePlayback = [] {
        // A paused MIDI playback is not counted here and keeps its pause when recording asks for
        // the stop.
        if (isMidiPlaybackActive(false)) stopMidiPlayback();
    };
    r.playbackPortLatency = [] { return static_cast<double>(playbackPortState().playbackPortLatency); };
    // Where the current track ends, for the view's bar-time playback start.
    waveViewPlaybackServices().currentTrackEnd = [] {
        // Without tracks the end is 0, and the current track record is not read.
        return trackDocument().trackCount == 0 ? 0.0 : blockRangeToSeconds(currentTrackRecord().blockCount, 0);
    };
    GroupPlaybackServices& g = groupPlaybackServices();
    g.isWavePlaybackActive = [](bool countPaused) { return isWavePlaybackActive(countPaused); };
    g.stopWavePlayback = [] { stopWavePlayback(); };
    // Arguments: blocks, three fixed values, the mode, then selectedOnly, the
    // scratch-wave flag and useSelection.
    g.phaseVocoderAdjustFrequencies = [](std::uint32_t first, std::uint32_t end, int, double, double, int, int mode,
                                         int selectedOnly, int, int useSelection) {
        return CXPhaseVocoder_AdjustFrequencies(first, end, mode, selectedOnly != 0, useSelection != 0);
    };
    g.playTrackRange = [](double from, double to, int keepRange, int selectedOnly, int renderedTemp, int useSelection,
                          int audioOnly, int original) {
        playTrackRange(static_cast<float>(from), static_cast<float>(to), keepRange != 0, selectedOnly != 0,
                       renderedTemp != 0, useSelection != 0, audioOnly != 0, original != 0);
    };
    // The wave played for the tracks' performance: the engine renders the
    // range through the resynthesis above.
    services.renderAdjustedAudioRange = [](float start, float end, bool selectedOnly, const std::filesystem::path* path,
                                           bool toTemp, bool useSelection) {
        // The same function wavePath() falls back to when the hook is empty. Installing it
        // replaces a hook set earlier, so another renderer has to be set after this call.
        return renderAdjustedAudioRange(start, end, selectedOnly, path, toTemp, useSelection);
    };
}

}  // namespace cx
