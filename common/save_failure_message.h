// The message shown when a save cannot even begin: the file could not be
// created where the user chose to save it.
#pragma once

#include <filesystem>

namespace cx {

// A folder that exists but takes no new file (read-only, or not the user's)
// is named as the folder that cannot be written; anything else (a missing
// folder, a target that is no plain file) keeps "Cannot open " and the path.
void showCannotSaveFile(const std::filesystem::path& path);

}  // namespace cx
