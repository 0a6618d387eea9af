#include "render/clef_key_time_drawing.h"

#include <algorithm>

#include "render/drawn_symbol_table.h"
#include "render/page_draw_state.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr double kClefAdvance = 28;
constexpr double kAccidentalStep = 7;
constexpr double kKeyAdvance = 10;
constexpr double kTimeAdvance = 28;

}  // namespace

void drawClefRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    st.currentClefType = clefType(record);
    if (st.countsOnly()) return st.countRecord(offset);
    const double x = st.placeRecordX(record, st.x);
    st.addEntry(x, x + 21, st.top, st.bottomLine(), st.rowCounter, offset);
    st.x = x + kClefAdvance;
}

void drawKeySignatureRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    if (st.countsOnly()) return st.countRecord(offset);
    const double x = st.placeRecordX(record, st.x);
    const double top = st.top - 2 * st.u;
    const double bottom = st.top + 6 * st.u;
    if (keyHidden(record[0])) {
        st.addEntry(x - 2, x + 2, top, bottom, st.rowCounter, offset);
        return;
    }
    StaffKeyMemory& memory = st.keys[std::size_t(std::clamp(st.staff, 0, kStaffSlots - 1))];
    const int count = keyAccidentalCount(record[0]);
    // A change to no accidentals takes the room of the naturals that cancel
    // the last key (seven when the staff had none on this page).
    const int shown = count > 0 ? count : (memory.count > 0 ? memory.count : 7);
    const double right = x + kAccidentalStep * shown;
    st.addEntry(x, right, top, bottom, st.rowCounter, offset);
    st.x = right + kKeyAdvance;
    if (count > 0) memory = {count, keyIsSharps(record[0])};
}

void drawTimeSignatureRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    if (st.countsOnly()) return st.countRecord(offset);
    if (timeIsMarker(record)) {
        st.skipRecord();
        st.addEntry(-100, -100, -100, -100 + st.height, st.rowCounter, offset);
        return;
    }
    const double x = st.placeRecordX(record, st.x);
    const double h = std::max(4.0 * st.u, st.height);
    st.addEntry(x, x + 9, st.middle() - h / 2, st.middle() + h / 2, st.rowCounter, offset);
    st.x = x + kTimeAdvance;
}

}  // namespace cx
