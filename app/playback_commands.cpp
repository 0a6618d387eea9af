/*
 * Joins the playback engine to the frame, the score view and the command map. The engine starts
 * and stops two frame-owned timers through the poll host, and each tick lets the wave view or the
 * score window catch up with the sound. In the other direction, score playback asks through its
 * services which symbols to start from, which systems are shown and where the symbols were drawn,
 * and the answers are read from the drawing state at the moment of the call. The drawing state is
 * held by reference and must outlive those services.
 */
#include "app/playback_commands.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "app/command_availability.h"
#include "app/main_frame.h"
#include "platform/ui_bridge.h"
#include "playback/playback_state.h"
#include "playback/score_playback.h"
#include "playback/track_playback.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "render/score_view_invalidation.h"
#include "render/score_view_services.h"
#include "render/staff_row_table.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/track_document_observer.h"

namespace cx {

namespace {

constexpr int kPollIntervalMs = 10;

// The symbols score playback starts from: in performance mode those of the
// rows shown, else the selection, else the caret symbol.
std::vector<ScorePlaySymbol> playStartSymbols(const RenderState& rs) {
    // Each result carries the symbol's index in the drawn table together with its staff and
    // offset. The result is empty when neither the selection nor the caret names a drawn symbol.
    std::vector<ScorePlaySymbol> out;
    const DrawnSymbolTable& t = rs.drawnSymbols;
    const int count = std::clamp<int>(t.count, 0, kDrawnSymbolCapacity);
    auto add = [&](int index) {
        // Selection and caret indices may not fit the table as it is now drawn; one that is
        // negative or past the last drawn symbol is dropped.
        if (index < 0 || index >= count) return;
        const DrawnSymbol& d = t.entries[static_cast<std::size_t>(index)];
        out.push_back({index, d.staff, d.offset});
    };
    const ScoreEditorView& e = rs.editor;
    if (servicePerformanceMode()) {
        const PerformanceScreen screen = currentPerformanceScreen(e);
        for (int i = 0; i < count; ++i) {
            const int row = t.entries[static_cast<std::size_t>(i)].row;
            if (row >= screen.firstRow && row <= screen.lastRow) add(i);
        }
    } else if (!e.selectionList.empty()) {
        for (std::int16_t index : e.selectionList) add(index);
    } else {
        add(e.caretSymbol);
    }
    return out;
}

// Finds the lowest and highest system among the rows shown in performance mode. If rows 2 to 5
// belong to systems 1, 1, 2 and 2, the result is {1, 2}; with no row in range it stays {-1, -1}.
std::pair<int, int> performanceRegionSystems(const RenderState& rs) {
    const PerformanceScreen screen = currentPerformanceScreen(rs.editor);
    const StaffRowTable& rows = rs.staffRows;
    int first = -1, last = -1;
    // The screen's row range is cut to the rows that exist and to the table's capacity, so the
    // index below stays inside the array.
    for (int r = std::max(screen.firstRow, 0); r <= screen.lastRow && r < std::min(rows.count, kPageRowCapacity); ++r) {
        const int system = rows.rows[static_cast<std::size_t>(r)].system;
        // The -1 start value means "none yet", so the first row's system is taken whatever it is.
        if (first < 0 || system < first) first = system;
        last = std::max(last, system);
    }
    return {first, last};
}

// Copies the place of every drawn symbol in table order, so position i here is the same symbol as
// index i in playStartSymbols. Skipping an entry would break that match.
std::vector<DrawnSymbolPlace> drawnSymbolPlaces(const RenderState& rs) {
    const DrawnSymbolTable& t = rs.drawnSymbols;
    const int count = std::clamp<int>(t.count, 0, kDrawnSymbolCapacity);
    std::vector<DrawnSymbolPlace> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const DrawnSymbol& d = t.entries[static_cast<std::size_t>(i)];
        out.push_back({d.staff, d.offset, d.row});
    }
    return out;
}

// Stop in the wave view: a recording or opening first, then the track
// playback; with nothing playing it clears the selection.
void stopInWaveView() {
    if (isAudioInputBusy()) {
        if (const auto& stop = playbackInputServices().stopRecordingOrOpening) stop();
    }
    // The selection is cleared only in the else branch, so a Stop that ends playback leaves it in
    // place and a second one clears it.
    if (isPlaybackActive(true)) {
        stopWavePlayback();
        stopMidiPlayback();
    } else if (const auto& clear = trackDocumentServices().clearSelection) {
        clear();
    }
    // Score playback is stopped separately, since the branch above deals with wave and MIDI
    // playback only.
    if (isScorePlaying(true)) stopScorePlayback();
    uiBridge().requestRepaint(RepaintTarget::WaveView);
}

// Closing the track document stops its wave and MIDI playback.
class TrackPlaybackStop : public TrackDocumentObserver {
public:
    void closing() override {
        stopWavePlayback();
        stopMidiPlayback();
    }
};

}  // namespace

