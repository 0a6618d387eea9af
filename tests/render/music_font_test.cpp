// The generated music font: its name, a glyph at every code the glyph table
// names, glyph boxes on the sides of the origin the drawing relies on, the
// licence notice beside it, and a byte-identical rebuild.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QRawFont>
#include <filesystem>
#include <fstream>

#include "tests/support/render_under_test.h"
#include "render/music_glyph_table.h"
#include "render/render_state.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

fs::path fontPath() { return test::dataDir() / "NOTAVX__.TTF"; }

// The font at 10 pixels per page unit of the full-size symbol font (72 point
// at 90 units per inch is 90 page units to the em).
constexpr double kPixelsPerUnit = 10.0;

class MusicFontFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(fontPath())) << fontPath();
        raw_ = QRawFont(QString::fromStdString(fontPath().string()), 90 * kPixelsPerUnit);
        ASSERT_TRUE(raw_.isValid());
    }

    // Box of a code's glyph in page units, y upwards.
    struct Box {
        double left, bottom, right, top;
    };
    Box box(char16_t code) {
        const QList<quint32> g = raw_.glyphIndexesForString(QString(QChar(code)));
        EXPECT_EQ(g.size(), 1);
        const QRectF r = raw_.boundingRect(g.value(0));
        return {r.left() / kPixelsPerUnit, -r.bottom() / kPixelsPerUnit, r.right() / kPixelsPerUnit,
                -r.top() / kPixelsPerUnit};
    }

    QRawFont raw_;
};

TEST_F(MusicFontFile, RegistersUnderItsFamilyName) {
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(fontPath().string()));
    ASSERT_GE(id, 0);
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{QStringLiteral("Notaviewer Extra")});
    EXPECT_EQ(raw_.familyName(), QStringLiteral("Notaviewer Extra"));
}

TEST_F(MusicFontFile, HasAGlyphAtEveryCodeOfTheTableAndTheStemUpHeads) {
    resetRenderUnderTest();
    initMusicGlyphTable(renderUnderTest().glyphTable);
    const MusicGlyphTable& table = renderUnderTest().glyphTable;
    std::vector<char16_t> codes;
    for (int i = 0; i < table.count; ++i) codes.push_back(table.entries[i].code);
    codes.insert(codes.end(), {66, 68, 72});
    for (char16_t code : codes) {
        SCOPED_TRACE(int(code));
        EXPECT_TRUE(raw_.supportsCharacter(QChar(code)));
        const QList<quint32> g = raw_.glyphIndexesForString(QString(QChar(code)));
        ASSERT_EQ(g.size(), 1);
        EXPECT_NE(g.front(), 0u);
        EXPECT_FALSE(raw_.boundingRect(g.front()).isEmpty());
    }
    freeMusicGlyphTable(renderUnderTest().glyphTable);
}

TEST_F(MusicFontFile, GlyphsLieOnTheSidesOfTheOriginTheDrawingAssumes) {
    constexpr double tol = 0.3;  // page units
    // Note heads: 8 units wide, centred on the baseline; stem-up forms end at
    // the origin, where the stem stands.
    for (char16_t down : {u'A', u'C', u'G'}) {
        SCOPED_TRACE(int(down));
        const Box d = box(down);
        EXPECT_NEAR(d.left, 0, tol);
        EXPECT_NEAR(d.right, 8, tol);
        EXPECT_NEAR(d.top, -d.bottom, tol);
        const Box u = box(char16_t(down + 1));
        EXPECT_NEAR(u.right, 0, tol);
        EXPECT_NEAR(u.left, -8, tol);
    }
    // Whole note, breve, accidentals and rests start at the origin.
    for (char16_t c : {69, 70, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 47, 48, 49, 50, 51, 52, 53}) {
        SCOPED_TRACE(int(c));
        EXPECT_NEAR(box(c).left, 0, tol);
    }
    // Sharps and naturals are centred on the pitch.
    for (char16_t c : {35, 39, 37}) {
        SCOPED_TRACE(int(c));
        EXPECT_NEAR(box(c).top, -box(c).bottom, tol);
    }
    // Time-signature digits stand on the origin, two spaces (12 units) high;
    // the octave marks of clefs stand on it too.
    for (char16_t c = 54; c <= 63; ++c) {
        SCOPED_TRACE(int(c));
        EXPECT_NEAR(box(c).bottom, 0, tol);
        EXPECT_NEAR(box(c).top, 12, tol);
    }
    for (char16_t c : {78, 79}) {
        EXPECT_NEAR(box(c).bottom, 0, tol);
        EXPECT_NEAR(box(c).left, 0, tol);
    }
    // Down flags rise from the stem's end; up flags hang from 19 units above.
    for (char16_t c = 97; c <= 105; c += 2) {
        SCOPED_TRACE(int(c));
        EXPECT_NEAR(box(c).bottom, 0, tol);
        EXPECT_NEAR(box(char16_t(c + 1)).top, 19, tol);
    }
    // The dot is centred on its point; marks drawn above or below a note
    // stand on it, centred across.
    const Box dot = box(46);
    EXPECT_NEAR(dot.left, -dot.right, tol);
    EXPECT_NEAR(dot.top, -dot.bottom, tol);
    for (char16_t c : {111, 112, 113, 114, 115, 116, 117, 118, 119, 121, 122}) {
        SCOPED_TRACE(int(c));
        EXPECT_NEAR(box(c).bottom, 0, tol);
        EXPECT_NEAR(box(c).left, -box(c).right, tol);
    }
    // Clefs hang from the origin: treble and bass tops within a quarter space
    // of it; the C clef spans the staff, one to five spaces below.
    EXPECT_NEAR(box(93).top, 0, 1.5);
    EXPECT_LT(box(93).bottom, -36);
    EXPECT_NEAR(box(91).top, 0, 1.5);
    EXPECT_NEAR(box(92).top, -6, tol);
    EXPECT_NEAR(box(92).bottom, -30, tol);
    // The brace is 1/2.7625 of the em high, centred on the origin.
    EXPECT_NEAR(box(123).top - box(123).bottom, 90 / 2.7625, tol);
    EXPECT_NEAR(box(123).top, -box(123).bottom, tol);
    // The plus of additive time signatures is centred one unit above the origin.
    EXPECT_NEAR((box(42).top + box(42).bottom) / 2, 1, tol);
    // Coda sign: 18 units high on the origin.
    EXPECT_NEAR(box(176).bottom, 0, tol);
    EXPECT_NEAR(box(176).top, 18, tol);
}

TEST(MusicFontNotice, LicenceTextShipsBesideTheFont) {
    std::ifstream in(test::dataDir() / "NOTAVX__.LICENSE.txt");
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("SIL OPEN FONT LICENSE"), std::string::npos);
    EXPECT_NE(text.find("Reserved Font Name"), std::string::npos);
    EXPECT_NE(text.find("Notaviewer Extra"), std::string::npos);
}

TEST(MusicFontBuild, RebuildIsByteIdentical) {
    test::TempDir dir;
    const fs::path out = dir / "again.ttf";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral(CX_FONT_SOURCE_DATE_EPOCH));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CX_FONT_PYTHON),
            {QStringLiteral(CX_FONT_SCRIPT),
             QStringLiteral("--output"), QString::fromStdString(out.string()), QStringLiteral("--notice"),
             QString::fromStdString((dir / "again.txt").string()), QStringLiteral("--source-dir"),
             QStringLiteral(CX_FONT_SOURCE_DIR)});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile a(QString::fromStdString(out.string()));
    QFile b(QString::fromStdString(fontPath().string()));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

}  // namespace
}  // namespace cx
