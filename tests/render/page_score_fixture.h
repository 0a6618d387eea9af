// Scores for the page drawing tests: staff streams built record by record,
// put into the score document as one page, and a screen target to draw on.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "render/render_state.h"
#include "render/score_page_drawing.h"
#include "score/page_store.h"
#include "score/score_model.h"

namespace cx::test {

using Stream = std::vector<std::uint8_t>;

inline void add(Stream& s, std::initializer_list<std::uint8_t> bytes) { s.insert(s.end(), bytes); }

// The row-start record with the staff's left x and top line y.
inline void rowStart(Stream& s, int x, int y) {
    add(s, {0x87, 4, 0, std::uint8_t(x & 0xFF), std::uint8_t(x >> 8), std::uint8_t(y & 0xFF), std::uint8_t(y >> 8)});
}

// A quarter note (one head) at a staff position.
inline void quarter(Stream& s, int position = 14) { add(s, {0x0C, 0x14, 0, 0, 0, std::uint8_t(position)}); }

// Staff 0 holds only the page's breaks unless given.
inline void setScore(const std::vector<Stream>& staves, int pageWidth = 700, int pageHeight = 500) {
    ScoreModel& m = scoreModel();
    m.clear();
    m.scoreFileVersion = kLatestScoreFileVersion;
    m.staffCount = int(staves.size());
    for (int s = 0; s < m.staffCount; ++s) {
        ASSERT_TRUE(m.staffStreams.assign(s, staves[std::size_t(s)]));
        if (s > 0) m.staves.staffTabTypes[std::size_t(s)] = 5;
    }
    m.scorePageWidth = m.gPageWidth = pageWidth;
    m.scorePageHeight = m.gPageHeight = pageHeight;
    buildPageStartTable(m);
    m.currentPage = 1;
}

// The one-staff score: treble clef, C major, 4/4, a quarter C4, a quarter
// rest and a barline, then the breaks.
inline Stream minimalStaff() {
    return {0x09, 0x00, 0x02, 0x23, 0x05, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x0A, 0x55, 0x00, 0x00, 0x80, 0x88, 0x90};
}

inline const Stream kPageBreaks{0x88, 0x90};

class PageDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppSettings();
        resetPageStore();
        resetRenderUnderTest();
        initColourTables(renderUnderTest());
        initMusicGlyphTable(renderUnderTest().glyphTable);
        renderUnderTest().view.zoom = 1.0;
        renderUnderTest().view.splitRowHeight = kNotSplit;
    }

    void TearDown() override {
        resetRenderUnderTest();
        resetPageStore();
        resetAppSettings();
        scoreModel().clear();
    }

    // Draws the page on screen into a white window of w x h pixels with the
    // page origin at its top-left corner. As the score window does after a
    // page change, a measuring call settles the barline columns first.
    static QImage drawScreen(int w, int h, bool measureFirst = true) {
        if (measureFirst) {
            renderUnderTest().editor.realignRequest = true;
            relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        }
        QImage window(w, h, QImage::Format_RGB32);
        window.fill(Qt::white);
        QPainter painter(&window);
        DrawContext dc(painter);
        drawScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage, 1, 1, &dc, IntRect{0, 0, w - 1, h - 1},
                      nullptr);
        painter.end();
        return window;
    }

    static const DrawnSymbol& entry(int i) { return renderUnderTest().drawnSymbols.entries[std::size_t(i)]; }

    // The entries of a staff in table order.
    static std::vector<DrawnSymbol> entriesOf(int staff) {
        std::vector<DrawnSymbol> out;
        for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i)
            if (entry(i).staff == staff) out.push_back(entry(i));
        return out;
    }

    // Entries whose record is a visible barline.
    static std::vector<DrawnSymbol> barlinesOf(int staff) {
        std::vector<DrawnSymbol> out;
        const auto stream = scoreModel().stream(staff);
        for (const DrawnSymbol& e : entriesOf(staff)) {
            const std::uint8_t b = stream[std::size_t(e.offset)];
            if ((b & 7) == 0 && b < 0x80) out.push_back(e);
        }
        return out;
    }
};

inline QRgb rgbOf(std::uint32_t colour) {
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)) & 0xFFFFFF;
}

inline QRgb paletteRgb(int index) { return rgbOf(renderUnderTest().colourTables.colours[std::size_t(index)]); }

inline QRgb pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

}  // namespace cx::test
