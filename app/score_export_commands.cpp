#include "app/score_export_commands.h"

#include "common/message_boxes.h"
#include "app/frame_services.h"
#include "exchange/score_file.h"
#include "score/score_document.h"

namespace cx {

namespace {

constexpr int kCloseCreatedScoreText = 11507;
constexpr int kNotAvailableText = 11593;

bool runExport(const std::function<bool()>& deliver, bool available) {
    const ScoreExportServices& s = scoreExportServices();
    if (const auto& hasPage = frameServices().scoreHasPage; hasPage && hasPage()) {
        showInfoMessage(kCloseCreatedScoreText);
        return false;
    }
    if (!s.createScoreFromTracks || !available) {
        showInfoMessage(kNotAvailableText);
        return false;
    }
    resetScoreDocument();
    const bool ok = s.createScoreFromTracks() && deliver();
    resetScoreDocument();
    if (s.closeScoreWindow) s.closeScoreWindow();
    return ok;
}

}  // namespace

ScoreExportServices& scoreExportServices() {
    static ScoreExportServices services;
    return services;
}

void resetScoreExportServices() { scoreExportServices() = ScoreExportServices{}; }

bool createScoreAndSendToEngravia() {
    const auto& send = scoreExportServices().sendScoreToEngravia;
    return runExport([&] { return send(); }, static_cast<bool>(send));
}

bool createScoreAndSendToFretlab() {
    const auto& send = scoreExportServices().sendScoreToFretlab;
    return runExport([&] { return send(); }, static_cast<bool>(send));
}

bool createScoreAndExportMusicXml(const std::filesystem::path& path) {
    const auto& write = scoreExportServices().exportMusicXml;
    return runExport([&] { return write(path); }, static_cast<bool>(write));
}

bool createScoreAndExportNiff(const std::filesystem::path& path) {
    const auto& write = scoreExportServices().exportNiff;
    return runExport([&] { return write(path); }, static_cast<bool>(write));
}

bool createScoreAndSaveOpt(const std::filesystem::path& path) {
    return runExport([&] { return writeScoreFile(path, false, kSendNone, false, false, 0); }, true);
}

}  // namespace cx
