// Notes pulled onto a barline of a plug-in session's bar-by-bar export: the
// regions around the barline, which notes the container takes, and the one
// note the tracker moves or snaps.
#include "trackdoc/vst_barline_container.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/trackdoc/track_document_fixture.h"

namespace cx::test {
namespace {

class VstBarlineTest : public TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        CXAddTrack(0, false, true);
        trackDocument().currentTrack = 0;
    }
    void addNotes(const std::vector<std::pair<float, float>>& notes) {
        for (const auto& [s, e] : notes) {
            ASSERT_TRUE(CXAddNote(0));
            NoteRecord& n = currentTrackRecord().notes[currentTrackRecord().noteCount - 1];
            n.start = n.soundStart = s;
            n.end = n.soundEnd = e;
        }
    }
    static std::pair<float, float> note(std::uint32_t i) {
        const NoteRecord& n = currentTrackRecord().notes[i];
        EXPECT_EQ(n.start, n.soundStart);
        EXPECT_EQ(n.end, n.soundEnd);
        return {n.start, n.end};
    }
};

TEST_F(VstBarlineTest, ATwoSecondBarHasZonesOfATenthOfASecond) {
    const VstBarlineContainer c(currentTrackRecord(), 10.0f, 2.0f);
    EXPECT_FLOAT_EQ(c.zoneWidth(), 0.1f);
    const float bounds[][2] = {{8.0f, 9.6f}, {9.6f, 9.7f}, {9.7f, 10.0f}, {10.0f, 10.3f}, {10.3f, 10.4f}, {10.4f, 12.0f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(c.region(i).start, bounds[i][0]) << i;
        EXPECT_FLOAT_EQ(c.region(i).end, bounds[i][1]) << i;
    }
}

TEST_F(VstBarlineTest, TheContainerTakesTheNotesAroundTheBarlineOnly) {
    // Long before, ending in the barline's zones, starting in them, after.
    addNotes({{5.0f, 6.0f}, {8.0f, 9.65f}, {9.8f, 10.1f}, {10.2f, 10.35f}, {10.5f, 11.0f}});
    const VstBarlineContainer c(currentTrackRecord(), 10.0f, 2.0f);
    EXPECT_THROW(c.Note(0), VstException);
    EXPECT_NO_THROW(c.Note(1));
    EXPECT_NO_THROW(c.Note(2));
    EXPECT_NO_THROW(c.Note(3));
    EXPECT_THROW(c.Note(4), VstException);
    EXPECT_EQ(c.eventCount(), 6u);
    // Note 1 starts in region 0 and ends in region 1; note 3 lies in 3 and 4.
    EXPECT_EQ(c.Note(1).startEvent->region->id, 0);
    EXPECT_EQ(c.Note(1).endEvent->region->id, 1);
    EXPECT_EQ(c.Note(3).endEvent->region->id, 4);
    EXPECT_FLOAT_EQ(c.nextStart(2), 10.2f);
    EXPECT_FLOAT_EQ(c.nextStart(3), 10.4f);  // none after it: the end of region 4
    // A start exactly on the barline lies after it.
    NoteRecord& onBarline = currentTrackRecord().notes[4];
    onBarline.start = 10.0f;
    onBarline.end = 10.05f;
    const VstBarlineContainer later(currentTrackRecord(), 10.0f, 2.0f);
    EXPECT_EQ(later.Note(4).startEvent->region->id, 3);
    try {
        c.Note(7);
        ADD_FAILURE();
    } catch (const VstException& e) {
        EXPECT_STREQ(e.what(), "CXNote(7)");
        EXPECT_EQ(e.operation(), "VstBarlineContainer::Note()");
    }
}

TEST_F(VstBarlineTest, ANoteOnTheBarlineIsMovedOrSnappedOnce) {
    struct Case {
        const char* what;
        float bar;
        std::vector<std::pair<float, float>> notes;  // relative to the barline at 10 s
        std::pair<float, float> expected;            // note 0 afterwards, relative
    } cases[] = {
        {"short over the barline: moved whole", 2.0f, {{-0.2f, 0.1f}}, {0.0f, 0.3f}},
        {"longer over the barline: starts on it, ends at the next start", 2.0f, {{-0.2f, 0.25f}}, {0.0f, 0.4f}},
        {"ends just after: the end snaps back", 2.0f, {{-1.0f, 0.1f}}, {-1.0f, 0.0f}},
        {"straddles from just before: the start snaps on", 2.0f, {{-0.1f, 1.0f}}, {0.0f, 1.0f}},
        {"ends before the barline: moved onto it", 2.0f, {{-0.1f, -0.05f}}, {0.0f, 0.05f}},
        {"too little before the barline: kept", 0.4f, {{-0.061f, 0.03f}}, {-0.061f, 0.03f}},
        {"nothing near the barline: kept", 2.0f, {{-1.5f, -1.0f}}, {-1.5f, -1.0f}},
    };
    for (const Case& c : cases) {
        resetTrackDocument();
        CXAddTrack(0, false, true);
        trackDocument().currentTrack = 0;
        std::vector<std::pair<float, float>> absolute;
        for (const auto& [s, e] : c.notes) absolute.emplace_back(10.0f + s, 10.0f + e);
        addNotes(absolute);
        applyPluginBarlineEvents(currentTrackRecord(), 10.0f, c.bar);
        const auto [s, e] = note(0);
        EXPECT_NEAR(s - 10.0f, c.expected.first, 1e-5) << c.what;
        EXPECT_NEAR(e - 10.0f, c.expected.second, 1e-5) << c.what;
    }
}

TEST_F(VstBarlineTest, OnlyTheNoteAtTheBarlineChanges) {
    // The last start before the barline belongs to the second note, the first
    // end after it to the first: different notes, nothing moves.
    addNotes({{9.75f, 10.1f}, {9.9f, 10.6f}});
    applyPluginBarlineEvents(currentTrackRecord(), 10.0f, 2.0f);
    EXPECT_EQ(note(0), std::make_pair(9.75f, 10.1f));
    EXPECT_EQ(note(1), std::make_pair(9.9f, 10.6f));
}

}  // namespace
}  // namespace cx::test
