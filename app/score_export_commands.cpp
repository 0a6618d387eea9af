/*
 * The five commands share one road: each passes runExport a small function that sends or writes
 * the score, and runExport builds the score around it and clears it again. Everything happens in
 * the program's single score model, the one the score window shows, so a command can't run beside
 * an open score. A command returns true only when both the building and the delivery succeed.
 */
#include "app/score_export_commands.h"

#include <functional>

#include "app/score_send_threads.h"
#include "app/score_window_setup.h"
#include "common/message_boxes.h"
#include "exchange/musicxml_export.h"
#include "exchange/niff_export.h"
#include "exchange/score_file.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "scoregen/create_score.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr int kCloseCreatedScoreText = 11507;

// Creates the score of the program's tracks into the score model, hands it
// to deliver and empties it again.
bool runExport(const std::function<bool(const ScoreModel&)>& deliver) {
    ScoreModel& model = scoreModel();
    // Must come before the first reset, which would otherwise empty the score the user has open.
    if (model.pageCount > 0) {
        showInfoMessage(kCloseCreatedScoreText);
        return false;
    }
    resetScoreDocument();
    TrackDocumentState& tracks = trackDocument();
    // The && skips the delivery when the creation fails, while the reset and the closing below run
    // in either case.
    const bool ok =
        createScoreFromTracks(tracks, tracks.timing.timeSignature, model, {.noRefresh = true}) && deliver(model);
    resetScoreDocument();
    closeScoreWindow();
    return ok;
}

}  // namespace

bool createScoreAndSendToEngravia() {
    return runExport([](const ScoreModel&) { return sendScoreToEngravia(); });
}

bool createScoreAndSendToFretlab() {
    return runExport([](const ScoreModel&) { return sendScoreToFretlab(); });
}

bool createScoreAndExportMusicXml(const std::filesystem::path& path) {
    return runExport([&](const ScoreModel& model) { return exportMusicXml(model, path); });
}

bool createScoreAndExportNiff(const std::filesystem::path& path) {
    return runExport([&](const ScoreModel& model) { return exportNiff(model, path); });
}

bool createScoreAndSaveOpt(const std::filesystem::path& path) {
    return runExport([&](const ScoreModel&) { return writeScoreFile(path, false, kSendNone, false, false, 0); });
}

}  // namespace cx
