#include "playback/performance_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/score_model.h"
#include "tests/playback/score_builder.h"

namespace cx {
namespace {

using test::StaffBuilder;

// Bars are named by their one whole note: position 10 + i is letter 'A' + i.
StaffBuilder& barNote(StaffBuilder& s, char name) { return s.note(10 + (name - 'A'), test::kWhole); }

// The order in which a walk of staff 1 meets the notes, as letters.
std::string performanceOrder(bool expand, int staff = 1) {
    WalkScore score;
    score.model = &scoreModel();
    const int staves = scoreModel().staffCount;
    for (int s = 0; s < staves; ++s) {
        score.startOffsets.push_back(0);
        score.endOffsets.push_back(static_cast<int>(scoreModel().stream(s).size()));
    }
    score.start = findInitialTempoAndMeter(scoreModel(), score.startOffsets);
    score.expandRepeats = expand;
    buildJumpMarkers(score);
    PerformanceWalk walk(score, staff);
    std::string order;
    for (WalkItem item = walk.next(); item.event != WalkEvent::End; item = walk.next()) {
        if (item.event == WalkEvent::Record && recordKind(item.record) == SymbolKind::Chord)
            order += static_cast<char>('A' + (item.record[5] & 0x1F) - 10);
        if (order.size() > 200) break;
    }
    return order;
}

void loadOne(const StaffBuilder& s) { test::loadScore({{u"Piano", s}}); }

TEST(PerformanceWalk, RepeatsAndEndings) {
    {
        // An end repeat without a start repeat repeats from the start once.
        StaffBuilder s;
        barNote(s, 'A').bar(3);
        barNote(s, 'B').bar(7).finish();
        loadOne(s);
        EXPECT_EQ(performanceOrder(true), "AAB");
        EXPECT_EQ(performanceOrder(false), "AB");
    }
    {
        // First and second endings.
        StaffBuilder s;
        s.bar(2);
        barNote(s, 'A').bar().text(12, u"1.");
        barNote(s, 'B').bar(3).text(12, u"2.");
        barNote(s, 'C').bar(7).finish();
        loadOne(s);
        EXPECT_EQ(performanceOrder(true), "ABAC");
        EXPECT_EQ(performanceOrder(false), "ABC");
    }
    {
        // A double repeat closes one section and opens the next.
        StaffBuilder s;
        barNote(s, 'A').bar(4);
        barNote(s, 'B').bar(3);
        barNote(s, 'C').bar(7).finish();
        loadOne(s);
        EXPECT_EQ(performanceOrder(true), "AABBC");
    }
    {
        // Ten endings: the ending number stops at nine and the section ends there.
        StaffBuilder s;
        s.bar(2);
        barNote(s, 'A').bar();
        for (int n = 1; n <= 10; ++n) {
            s.text(12, n < 10 ? std::u16string(1, static_cast<char16_t>(u'0' + n)) + u"." : std::u16string(u"10."));
            barNote(s, static_cast<char>('A' + n)).bar(n < 10 ? 3 : 7);
        }
        s.finish();
        loadOne(s);
        EXPECT_EQ(performanceOrder(true), "ABACADAEAFAGAHAIAJK");
    }
}

TEST(PerformanceWalk, SegnoCodaAndFine) {
    {
        // D.S. al Coda: the instruction acts as the walk enters the bar that
        // holds it; the D.S. jumps once, "To Coda" then jumps to the coda.
        StaffBuilder s;
        barNote(s, 'A').bar().text(10, u"");
        barNote(s, 'B').bar();
        barNote(s, 'C').bar().text(9, u"To Coda");
        barNote(s, 'D').bar();
        barNote(s, 'E').bar().text(10, u"D.S. al Coda");
        barNote(s, 'Q').bar().text(9, u"Coda");
        barNote(s, 'F').bar(7).finish();
        loadOne(s);
        EXPECT_EQ(performanceOrder(true), "ABCDEBCF");
        EXPECT_EQ(performanceOrder(false), "ABCDEQF");
    }
    {
        // D.S. al Fine: after the jump the bar holding "Fine" ends the walk.
        StaffBuilder s;
        barNote(s, 'A').bar().text(10, u"");
        barNote(s, 'B').bar();
        barNote(s, 'C').bar().text(10, u"Fine");
        barNote(s, 'D').bar().text(10, u"D.S. al Fine");
        barNote(s, 'Q').bar(7).finish();
        loadOne(s);
        EXPECT_EQ(performanceOrder(true), "ABCDBC");
    }
    {
        // A coda gap ends the repeat's second pass; without repeats it is passed.
        StaffBuilder s;
        barNote(s, 'A').bar().bar(9);
        barNote(s, 'B').bar(3).finish();
        loadOne(s);
        EXPECT_EQ(performanceOrder(true), "ABA");
        StaffBuilder t;
        barNote(t, 'A').bar().bar(9);
        barNote(t, 'B').bar(7).finish();
        loadOne(t);
        EXPECT_EQ(performanceOrder(true), "AB");
    }
    {
        // A D.S. without a segno does not jump.
        StaffBuilder s;
        barNote(s, 'A').bar().text(10, u"D.S.");
        barNote(s, 'B').bar(7).finish();
        loadOne(s);
        EXPECT_EQ(performanceOrder(true), "AB");
    }
}

TEST(PerformanceWalk, AStaffWithAnEmptySystemIsTimedFromAnother) {
    StaffBuilder a;
    a.clef(1).time(3, 5).note(10, 6, {.dots = 1}).bar().note(11, 6, {.dots = 1}).bar().systemBreak();
    a.note(12, 6, {.dots = 1}).bar().systemBreak().finish();
    StaffBuilder b;
    b.systemBreak().clef(7).note(16, 6, {.dots = 1}).bar().systemBreak().finish();
    test::loadScore({{u"Piano", a}, {u"Cello", b}});
    WalkScore score;
    score.model = &scoreModel();
    score.startOffsets = {0, 0, 0};
    for (int s = 0; s < 3; ++s) score.endOffsets.push_back(static_cast<int>(scoreModel().stream(s).size()));
    score.start = findInitialTempoAndMeter(scoreModel(), score.startOffsets);
    PerformanceWalk walk(score, 2);
    std::vector<int> barTicks;
    std::vector<WalkPosition> positions;
    int notes = 0;
    for (WalkItem item = walk.next(); item.event != WalkEvent::End; item = walk.next()) {
        if (item.event == WalkEvent::BarEnd) {
            barTicks.push_back(item.barTicks);
            positions.push_back(item.position);
        }
        if (item.event == WalkEvent::Record && recordKind(item.record) == SymbolKind::Chord) {
            ++notes;
            EXPECT_EQ(walk.barStartTick(), 2 * 768);  // after the two borrowed bars
            EXPECT_EQ(walk.cursor().clefType, 7);     // the other staff's clef is not taken
        }
    }
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(barTicks, (std::vector<int>{768, 768, 768}));
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[1], (WalkPosition{1, 0, 1}));
    EXPECT_EQ(positions[2], (WalkPosition{1, 1, 0}));
}

}  // namespace
}  // namespace cx
