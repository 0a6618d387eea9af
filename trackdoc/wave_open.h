// Opening a wave file as audio of the document, in named steps:
//
//   prepareNewInputTrack   refuses while other input runs or the shared
//                          folder's drive is nearly full, and makes the
//                          track that will receive the audio;
//   resetWaveInput         clears what an earlier input left in the feed;
//   checkWaveFile          (trackdoc/wave_file_check.h) the format, the
//                          16-bit copy and the length, or the refusal;
//   setUpWaveAnalysis      the track takes the format, its temporary files
//                          and the transcription engine are prepared;
//   startWaveFeed          the wave-feed thread starts on the plan, and
//                          does the rest.
//
// openWaveFile runs the steps after the first for a track already prepared.
// Every refusal is shown with its string-table message (refuseWaveFile). A
// refused file changes nothing: an empty track that prepareNewInputTrack
// created for it is taken away again.
#pragma once

#include <cstdint>
#include <filesystem>

#include "trackdoc/wave_file_check.h"

namespace cx {

struct TrackRecord;

// Free bytes the shared folder's drive must have for a new input.
constexpr std::uint64_t kInputDiskSpaceNeeded = 104857600;

// False (with a message) while other input runs, when the shared folder's
// drive has too little space, or when the new-track flow is cancelled.
// newTrack asks for a new track even when tracks exist.
bool prepareNewInputTrack(bool newTrack);

// Forgets the previous input's buffer, frames and format and remembers the
// file given (an empty path: the last path opened) as the document's
// source. Returns the path to open.
std::filesystem::path resetWaveInput(const std::filesystem::path& given);

// Where the 16-bit copy of another sample width is written.
std::filesystem::path waveCopyPath();

// Shows the refusal of a file; a plug-in file that could not be opened ends
// the plug-in's recording, and the empty track made for the file goes.
void refuseWaveFile(int message, bool notOpened = false);

// The track (the current one: the engine analyses the current track) takes
// the format and is made ready to receive audio: its wave file or header,
// its frequency-table files and the engine's analysis. 0 when ready; the
// message of a refusal (the track holds audio of another rate or width,
// nothing is changed and nothing shown yet); -1 when a file could not be set
// up (the set-up is undone).
int setUpWaveAnalysis(std::uint32_t track, const WaveFormat& format);

// What the wave-feed thread is started with.
struct WaveFeedPlan {
    std::uint32_t track = 0;
    // The file fed, and the 16-bit copy that the thread removes at its end.
    std::filesystem::path input;
    TemporaryWaveCopy copy;
    // The file the user gave: the document's title after a first input.
    std::filesystem::path source;
    bool lengthKnown = false;
    float seconds = 0.0f;
};
// The plan of an accepted file for the track.
WaveFeedPlan waveFeedPlan(std::uint32_t track, const std::filesystem::path& source, WaveFileCheck&& file);

// Starts feeding the track set up by setUpWaveAnalysis after what it already
// holds. False when the thread could not start (the files are closed again).
bool startWaveFeed(WaveFeedPlan plan);

// Opens the file (an empty path: the last path opened) as the current
// track's input and starts the wave-feed thread. False when it was refused
// (the user has been told) or could not be set up.
bool openWaveFile(const std::filesystem::path& path);

// Copies an input format into a track's stored format; false when the track
// already holds audio of another rate or width.
bool setTrackWaveFormat(TrackRecord& track, const WaveFormat& input);

// The recognition duty limits: 0.2 and 0.1, or 0.1 and 0.05 with boosted
// speed.
void setRecognitionDutyLimits(bool boostSpeed);

// The last path given to openWaveFile and the document's source path.
const std::filesystem::path& rememberedWavePath();
const std::filesystem::path& documentSourcePath();
// Back to the start-up values (tests).
void resetWaveOpenState();

}  // namespace cx
