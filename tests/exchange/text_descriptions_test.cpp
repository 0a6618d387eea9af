// Text descriptions read from their records and written as NIFF chunks, and
// the lyric list's verse numbering.
#include <gtest/gtest.h>

#include "exchange/lyric_list.h"
#include "exchange/text_descriptions.h"
#include "score/chord_symbol.h"
#include "tests/exchange/staff_reader_fixtures.h"

namespace cx {
namespace {

using Lines = std::vector<std::string>;

// The version must match the encoding the record was built with. The anchor reappears as the
// number after the chunk name, so 42 gives "text 42".
template <class D>
D readText(const test::StreamBytes& record, int version, std::int32_t anchor) {
    D d;
    d.Read(record.data(), version, anchor);
    return d;
}

// Takes the base class, so the description itself decides which chunk is written. Comparing the
// returned lines checks the tags and their order too.
Lines niff(const CNiffDescriptionText& d) {
    test::RecordingNiffOutput out;
    d.WriteNiff(out);
    return out.lines;
}

TEST(TextDescriptions, PageTextsAreTheSameInBothEncodings) {
    // The four position bytes are two little-endian 16-bit values: 0x0140 is 320 for x and 0x0280
    // is 640 for y.
    const auto v2 = readText<CNiffDescriptionTextTitle>(test::textRecord(5, {0x40, 0x01, 0x80, 0x02}, u"Sonata", 2), 2, 0);
    const auto v5 = readText<CNiffDescriptionTextTitle>(test::textRecord(5, {0x40, 0x01, 0x80, 0x02}, u"Sonata", 5), 5, 0);
    EXPECT_EQ(v2.text.text, u"Sonata");
    EXPECT_EQ(v5.text.text, u"Sonata");
    EXPECT_EQ(v2.x, 320);
    EXPECT_EQ(v5.y, 640);
    // Characters of the ANSI code page come through in the narrow encoding.
    const auto accented =
        readText<CNiffDescriptionTextComposer>(test::textRecord(6, {0, 0, 0, 0}, u"Caf\u00e9", 2), 2, 0);
    EXPECT_EQ(accented.text.text, u"Caf\u00e9");

    const auto copyright =
        readText<CNiffDescriptionTextCopyright>(test::textRecord(8, {10, 0, 20, 0}, u"(c)", 5), 5, 42);
    // Page texts keep the sign of y: 20 is written as 20, unlike the note-relative texts below.
    EXPECT_EQ(niff(copyright), (Lines{"text 42", "tag 3 pghd", "tag 1 10 20"}));
}

TEST(TextDescriptions, RelativeTextsDynamicsLyricsLabelsChordsAndGrids) {
    // Each offset byte counts steps of 5 and y changes sign when written: 2 becomes 10, 3 becomes
    // -15.
    const auto rehearsal = readText<CNiffDescriptionTextRehearsal>(test::textRecord(4, {0x02, 0x03}, u"A"), 5, 7);
    EXPECT_EQ(niff(rehearsal), (Lines{"text 7", "tag 3 tmsl", "tag 1 10 -15"}));

    // The high bit of an offset byte is its sign and the low seven bits its size, so 0x81 is -1
    // step, written as 5. "mf" is a known mark, so its code 6 replaces the string.
    const auto mark = readText<CNiffDescriptionTextDynamic>(test::textRecord(21, {0, 0x81}, u"mf"), 5, 9);
    EXPECT_FALSE(mark.HasString());
    EXPECT_EQ(niff(mark), (Lines{"dynm 6", "tag 3 tmsl", "tag 1 0 5"}));
    const auto words = readText<CNiffDescriptionTextDynamic>(test::textRecord(21, {0, 0}, u"molto"), 5, 9);
    EXPECT_TRUE(words.HasString());
    EXPECT_EQ(niff(words)[0], "text 9");

    auto lyric = readText<CNiffDescriptionTextLyric>(test::textRecord(1, {0, 0x87}, u"la"), 5, 3);
    // Set by hand because no lyric list is involved here to number the verses.
    lyric.verse = 1;
    EXPECT_EQ(niff(lyric), (Lines{"lyrc 3 1", "tag 3 tmsl", "tag 1 0 35"}));

    CNiffDescriptionTextLabel label;
    label.SetNumber(4, 12);
    EXPECT_EQ(label.text.text, u"4");
    EXPECT_EQ(niff(label), (Lines{"text 12"}));

    auto record = makeChordRecord(5, 5, 18, 5);
    const test::StreamBytes chordRecord(record.begin(), record.end());
    const auto chord = readText<CNiffDescriptionTextGuitarChord>(chordRecord, 5, 20);
    EXPECT_TRUE(chord.HasString());
    EXPECT_EQ(niff(chord), (Lines{"chrd 20", "tag 3 tmsl", "tag 1 0 -35"}));  // created 7 above the note
    FretDiagram d;
    d.strings = {0, 2, 2, 1, 0, 0};
    // Overwrites the same record with a grid. The chord above was read from its own copy, so it is
    // unaffected.
    encodeFretDiagram(record.data(), 5, true, d);
    const auto grid = readText<CNiffDescriptionTextGuitarGrid>(test::StreamBytes(record.begin(), record.end()), 5, 30);
    // One character per string, in array order.
    EXPECT_EQ(grid.text.text, u"022100");
    EXPECT_EQ(niff(grid), (Lines{"gtgr 6 6 30"}));

    EXPECT_EQ(dynamicCode(u"pppp"), 1);
    EXPECT_EQ(dynamicCode(u"diminuendo"), 19);
    // Only an exact match gets a code: case and trailing blanks count, and 0 means the text is no
    // known mark.
    EXPECT_EQ(dynamicCode(u"MF"), 0);
    EXPECT_EQ(dynamicCode(u"mf "), 0);
}

// Writes the lyric's string offset as it is visited.
class OrderList : public CNVLyricList {
public:
    std::vector<int> visited;

protected:
    void Visit(CNiffDescriptionTextLyric& lyric) override { visited.push_back(lyric.text.stringOffset); }
};

// The offset repeats y, so a visited lyric can be recognised by its position.
CNiffDescriptionTextLyric lyricAt(int y) {
    CNiffDescriptionTextLyric l;
    l.y = y;
    l.text.stringOffset = y;
    return l;
}

TEST(LyricList, VersesFollowTheVerticalPosition) {
    OrderList list;
    list.ForEachInVerseOrder();
    EXPECT_TRUE(list.visited.empty());
    for (int y : {10, 30, 20}) list.Insert(lyricAt(y));
    std::vector<int> verses;
    for (const auto& item : list.items()) verses.push_back(item->verse);
    // Items stay in insertion order (10, 30, 20) and only their verse numbers change: the highest
    // y, 30, is verse 0.
    EXPECT_EQ(verses, (std::vector<int>{2, 0, 1}));
    list.ForEachInVerseOrder();
    EXPECT_EQ(list.visited, (std::vector<int>{30, 20, 10}));

    // Equal positions: the later one comes first.
    OrderList same;
    CNiffDescriptionTextLyric first = lyricAt(5), second = lyricAt(5);
    second.text.stringOffset = 6;
    same.Insert(first);
    same.Insert(second);
    // The first lyric loses verse 0 to the later one at the same height.
    EXPECT_EQ(same.items()[0]->verse, 1);
    EXPECT_EQ(same.items()[1]->verse, 0);

    test::RecordingNiffOutput out;
    CNiffLyricList niffList(out);
    niffList.Insert(lyricAt(-35));
    niffList.Insert(lyricAt(-70));
    niffList.ForEachInVerseOrder();
    // Here y is already scaled, so writing only flips its sign: -35 becomes 35. Being the higher
    // of the two, it is verse 0.
    EXPECT_EQ(out.lines, (Lines{"lyrc -35 0", "tag 3 tmsl", "tag 1 0 35", "lyrc -70 1", "tag 3 tmsl", "tag 1 0 70"}));
}

}  // namespace
}  // namespace cx
