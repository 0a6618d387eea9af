// Where an importer's audio goes: the MP3 and CD importers decode into a
// wave file and hand it to the input they are given. The program's input
// prepares a new track and opens the wave as its input; a test's input
// records what it was handed.
#pragma once

#include <filesystem>

namespace cx {

class ImportedWaveInput {
public:
    virtual ~ImportedWaveInput() = default;
    // Prepares the track that will receive the audio, before the import
    // starts (the new-track flow may choose the import range's start there).
    // False when the input is refused; the user has been told why.
    virtual bool prepareTrack() = 0;
    // Opens the finished wave as that track's input.
    virtual void openWave(const std::filesystem::path& wave) = 0;
};

}  // namespace cx
