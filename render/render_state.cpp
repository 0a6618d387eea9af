#include "render/render_state.h"

namespace cx {

RenderState& renderState() {
    static RenderState state;
    return state;
}

void resetRenderState() {
    RenderState& s = renderState();
    std::recursive_mutex* mutex = s.drawing.paintMutex;
    const MusicFontInstall font = s.musicFont;
    s = RenderState{};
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

}  // namespace cx
