// The recent-files list of the File menu, most recent first, kept in the
// "Global settings" (at most five entries).
#pragma once

#include <string>

namespace cx {

// Puts the path at the top of the list; a path already listed (compared
// without case) moves up, and the oldest entry falls off a full list.
void addRecentFile(const std::string& path);
// The menu text of entry index: "1 song.qcx" (number, file name with its
// extension); empty for an index past the list.
std::string formatRecentFileMenuText(int index);

}  // namespace cx
