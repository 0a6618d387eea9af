// The glyph table, font creation (sizes, stretch, faces), the registration of
// the music font, and the balanced selection of glyph fonts.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <filesystem>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "exchange/niff_writer_error.h"
#include "render/music_glyph_table.h"
#include "render/render_state.h"
#include "render/view_fonts.h"
#include "tests/render/render_fixture.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

// The table has to be initialised before any lookup: a search gives null both before
// initMusicGlyphTable and again after freeMusicGlyphTable, which also puts the count back to 0.
TEST(MusicGlyphTable, FindsNamesExactlyWhileTheTableExists) {
    resetRenderUnderTest();
    EXPECT_EQ(findMusicGlyph(renderUnderTest().glyphTable, "dot"), nullptr);
    initMusicGlyphTable(renderUnderTest().glyphTable);
    const MusicGlyph* first = renderUnderTest().glyphTable.entries.get();
    // A second initialisation must keep the existing array. The pointer comparison proves it,
    // where a count of 87 alone would also hold for a freshly built table.
    initMusicGlyphTable(renderUnderTest().glyphTable);
    EXPECT_EQ(renderUnderTest().glyphTable.entries.get(), first);
    EXPECT_EQ(renderUnderTest().glyphTable.count, 87);
    // Names are aliases, so several can share one code: "dot", "rdot" and "staccato" all lead to
    // 46. The search therefore runs from name to code, and a code does not identify a single name.
    const std::pair<const char*, int> found[] = {{"dot", 46},    {"rdot", 46},   {"staccato", 46}, {"chead", 65},
                                                 {"ts+", 42},    {"segno", 177}, {"flagu5", 106},  {"44", 80},
                                                 {"timecount8", 82}, {"bracket1", 123}};
    for (const auto& [name, code] : found) {
        const MusicGlyph* g = findMusicGlyph(renderUnderTest().glyphTable, name);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_EQ(g->code, code) << name;
    }
    // The match is on the whole name and its case: "Dot" fails although "dot" exists, and "ts"
    // fails although it begins "ts+". A null name gives null.
    EXPECT_EQ(findMusicGlyph(renderUnderTest().glyphTable, "Dot"), nullptr);
    EXPECT_EQ(findMusicGlyph(renderUnderTest().glyphTable, "ts"), nullptr);
    EXPECT_EQ(findMusicGlyph(renderUnderTest().glyphTable, nullptr), nullptr);
    // The result points into the table itself, here at entry 17, so it must not be used once the
    // table has been freed.
    EXPECT_EQ(findMusicGlyph(renderUnderTest().glyphTable, "dot"), &renderUnderTest().glyphTable.entries[17]);
    freeMusicGlyphTable(renderUnderTest().glyphTable);
    EXPECT_EQ(renderUnderTest().glyphTable.count, 0);
    EXPECT_EQ(findMusicGlyph(renderUnderTest().glyphTable, "dot"), nullptr);
}

class ViewFonts : public test::RenderFixture {};

// The height in tenths of a point is multiplied by 90 / 72, then scaled, divided by 10 and rounded
// by adding 0.5 and truncating. Row two: 720 gives 900, then 2394, then 239.9, so 239. Row four:
// 100 gives 125, doubled to 250, then 25.5, so 25. The logical height is stored negative, the
// pixel size as its positive counterpart.
TEST_F(ViewFonts, SizesAreTenthsOfAPointAtNinetyUnitsPerInch) {
    struct Case {
        int height;
        bool deviceScaled, zoomed;
        bool printing;
        double zoom;
        int logicalHeight;
    } cases[] = {
        {120, false, false, false, 1.33, -15},   // 150 tenths -> 15.5 truncated
        {720, true, true, false, 1.33, -239},    // trunc(900 * 2.66) = 2394
        {720, true, false, true, 1.33, -1440},   // printing: 16 times
        {100, false, true, false, 2.0, -25},
    };
    for (const Case& c : cases) {
        // Zoom and printing are read from the render state while the font is made, so both must be
        // set before the call.
        renderUnderTest().view.zoom = c.zoom;
        renderUnderTest().drawing.printing = c.printing;
        FontHandle f = createViewFont(renderUnderTest(), QStringLiteral("Arial"), c.height, 0, 0, c.deviceScaled, true,
                                      c.zoomed);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->logicalHeight, c.logicalHeight) << c.height;
        EXPECT_EQ(f->font.pixelSize(), -c.logicalHeight);
        // A requested width of 0 leaves the face at its natural width.
        EXPECT_EQ(f->stretch, 1.0);
    }
}

