// The playback of the track document and of the score, as one process-wide
// record: which engine plays (the wave device playing the temporary wave
// "CX.fp", or the segment player playing the temporary MIDI file
// "Temp0001.dat"), where a pause holds, the playback clock in hundredths of a
// second, the polling that keeps the wave view following, the two stop
// operations and the predicates through which the rest of the program reads
// the state. Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/audio/wave_player.h"
#include "playback/play_buttons.h"
#include "playback/segment_player.h"

namespace cx {

// Temporary files of playback in the shared folder.
constexpr const char* kPlaybackMidiFileName = "Temp0001.dat";
constexpr const char16_t* kPlaybackWaveFileName = u"CX.fp";

// The playback clock, in hundredths of a second (getTimeCs).
struct PlayClock {
    std::int64_t base = 0;   // clock value at which position 0 was reached
    std::int64_t shown = 0;  // position last drawn
    std::int64_t start = 0;  // where this playback began
};

struct PlaybackState {
    // Device number of the open wave playback; -1 when none.
    int playMciDevice = -1;
    std::u16string playTempWavePath = kPlaybackWaveFileName;
    // Seconds (a bar position in bar-time playback); -1 when not paused.
    float midiPausedPosition = -1.0f;
    float wavePausedPosition = -1.0f;
    // Position saved by pausePlayback for resumePlayback; -1 for none.
    std::int64_t pauseResumeClock = -1;
    // The one player of MIDI files; null when none could be made.
    std::unique_ptr<SegmentPlayer> playbackPort;
    int segmentPlayerLoadState = 0;  // 1 the score loaded it last, 2 the tracks
    int segmentPlayerState = 0;      // 0 idle, 1 the score plays, 2 the tracks play
    PlayClock playClock;
    std::int64_t playEndTime = 0;
    bool playRangeFlag = false;       // a bounded range plays
    bool playBeatClockFlag = false;   // the clock counts bar time
    bool playClickTrackFlag = false;  // play-button group 1
    bool playOriginalFlag = false;    // play-button group 2
    // The wave playback device (made on first use).
    std::unique_ptr<audio::WavePlayer> waveDevice;
    // The user has been told that playback runs silently.
    bool silentPlaybackTold = false;
};
PlaybackState& playbackState();
// Back to the initial state (tests): playback stopped, player and wave
// device released, hooks kept.
void resetPlaybackState();

// Without a sound output device playback runs silently with a moving
// clock: the first Play of the run says so, whichever way it was asked for
// (a command, a key of the wave view or the score). Nothing with a device.
void tellOnceWhenPlaybackIsSilent();

// The wave playback device, made with the default output on first use.
audio::WavePlayer& playbackWaveDevice();
// Replaces the device (tests use one on the null output).
void setPlaybackWaveDevice(std::unique_ptr<audio::WavePlayer> device);
// The end notification to give WavePlayer::play: posts onMciNotify for the
// device to the user-interface thread.
audio::WaveEndCallback waveEndNotification();

// What playback asks of the wave view (the track view). Its owner installs
// the entries; an empty entry answers as noted.
struct WaveViewPlaybackServices {
    std::function<bool()> waveViewExists;       // the view window; empty: none
    std::function<bool()> waveViewFrameExists;  // its frame window; empty: none
    // Re-evaluates the hover state at the pointer's position in the view.
    std::function<void()> refreshHover;
    // Empty: a repaint request through the user-interface bridge.
    std::function<void()> invalidateWaveView;
    std::function<void(bool pageMode, double seconds, double endSeconds)> scrollTimeIntoView;
    // Bar positions of the reference track and song times; empty: unchanged.
    std::function<double(double barPosition)> barPositionToTime;
    std::function<double(double seconds)> timeToBarPosition;
    // Start of the time selection, else of the first selected note, else 0.
    std::function<double()> selectionStartTime;
    // The time selection's start as a stored bar position; -1 for none.
    std::function<double()> timeSelectionStartBar;
    // The end of the current track in seconds; empty: 0.
    std::function<double()> currentTrackEnd;
    // The view's button strip; empty: none.
    std::function<std::span<ViewBarButton>()> buttons;
};
WaveViewPlaybackServices& waveViewPlaybackServices();
void resetWaveViewPlaybackServices();

// What the playback commands ask of audio input (the track document's
// recording and opening). An empty entry does nothing.
struct PlaybackInputServices {
    // Stops the recording, or cancels the opening of a file, in progress.
    std::function<void()> stopRecordingOrOpening;
};
PlaybackInputServices& playbackInputServices();

// The 10 ms timers that keep the views following: the wave view's calls
// pollPlayback, the score window's scoreFollowTimer, on the user-interface
// thread. The program installs a host that runs them; without one nothing
// polls (tests call the callbacks themselves).
enum class PlaybackPoll { WaveView = 0, ScoreView = 1 };
void setPlaybackPollHost(std::function<void(PlaybackPoll, bool run)> host);
void claimPlaybackPoll(PlaybackPoll poll);
void releasePlaybackPoll(PlaybackPoll poll);
bool isPlaybackPollClaimed(PlaybackPoll poll);

// Seconds per bar of the song's time signature and tempo (0 when they give
// none).
float songSecondsPerBar();

// Predicates; with includePaused a held paused position counts as active.
bool isMidiPlaybackPaused();
bool isWavePlaybackPaused();
bool isPlaybackPaused();
bool isMidiPlaybackActive(bool includePaused);
bool isWavePlaybackActive(bool includePaused);
bool isPlaybackActive(bool includePaused);
bool isRangePlaybackRunning();
bool isBeatTimedPlaybackActive(bool includePaused);
bool isMetronomePlaybackActive(bool includePaused);
// 2 original, 1 score preview and metronome, 0 performance.
int playButtonGroup();

// Sets the play buttons of the group in the wave view's strip to the look.
// Does not repaint.
void setPlayButtonImages(int group, int look);
// A bar position: where a bar-time playback of the view starts.
double getPlaybackStartTime();

void stopMidiPlayback();
void stopWavePlayback();
// Stops both when a bounded range plays or is paused; false (doing
// nothing) otherwise.
bool stopRangePlayback();
// The wave device's end notification: 0 when it was the playback device
// (both playbacks stopped), 1 otherwise.
int onMciNotify(int flags, int deviceId);
// The wave view's 10 ms poll; always 0.
int pollPlayback();

}  // namespace cx
