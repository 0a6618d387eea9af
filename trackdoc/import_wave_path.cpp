#include "trackdoc/import_wave_path.h"

#include <system_error>

#include "common/data_folders.h"

namespace fs = std::filesystem;

namespace cx {

fs::path importWaveFolder() { return makeSharedPath("TDir"); }

fs::path importWavePath(const fs::path& source) {
    // Only the file name of the source is used, so the wave always lands in
    // the folder whatever the source path holds.
    std::string name = source.filename().stem().string();
    if (name.empty()) name = "import";
    return importWaveFolder() / (name + ".wav");
}

bool createImportWaveFolder() {
    std::error_code ec;
    fs::create_directories(importWaveFolder(), ec);
    return fs::is_directory(importWaveFolder(), ec);
}

}  // namespace cx
