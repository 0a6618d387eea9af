/*
 * Tells which of the labels that open a dialog the pointer is over, and holds their tips.
 * labelAreasNow gathers the rectangles from the present layout and from what the last paint left
 * in the track pane state. labelHoverAt tests a point against the areas it is given and reads no
 * other state, so its answer is as fresh as those areas.
 */
#include "trackview/view_labels.h"

#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/wave_view_layout.h"

namespace cx {

const char* const kInstrumentLabelTip =
    "Tip: Double-click instrument name to select a different one - affects MIDI playback and saved MIDI files";
const char* const kTimeSignatureLabelTip = "Tip: Double-click time signature to select a different one";
const char* const kKeySignatureLabelTip = "Tip: Double-click key signature to select a different one";

namespace {

// An empty rectangle holds no point; the right and bottom edges are exclusive.
bool inside(const TrackPaneRect& r, int x, int y) {
    return r.right > r.left && r.bottom > r.top && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

LabelHover labelHoverAt(const LabelAreas& areas, int clientX, int clientY, bool overButtonStrip) {
    LabelHover h;
    if (overButtonStrip) return h;
    h.instrument = inside(areas.instrument, clientX, clientY) || inside(areas.instrumentName, clientX, clientY);
    // At most one label is reported: the instrument goes before the key signature, and that before
    // the time signature.
    if (areas.signaturesShown && !h.instrument) {
        h.keySignature = inside(areas.keySignature, clientX, clientY);
        h.timeSignature = !h.keySignature && inside(areas.timeSignature, clientX, clientY);
    }
    return h;
}

LabelAreas labelAreasNow() {
    LabelAreas a;
    const WaveViewLayout& l = waveViewLayout();
    const ViewGeometryNow g = viewGeometryNow();
    // The left panels have no width while the harmonic groups are shown.
    if (leftPanelsShown() && trackDocument().trackCount > 0)
        a.instrument = {l.timeAxisLeftMargin, g.noteTop, l.timeAxisLeftMargin + instrumentColumnWidth(), g.boundaryY};
    const TrackPaneState& pane = trackPaneState();
    if (trackDocument().trackCount > 0) a.instrumentName = pane.instrumentNameHitRect;
    a.keySignature = pane.keySignatureHitRect;
    a.timeSignature = pane.timeSignatureHitRect;
    a.signaturesShown = (viewModeValue() & kViewModeTranscription) != 0 && trackDocument().trackCount > 0;
    return a;
}

}  // namespace cx
