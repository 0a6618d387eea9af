// The two steps by which an imported audio file becomes the input of the
// current track, supplied by the wave opener: preparing the track that will
// receive the audio (the new-track flow may choose the import range's start
// there) and opening a finished 16-bit wave as that track's input.
//
// The MP3 and CD importers call them through the installed set, so that they
// depend on the wave opener only through this header.
#pragma once

#include <filesystem>
#include <functional>

namespace cx {

struct WaveInputSteps {
    // False when the input is refused (other input running, too little disc
    // space, the new-track flow cancelled); the step has told the user why.
    // Not installed: the import goes on without preparing a track.
    std::function<bool(bool newTrack)> prepareNewInputTrack;
    // Opens the finished wave as the current track's input.
    // Not installed: the wave is left in its folder and nothing is opened.
    std::function<void(const std::filesystem::path& wave)> openWaveFile;
};

// The installed steps (empty until installed).
const WaveInputSteps& waveInputSteps();
void installWaveInputSteps(WaveInputSteps steps);

// Runs the installed preparation; true when none is installed.
bool prepareImportTrack();
// Hands a finished wave to the installed opener: the one place where an
// imported file's audio reaches the track document.
void openImportedWave(const std::filesystem::path& wave);

}  // namespace cx
