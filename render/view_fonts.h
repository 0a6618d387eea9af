// Every font of the program is made here: text faces by name and the music
// font "Notaviewer Extra", which is registered for the run from the data
// folder when the font database does not know it. The three cached sizes of
// the music font used for symbols live here too, with the rule that only one
// of them is selected at a time.
#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>
#include <array>
#include <filesystem>

#include "render/draw_context.h"

namespace cx {

struct RenderState;

inline constexpr const char* kMusicFontFamily = "Notaviewer Extra";
inline constexpr const char* kMusicFontFile = "NOTAVX__.TTF";

// Style bits of createViewFont.
enum ViewFontStyle : int {
    kFontBold = 1,
    kFontItalic = 2,
    kFontUnderline = 4,
    kFontStrikeOut = 8,
};

enum class FontQuality { Antialiased, Default, NonAntialiased };

struct ViewFont {
    // Face, pixel size (the character height in logical units), weight and
    // style; the family may resolve to a metric-compatible substitute.
    QFont font;
    // The music font's glyphs, addressed by character code (music font only).
    QRawFont raw;
    bool music = false;
    // Horizontal stretch from a requested width (1 = natural width).
    double stretch = 1.0;
    // The logical font: height (negative: character height) and width
    // (0: natural) in logical units.
    int logicalHeight = 0;
    int logicalWidth = 0;
    FontQuality quality = FontQuality::Default;
};

// Installation state of the music font for this run.
struct MusicFontInstall {
    bool musicFontFound = false;
    // Set after the first registration attempt; never cleared in a run.
    bool musicFontInstallTried = false;
    int applicationFontId = -1;
};

// The symbol fonts: 72, 48 and 32 points (full size, two thirds for cue notes
// or small staves, and cue notes on small staves).
struct GlyphFonts {
    std::array<FontHandle, 3> fonts;
    FontHandle replacedFont;
    bool selected = false;
};

// Point sizes of the three glyph fonts.
inline constexpr std::array<int, 3> kGlyphFontPoints{72, 48, 32};

// Creates a font. Sizes are tenths of a point at 90 logical units per inch
// (120 = 12 point); width 0 keeps the face's natural width, another width
// stretches the font to it. Device-scaled multiplies the sizes by printScale,
// zoomed by the score zoom. Null when the face is the music font and the
// font cannot be made known.
FontHandle createViewFont(RenderState& rs, const QString& face, int height, int width, int style, bool deviceScaled,
                          bool smooth, bool zoomed);

// The font a fresh drawing target starts with.
FontHandle defaultViewFont();

// Maps "Arial", "Times New Roman" and "MS Sans Serif" to the metric-compatible
// Liberation faces; done once, before the first font is made.
void registerTextFontSubstitutes();

// The folder the music font is registered from: the data folder of the run.
std::filesystem::path musicFontFolder();

// Makes sure the font database knows the music font; registers it once per run
// from the data folder. False when it is not known and cannot be registered.
bool ensureMusicFontKnown(MusicFontInstall& install);

void buildGlyphFonts(RenderState& rs, bool rebuild);
void freeGlyphFonts(GlyphFonts& fonts);
// A music font of the given point sizes (width 0: the height); the caller owns it.
FontHandle createGlyphFont(RenderState& rs, int height, int width);
// Select glyph font 0, 1 or 2 (or a font the caller made) into the drawing
// target; restoreGlyphFont selects the replaced font back. Selections do not
// nest: an unbalanced call throws CNiffWriterError.
void selectGlyphFont(RenderState& rs, int index);
void selectFontForGlyph(RenderState& rs, const FontHandle& font);
void restoreGlyphFont(RenderState& rs);

}  // namespace cx
