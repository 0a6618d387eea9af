// The commands that first create a score from all tracks and then send it to
// a partner program or write it to a file; the created score is emptied
// again afterwards. Refused (with its message) while a created score is open.
//
// Each runs the road in order: Create Score of the program's track document
// in its time signature, then the writer or the send with the score built,
// then the score emptied and its window closed.
#pragma once

#include <filesystem>

namespace cx {

bool createScoreAndSendToEngravia();
bool createScoreAndSendToFretlab();
bool createScoreAndExportMusicXml(const std::filesystem::path& path);
bool createScoreAndExportNiff(const std::filesystem::path& path);
bool createScoreAndSaveOpt(const std::filesystem::path& path);

}  // namespace cx
