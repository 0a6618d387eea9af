/*
 * Keeps the shared state of MIDI and wave playback, answers whether either is running or paused,
 * and stops them. MIDI runs on the segment player and counts as playing in state 2; wave playback
 * runs while its device number is above -1; a paused position of 0 or more means paused. The end
 * of a song arrives by two routes: pollPlayback notices that the segment player has stopped, and
 * the wave device's callback posts onMciNotify. Both lead to the two stop functions, which reset
 * the buttons, close down the playback and release the wave view poll. The views are reached
 * through optional service functions, tested before use.
 */
#include "playback/playback_state.h"

#include <array>

#include "common/data_folders.h"
#include "common/message_boxes.h"
#include "common/ui_clock.h"
#include "platform/audio/output_presence.h"
#include "platform/ui_bridge.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_busy.h"
#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {

struct PollRegistry {
    std::function<void(PlaybackPoll, bool)> host;
    std::array<bool, 2> claimed{};
};

PollRegistry& polls() {
    static PollRegistry registry;
    return registry;
}

// This is the recorded state, not the player's own answer; pollPlayback compares the two to detect
// the end of a song.
bool tracksSegmentPlaying(const PlaybackState& s) { return s.segmentPlayerState == 2 && s.playbackPort; }

void deleteSharedFile(const std::filesystem::path& name) {
    const std::filesystem::path path = makeSharedPath(name.string());
    // The error code overload keeps a missing or locked file from throwing; the result is ignored.
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Re-evaluates the hover state and repaints the wave view, when it has a frame.
void refreshWaveView() {
    const WaveViewPlaybackServices& v = waveViewPlaybackServices();
    if (!v.waveViewFrameExists || !v.waveViewFrameExists()) return;
    if (v.refreshHover) v.refreshHover();
    if (v.invalidateWaveView) v.invalidateWaveView();
    else uiBridge().requestRepaint(RepaintTarget::WaveView);
}

double toTime(double barPosition) {
    const auto& f = waveViewPlaybackServices().barPositionToTime;
    return f ? f(barPosition) : barPosition;
}

}  // namespace

PlaybackState& playbackState() {
    static PlaybackState state;
    return state;
}

void tellOnceWhenPlaybackIsSilent() {
    PlaybackState& s = playbackState();
    // The flag is set only once the message is shown, so the device check repeats on later calls
    // until then.
    if (s.silentPlaybackTold || audio::hasOutputDevice()) return;
    s.silentPlaybackTold = true;
    showInfoText("No sound output device was found: playback runs silently.");
}

void resetPlaybackState() {
    PlaybackState& s = playbackState();
    // Player and wave device are shut down before the assignment below destroys them. The poll
    // host stays registered and is not told of the dropped claims.
    if (s.playbackPort) s.playbackPort->Shutdown();
    if (s.waveDevice) s.waveDevice->close();
    s = PlaybackState{};
    polls().claimed = {};
}

audio::WavePlayer& playbackWaveDevice() {
    PlaybackState& s = playbackState();
    if (!s.waveDevice) s.waveDevice = std::make_unique<audio::WavePlayer>();
    return *s.waveDevice;
}

void setPlaybackWaveDevice(std::unique_ptr<audio::WavePlayer> device) {
    PlaybackState& s = playbackState();
    if (s.waveDevice) s.waveDevice->close();
    s.waveDevice = std::move(device);
}

audio::WaveEndCallback waveEndNotification() {
    // Kind of the notification: the playback ended successfully.
    constexpr int kNotifySuccessful = 1;
    // The stop is posted instead of run inside the callback, since onMciNotify closes the very
    // device that is calling.
    return [](int deviceId) { uiBridge().post([deviceId] { onMciNotify(kNotifySuccessful, deviceId); }); };
}

WaveViewPlaybackServices& waveViewPlaybackServices() {
    static WaveViewPlaybackServices services;
    return services;
}

void resetWaveViewPlaybackServices() { waveViewPlaybackServices() = WaveViewPlaybackServices{}; }

