// Opening a wave file as audio of the document: prepareNewInputTrack refuses
// while other input runs or the shared folder's drive is nearly full and
// creates the track that will receive the audio; openWaveFile checks the
// file's format (converting other sample widths to 16 bits), prepares the
// track's temporary files and the transcription engine and starts the
// wave-feed thread, which does the rest.
//
// Every refusal is shown with its string-table message. A refused file
// changes nothing: an empty track that prepareNewInputTrack created for it
// is taken away again.
#pragma once

#include <cstdint>
#include <filesystem>

namespace cx {

// Free bytes the shared folder's drive must have for a new input.
constexpr std::uint64_t kInputDiskSpaceNeeded = 104857600;
// The highest sample rate accepted.
constexpr std::uint32_t kMaxInputSampleRate = 48000;
// The lowest rate taken: that of the lowest recording quality.
constexpr std::uint32_t kMinInputSampleRate = 8000;
constexpr std::uint16_t kMaxInputChannels = 16;

// False (with a message) while other input runs, when the shared folder's
// drive has too little space, or when the new-track flow is cancelled.
// newTrack asks for a new track even when tracks exist.
bool prepareNewInputTrack(bool newTrack);

// Opens the file (an empty path: the last path opened) as the current
// track's input and starts the wave-feed thread. False when it was refused
// (the user has been told) or could not be set up.
bool openWaveFile(const std::filesystem::path& path);

// Copies the current input format into the current track's stored format;
// false when the track already holds audio of another rate or width.
bool setTrackWaveFormat();

// The recognition duty limits: 0.2 and 0.1, or 0.1 and 0.05 with boosted
// speed.
void setRecognitionDutyLimits(bool boostSpeed);

// The last path given to openWaveFile and the document's source path.
const std::filesystem::path& rememberedWavePath();
const std::filesystem::path& documentSourcePath();
// Back to the start-up values (tests).
void resetWaveOpenState();

// Hands prepareNewInputTrack and openWaveFile to the importers and the open
// dispatcher (trackdoc/wave_input_steps.h).
void installWaveOpener();

}  // namespace cx
