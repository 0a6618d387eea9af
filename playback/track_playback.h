// The commands that play the track document: the performance, the original
// recording, the bar-time preview of the wave view, a single note, a single
// percussion event, the metronome for recording, and the suspend and resume
// around a change of the view. Notes play as MIDI (the temporary MIDI file
// on the segment player); audio is rendered or copied into the temporary
// wave "CX.fp" and played on the wave device. Each command is a toggle: the
// same command pauses its own playback, or stops it while a bounded range
// plays. The commands play the track document's current track, which they
// look up themselves rather than being handed it. User-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace cx {

// Note display styles and view modes of the wave view.
constexpr int kNoteStyleMidi = 1;
constexpr int kNoteStyleAudio = 2;
constexpr int kViewTranscription = 4;
constexpr int kViewVivisonic = 8;
// Bit of the view's pending change-over: a change of the note display style
// to audio.
constexpr int kViewChangeToAudioStyle = 4;

struct ViewTimeSelection {
    double start = -1.0;  // seconds, or a bar position in bar-time views; -1 none
    double end = -1.0;
    bool active = false;
};

// What the track playback asks of the wave view, the transcription engine
// and the recording code. Their owners install the entries; an empty entry
// answers as noted.
struct TrackPlaybackServices {
    std::function<int()> viewMode;  // empty: kViewTranscription
    // Whether the view shows harmonic groups for selection. Empty: false.
    std::function<bool()> groupSelectionMode;
    std::function<ViewTimeSelection()> timeSelection;  // empty: none
    // The view's marker of a dragged time range. Empty: false.
    std::function<bool()> timeRangeMarker;
    // The lowest and highest index of the selected notes of the current
    // track; false when none is selected. Empty: none.
    std::function<bool(std::uint32_t& low, std::uint32_t& high)> selectedNoteRange;
    // The note under the mouse; -1 for none. Empty: -1.
    std::function<int()> hoverNote;
    // The end of the time selection, else of the last selected note, else
    // the song end. Empty: the song end.
    std::function<double()> selectionEndTime;
    // The end of the selection as a bar position. Empty: -1.
    std::function<double()> selectionEndBar;
    // The view's pending change-over (kViewChangeToAudioStyle). Empty: 0.
    std::function<int()> viewAnimation;
    // The reference track's bar at a song time and the fraction of it
    // reached. Empty: the bars of the song's time signature and tempo.
    std::function<int(double seconds)> barIndexAtTime;
    std::function<double(double seconds)> beatFractionAtTime;
    // Renders a time range of the tracks into the scratch wave and, with a
    // path, renames it there. Empty: the transcription engine's rendering.
    std::function<bool(float start, float end, bool selectedOnly, const std::filesystem::path* path, bool toTemp,
                       bool useSelection)>
        renderAdjustedAudioRange;
    // Sets the main frame's count-in timer. Empty: nothing.
    std::function<void(int timerId, int intervalMs, std::function<void()> timerProc)> setMainFrameTimer;
    // Shows the record button in a state (1: "Leading in..."). Empty: nothing.
    std::function<void(int state)> setRecordButtonState;
};
TrackPlaybackServices& trackPlaybackServices();
void resetTrackPlaybackServices();

// The end of the song: the duration of the track with the most barlines.
double songEndSeconds();

void playTrackRange(float start, float end, bool keepRange, bool selectedOnly, bool playRenderedTemp,
                    bool useSelection, bool audioOnly, bool original);
void playOriginalRecording();
void playViewRange(float start, float end, bool keepRange, bool selectedOnly);
// noteIndex -1: the selected note under the mouse.
void playNote(int noteIndex, bool fromClick);
void playPercussionEvent(int eventId);
// start and end in seconds, or bar positions with barTime; leadIn in bars.
void playNotesAsMidi(float start, float end, bool barTime, bool vivisonicMode, bool selectedOnly, bool performance,
                     float leadIn);
// Counts the recording in; returns the lead-in in seconds.
float startMetronome(bool fromStart, int timerId, std::function<void()> timerProc);
void pausePlayback();
void resumePlayback();

// Connects the engine's group playback to the resynthesis and to
// playTrackRange.
void installTrackPlayback();

}  // namespace cx
