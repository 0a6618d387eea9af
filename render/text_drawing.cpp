#include "render/text_drawing.h"

#include <algorithm>

#include "render/drawn_symbol_table.h"
#include "render/page_draw_state.h"
#include "score/record_predicates.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr int kFingering = 15;
constexpr int kCrescendo = 18;
constexpr int kDiminuendo = 19;

int read16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

void drawTextRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    const int subtype = textSubtype(record);
    if (isPageTextSubtype(subtype)) {
        // Drawn in the passes without the symbol flag, only counted in the others.
        if (st.symbolPass) {
            st.countRecord(offset);
            return;
        }
        st.skipRecord();
        const int header = textHeaderOffset(st.recordVersion);
        const int length = symbolRecordLength(record, st.recordVersion);
        double x = 0;
        double y = 13;
        if (length >= header + 4) {
            x = std::max(0.0, read16(record + header) * st.page.positionScale);
            const double scaled = read16(record + header + 2) * st.page.positionScale;
            y = scaled < 0 ? 13 : scaled + 13;
        }
        st.addEntry(x, x, y - 13, y + 3, -1, offset);
        return;
    }
    if (st.countsOnly()) {
        st.countRecord(offset);
        return;
    }
    st.skipRecord();
    if (subtype == kFingering || subtype == kCrescendo || subtype == kDiminuendo) {
        st.addEntry(st.originX, st.originX, st.originY, st.originY, -1, offset);
        return;
    }
    st.addEntry(st.anchorX, st.anchorX, st.middle() - 13, st.middle() + 3, st.rowCounter, offset);
}

}  // namespace cx
