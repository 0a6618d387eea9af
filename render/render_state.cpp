#include "render/render_state.h"

#include <algorithm>

#include "render/performance_mode_state.h"
#include "render/score_page_drawing.h"
#include "score/score_model.h"

namespace cx {

namespace {

StaffRowInfo staffRowInfoOf(const StaffRowTable& rows, const ScoreModel& model, int row) {
    StaffRowInfo info;
    if (row < 0 || row >= kPageRowCapacity) return info;
    const StaffRowEntry& e = rows.rows[std::size_t(row)];
    info.staffKey = e.lineSystem;
    const int staff = e.lineStaff;
    if (staff < 0 || staff >= kStaffSlots) return info;
    const auto at = std::size_t(staff);
    info.name = QString::fromStdU16String(model.staves.staffNames[at]);
    info.tablature = model.staves.staffTabFlags[at] != 0;
    info.smallStaff = model.staves.staffAttrB[at] != 0;
    info.lineCount = model.staves.staffTabTypes[at];
    return info;
}

}  // namespace

RenderState& renderState() {
    static RenderState state;
    static const bool installed = (installPageDrawingServices(state, scoreModel()), true);
    (void)installed;
    return state;
}

void installPageDrawingServices(RenderState& state, const ScoreModel& model) {
    ScoreViewServices& services = state.services;
    services.drawnRowCount = [&state] { return state.staffRows.count; };
    // Rows of one system that show staves of the same name are one
    // instrument's staves (a grand staff): they are braced and named once.
    services.staffRowCount = [&state] { return std::min(state.staffRows.startedCount, kPageRowCapacity); };
    services.staffRowInfo = [&state, &model](int row) { return staffRowInfoOf(state.staffRows, model, row); };
    services.drawnRowTop = [&state](int row) {
        return row >= 0 && row < kPageRowCapacity ? state.drawnSymbols.rowTop[std::size_t(row)] : 0;
    };
    services.drawnRowBottom = [&state](int row) {
        return row >= 0 && row < kPageRowCapacity ? state.drawnSymbols.rowBottom[std::size_t(row)] : 0;
    };
    services.clearStaffRowTable = [&state] { clearStaffRowTable(state.staffRows); };
    services.clearStaffLabelAreas = [&state] { state.staffLabels.areas.clear(); };
    services.drawStaffLabel = [&state, &model](int colour, int, int styleB, int row, int y) {
        drawStaffLabel(state, model, colour, styleB, row, y);
    };
}

void resetRenderState() {
    RenderState& s = renderState();
    std::recursive_mutex* mutex = s.drawing.paintMutex;
    const MusicFontInstall font = s.musicFont;
    s = RenderState{};
    // The page drawing reads the performance mode's flag: it is off again too.
    performanceModeState().performanceMode = false;
    installPageDrawingServices(s, scoreModel());
    s.drawing.paintMutex = mutex;
    // The font database keeps a registered font for the run.
    if (font.applicationFontId >= 0) s.musicFont.applicationFontId = font.applicationFontId;
}

DrawingState& drawingState() { return renderState().drawing; }
ColourTables& colourTables() { return renderState().colourTables; }
ProgramCursors& programCursors() { return renderState().cursors; }
BarBitmaps& barBitmaps() { return renderState().barBitmaps; }
MusicGlyphTable& musicGlyphTable() { return renderState().glyphTable; }
ScoreViewMetrics& scoreViewMetrics() { return renderState().view; }
ScoreViewServices& scoreViewServices() { return renderState().services; }
TextStyleState& textStyleState() { return renderState().textStyles; }
BarlineColumnTable& barlineColumnTable() { return renderState().barlineColumns; }
DrawnSymbolTable& drawnSymbolTable() { return renderState().drawnSymbols; }
StaffRowTable& staffRowTable() { return renderState().staffRows; }
StaffLabelAreas& staffLabelAreas() { return renderState().staffLabels; }
ScoreEditorView& scoreEditorView() { return renderState().editor; }
ScoreTextStyles& scoreTextStyles() { return renderState().scoreTextStyles; }
WindowPaintState& windowPaintState() { return renderState().windowPaint; }
std::recursive_mutex& paintMutex() { return paintMutex(renderState().drawing); }
void relayoutScorePage() {
    ScoreModel& model = scoreModel();
    relayoutScorePage(renderState(), model, model.currentPage);
}

}  // namespace cx
