#include "render/glyph_extents.h"

#include <QPainterPath>
#include <QString>
#include <map>
#include <utility>

#include "render/music_glyph_table.h"
#include "render/render_state.h"
#include "render/view_fonts.h"

namespace cx {

QRectF musicGlyphBox(RenderState& rs, const char* name, int sizeIndex) {
    const MusicGlyph* entry = findMusicGlyph(rs.glyphTable, name);
    if (!entry || sizeIndex < 0 || sizeIndex >= int(kGlyphFontPoints.size())) return {};
    // The outlines never change during a run, so each box is measured once.
    static std::map<std::pair<int, int>, QRectF> measured;
    const auto key = std::make_pair(int(entry->code), sizeIndex);
    if (const auto it = measured.find(key); it != measured.end()) return it->second;
    // At 90 logical units per inch and no scaling a logical unit is a page unit.
    const FontHandle font = createViewFont(rs, QString::fromLatin1(kMusicFontFamily),
                                           kGlyphFontPoints[std::size_t(sizeIndex)] * 10, 0, 0, false, true, false);
    if (!font || !font->music) return {};
    const QList<quint32> glyphs = font->raw.glyphIndexesForString(QString(QChar(entry->code)));
    if (glyphs.isEmpty()) return {};
    const QRectF box = font->raw.pathForGlyph(glyphs.front()).boundingRect();
    measured.emplace(key, box);
    return box;
}

}  // namespace cx
