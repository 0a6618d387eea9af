#include "render/note_drawing.h"

#include "render/drawn_symbol_table.h"
#include "render/page_draw_state.h"

namespace cx {

BeamGroupBuffers::BeamGroupBuffers()
    : stems(std::size_t(kBeamGroups) * kBeamGroupStems), marks(std::size_t(kBeamGroups) * kBeamGroupMarks) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        groups[g].stems = stems.data() + g * kBeamGroupStems;
        groups[g].marks = marks.data() + g * kBeamGroupMarks;
    }
}

void BeamGroupBuffers::emptyAll() {
    for (BeamGroup& g : groups) {
        g.stemCount = 0;
        g.markCount = 0;
        g.lastBeamBreak = false;
    }
}

void VoiceNoteState::freeSpanners() {
    for (auto& voice : spanners)
        for (SpannerSlot& slot : voice) slot = SpannerSlot{};
}

void drawChordRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    if (st.countsOnly()) return st.countRecord(offset);
    const double x = st.placeRecordX(record, st.x);
    st.addEntry(x, x + 8, st.top + st.u, st.top + 3 * st.u, st.rowCounter, offset);
    st.anchorX = x;
    st.x = x + 3 * st.u;
}

void drawRestRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    if (st.countsOnly()) return st.countRecord(offset);
    const double x = st.placeRecordX(record, st.x);
    st.addEntry(x, x + 8, st.middle() - st.u, st.middle() + st.u, st.rowCounter, offset);
    st.anchorX = x;
    st.x = x + 3 * st.u;
}

void drawGroupRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    (void)record;
    if (st.countsOnly()) return st.countRecord(offset);
    st.skipRecord();
    st.addEntry(st.x, st.x, st.top, st.top, -1, offset);
}

void closeOpenTuplets(PageDrawState& st) {
    for (VoiceTuplet& t : st.voices.tuplets) t.remaining = -1;
}

void drawRowBeamGroups(PageDrawState& st, int colour) {
    (void)colour;
    if (st.beams) st.beams->emptyAll();
}

void finishRowTies(PageDrawState& st, double endX) {
    (void)endX;
    for (auto& voice : st.voices.spanners)
        for (SpannerSlot& slot : voice)
            if (slot.type == 2 && slot.started) slot = SpannerSlot{};
}

}  // namespace cx
