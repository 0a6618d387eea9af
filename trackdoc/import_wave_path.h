// Where the MP3 and CD importers put their temporary 16-bit waves: the folder
// "TDir" of the shared folder, one file named after the source.
#pragma once

#include <filesystem>

namespace cx {

std::filesystem::path importWaveFolder();
// TDir/<source's file name without its extension>.wav
std::filesystem::path importWavePath(const std::filesystem::path& source);
// Creates the folder when missing; false when it cannot be made.
bool createImportWaveFolder();

}  // namespace cx