TEST_F(ViewFonts, StyleBitsAndQuality) {
    FontHandle f = createViewFont(renderUnderTest(), QStringLiteral("Times New Roman"), 120, 0,
                                  kFontBold | kFontItalic | kFontUnderline | kFontStrikeOut, false, false, false);
    EXPECT_EQ(f->font.weight(), QFont::Bold);
    EXPECT_TRUE(f->font.italic());
    EXPECT_TRUE(f->font.underline());
    EXPECT_TRUE(f->font.strikeOut());
    EXPECT_EQ(f->quality, FontQuality::NonAntialiased);
    // The seventh argument picks between non-antialiased and default quality for ordinary faces;
    // the music face comes out antialiased although it is passed the same true as Arial.
    EXPECT_EQ(createViewFont(renderUnderTest(), QStringLiteral("Arial"), 120, 0, 0, false, true, false)->quality,
              FontQuality::Default);
    EXPECT_EQ(createViewFont(renderUnderTest(), QStringLiteral("notaviewer"), 120, 0, 0, false, true, false)->quality,
              FontQuality::Antialiased);
}

TEST_F(ViewFonts, WindowsFacesUseMetricCompatibleSubstitutes) {
    const std::pair<const char*, const char*> faces[] = {{"Arial", "Liberation Sans"},
                                                         {"Times New Roman", "Liberation Serif"}};
    for (const auto& [face, substitute] : faces) {
        FontHandle f = createViewFont(renderUnderTest(), QString::fromLatin1(face), 200, 0, 0, false, true, false);
        EXPECT_EQ(QFontInfo(f->font).family(), QString::fromLatin1(substitute));
        QFont direct{QString::fromLatin1(substitute)};
        direct.setPixelSize(f->font.pixelSize());
        // The reference font needs the same pixel size and no kerning, or its advance would differ
        // from textExtent for reasons other than the face.
        direct.setKerning(false);
        EXPECT_NEAR(textExtent(*f, u"Allegro moderato").width(),
                    QFontMetricsF(direct).horizontalAdvance(QStringLiteral("Allegro moderato")), 1.0);
    }
}

TEST_F(ViewFonts, AWidthStretchesTheFont) {
    // The width is judged against the height: 400 by 400 is the natural shape, and 800 by 400
    // stretches it twofold.
    FontHandle same = createViewFont(renderUnderTest(), QStringLiteral("Arial"), 400, 400, 0, false, true, false);
    const double average = std::round(QFontMetricsF(same->font).averageCharWidth());
    // Re-created with its own measured average width: no visible stretch.
    EXPECT_EQ(same->logicalWidth, int(average));
    EXPECT_DOUBLE_EQ(same->stretch, 1.0);
    FontHandle wide = createViewFont(renderUnderTest(), QStringLiteral("Arial"), 400, 800, 0, false, true, false);
    EXPECT_NEAR(wide->stretch, 2.0, 0.05);
    EXPECT_NEAR(textExtent(*wide, u"mmmm").width(), 2 * textExtent(*same, u"mmmm").width(), 2);
    // A zero height cannot be stretched; the width is then left natural.
    FontHandle flat = createViewFont(renderUnderTest(), QStringLiteral("Arial"), 0, 800, 0, false, true, false);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->stretch, 1.0);
}

TEST_F(ViewFonts, MusicFontIsFoundByNameInAnyCase) {
    FontHandle f = createViewFont(renderUnderTest(), QStringLiteral("NOTAVIEWER extra"), 720, 0, 0, false, true, false);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->music);
    EXPECT_TRUE(f->raw.isValid());
    // The rest of the requested name counts too: "NOTAVIEWER extra" resolves to the family
    // "Notaviewer Extra", not merely to a face beginning with the music font's name.
    EXPECT_EQ(f->raw.familyName(), QStringLiteral("Notaviewer Extra"));
    EXPECT_TRUE(renderUnderTest().musicFont.musicFontFound);
}

