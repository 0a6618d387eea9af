/*
 * Keeps the handlers in an ordered map keyed by command id and window kind, and answers from it
 * which handler takes a command, whether its items are enabled and what its hint is. Lookups
 * prefer the entry for the active window and fall back to the one for any window. Registering and
 * removing tell the change listener, so that the items can follow. The route table further down
 * stands apart: it describes commands in text, and running a command does not consult it.
 */
#include "app/command_map.h"

#include <algorithm>

#include "common/string_table.h"

namespace cx {

namespace {
// Must stay below the DocumentKind values, which start at 0: the entry for any window then sorts
// first among the entries of its id, and the lower_bound searches below start from it.
constexpr int kAnyWindow = -1;

// DocumentKind::None has a key of its own, 0: a handler registered for it runs only while no
// document window is active, whereas nullopt gives -1 and serves as the fallback for whatever is
// active.
int windowKey(std::optional<DocumentKind> window) { return window ? static_cast<int>(*window) : kAnyWindow; }
}  // namespace

void CommandMap::addHandler(int first, int last, std::optional<DocumentKind> window, Handler handler,
                            Availability available, CommandItem item) {
    // Each id gets its own copy of the handler, so what a handler holds by value is not shared
    // across the range. An id already registered for the same window is overwritten, so the last
    // registration wins.
    for (int id = first; id <= last; ++id) entries_[{id, windowKey(window)}] = Entry{handler, available, item};
    // Told once after the whole range: registering 42135 to 42138 causes one refresh, not four,
    // and the listener sees the range complete.
    notify();
}

void CommandMap::remove(int id, std::optional<DocumentKind> window) {
    // The listener hears nothing when there was no such entry. Other windows' entries for the id
    // stay, so after a window's own handler is removed, one for any window takes over.
    if (entries_.erase({id, windowKey(window)})) notify();
}

void CommandMap::clear() {
    entries_.clear();
    notify();
}

// The choice goes by registration alone: a window's entry whose availability test fails still
// hides the one for any window, and the command then counts as having no handler. The pointer
// leads into the map, so it must not be used after that entry may have been removed.
const CommandMap::Entry* CommandMap::find(int id, DocumentKind active) const {
    if (auto it = entries_.find({id, static_cast<int>(active)}); it != entries_.end()) return &it->second;
    if (auto it = entries_.find({id, kAnyWindow}); it != entries_.end()) return &it->second;
    return nullptr;
}

bool CommandMap::hasHandler(int id, DocumentKind active) const {
    const Entry* e = find(id, active);
    return e && e->available(active);
}

bool CommandMap::isEnabled(int id, DocumentKind active) const {
    const Entry* e = find(id, active);
    // The item's test comes last, so it is asked only when the handler can run and may build on
    // what the availability test has established.
    return e && e->available(active) && e->item.enabled(active);
}

bool CommandMap::isRegistered(int id) const {
    // Finds the first key not below {id, -1}, which may belong to a later id. With 42012
    // unregistered and 42013 present, it stops at 42013, and the comparison of ids gives false.
    const auto it = entries_.lower_bound({id, kAnyWindow});
    return it != entries_.end() && it->first.first == id;
}

std::optional<CommandHint> CommandMap::hint(int id, DocumentKind active) const {
    // Availability is not asked here, so a greyed item keeps its hint.
    if (const Entry* e = find(id, active)) return e->item.hint;
    // Reached only when neither the active window nor any window has an entry, so this takes the
    // lowest window kind registered. For a command of the score and the wave view with no document
    // window active, that is the score's hint.
    const auto it = entries_.lower_bound({id, kAnyWindow});
    if (it != entries_.end() && it->first.first == id) return it->second.item.hint;
    return std::nullopt;
}

std::string CommandMap::hintText(int id, DocumentKind active) const {
    const CommandHint registered = hint(id, active).value_or(CommandHint{});
    // Three cases: -1, also used for an unregistered command, loads the text of the command's own
    // id; 0 gives an empty hint; another number, such as 50307, loads that text instead.
    if (registered.text != CommandHint::kDefault)
        return registered.text != 0 ? loadResString(registered.text) : std::string();
    return loadResString(id);
}

std::optional<bool> CommandMap::run(const CommandContext& context) const {
    const Entry* e = find(context.id, context.active);
    // Availability is tested again here, since the state may have changed after the item was last
    // enabled. The nullopt means that no handler took the command, which callers can tell from a
    // handler's false.
    if (!e || !e->available(context.active)) return std::nullopt;
    // A copy: the handler may change the map (an owner registering late).
    Handler handler = e->handler;
    // From here on e may be stale. What the handler changes in its by-value captures is lost with
    // this copy, so state that must last between calls has to live outside it.
    return handler(context);
}

CommandMap& commandMap() {
    // Built at the first call, so owners can register without depending on the order in which
    // static objects are set up.
    static CommandMap map;
    return map;
}

int editCommandKeyCode(int id) {
    switch (id) {
        case 42012: return 127;  // Delete
        case 42013: return 577;  // Select All
        case 42014: return 27;   // Deselect All
        case 57634: return 579;  // Copy
        case 57635: return 600;  // Cut
        case 57637: return 598;  // Paste
        case 57643: return 602;  // Undo
        case 57644: return 601;  // Redo
        // An id without a key code, such as 57636, gives 0 although it lies within a range of the
        // route table.
        default: return 0;
    }
}

// The commands other subsystems answer, with what their handler does. The
// main frame's own commands (window arrangement, open, recent files, save,
// help, the score display switches) are registered by the frame itself.
const std::vector<CommandRoute>& commandRoutes() {
    // The texts are only for reading, so a row has to be edited by hand when its handler changes.
    // Owner and service are views: give them literals or other text that outlives the table.
    static const std::vector<CommandRoute> routes = {
        // Track document and recording.
        {42234, 42234, "trackdoc", "toggleRecording(0)"},
        {42120, 42120, "trackdoc", "toggleRecording(1)"},
        {42246, 42246, "trackview",
         "createNewTrack after the current track (position 0 when none); on success with the main window open "
         "saveCrashBackup(force)"},
        {42247, 42247, "trackview",
         "as 42246, then fillTimeWithNotes(current track, 0, its length) before the crash backup"},
        {42068, 42068, "trackdoc/exchange",
         "wave: createScoreAndSendToEngravia; otherwise sendScoreToEngravia"},
        {42069, 42069, "trackdoc/exchange", "wave: createScoreAndSendToFretlab; otherwise sendScoreToFretlab"},
        {42223, 42223, "trackdoc", "tray: trayToggleMidiInput when neither mainWindowOpen nor vstSession"},
        {42225, 42225, "trackdoc",
         "tray: with the main window hidden refuse 10334/10335 while busy, else toggleTrayMainWindow unless vstSession"},
        {42229, 42229, "trackdoc",
         "tray Exit: refuse while busy, MIDI input off, wait cursor, then MainFrame::requestImmediateExit"},
        // Preferences (score editing's dialog).
        {42088, 42088, "ui/score",
         "close the open preferences; while recording openPreferences(10, own thread); else the modal dialog "
         "1145 (tray MIDI input running) or 1149"},
        {42220, 42220, "ui/score", "as 42088"},
        {42119, 42119, "ui/score", "openPreferences(10)"},
        {40002, 40002, "ui/score", "about box (dialog 110)"},
        // Wave view commands.
        {42122, 42122, "trackview", "stripTrackEnds"},
        {42134, 42134, "trackview", "joinSelectedNotes"},
        {42135, 42138, "trackview", "setSelectedVolume(id)"},
        {42139, 42142, "trackview", "scaleSelectedVolume(id)"},
        {42164, 42168, "trackview",
         "quantizeSelectedPitch, flattenSelectedPitch, addVibratoToSelection, slideSelectedPitchUp, "
         "slideSelectedPitchDown"},
        {42181, 42190, "trackview", "changeSelectedSpeed, restoreOriginalSpeed, applyAccelerando, applyRitenuto"},
        {42289, 42290, "trackview", "moveNotesToTrack(id - 42289)"},
        {42240, 42240, "trackview", "deleteSelectedTracks"},
        {42242, 42242, "trackview",
         "removeTrackWithUndo with more than one track; else askYesNoString(10662), on Yes mark saved and close the "
         "wave view"},
        {42249, 42249, "trackview", "insertBar(0, 2, 1)"},
        {42263, 42263, "trackview", "instrument dialog 1281 for firstSelectedTrack"},
        {42287, 42288, "trackview", "setViewMode(8 or 4), then setStatusText(10391)"},
        {42110, 42111, "trackview", "setPitchLayout(16 or 32), then setStatusText(10390)"},
        // Shared by the score window and the wave view (each registers for its window).
        {40046, 40047, "score/trackview", "bar rest, multirest / insertBar, insert-bars dialog 1150"},
        {40050, 40050, "score/trackview", "key signature dialog 239"},
        {40051, 40080, "score/trackview",
         "createKeySignatureFromMenu / saveUndoStep(0, 0), setKeySignature, zoomToFitIfEnabled, "
         "setDocumentSavedState(0)"},
        {40081, 40081, "score/trackview", "time signature dialog 240"},
        {42116, 42116, "score/trackview", "applyTupletToCaret(2) / splitSelectedNote(2)"},
        {42248, 42248, "score/trackview", "applyTupletToCaret(3) / splitSelectedNote(3)"},
        {42264, 42264, "score/trackview", "applyTupletToCaret(4) / splitSelectedNote(4)"},
        {42028, 42028, "playback",
         "toggleScorePlayback / stopRecordingOrOpening while busy, else playViewRange(-1, -1)"},
        {42244, 42244, "playback",
         "wave: stopRecordingOrOpening when busy, stop wave, MIDI and score playback, clearSelection, redraw"},
        {42231, 42231, "playback", "playTrackRange"},
        {42233, 42233, "playback", "playOriginalRecording"},
        {42012, 42014, "score/trackview", "scoreKeyCommand / waveViewKeyCommand (editCommandKeyCode)"},
        {57634, 57637, "score/trackview", "scoreKeyCommand / waveViewKeyCommand (editCommandKeyCode)"},
        {57643, 57644, "score/trackview", "scoreKeyCommand / waveViewKeyCommand (editCommandKeyCode)"},
        {42074, 42075, "app views", "zoomActiveView(0.75 or 4/3)"},
        {42082, 42082, "render/trackview", "fit the page / fit the page image / setHorizontalZoom to fit"},
        {42083, 42085, "render/trackview", "setScoreZoom and the title / setHorizontalZoom"},
        {42072, 42072, "score/trackview", "transpose dialog 463"},
        {42118, 42118, "scoregen", "createScoreFromTracks"},
        {57607, 57607, "render", "printScore (score window only)"},
        // Score window.
        {42027, 42027, "score", "tuplet dialog 319"},
        {41100, 41100, "score", "clef dialog 1295"},
        {42031, 42035, "score", "createLine(id - 42031)"},
        {42200, 42200, "score", "createTextSymbol(256)"},
        {42208, 42208, "score", "createChordDiagram"},
        {42210, 42210, "score", "createChordSymbol"},
        {42212, 42212, "score", "createFingering"},
        {42300, 42304, "score", "createTextSymbol(id - 42300)"},
        {42305, 42309, "score", "createTitleText"},
        {42254, 42255, "score", "moveSelectionToStaff(-1 or 1)"},
        {42256, 42256, "score", "toggleHiddenRests"},
        {42230, 42230, "score", "enterPerformanceMode / leavePerformanceMode"},
        {42296, 42296, "score", "find and replace dialog 1296"},
        {42293, 42293, "score", "rescore dialog 1294"},
        {42060, 42060, "playback", "reverb dialog 343"},
        {40034, 40034, "score", "deleteCurrentPage"},
        {52000, 52006, "score", "createBarline(id - 52000)"},
        {54000, 54008, "score", "createSymbolFromPalette(225, 224, 211, 212, 213, 214, 215, 208, 209)"},
        // Scanned-page window.
        {42009, 42009, "render", "turnPageUpsideDown, closeProgressWindow, addScannedPage, refit"},
        {42026, 42026, "render", "rotatePageImageA, closeProgressWindow, addScannedPage, refit"},
        {42275, 42275, "render", "rotatePageImageB, closeProgressWindow, addScannedPage, refit"},
        {42276, 42276, "score", "stopPageReading(1), redraw"},
    };
    return routes;
}

const CommandRoute* findCommandRoute(int id) {
    const auto& routes = commandRoutes();
    // Both ends belong to the range, so 42138 finds the row 42135 to 42138. The first matching row
    // wins, so ranges should not overlap; their order is otherwise free.
    auto it = std::find_if(routes.begin(), routes.end(), [id](const CommandRoute& r) { return id >= r.first && id <= r.last; });
    // The pointer stays good for the rest of the run, because the table is static and constant.
    return it != routes.end() ? &*it : nullptr;
}

}  // namespace cx
