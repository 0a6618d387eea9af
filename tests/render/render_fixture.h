// A white back buffer with a drawing target on it, fresh render state, and
// helpers that find where ink landed.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRect>
#include <memory>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "render/render_state.h"
#include "score/score_model.h"

namespace cx::test {

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        scoreModel().staves.clear();
        resetRenderUnderTest();
        initColourTables(renderUnderTest());
        initMusicGlyphTable(renderUnderTest().glyphTable);
        newImage(400, 300);
    }

    void TearDown() override {
        target_.reset();
        dc_.reset();
        if (painter_ && painter_->isActive()) painter_->end();
        painter_.reset();
        resetRenderUnderTest();
        scoreModel().staves.clear();
    }

    // Staff 2 is a small staff, every other one full size.
    static void currentStaff(bool small) {
        scoreModel().staves.staffAttrB[2] = 1;
        setCurrentStaff(renderUnderTest(), scoreModel(), small ? 2 : 1);
    }

    // A fresh white image with the drawing target on it; `logicalPerPixel`
    // logical units per pixel.
    void newImage(int w, int h, double logicalPerPixel = 1.0) {
        target_.reset();
        dc_.reset();
        if (painter_ && painter_->isActive()) painter_->end();
        image_ = QImage(w, h, QImage::Format_RGB32);
        image_.fill(Qt::white);
        painter_ = std::make_unique<QPainter>(&image_);
        dc_ = std::make_unique<DrawContext>(*painter_);
        dc_->setIsotropicMapping(logicalPerPixel);
        target_ = std::make_unique<ScopedDrawTarget>(renderUnderTest().drawing, *dc_);
    }

    // Finishes drawing and returns the image.
    const QImage& finish() {
        target_.reset();
        if (painter_->isActive()) painter_->end();
        return image_;
    }

    // Score view at a zoom with the page origin at the image's top-left, set
    // up as the page drawing does before it draws (text on its baseline).
    static void pageView(double zoom) {
        ScoreViewMetrics& m = renderUnderTest().view;
        m.zoom = zoom;
        m.originX = 0;
        m.originY = 0;
        setClipBox(renderUnderTest().view, 0, 0, 4000, 4000);
        drawStyledText(renderUnderTest(), 0, 0, std::nullopt, 7, 0, false, false, false, false, false, false);
    }

    QImage image_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<DrawContext> dc_;
    std::unique_ptr<ScopedDrawTarget> target_;
};

// Whether a pixel differs clearly from white.
inline bool isInk(const QImage& image, int x, int y, int threshold = 160) {
    return qGray(image.pixel(x, y)) < threshold;
}

// The smallest rectangle holding every inked pixel (empty when none).
inline QRect inkBox(const QImage& image, int threshold = 160) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image, x, y, threshold)) box |= QRect(x, y, 1, 1);
    return box;
}

inline int inkCount(const QImage& image, int threshold = 160) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image, x, y, threshold)) ++n;
    return n;
}

}  // namespace cx::test