TEST_F(ViewFonts, MissingMusicFontIsTriedOnceAndGivesNull) {
    test::TempDir empty;
    const std::filesystem::path saved = appState().dataFolder;
    // Qt keeps application fonts for the whole process, so one registered earlier would still be
    // found. The reset likewise clears the record of an earlier attempt, which would prevent a new
    // one.
    QFontDatabase::removeAllApplicationFonts();
    resetRenderUnderTest();
    appState().dataFolder = empty.path();
    EXPECT_FALSE(createViewFont(renderUnderTest(), QString::fromLatin1(kMusicFontFamily), 720, 0, 0, true, true, true));
    // The attempt is recorded even though it failed, and this is what blocks the later calls until
    // the next reset.
    EXPECT_TRUE(renderUnderTest().musicFont.musicFontInstallTried);
    // The font appearing later does not make a second attempt.
    std::filesystem::copy_file(test::dataDir() / kMusicFontFile, empty / kMusicFontFile);
    EXPECT_FALSE(createGlyphFont(renderUnderTest(), 72, 0));
    // Glyph fonts stay null; drawing then goes on in the current font.
    buildGlyphFonts(renderUnderTest(), true);
    EXPECT_FALSE(renderUnderTest().glyphFonts.fonts[0]);
    // A new run registers it from the data folder.
    resetRenderUnderTest();
    // The data folder is still the temporary one, so the font comes from the copy made above.
    EXPECT_TRUE(createGlyphFont(renderUnderTest(), 72, 0));
    // The application state outlives this test, so later tests need the real folder back.
    appState().dataFolder = saved;
}

TEST_F(ViewFonts, GlyphFontSelectionsDoNotNest) {
    buildGlyphFonts(renderUnderTest(), false);
    // A reference, so the comparisons after each rebuild see the current fonts.
    const GlyphFonts& g = renderUnderTest().glyphFonts;
    ASSERT_TRUE(g.fonts[0] && g.fonts[1] && g.fonts[2]);
    // 72, 48 and 32 points on screen at zoom 1.33: 90 * 2.66 units and so on.
    EXPECT_EQ(g.fonts[1]->logicalHeight, -int(std::trunc(std::trunc(480 * 90.0 / 72) * 2.66 / 10 + 0.5)));
    const FontHandle before = dc_->font();
    selectGlyphFont(renderUnderTest(), 1);
    EXPECT_EQ(dc_->font(), g.fonts[1]);
    try {
        // Only one previous font can be remembered, so a second selection throws, even for the
        // index already selected.
        selectGlyphFont(renderUnderTest(), 1);
        FAIL() << "nested selection";
    } catch (const CNiffWriterError& e) {
        EXPECT_EQ(e.values, (std::array<std::int32_t, 6>{}));
    }
    // The refused selection must not have disturbed the remembered font: one restore still brings
    // back the font from before the first selection.
    restoreGlyphFont(renderUnderTest());
    EXPECT_EQ(dc_->font(), before);
    // With nothing selected there is nothing to put back, so select and restore must be called in
    // strict pairs.
    EXPECT_THROW(restoreGlyphFont(renderUnderTest()), CNiffWriterError);
    // Rebuilding replaces the fonts; without rebuild they are kept.
    const FontHandle kept = g.fonts[0];
    buildGlyphFonts(renderUnderTest(), false);
    EXPECT_EQ(g.fonts[0], kept);
    buildGlyphFonts(renderUnderTest(), true);
    EXPECT_NE(g.fonts[0], kept);
}

TEST(WriterError, CarriesItsSixValues) {
    // A true condition ignores the six values; a false one throws them in argument order, unlike
    // the font selection error above, whose values are all zero.
    EXPECT_NO_THROW(throwWriterErrorUnless(true, 1, 2, 3, 4, 5, 6));
    try {
        throwWriterErrorUnless(false, 1, 2, 3, 4, 5, 6);
        // FAIL records the failure and returns from the test, so a call that does not throw cannot
        // pass unnoticed.
        FAIL();
    } catch (const CNiffWriterError& e) {
        EXPECT_EQ(e.values, (std::array<std::int32_t, 6>{1, 2, 3, 4, 5, 6}));
    }
}

}  // namespace
}  // namespace cx
