/*
 * Makes the text and music fonts the drawing code uses, and swaps the music font in and out of the
 * drawing target. createViewFont turns point sizes into logical units, has the music font
 * registered through the install state in RenderState, and returns a shared handle or null.
 * buildGlyphFonts keeps three sizes of the music font in RenderState, and it has to run before
 * selectGlyphFont has one to select. A selection must be closed by restoreGlyphFont before the
 * next one opens, because there is room for only one replaced font.
 */
#include "render/view_fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <cmath>
#include <cstdlib>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "exchange/niff_writer_error.h"
#include "render/drawing_state.h"
#include "render/render_state.h"
#include "render/score_view_metrics.h"

namespace cx {

namespace {

bool sameFace(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

bool musicFamilyKnown() { return QFontDatabase::hasFamily(QString::fromLatin1(kMusicFontFamily)); }

}  // namespace

void registerTextFontSubstitutes() {
    // The initialiser of a function-local static runs once, even with several threads, so callers
    // may ask for the substitutes as often as they like.
    static const bool done = [] {
        // Text widths feed the layout, so the faces the score styles name are
        // drawn with faces of the same metrics.
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    (void)done;
}

std::filesystem::path musicFontFolder() {
    const std::filesystem::path& data = appState().dataFolder;
    return data.empty() ? installedDataFolder() : data;
}

bool ensureMusicFontKnown(MusicFontInstall& m) {
    // The database is asked on every call, so a music font that becomes known later is still found
    // after a failed attempt.
    m.musicFontFound = musicFamilyKnown();
    if (m.musicFontFound) return true;
    if (m.musicFontInstallTried) return false;
    // Set before the file is touched, so a missing or unreadable file costs one attempt per run
    // and not one per font created.
    m.musicFontInstallTried = true;
    const std::filesystem::path file = musicFontFolder() / kMusicFontFile;
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file.string()));
    if (id < 0) return false;
    m.applicationFontId = id;
    // A file can load and still hold another family, so only a matching family name counts as
    // found.
    for (const QString& f : QFontDatabase::applicationFontFamilies(id))
        if (sameFace(f, kMusicFontFamily)) m.musicFontFound = true;
    return m.musicFontFound;
}

FontHandle defaultViewFont() {
    // One shared font for all callers. No RenderState is at hand here, so the size is fixed at 13
    // units without zoom or printer scale.
    static const FontHandle font = [] {
        registerTextFontSubstitutes();
        auto f = std::make_shared<ViewFont>();
        f->font = QFont(QStringLiteral("MS Sans Serif"));
        f->font.setPixelSize(13);
        f->logicalHeight = -13;
        return FontHandle(std::move(f));
    }();
    return font;
}

FontHandle createViewFont(RenderState& rs, const QString& face, int height, int width, int style, bool deviceScaled,
                          bool smooth, bool zoomed) {
    registerTextFontSubstitutes();
    const double scale = (deviceScaled ? printScale(rs) : 1.0) * (zoomed ? rs.view.zoom : 1.0);
    // Tenths of a point become tenths of a logical unit, truncated before and after scaling. 12
    // point is 120, which gives 150, and at zoom 1.5 gives 225.
    const double scaledHeight = std::trunc(std::trunc(height * 90.0 / 72.0) * scale);
    const double scaledWidth = std::trunc(std::trunc(width * 90.0 / 72.0) * scale);

    auto font = std::make_shared<ViewFont>();
    // Only the exact face "Notaviewer" asks for antialiasing. The music font has a longer name and
    // so takes the default quality.
    if (!smooth)
        font->quality = FontQuality::NonAntialiased;
    else
        font->quality = sameFace(face, "Notaviewer") ? FontQuality::Antialiased : FontQuality::Default;
    // Rounds tenths to whole units: 150 becomes -15, and 225 becomes -23. The sign marks a
    // character height.
    font->logicalHeight = -int(std::trunc(std::abs(scaledHeight) / 10.0 + 0.5));
    // QFont takes only pixel sizes above zero, so a height that rounds to 0 is drawn at one pixel.
    const int pixelSize = std::max(1, -font->logicalHeight);

    font->music = sameFace(face, kMusicFontFamily);
    if (font->music && !ensureMusicFontKnown(rs.musicFont)) return nullptr;

    QFont& f = font->font;
    // The face was compared without regard to case, so the music font is requested by its own
    // spelling.
    f.setFamily(font->music ? QString::fromLatin1(kMusicFontFamily) : face);
    f.setPixelSize(pixelSize);
    f.setWeight((style & kFontBold) ? QFont::Bold : QFont::Normal);
    f.setItalic(style & kFontItalic);
    f.setUnderline(style & kFontUnderline);
    f.setStrikeOut(style & kFontStrikeOut);
    // Text is set character by character from the font's advances, unkerned.
    f.setKerning(false);
    switch (font->quality) {
    case FontQuality::Antialiased: f.setStyleStrategy(QFont::PreferAntialias); break;
    case FontQuality::NonAntialiased: f.setStyleStrategy(QFont::NoAntialias); break;
    case FontQuality::Default: break;
    }
    if (font->music) {
        font->raw = QRawFont::fromFont(f);
        if (!font->raw.isValid()) return nullptr;
    }

    // A width stretches the font so that its average character width becomes
    // width / height times its own.
    if (width != 0 && scaledHeight != 0) {
        const double measured = font->music ? font->raw.averageCharWidth() : QFontMetricsF(f).averageCharWidth();
        // Kept at 1 or more because the stretch below divides by it.
        const double average = std::max(1.0, std::round(measured));
        // With height 120, width 60 and an average of 9, this is 75 * 9 / 150 + 0.5 = 5, a stretch
        // of 5/9. Equal height and width give the average back and a stretch of exactly 1.
        font->logicalWidth = int(std::trunc(std::abs(scaledWidth) * average / std::abs(scaledHeight) + 0.5));
        font->stretch = font->logicalWidth / average;
    }
    return font;
}

void freeGlyphFonts(GlyphFonts& g) {
    for (FontHandle& f : g.fonts) f.reset();
}

void buildGlyphFonts(RenderState& rs, bool rebuild) {
    GlyphFonts& g = rs.glyphFonts;
    // One missing size has all three made again. The sizes include zoom and printer scale, so a
    // change of either needs rebuild set.
    const bool exist = g.fonts[0] && g.fonts[1] && g.fonts[2];
    if (exist && !rebuild) return;
    freeGlyphFonts(g);
    for (std::size_t i = 0; i < g.fonts.size(); ++i) {
        const int tenths = kGlyphFontPoints[i] * 10;
        g.fonts[i] = createViewFont(rs, QString::fromLatin1(kMusicFontFamily), tenths, tenths, 0, true, true, true);
    }
}

FontHandle createGlyphFont(RenderState& rs, int height, int width) {
    return createViewFont(rs, QString::fromLatin1(kMusicFontFamily), height * 10, (width ? width : height) * 10, 0,
                          true, true, true);
}

void selectFontForGlyph(RenderState& rs, const FontHandle& font) {
    GlyphFonts& g = rs.glyphFonts;
    // A second selection would overwrite replacedFont and lose the font to go back to, so it
    // throws instead.
    throwWriterErrorUnless(!g.selected);
    DrawContext* dc = rs.drawing.drawDc;
    // Without a drawing target the selection is still marked open, so callers can pair select and
    // restore without testing for one.
    g.replacedFont = dc ? dc->selectFont(font) : nullptr;
    g.selected = true;
}

void selectGlyphFont(RenderState& rs, int index) {
    const GlyphFonts& g = rs.glyphFonts;
    // An index outside the three sizes selects nothing but still opens the
    // selection, so the restore that follows stays balanced.
    selectFontForGlyph(rs, index >= 0 && index < int(g.fonts.size()) ? g.fonts[std::size_t(index)] : nullptr);
}

void restoreGlyphFont(RenderState& rs) {
    GlyphFonts& g = rs.glyphFonts;
    throwWriterErrorUnless(g.selected);
    // The target must be the one the font was selected into, or the replaced font ends up in
    // another target.
    if (DrawContext* dc = rs.drawing.drawDc) dc->selectFont(g.replacedFont);
    g.replacedFont.reset();
    g.selected = false;
}

}  // namespace cx
