// The names of the notation symbols and their character codes in the music
// font. Code draws symbols by name; the table is built at start-up.
#pragma once

#include <cstdint>
#include <memory>

#include "render/draw_context.h"
#include "render/text_styles.h"

namespace cx {

struct MusicGlyph {
    const char* name;
    std::uint16_t code;
};

struct MusicGlyphTable {
    std::unique_ptr<MusicGlyph[]> entries;
    int count = 0;
};

inline constexpr int kMusicGlyphCount = 87;

// Builds the table once; does nothing when it exists.
void initMusicGlyphTable(MusicGlyphTable& table);
void freeMusicGlyphTable(MusicGlyphTable& table);
// The entry of a name (exact, case-sensitive), or null.
const MusicGlyph* findMusicGlyph(const MusicGlyphTable& table, const char* name);
// Draws the entry's character at (x, y) in target coordinates with the
// target's selected font and text colour; returns non-zero.
int drawMusicGlyphChar(const MusicGlyph* entry, DrawContext& dc, int x, int y);

}  // namespace cx