PlaybackInputServices& playbackInputServices() {
    static PlaybackInputServices services;
    return services;
}

void setPlaybackPollHost(std::function<void(PlaybackPoll, bool)> host) { polls().host = std::move(host); }

void claimPlaybackPoll(PlaybackPoll poll) {
    PollRegistry& r = polls();
    // A claim is a flag, not a count: one release undoes any number of claims.
    r.claimed[static_cast<std::size_t>(poll)] = true;
    if (r.host) r.host(poll, true);
}

void releasePlaybackPoll(PlaybackPoll poll) {
    PollRegistry& r = polls();
    r.claimed[static_cast<std::size_t>(poll)] = false;
    if (r.host) r.host(poll, false);
}

bool isPlaybackPollClaimed(PlaybackPoll poll) { return polls().claimed[static_cast<std::size_t>(poll)]; }

float songSecondsPerBar() {
    const TimeSignatureRecord& t = documentTiming().timeSignature;
    if (t.denominator <= 0 || t.tempo <= 0 || t.numerator <= 0) return 0.0f;
    // Quarter notes per bar times seconds per quarter: 6/8 at tempo 120 gives 6 * 4 / 8 * 60 / 120
    // = 1.5 seconds. The 0 returned above for unusable values must be tested before dividing by
    // the result.
    return static_cast<float>(t.numerator) * 4.0f / static_cast<float>(t.denominator) * 60.0f /
           static_cast<float>(t.tempo);
}

bool isMidiPlaybackPaused() { return playbackState().midiPausedPosition >= 0; }
bool isWavePlaybackPaused() { return playbackState().wavePausedPosition >= 0; }
bool isPlaybackPaused() { return isMidiPlaybackPaused() || isWavePlaybackPaused(); }

bool isMidiPlaybackActive(bool includePaused) {
    const PlaybackState& s = playbackState();
    return (includePaused && s.midiPausedPosition >= 0) || tracksSegmentPlaying(s);
}

bool isWavePlaybackActive(bool includePaused) {
    const PlaybackState& s = playbackState();
    return (includePaused && s.wavePausedPosition >= 0) || s.playMciDevice > -1;
}

bool isPlaybackActive(bool includePaused) {
    return isMidiPlaybackActive(includePaused) || isWavePlaybackActive(includePaused);
}

bool isRangePlaybackRunning() {
    const PlaybackState& s = playbackState();
    // Paused playback does not count here, whereas stopRangePlayback also ends a paused range.
    return s.playRangeFlag && (tracksSegmentPlaying(s) || s.playMciDevice > -1);
}

bool isBeatTimedPlaybackActive(bool includePaused) {
    return isPlaybackActive(includePaused) && playbackState().playBeatClockFlag;
}

bool isMetronomePlaybackActive(bool includePaused) {
    return isPlaybackActive(includePaused) && playbackState().playClickTrackFlag;
}

int playButtonGroup() {
    const PlaybackState& s = playbackState();
    // The original flag wins when the click track flag is set too.
    if (s.playOriginalFlag) return 2;
    return s.playClickTrackFlag ? 1 : 0;
}

void setPlayButtonImages(int group, int look) {
    const auto& buttons = waveViewPlaybackServices().buttons;
    if (buttons) setPlayButtonLook(buttons(), group, look);
}

double getPlaybackStartTime() {
    const WaveViewPlaybackServices& v = waveViewPlaybackServices();
    const double t = v.selectionStartTime ? v.selectionStartTime() : 0.0;
    const double end = v.currentTrackEnd ? v.currentTrackEnd() : 0.0;
    // A selection start counts only when it lies more than a millisecond before the track's end:
    // with an end of 10.0, 9.9995 falls through to the stored selection. The result is a bar
    // position when the conversion service is set; the stored value is already in bars, and a
    // negative one means there is none.
    if (t < end - 0.001) return v.timeToBarPosition ? v.timeToBarPosition(t) : t;
    const double stored = v.timeSelectionStartBar ? v.timeSelectionStartBar() : -1.0;
    return stored >= 0 ? stored : 0.0;
}

