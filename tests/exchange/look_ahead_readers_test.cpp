// Reading ahead: beam groups, the next note, tuplet note counts, slur spans,
// tie partners, and the texts of the NIFF string table.
#include <gtest/gtest.h>

#include <sstream>

#include "exchange/look_ahead_readers.h"
#include "exchange/niff_writer_error.h"
#include "tests/exchange/staff_reader_fixtures.h"

namespace cx {
namespace {

using FileExporting::CTimeSig;
using test::StreamBytes;
using Lines = std::vector<std::string>;

std::string str(const CBeatCounter& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// A reader that asks for every look-ahead and logs what it learnt.
class LookAheadLog : public CNVReader {
public:
    Lines log;
    using CNVReader::CNVReader;
    bool WantsLookAhead() override { return true; }
    void OnChord(ChordRecord& c) override {
        std::string line = "chord v" + std::to_string(c.voice);
        if (c.beamed) line += c.beamStart ? " starts " + std::to_string(c.beamNoteCount) : " beamed";
        for (const NoteheadEntry& h : c.heads) line += h.tied ? " tied" : " free";
        log.push_back(line);
        CNVReader::OnChord(c);
    }
    void OnTuplet(TupletRecord& t) override {
        log.push_back("tuplet " + str(t.ratio) + " of " + std::to_string(t.noteCount));
        CNVReader::OnTuplet(t);
    }
    void OnSlur(SlurRecord& s) override { log.push_back("slur " + str(s.length)); }
};

Lines readAll(const StreamBytes& staff, const TimeSignatureQueue& queue = {}) {
    auto score = test::makeScore({{0x88, 0x90}, staff});
    LookAheadLog r(*score);
    r.Reset(queue);
    r.AttachAt(0, 1);
    r.Read(0);
    return r.log;
}

TEST(LookAhead, BeamGroupsTupletCountsSlurSpansAndTies) {
    // The slur starts before the half note of bar 1 and, with the next note
    // added to its written length of 1/2, runs to the end of the half note in
    // bar 2: a span of one whole note. Every head answers that a tie may
    // follow.
    const Lines log = readAll(test::kTwoVoiceStaff, {CTimeSig(3, 4), CTimeSig::NoChange()});
    EXPECT_EQ(log, (Lines{"tuplet 3/8 of 3", "chord v0 starts 3 tied", "chord v0 beamed tied", "chord v0 beamed tied",
                          "slur 1/1", "chord v0 tied", "chord v0 tied", "chord v1 tied", "chord v0 tied"}));
}

TEST(LookAhead, BeamGroupsStopAtBarlinesOtherGroupsAndUnbeamedChords) {
    // A group start on the last chord of a bar counts 1 and loses its flags.
    EXPECT_EQ(readAll({0x0C, 0x14, 0, 0, 0xC0, 0x0C, 0x00, 0x80, 0x88, 0x90})[0], "chord v0 tied");

    // Voice 1's chords (all starting at the bar position) interleave with
    // voice 0's; a grace chord inside voice 0's group counts for nothing.
    const StreamBytes staff = {
        0x0C, 0x10, 0, 0, 0xC0, 0x0C,  // v0 starts
        0x0C, 0x11, 0, 0, 0xC8, 0x0C,  // v1 starts
        0x0C, 0x10, 0, 0x80, 0x44, 0x0C,  // v0 grace, beamed
        0x0C, 0x10, 0, 0, 0x40, 0x0C,  // v0
        0x0C, 0x11, 0, 0, 0x48, 0x0C,  // v1
        0x0C, 0x10, 0, 0, 0xC0, 0x0C,  // v0: a new group starts
        0x0C, 0x10, 0, 0, 0x40, 0x0C,  // v0
        0x0C, 0x11, 0, 0, 0x08, 0x0C,  // v1 not beamed
        0x80, 0x88, 0x90,
    };
    const Lines log = readAll(staff);
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0], "chord v0 starts 2 tied");
    EXPECT_EQ(log[1], "chord v1 starts 2 tied");
    EXPECT_EQ(log[2], "chord v0 tied");  // a grace chord has no beam flags
    EXPECT_EQ(log[5], "chord v0 starts 2 tied");
}

TEST(LookAhead, TheNextNoteAndTupletsWithoutNotes) {
    // A slur, a rest, then a grace chord: the next note takes no time.
    const StreamBytes staff = {0x8E, 0x20, 0x00, 0x40, 0x08, 0x55, 0x00, 0x0C, 0x10, 0, 0x80, 0x04, 0x0C,
                               0x0C, 0x14, 0, 0, 0, 0x0C, 0x80, 0x88, 0x90};
    auto score = test::makeScore({{0x88, 0x90}, staff});
    CNVReader source(*score);
    source.Reset({});
    source.AttachAt(0, 1);
    EXPECT_EQ(str(lookAheadNextNoteDuration(source)), "0/1");
    source.AttachAt(7, 1);
    EXPECT_EQ(str(lookAheadNextNoteDuration(source)), "0/1");
    source.AttachAt(13, 1);
    EXPECT_EQ(str(lookAheadNextNoteDuration(source)), "1/4");
    source.AttachAt(19, 1);
    EXPECT_EQ(str(lookAheadNextNoteDuration(source)), "0/1");  // nothing before the system ends
    EXPECT_EQ(tieFollows(source, 0, 0), 1);                      // a tie answers yes without a partner

    // A tuplet at the end of a system counts no notes and is not reported.
    EXPECT_EQ(readAll({0x0C, 0x14, 0, 0, 0, 0x0C, 0x86, 0x20, 0, 3, 15, 0x80, 0x88, 0x90}),
              (Lines{"chord v0 tied"}));
}

TEST(LookAhead, StringsOfAPageInReadingOrder) {
    const StreamBytes staff0 = test::concat({
        test::textRecord(5, {0, 0, 0, 0}, u"Title"),
        test::textRecord(21, {0, 0}, u"mf"),     // a dynamic mark uses no string
        test::textRecord(21, {0, 0}, u"molto"),  // any other dynamic text does
        test::textRecord(25, {0, 0, 0, 0}, u"Sub\x13hidden\x14"),
        {0x88, 0x90},
    });
    auto score = test::makeScore({staff0});
    NiffStringList strings;
    CNVReaderStrings collector(*score);
    collector.Reset({});
    collector.AttachAt(0, 0);
    collector.Collect(strings);
    ASSERT_EQ(strings.count(), 3);
    EXPECT_EQ(strings.records()[0].text, u"Title");
    EXPECT_EQ(strings.records()[0].stringOffset, 0);
    EXPECT_EQ(strings.records()[1].text, u"molto");
    EXPECT_EQ(strings.records()[1].stringOffset, 6);
    EXPECT_EQ(strings.records()[2].text, u"Sub");
    EXPECT_EQ(strings.records()[2].stringOffset, 12);
    EXPECT_EQ(strings.PeekOffset(), 0);
    strings.Next();
    EXPECT_EQ(strings.PeekOffset(), 6);
}

}  // namespace
}  // namespace cx
