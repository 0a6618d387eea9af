// All state of the score rendering in one place: the program makes one at
// start-up and hands it to everything that draws, measures or hit-tests the
// page and the views.
#pragma once

#include "render/colour_tables.h"
#include "render/display_switches.h"
#include "render/drawing_state.h"
#include "render/drawn_symbol_table.h"
#include "render/music_glyph_table.h"
#include "render/page_record_positions.h"
#include "render/score_view_metrics.h"
#include "render/score_editor_view.h"
#include "render/score_text_styles.h"
#include "render/score_view_services.h"
#include "render/staff_labels.h"
#include "render/staff_row_table.h"
#include "render/text_styles.h"
#include "render/view_fonts.h"
#include "render/window_painting.h"

namespace cx {

struct ScoreModel;

struct RenderState {
    DrawingState drawing;
    ColourTables colourTables;
    ProgramCursors cursors;
    BarBitmaps barBitmaps;
    MusicGlyphTable glyphTable;
    GlyphFonts glyphFonts;
    MusicFontInstall musicFont;
    ScoreViewMetrics view;
    ScoreViewServices services;
    TextStyleState textStyles;
    BarlineColumnTable barlineColumns;
    // The page drawing's tables and what it reads of the editor.
    DrawnSymbolTable drawnSymbols;
    StaffRowTable staffRows;
    StaffLabelAreas staffLabels;
    ScoreEditorView editor;
    ScoreTextStyles scoreTextStyles;
    DisplaySwitchState displaySwitches;
    WindowPaintState windowPaint;
};

// The score view services the page drawing answers itself from the state's
// row tables and the score's staves; installed once on every state that is
// made (the program's, a tool's, a test's), with the score it draws.
void installPageDrawingServices(RenderState& state, const ScoreModel& model);

}  // namespace cx