void stopMidiPlayback() {
    PlaybackState& s = playbackState();
    // Clearing the position first ends a paused playback even when no segment is running and the
    // block below is skipped.
    s.midiPausedPosition = -1.0f;
    setPlayButtonImages(playButtonGroup(), kPlayLookIdle);
    if (tracksSegmentPlaying(s)) {
        // The player is stopped before the MIDI file it was given is deleted.
        s.playbackPort->Stop();
        s.segmentPlayerState = 0;
        deleteSharedFile(kPlaybackMidiFileName);
        releasePlaybackPoll(PlaybackPoll::WaveView);
    }
    refreshWaveView();
}

void stopWavePlayback() {
    PlaybackState& s = playbackState();
    s.wavePausedPosition = -1.0f;
    setPlayButtonImages(0, kPlayLookIdle);
    setPlayButtonImages(2, kPlayLookIdle);
    if (s.playMciDevice > -1) {
        if (s.waveDevice) {
            s.waveDevice->stop();
            s.waveDevice->close();
        }
        // From here on onMciNotify ignores a late end notification from this device.
        s.playMciDevice = -1;
        deleteSharedFile(std::filesystem::path(utf16ToUtf8(s.playTempWavePath)));
        releasePlaybackPoll(PlaybackPoll::WaveView);
    }
    refreshWaveView();
}

bool stopRangePlayback() {
    const PlaybackState& s = playbackState();
    if (!s.playRangeFlag || !isPlaybackActive(true)) return false;
    stopWavePlayback();
    stopMidiPlayback();
    return true;
}

int onMciNotify(int flags, int deviceId) {
    (void)flags;
    const PlaybackState& s = playbackState();
    // A notification for a playback already stopped or replaced is refused with 1, so it cannot
    // stop the current one.
    if (s.playMciDevice < 0 || deviceId != s.playMciDevice) return 1;
    stopWavePlayback();
    stopMidiPlayback();
    return 0;
}

int pollPlayback() {
    PlaybackState& s = playbackState();
    // IsPlaying is nonzero once the segment has ended, while the recorded state still says
    // playing.
    if (tracksSegmentPlaying(s) && s.playbackPort->IsPlaying() != 0) {
        stopMidiPlayback();
        stopWavePlayback();
        s.segmentPlayerState = 0;
        return 0;
    }
    if (s.midiPausedPosition < 0 && s.wavePausedPosition < 0 && !tracksSegmentPlaying(s) && s.playMciDevice < 0)
        return 0;
    const WaveViewPlaybackServices& v = waveViewPlaybackServices();
    if (!v.waveViewExists || !v.waveViewExists()) return 0;

    const std::int64_t d = getTimeCs() - s.playClock.base;
    // The clock counts hundredths of a second. With d = 499, t is 5.0 seconds; under the beat
    // clock at 2 seconds per bar that becomes bar position 2.5, which toTime turns into a time in
    // the view.
    double t = static_cast<double>(d + 1) / 100.0;
    if (s.playBeatClockFlag) {
        const float perBar = songSecondsPerBar();
        t = toTime(perBar > 0 ? t / perBar : 0.0);
    }
    const bool busy = isAudioInputBusy();
    if (!s.playRangeFlag && !busy && v.scrollTimeIntoView)
        v.scrollTimeIntoView(true, t, static_cast<double>(s.playEndTime + 1) / 100.0);
    // Repaints are limited to steps of more than 4 hundredths: a difference of 4 waits, 5
    // repaints. The shown time advances even while audio input is busy and the repaint is skipped.
    if (d - s.playClock.shown > 4) {
        s.playClock.shown = d;
        if (!busy) {
            if (v.invalidateWaveView) v.invalidateWaveView();
            else uiBridge().requestRepaint(RepaintTarget::WaveView);
        }
    }
    return 0;
}

}  // namespace cx
