// What the page drawing adds around the notes: the marks of "Show bad
// timing" on bars whose voices do not fill the time signature, and the staff
// labels with the areas the editor hit-tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/render_under_test.h"
#include "render/bar_timing_marks.h"
#include "render/staff_labels.h"
#include "tests/render/page_score_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/render/staff_record_builders.h"

namespace cx {
namespace {

using namespace test;

int countColour(const QImage& image, QRect box, QRgb colour) {
    box &= image.rect();
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) n += pixel(image, x, y) == colour ? 1 : 0;
    return n;
}

class BadTiming : public PageDrawingTest {
protected:
    void SetUp() override {
        PageDrawingTest::SetUp();
        appSettings().showBadTiming = true;
        appSettings().showVoiceNumbers = false;
    }

    // One staff in 4/4: the bar's records, then a barline (unless the row
    // ends without one).
    static QImage drawBar(const std::function<void(Stream&)>& bar, bool closed = true) {
        Stream s;
        rowStart(s, 60, 100);
        clef(s, 1);
        timeSig(s, 4, 5);
        bar(s);
        if (closed) barline(s);
        add(s, {0x80, 0x88, 0x90});
        setScore({kPageBreaks, s}, 700, 500);
        return drawScreen(740, 540);
    }

    static int frame(const QImage& image) { return countColour(image, image.rect(), rgbOf(0x4000FF)); }
    // Coloured pixels above the staff whose nearest voice colour is the
    // voice's (the small glyphs are smoothed, so few pixels are exact).
    static int voiceInk(const QImage& image, int voice) {
        int n = 0;
        // Below the page's message, above the staff.
        for (int y = 40; y < 100; ++y)
            for (int x = 60; x < 690; ++x) {
                const QColor c(image.pixel(x, y));
                if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) < 60) continue;
                if ((image.pixel(x, y) & 0xFFFFFF) == rgbOf(0x4000FF)) continue;
                int best = 0, bestDistance = 1 << 30;
                for (int v = 1; v <= 4; ++v) {
                    const QColor p(paletteRgb(55 + v));
                    const int d = std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) +
                                  std::abs(p.blue() - c.blue());
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = v;
                    }
                }
                n += best == voice ? 1 : 0;
            }
        return n;
    }
};

TEST_F(BadTiming, BarsThatAddUpAreLeftAloneAndOthersAreAnnotated) {
    struct Case {
        const char* name;
        std::function<void(Stream&)> bar;
        bool marked;
    };
    auto quarters = [](int n, int voice) {
        return [n, voice](Stream& s) {
            for (int i = 0; i < n; ++i) chord(s, kQuarter, {{16}}, ChordOptions{.voice = voice});
        };
    };
    const Case cases[] = {
        {"full", quarters(4, 0), false},
        {"short", quarters(3, 0), true},
        {"over", quarters(5, 0), true},
        {"rests fill it", [](Stream& s) { rest(s, kHalf); rest(s, kHalf); }, false},
        {"a bar rest fills it", [](Stream& s) { barRest(s, 1); }, false},
        // Three eighths in the time of a quarter and three quarters.
        {"triplet",
         [&](Stream& s) {
             group(s, 0, 32, 0, 0x83, 15);
             for (int i = 0; i < 3; ++i) chord(s, kEighth, {{16}});
             quarters(3, 0)(s);
         },
         false},
        // A tuplet record of no notes, or of no length, is no tuplet.
        {"empty tuplets",
         [&](Stream& s) {
             group(s, 0, 32, 0, 0x80, 15);
             group(s, 0, 0, 0, 3, 15);
             quarters(4, 0)(s);
         },
         false},
        {"no tuplet", [&](Stream& s) {
             for (int i = 0; i < 3; ++i) chord(s, kEighth, {{16}});
             quarters(3, 0)(s);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = drawBar(c.bar);
        EXPECT_EQ(frame(image) > 0, c.marked);
        EXPECT_EQ(voiceInk(image, 1) > 0, c.marked);
    }
}

TEST_F(BadTiming, AnEmptyFirstVoiceIsAWholeBarShortWhileAnEmptySecondVoiceIsFine) {
    const QImage second = drawBar([](Stream& s) {
        for (int i = 0; i < 4; ++i) chord(s, kQuarter, {{16}}, ChordOptions{.voice = 0});
    });
    EXPECT_EQ(frame(second), 0);
    const QImage first = drawBar([](Stream& s) {
        for (int i = 0; i < 4; ++i) chord(s, kQuarter, {{16}}, ChordOptions{.voice = 1});
    });
    EXPECT_GT(frame(first), 0);
    EXPECT_GT(voiceInk(first, 1), 0);
    EXPECT_EQ(voiceInk(first, 2), 0);
}

TEST_F(BadTiming, ARowEndingWithoutABarlineIsMarkedAtItsEndAndTheSwitchTurnsItAllOff) {
    auto bar = [](Stream& s) {
        for (int i = 0; i < 3; ++i) chord(s, kQuarter, {{16}});
    };
    const QImage open = drawBar(bar, false);
    // Two dotted lines at the row's right end (60 + 600).
    EXPECT_GT(countColour(open, QRect(650, 80, 20, 60), rgbOf(0x4000FF)), 5);
    EXPECT_EQ(countColour(open, QRect(0, 0, 640, 540), rgbOf(0x4000FF)), 0);

    appSettings().showBadTiming = false;
    EXPECT_TRUE(markBadTimingBars(renderUnderTest(), scoreModel(), scoreModel().currentPage, true));
    EXPECT_EQ(frame(drawBar(bar, false)), 0);
    EXPECT_EQ(frame(drawBar(bar)), 0);
}

class StaffLabels : public PageDrawingTest {};

TEST_F(StaffLabels, LabelsStandLeftOfTheirRowsAndNarrowAreasWiden) {
    Stream a, b;
    rowStart(a, 100, 100);
    clef(a, 1);
    chord(a, kQuarter, {{16}});
    add(a, {0x80, 0x88, 0x90});
    rowStart(b, 100, 200);
    clef(b, 1);
    chord(b, kQuarter, {{16}});
    add(b, {0x80, 0x88, 0x90});
    setScore({kPageBreaks, a, b}, 700, 500);
    scoreModel().staves.staffNames[1] = u"Flute";
    scoreModel().staves.staffNames[2] = u"Oboe";
    renderUnderTest().services.isStaffEmptyBeforePage = [](int) { return true; };
    const QImage image = drawScreen(740, 540);

    const auto& areas = renderUnderTest().staffLabels.areas;
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].text, "Flute");
    // Row middles 112 and 212: from 11 above to 13 below.
    EXPECT_EQ(areas[1].text, "Oboe");
    EXPECT_EQ(areas[0].rect, QRect(QPoint(5, 101), QPoint(99, 125)));
    EXPECT_EQ(areas[1].rect, QRect(QPoint(5, 201), QPoint(99, 225)));

    // The first label is drawn right-aligned, ending before the row's left.
    const QRect ink = inkBox(image.copy(QRect(0, 95, 99, 30)));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.width(), 20);
    EXPECT_LE(ink.right(), 100 - 9 + 7);
    EXPECT_GE(ink.right(), 100 - 9 + 7 - 6);

    // At a small zoom an area narrower than 32 pixels becomes 0 to 32.
    renderUnderTest().view.zoom = 0.3;
    buildStaffLabelAreas(renderUnderTest(), scoreModel());
    EXPECT_EQ(areas[0].rect, QRect(QPoint(0, 30), QPoint(32, 37)));
}

}  // namespace
}  // namespace cx
