// The ink boxes of music-font glyphs, for the drawn-symbol boxes of symbols
// whose height is the glyph's own (clefs).
#pragma once

#include <QRectF>

namespace cx {

struct RenderState;

// The ink box of the named glyph at glyph size 0, 1 or 2 (72, 48 or 32
// points), in page units relative to the glyph's origin with y growing down
// the page. Empty when the name or the music font is missing.
QRectF musicGlyphBox(RenderState& rs, const char* name, int sizeIndex);

}  // namespace cx
