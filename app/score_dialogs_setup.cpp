#include "app/score_dialogs_setup.h"

#include <QPointer>
#include <memory>

#include "app/command_map.h"
#include "app/main_frame.h"
#include "app/progress_window.h"
#include "render/score_view_modes.h"
#include "render/score_window_state.h"
#include "score/score_model.h"
#include "score/ui/score_dialogs.h"

namespace cx {

namespace {

QPointer<MainFrame> gDialogFrame;

enum class Placement { NearPointer, CentredOverFrame };

template <typename Dialog>
void run(Placement placement) {
    if (!gDialogFrame) return;
    Dialog dialog(gDialogFrame.data());
    dialog.adjustSize();
    if (placement == Placement::NearPointer) placeDialogNearCursor(&dialog);
    else centreDialogOnMainWindow(&dialog);
    dialog.exec();
}

}  // namespace

void openScoreDialogOverFrame(ScoreDialog dialog) {
    switch (dialog) {
        case ScoreDialog::Clef: run<ClefDialog>(Placement::CentredOverFrame); break;
        case ScoreDialog::TimeSignature: run<TimeSignatureDialog>(Placement::NearPointer); break;
        case ScoreDialog::KeySignature: run<KeySignatureDialog>(Placement::NearPointer); break;
        case ScoreDialog::Multirest: run<MultirestDialog>(Placement::NearPointer); break;
        case ScoreDialog::Tuplet: run<TupletDialog>(Placement::NearPointer); break;
        case ScoreDialog::Text: run<TextDialog>(Placement::NearPointer); break;
        case ScoreDialog::ChordSymbol: run<ChordDialog>(Placement::NearPointer); break;
        case ScoreDialog::Fingering: run<FingeringDialog>(Placement::NearPointer); break;
    }
}

void openFindReplaceDialog() { run<FindReplaceDialog>(Placement::CentredOverFrame); }

void openReverbDialog() { run<ReverbDialog>(Placement::NearPointer); }

void installScoreDialogs(MainFrame& frame) {
    gDialogFrame = &frame;
    scoreEditorServices().openScoreDialog = &openScoreDialogOverFrame;
    CommandMap& map = commandMap();
    map.add(42296, DocumentKind::Score, [] { openFindReplaceDialog(); },
            [] { return scoreModel().pageCount > 0 && !servicePerformanceMode(); });
    map.add(42060, [] { openReverbDialog(); });
    QObject::connect(&frame, &QObject::destroyed, [] {
        commandMap().remove(42296, DocumentKind::Score);
        commandMap().remove(42060, std::nullopt);
    });
}

}  // namespace cx
