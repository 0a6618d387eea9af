// Files dropped on the main window.
#pragma once

#include <filesystem>
#include <vector>

namespace cx {

// Queues the dropped files that the program opens (".wav", ".qcx", ".mid",
// ".opt", ".mp3" and ".cda", without regard to case; a file without extension
// is judged by its contents) until the open queue is full. Returns how many
// were queued; a full queue queues none.
int queueDroppedFiles(const std::vector<std::filesystem::path>& files);

}  // namespace cx
