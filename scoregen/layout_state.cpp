/*
 * Visits the voices being laid out and copies or compares layout positions, so that a trial layout
 * can be measured against another; all of it relies on the fixed numbering of eight voice slots
 * per track.
 */
#include "scoregen/layout_state.h"

#include <algorithm>
#include <memory>

#include "trackdoc/track_store.h"

namespace cx {

int trackStaffCount(const TrackDocumentState& document, std::uint32_t track) {
    if (track >= document.trackCount) return 0;
    return std::min<int>(document.trackTable[track].staffCount, 2);
}

void forEachLayoutVoice(const TrackDocumentState& document, const ScoreConversionState& c,
                        const std::function<void(std::uint32_t, int, int, int)>& fn) {
    const std::uint32_t tracks = std::min<std::uint32_t>(document.trackCount, kLayoutTrackSlots);
    for (std::uint32_t t = 0; t < tracks; ++t)
        for (int s = 0; s < trackStaffCount(document, t); ++s) {
            // A staff with a voice count of 0 still gets voice 0, and the cap of 4 keeps slots
            // from running into the next staff.
            const int voices = std::clamp<int>(c.voiceCounts[t][static_cast<std::size_t>(s)], 1, 4);
            for (int v = 0; v < voices; ++v) fn(t, s, v, voiceSlot(t, s, v));
        }
}

void copyLayoutState(LayoutState& destination, const LayoutState& source) {
    if (&destination != &source) destination = source;
}

// Compares just the four cursor arrays; differences in x, ticks or clefs count as equal.
int layoutStateChanged(const LayoutInputs& in, const LayoutState& a, const LayoutState& b) {
    const TrackDocumentState& document = in.tracks;
    const std::uint32_t tracks = std::min<std::uint32_t>(document.trackCount, kLayoutTrackSlots);
    bool equal = true;
    // Looks at all eight slots of each track, including those of voices that do not exist.
    for (std::uint32_t i = 0; i < tracks * 8 && equal; ++i)
        equal = a.noteCursor[i] == b.noteCursor[i] && a.firstListIndex[i] == b.firstListIndex[i] &&
                a.secondListIndex[i] == b.secondListIndex[i] && a.restBarsPlaced[i] == b.restBarsPlaced[i];
    if (equal) return 0;
    // One voice behind settles the result at -1, even if others are ahead: note cursors {6, 7}
    // against {5, 8} give -1.
    int result = 1;
    forEachLayoutVoice(document, in.conversion, [&](std::uint32_t, int, int, int slot) {
        const std::size_t i = static_cast<std::size_t>(slot);
        if (a.noteCursor[i] < b.noteCursor[i]) result = -1;
        else if (a.noteCursor[i] == b.noteCursor[i] &&
                 (a.firstListIndex[i] < b.firstListIndex[i] || a.secondListIndex[i] < b.secondListIndex[i] ||
                  a.restBarsPlaced[i] < b.restBarsPlaced[i]))
            result = -1;
    });
    return result;
}

}  // namespace cx
