// All process-wide state of the score rendering, in one place, with a reset
// for tests.
#pragma once

#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/music_glyph_table.h"
#include "render/page_record_positions.h"
#include "render/score_view_metrics.h"
#include "render/score_view_services.h"
#include "render/text_styles.h"
#include "render/view_fonts.h"

namespace cx {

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
};

RenderState& renderState();
// Back to the state before start-up. The drawing mutex lives on; a music font
// registered for the run stays registered.
void resetRenderState();

}  // namespace cx