std::vector<std::pair<int, std::optional<DocumentKind>>> installPlaybackServices(MainFrame& frame, RenderState& rs) {
    // The follow timers.
    auto* waveTimer = new QTimer(&frame);
    auto* scoreTimer = new QTimer(&frame);
    waveTimer->setObjectName(QStringLiteral("wavePlaybackPoll"));
    scoreTimer->setObjectName(QStringLiteral("scorePlaybackPoll"));
    for (QTimer* t : {waveTimer, scoreTimer}) t->setInterval(kPollIntervalMs);
    QObject::connect(waveTimer, &QTimer::timeout, [] { pollPlayback(); });
    QObject::connect(scoreTimer, &QTimer::timeout, [] { scoreFollowTimer(); });
    // The host holds guarded pointers because the timers are the frame's children and are deleted
    // with it; a request that comes later finds null and returns.
    setPlaybackPollHost([wave = QPointer<QTimer>(waveTimer), score = QPointer<QTimer>(scoreTimer)](PlaybackPoll poll,
                                                                                                  bool run) {
        QTimer* t = poll == PlaybackPoll::WaveView ? wave.data() : score.data();
        if (!t) return;
        // Starting a timer that already runs begins its interval anew, so repeated requests do no
        // harm.
        if (run) t->start();
        else t->stop();
    });

    // Menu states and the track document's stop.
    static TrackPlaybackStop stop;
    // The observer is a static object, so it outlives the frame and there is one of it however
    // often this function runs.
    trackDocumentObservers().add(stop);

    // The score view's side.
    ScoreViewServices& v = rs.services;
    v.isScorePlaying = [] { return isScorePlaying(true); };
    v.scorePlayPosition = [] {
        const ScoreBarPosition& p = scorePlaybackState().scorePlayPosition;
        return ScorePlayPosition{p.system, p.bar};
    };
    v.staffPlays = [](int staff) {
        // The range test comes before the mask is read; a staff number outside the slots counts as
        // not playing.
        return staff >= 0 && staff < kStaffSlots && scorePlaybackState().staffPlayMask[static_cast<std::size_t>(staff)];
    };
    v.barNumberAtPosition = [](int pageIndex, int staff, int offset) {
        int bars = 0, systems = 0;
        barNumberAtPosition(pageIndex, staff, offset, bars, systems);
        // The two values change places here: the call fills bars before systems, while
        // ScorePlayPosition takes the system first.
        return ScorePlayPosition{systems, bars};
    };
    ScorePlaybackServices& sp = scorePlaybackServices();
    sp.performanceMode = [] { return servicePerformanceMode(); };
    sp.playStartSymbols = [&rs] { return playStartSymbols(rs); };
    sp.performanceRegionSystems = [&rs] { return performanceRegionSystems(rs); };
    sp.drawnSymbols = [&rs] { return drawnSymbolPlaces(rs); };
    // Clamped like the row loop above, so playback is never told of more rows than the table can
    // hold.
    sp.pageRowCount = [&rs] { return std::clamp(rs.staffRows.count, 0, kPageRowCapacity); };
    sp.invalidateStaffRow = [&rs](int row) { invalidateStaffRowLeft(rs, row); };

    // Track playback: the count-in timer.
    trackPlaybackServices().setMainFrameTimer = [f = QPointer<MainFrame>(&frame)](int id, int intervalMs,
                                                                                std::function<void()> proc) {
        if (f) f->startFrameTimer(id, intervalMs, std::move(proc));
    };

    // Playback without an output device runs silently: the first Play of
    // this run of the program says so (tellOnceWhenPlaybackIsSilent).
    playbackState().silentPlaybackTold = false;

    // The commands.
    std::vector<std::pair<int, std::optional<DocumentKind>>> registered;
    CommandMap& map = commandMap();
    map.add(42028, DocumentKind::Score, [] {
        tellOnceWhenPlaybackIsSilent();
        toggleScorePlayback();
    });
    registered.emplace_back(42028, DocumentKind::Score);
    map.add(42028, DocumentKind::Wave, [] {
        // While audio input is busy, this press only ends the recording or opening; playing takes
        // another press.
        if (isAudioInputBusy()) {
            if (const auto& stop = playbackInputServices().stopRecordingOrOpening) stop();
            return;
        }
        tellOnceWhenPlaybackIsSilent();
        playViewRange(-1.0f, -1.0f, false, false);
    });
    registered.emplace_back(42028, DocumentKind::Wave);
    map.add(42231, DocumentKind::Wave, [] {
        tellOnceWhenPlaybackIsSilent();
        playTrackRange(-1.0f, -1.0f, false, false, false, true, false, false);
    });
    registered.emplace_back(42231, DocumentKind::Wave);
    map.add(42233, DocumentKind::Wave, [] {
        tellOnceWhenPlaybackIsSilent();
        playOriginalRecording();
    });
    registered.emplace_back(42233, DocumentKind::Wave);
    // Stop: in the score window while its playback runs or pauses.
    map.add(42244, [] { stopScorePlayback(); }, {},
            CommandItem{[](DocumentKind active) { return active != DocumentKind::Score || isScorePlaying(true); }});
    // The entry without a window kind stands beside the Wave entry of the same number, so both
    // have to be listed for removal.
    registered.emplace_back(42244, std::nullopt);
    map.add(42244, DocumentKind::Wave, [] { stopInWaveView(); }, {},
            CommandItem{[] { return isPlaybackActive(true); }});
    registered.emplace_back(42244, DocumentKind::Wave);

    // The list is copied into the handler at this point, so a command has to be added to it above
    // this line to be removed with the frame.
    QObject::connect(&frame, &QObject::destroyed, [registered] {
        // Cleared along with the frame timer service below, so that playback no longer calls into
        // a frame that is going away.
        setPlaybackPollHost(nullptr);
        trackPlaybackServices().setMainFrameTimer = nullptr;
        for (const auto& [id, window] : registered) commandMap().remove(id, window);
    });
    return registered;
}

}  // namespace cx
