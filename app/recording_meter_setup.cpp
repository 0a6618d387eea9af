#include "app/recording_meter_setup.h"

#include <QPointer>

#include "app/main_frame.h"
#include "app/wave_view_setup.h"
#include "render/render_state.h"
#include "trackdoc/recording_commands.h"
#include "ui/trackview/recording_meter_window.h"
#include "ui/trackview/wave_view_window.h"

namespace cx {

void installRecordingMeter(MainFrame& frame, RenderState& rs) {
    RecordingServices& rec = recordingServices();
    // The meter is made over the main frame with the wave view and goes
    // with it; a meter closed by its own close box is made again.
    rec.showRecordingMeter = [&rs, host = QPointer<MainFrame>(&frame)] {
        if (WaveViewWindow* view = waveViewWindow(); view && host) ensureRecordingMeterWindow(rs, host.data(), view);
        showRecordingMeter();
    };
    rec.hideRecordingMeter = [] { hideRecordingMeter(); };
    rec.invalidateRecordingMeter = invalidateRecordingMeter;
    rs.windowPaint.painters.paintRecordingMeter = [&rs](int x, int y) { paintRecordingMeter(rs, x, y); };
}

}  // namespace cx
