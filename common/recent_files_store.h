// The recent-files list of the global settings, written on its own.
#pragma once

namespace cx {

// Writes the recent-files list (appSettings().recentFiles) to the store at
// once, so that a list changed during the run survives a crash.
void writeRecentFiles();

}  // namespace cx
