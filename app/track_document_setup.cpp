#include "app/track_document_setup.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/command_availability.h"
#include "common/installed_programs.h"
#include "app/document_dispatch.h"
#include "app/frame_services.h"
#include "app/main_frame.h"
#include "app/recent_files.h"
#include "app/score_export_commands.h"
#include "app/score_send_threads.h"
#include "exchange/score_file.h"
#include "playback/midi_to_wave.h"
#include "playback/score_midi_writer.h"
#include "platform/ui_bridge.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_model.h"
#include "scoregen/create_score.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackview/track_midi_export.h"

namespace cx {

namespace {
// A day: the longest wait of the backup timer.
constexpr std::int64_t kLongestTimerMs = 24LL * 3600 * 1000;
// The wait before a backup put off by something under way is tried again.
constexpr std::int64_t kBusyRetryMs = 1000;

int backupIntervalFromEnvironment() {
    const char* value = std::getenv(kBackupIntervalVariable);
    if (!value || !*value) return 0;
    const long ms = std::strtol(value, nullptr, 10);
    return ms > 0 && ms < 24L * 3600 * 1000 ? static_cast<int>(ms) : 0;
}

// A project or score file opened or saved goes to the top of the recent-files
// list.
class RecentFilesObserver : public TrackDocumentObserver, public ScoreDocumentObserver {
public:
    void fileUsed(const std::filesystem::path& path) override { addRecentFile(path.string()); }
};

// Create Score: the document's tracks become the program's score, at the
// time signature and tempo that the document carries.
bool createScoreOfDocument(TrackDocumentState& document, const CreateScoreOptions& options) {
    return createScoreFromTracks(document, document.timing.timeSignature, scoreModel(), options);
}
}  // namespace

std::vector<std::pair<int, std::optional<DocumentKind>>> installTrackDocumentServices(MainFrame& frame) {
    (void)frame;
    FrameServices& f = frameServices();
    // The wave view's menu states that the track store answers.
    f.trackCount = [] { return static_cast<int>(trackDocument().trackCount); };
    f.currentTrackHasNotes = [] { return trackDocument().trackCount > 0 && currentTrackRecord().noteCount > 0; };
    f.isTrackDocumentSaved = [] { return isTrackDocumentSaved(); };
    f.setDocumentSavedState = [](bool saved) { setDocumentSavedState(saved); };
    f.saveTiming = [] { return static_cast<int>(saveOptions().saveTiming); };
    f.writeProjectFile = [](const std::string& path) { return writeProjectFile(path, false, false, false); };
    // The score window's state: a created or opened score has pages until it
    // is closed (the exports from the tracks wait for that).
    f.scoreHasPage = [] { return scoreModel().pageCount > 0; };
    // The score document's writers behind Save and Save As.
    f.writeScoreFile = [](const std::string& path, int version) {
        return writeScoreFile(path, false, kSendNone, false, false, version);
    };

    ProjectFileServices& p = projectFileServices();
    static RecentFilesObserver recentFiles;
    trackDocumentObservers().add(recentFiles);
    scoreDocumentObservers().add(recentFiles);
    p.midiInputModeActive = [] { return inputAssistantState().midiInputActive; };
    // "Save first?" answered Yes before another score replaces this one:
    // the frame's Save as the score window's, whichever window is active.
    scoreDocument().saveCommand = [] {
        return commandMap().run({42002, kSaveScoreDocument, DocumentKind::Score}).value_or(false);
    };

    std::vector<std::pair<int, std::optional<DocumentKind>>> registered;
    CommandMap& map = commandMap();
    // The Send to commands run only while their program is installed, from
    // the menu, its keys or a button alike.
    const CommandMap::Availability engravia = [] { return findEngraviaProgram() != 0; };
    const CommandMap::Availability fretlab = [] { return findFretlabProgram() != 0; };
    const CommandItem engraviaHint{{}, CommandHint{50406}};
    const CommandItem fretlabHint{{}, CommandHint{50407}};
    map.add(42068, DocumentKind::Wave, [] { return createScoreAndSendToEngravia(); }, engravia, engraviaHint);
    registered.emplace_back(42068, DocumentKind::Wave);
    map.add(42069, DocumentKind::Wave, [] { return createScoreAndSendToFretlab(); }, fretlab, fretlabHint);
    registered.emplace_back(42069, DocumentKind::Wave);
    // With any other window active the score as it stands is sent.
    map.add(42068, [] { return sendScoreToEngravia(); }, engravia, engraviaHint);
    registered.emplace_back(42068, std::nullopt);
    map.add(42069, [] { return sendScoreToFretlab(); }, fretlab, fretlabHint);
    registered.emplace_back(42069, std::nullopt);
    // Create Score from the menu builds the score and shows it.
    // Not from the score window; from any other window, or none, while the
    // composition has a track and nothing records or opens (without a track
    // there is nothing to make a score of).
    map.add(42118, [] { return createScoreOfDocument(trackDocument(), {}); }, {},
            CommandItem{[](DocumentKind active) {
                return active != DocumentKind::Score && waveTrackCount() > 0 && waveIdle();
            },
            CommandHint{50418}});
    registered.emplace_back(42118, std::nullopt);
    return registered;
}

QTimer* startCrashBackupTimer(MainFrame& frame) {
    const int shortened = backupIntervalFromEnvironment();
    if (shortened > 0) setCrashBackupInterval(std::max(shortened / 10, 1));
    // The timer sleeps until a change of the document is due to be backed
    // up (an interval after the last backup, or at once when the tracks'
    // files changed) instead of asking every second: an idle program stays
    // asleep, and every change is backed up within the interval in force
    // when it was made.
    auto* timer = new QTimer(&frame);
    timer->setSingleShot(true);
    auto arm = [timer] {
        if (!crashBackupDue()) {
            timer->stop();
            return;
        }
        const std::int64_t dueCs = crashBackupDueInCs();
        timer->start(static_cast<int>(std::clamp<std::int64_t>(dueCs * 10, 0, kLongestTimerMs)));
    };
    QObject::connect(timer, &QTimer::timeout, [timer, arm] {
        // Never in the middle of something: a box, an open or an input; the
        // backup is tried again shortly.
        if (QApplication::activeModalWidget() || isOpeningQueuedDocuments() || isAudioInputBusy()) {
            timer->start(static_cast<int>(std::min<std::int64_t>(crashBackupInterval() * 10, kBusyRetryMs)));
            return;
        }
        saveCrashBackup(false);
        arm();
    });
    // Changes come from any thread; the timer is set on the interface's.
    QPointer<QTimer> guarded(timer);
    setCrashBackupDueListener([guarded, arm] {
        QMetaObject::invokeMethod(qApp, [guarded, arm] {
            if (guarded) arm();
        }, Qt::QueuedConnection);
    });
    arm();
    return timer;
}

}  // namespace cx
