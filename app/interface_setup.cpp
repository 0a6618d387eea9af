#include "app/interface_setup.h"

#include <QObject>
#include <functional>

#include "common/message_boxes.h"
#include "interface/pointer_dispatch.h"
#include "interface/press_hold.h"
#include "ui/interface/qt_window_host.h"
#include "ui/interface/tool_window.h"
#include "ui/interface/view_helpers.h"
#include "app/main_frame.h"
#include "platform/ui_bridge.h"
#include "playback/tracks_midi_writer_notes.h"
#include "scoreedit/pointer_tracking.h"
#include "render/render_state.h"
#include "render/score_view_services.h"
#include "render/render_state.h"
#include "score/score_document_observer.h"
#include "scoregen/create_score.h"
#include "trackdoc/document_services.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_settings.h"
#include "trackview/track_midi_export.h"

namespace cx {

namespace {

class InterfaceScoreObserver : public ScoreDocumentObserver {
public:
    // The navigator's window as the window painting knows it (filled by the
    // composition).
    std::function<QWidget*()> paintedRhythmErrorWindow;
    // The score view's pointer tracking (filled by the composition).
    std::function<void()> trackScoreViewPointer;

    void rhythmErrorsChanged() override {
        if (QWidget* w = widgetOf(pointerWindow(PointerWindowRole::RhythmError))) invalidateWindow(w);
        else if (paintedRhythmErrorWindow) invalidateWindow(paintedRhythmErrorWindow());
    }
    void pointerTrackingDue() override {
        if (trackScoreViewPointer) trackScoreViewPointer();
    }
};

}  // namespace

void installInterfaceCore(MainFrame& frame, RenderState& rs) {
    // Tool windows stand by the frame's document area and follow it; work
    // with a window's drawing holds the paint mutex.
    QtWindowHost& host = qtWindowHost();
    host.setDocumentArea(frame.mdiArea(), &frame);
    host.setDrawingLock(&paintMutex(rs.drawing));
    QObject::connect(&frame, &QObject::destroyed, [] {
        qtWindowHost().setDocumentArea(nullptr, nullptr);
        qtWindowHost().setDrawingLock(nullptr);
        setMessageBoxPreparation(nullptr);
    });

    // A message box never leaves a drag half done; nor does a recording that
    // starts. A box asked for by a worker thread shows on the user-interface
    // thread, after the drag has ended there.
    setMessageBoxPreparation([] {
        UiBridge& bridge = uiBridge();
        if (bridge.isUiThread()) cancelPressHold();
        else bridge.post([] { cancelPressHold(); });
    });
    recordingServices().cancelPressHold = [] { cancelPressHold(); };

    // Score generation and placements repaint the bad-timing navigator; a
    // changed layout tracks the pointer again.
    static InterfaceScoreObserver observer;
    observer.paintedRhythmErrorWindow = [&rs] { return rs.windowPaint.windows.rhythmError; };
    observer.trackScoreViewPointer = [&rs] { cx::trackScoreViewPointer(rs, true); };
    scoreDocumentObservers().add(observer);
    // The score view's pointer tracking, for presses on the page-image strip.
    pointerDispatchServices().trackScoreViewPointer = [&rs](const PointerEvent&) {
        trackScoreViewPointer(rs, true);
    };

    // The Save As options panel's choices reach the writers: the tracks of a
    // MIDI file, and the three MIDI saves in their timings.
    tracksMidiServices().midiExportTrackChoice = [] { return static_cast<int>(saveOptions().saveTrackChoice); };
    trackDocumentServices().clearExportPaths = [] { resetTrackMidiExportState(); };
}

}  // namespace cx
