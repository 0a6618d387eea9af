// The three labels of the wave view that open a dialog on a double click:
// the current track's instrument name (in the header column beside the note
// area and in its row's header in the track pane), and the key and time
// signature at the start of the notation rows in the track pane. Where they lie (client pixels) and which one the pointer
// is over.
#pragma once

#include "trackview/track_pane_rows.h"

namespace cx {

struct LabelAreas {
    // The header column beside the note area, which holds the instrument
    // name: from its left x to its right x (exclusive), from the top of the
    // note area down to the bottom of the label area (exclusive). Empty
    // (right <= left) while the left panels are hidden.
    TrackPaneRect instrument;
    // The current track's instrument name in its row of the track pane, as
    // the paint left it (empty when not drawn).
    TrackPaneRect instrumentName;
    // The key and time signature bands of the notation rows as the paint
    // left them; only meaningful while the rows show notation.
    TrackPaneRect keySignature;
    TrackPaneRect timeSignature;
    bool signaturesShown = false;
};

struct LabelHover {
    bool instrument = false;
    bool timeSignature = false;
    bool keySignature = false;
    bool any() const { return instrument || timeSignature || keySignature; }
    bool operator==(const LabelHover&) const = default;
};

// Which label a client point is over. A point on the view's button strip
// is over none (the strip takes it).
LabelHover labelHoverAt(const LabelAreas& areas, int clientX, int clientY, bool overButtonStrip);

// The areas of the view as it is laid out and was last painted.
LabelAreas labelAreasNow();

// The status-bar tips of the hovered labels.
extern const char* const kInstrumentLabelTip;
extern const char* const kTimeSignatureLabelTip;
extern const char* const kKeySignatureLabelTip;

}  // namespace cx
