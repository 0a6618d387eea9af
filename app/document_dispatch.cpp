/*
 * Opens the documents waiting in the open queue, choosing an opener by file extension.
 * drainOpenQueue takes entries one at a time, turns the extension into a kind and passes it to an
 * installed openDocument service or else to openQueuedDocumentByKind. Afterwards it refreshes the
 * views or notifies the score observers, depending on the kind. The services are one shared set of
 * optional callbacks, so each is tested before it is called.
 */
#include "app/document_dispatch.h"

#include <array>
#include <utility>

#include "common/text_helpers.h"
#include "common/ui_state.h"
#include "app/open_queue.h"
#include "app/scanned_page_setup.h"
#include "app/score_window_setup.h"
#include "app/tray_services.h"
#include "app/wave_file_open.h"
#include "interface/view_windows.h"
#include "render/render_state.h"
#include "exchange/score_file.h"
#include "score/score_document_observer.h"
#include "trackdoc/cd_ripping.h"
#include "trackdoc/document_openers.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/mp3_import.h"
#include "trackdoc/project_file.h"
#include "render/render_state.h"
#include "scoreedit/score_pages_margins.h"

namespace cx {

namespace {

struct KindOfExtension {
    std::string_view extension;
    int kind;
};

// The desktop hands over every file of the MIME types the program claims:
// MIDI files also as ".midi" and ".kar", MPEG audio also as ".mpga".
constexpr std::array<KindOfExtension, 17> kKinds = {{
    {".opt", kKindScore},
    {".wav", kKindWave},
    {".mid", kKindMidi},
    {".midi", kKindMidi},
    {".kar", kKindMidi},
    {".mpga", kKindMp3},
    {".qcx", kKindProject},
    {".trd", kKindProject},
    {".cda", kKindCdTrack},
    {".mp3", kKindMp3},
    {".ftb", kKindFrequencyTable},
    {".aiff", kKindAiff},
    {".aif", kKindAiff},
    {".bmp", kKindBitmap},
    {".tif", kKindTiff},
    {".tiff", kKindTiff},
    {".pdf", kKindPdf},
}};

// True while drainOpenQueue runs; it keeps a nested call from starting a second drain.
bool draining = false;

}  // namespace

OpenDispatchServices& openDispatchServices() {
    static OpenDispatchServices services;
    return services;
}

// Assigns over the one instance, so references obtained earlier stay valid but see empty
// callbacks.
void resetOpenDispatchServices() { openDispatchServices() = OpenDispatchServices{}; }

bool isOpeningQueuedDocuments() { return draining; }

// The dot is part of the match and letter case is not: ".MID" gives kKindMidi, "mid" gives 0,
// which stands for an unknown kind.
int documentKindOfExtension(std::string_view extension) {
    for (const auto& k : kKinds) {
        if (compareNoCase(extension, k.extension) == 0) return k.kind;
    }
    return 0;
}

bool isPageImageKind(int kind) { return kind == kKindBitmap || kind == kKindTiff || kind == kKindPdf; }

void openQueuedDocumentByKind(RenderState& rs, const OpenQueueEntryKind& entry) {
    switch (entry.kind) {
        case kKindScore:
            // The score window opens only after a successful read.
            if (readScoreFile(entry.path, false, false)) {
                placeScorePagesAtMargins(rs);
                openScoreWindow(rs);
            }
            break;
        case kKindWave: openWaveDocument(entry.path); break;
        case kKindMidi: openMidiFile(entry.path); break;
        case kKindProject: loadProjectFile(entry.path, false, false, false); break;
        case kKindCdTrack: {
            // Declared before input, which is built on it, so that it is also destroyed after it.
            ProgramWaveOpenSteps steps;
            ProgramImportedWaveInput input(steps);
            openCdAudioTrack(entry.path, input);
            break;
        }
        case kKindMp3: {
            ProgramWaveOpenSteps steps;
            ProgramImportedWaveInput input(steps);
            openMp3File(entry.path, input);
            break;
        }
        // Pictures and PDF documents open as the scanned page.
        case kKindBitmap:
        case kKindTiff:
        case kKindPdf: openPageImageDocument(rs, entry.kind, entry.path); break;
        default: break;  // frequency tables and AIFF files: no opener
    }
}

void drainOpenQueue(RenderState& rs) {
    if (openQueueCount() < 1) return;
    // An opener may run a nested event loop (a message box) in which more
    // documents are queued: the running drain takes them in turn.
    if (draining) return;
    // Set before the main window is toggled, so that a drain started from there returns at once.
    draining = true;
    if (!inputAssistantState().mainWindowOpen) {
        if (const auto& toggle = trayServices().toggleTrayMainWindow) toggle();
    }
    sortOpenQueue();
    const OpenDispatchServices& s = openDispatchServices();
    // The queue is asked again each time round, which is how documents added by an opener are
    // still reached.
    while (auto entry = takeFirstQueuedDocument()) {
        // The path's own extension comes first, then the one noted when the document was queued,
        // and last a guess from sniffDocumentType.
        std::string extension = fileExtension(entry->path);
        if (extension.empty()) extension = entry->notedExtension;
        if (extension.empty()) extension = sniffDocumentType(entry->path);
        const int kind = documentKindOfExtension(extension);
        // A document of unknown kind is dropped from the queue without a message.
        if (kind != 0) {
            if (s.openDocument) s.openDocument({kind, entry->path});
            else openQueuedDocumentByKind(rs, {kind, entry->path});
            if (isPageImageKind(kind)) {
                if (s.scannedPageWindowExists && s.scannedPageWindowExists()) updateAllViews();
            } else {
                if (s.clearScorePageModified) s.clearScorePageModified();
                scoreDocumentObservers().notify(&ScoreDocumentObserver::backupDue);
            }
        }
        // Escape ends the run after the current document, and the clearing below discards those
        // still waiting.
        if (isEscapePressed()) break;
    }
    clearOpenQueue();
    draining = false;
}

}  // namespace cx
