// The commands that first create a score from all tracks and then send it to
// a partner program or write it to a file; the created score is emptied
// again afterwards. Refused (with its message) while a created score is open.
#pragma once

#include <filesystem>
#include <functional>

namespace cx {

// The score side's operations the export commands run; empty entries make
// the commands report that they are not available.
struct ScoreExportServices {
    // Creates the score from all tracks without questions; false on failure.
    std::function<bool()> createScoreFromTracks;
    std::function<bool()> sendScoreToEngravia;
    std::function<bool()> sendScoreToFretlab;
    std::function<bool(const std::filesystem::path&)> exportMusicXml;
    std::function<bool(const std::filesystem::path&)> exportNiff;
    // Closes the score view window.
    std::function<void()> closeScoreWindow;
};
ScoreExportServices& scoreExportServices();
void resetScoreExportServices();

bool createScoreAndSendToEngravia();
bool createScoreAndSendToFretlab();
bool createScoreAndExportMusicXml(const std::filesystem::path& path);
bool createScoreAndExportNiff(const std::filesystem::path& path);
bool createScoreAndSaveOpt(const std::filesystem::path& path);

}  // namespace cx
