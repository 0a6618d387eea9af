// The staff reader walks hand-built streams; the expected calls and the
// per-voice timelines are worked out from the music in each fixture.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "exchange/niff_writer_error.h"
#include "exchange/staff_reader.h"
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

// Logs the calls a plain reader makes and, per voice, where each chord or
// rest starts in its bar and how long it lasts there.
class RecordingReader : public CNVReader {
public:
    Lines log;
    std::map<int, Lines> voices;
    int blocks = 0;
    bool lookAhead = false;

    using CNVReader::CNVReader;

    void PreReadNewBlock() override {
        ++blocks;
        CNVReader::PreReadNewBlock();
    }
    void OnEndOfBar(int style) override {
        log.push_back("bar " + std::to_string(style));
        CNVReader::OnEndOfBar(style);
    }
    void OnLeadingRepeatBarline(int style) override { log.push_back("leading repeat " + std::to_string(style)); }
    void OnOpenBarAtSystemBreak() override {
        log.push_back("open bar");
        CNVReader::OnOpenBarAtSystemBreak();
    }
    void OnSystemBreak() override {
        log.push_back("system");
        CNVReader::OnSystemBreak();
    }
    void OnPageBreak() override {
        log.push_back("page");
        CNVReader::OnPageBreak();
    }
    void OnEndOfScore() override {
        log.push_back("end");
        CNVReader::OnEndOfScore();
    }
    void OnClef(int shape, int step, int octave) override {
        log.push_back("clef " + std::to_string(shape) + " " + std::to_string(step) + " " + std::to_string(octave));
        CNVReader::OnClef(shape, step, octave);
    }
    void OnKeySignature(int code) override {
        log.push_back("key " + std::to_string(code));
        CNVReader::OnKeySignature(code);
    }
    void OnTimeSignature(CTimeSig& ts, bool flag) override {
        log.push_back("time " + std::to_string(ts.numerator) + "/" + std::to_string(ts.denominator));
        CNVReader::OnTimeSignature(ts, flag);
    }
    void OnChord(ChordRecord& chord) override {
        std::string heads;
        for (const NoteheadEntry& h : chord.heads) heads += (heads.empty() ? "" : " ") + std::to_string(h.position);
        log.push_back("chord v" + std::to_string(chord.voice) + " " + str(chord.duration) + " [" + heads + "]");
        CNVReader::OnChord(chord);
    }
    void OnRest(RestRecord& rest) override {
        std::string line = "rest v" + std::to_string(rest.voice) + " " + str(rest.duration);
        if (rest.barCount) line += " bars " + std::to_string(rest.barCount);
        log.push_back(line);
        CNVReader::OnRest(rest);
    }
    void AdvanceAfterChord(ChordRecord& chord) override {
        note(chord.voice, chord.TimedDuration());
        CNVReader::AdvanceAfterChord(chord);
    }
    void AdvanceAfterRest(RestRecord& rest) override {
        note(rest.voice, rest.duration);
        CNVReader::AdvanceAfterRest(rest);
    }
    void OnTuplet(TupletRecord& t) override {
        log.push_back("tuplet " + str(t.ratio) + " " + str(t.span));
        CNVReader::OnTuplet(t);
    }
    void OnSlur(SlurRecord& s) override { log.push_back("slur v" + std::to_string(s.voice) + " " + str(s.length)); }
    void OnGroupType2() override { log.push_back("tie"); }
    void OnGroupType10(int code) override { log.push_back("pedal " + std::to_string(code)); }
    void OnGroupType12(int code) override { log.push_back("ornament " + std::to_string(code)); }
    void OnHairpin(CNiffDescriptionHairpin& h) override { log.push_back("hairpin " + std::to_string(h.type)); }
    void OnText(CNiffDescriptionText& d) override {
        log.push_back("text " + std::string(d.text.text.begin(), d.text.text.end()) + " " + std::to_string(d.x) + " " +
                      std::to_string(d.y));
    }
    void OnTextValuePair(const PositionPair& p) override {
        log.push_back("pair " + std::to_string(p.first) + " " + std::to_string(p.second));
    }
    bool WantsLookAhead() override { return lookAhead; }

private:
    void note(int voice, const CBeatCounter& duration) {
        const int v = voice < 0 ? 0 : voice;
        voices[voice].push_back("b" + std::to_string(timing.barNumber) + " @" + str(timing.voices[v].elapsed) + " " +
                                str(symbolStates.TimeScale(voice).Times(duration)));
    }
};

TEST(StaffReader, MinimalScorePadsItsHalfEmptyBar) {
    auto score = test::makeScore({{0x88, 0x90}, test::kMinimalMusicStaff});
    RecordingReader r(*score);
    r.Reset({});
    r.AttachAt(0, 1);
    r.Read(0);
    EXPECT_EQ(r.log, (Lines{"clef 1 2 0", "key 0", "time 4/4", "chord v0 1/4 [-2]", "rest v0 1/4", "bar 0",
                            "rest v0 1/4", "rest v0 1/4", "system"}));
    EXPECT_EQ(r.voices[0], (Lines{"b1 @0/1 1/4", "b1 @1/4 1/4", "b1 @1/2 1/4", "b1 @3/4 1/4"}));
    EXPECT_EQ(r.timing.barNumber, 2);
    EXPECT_TRUE(r.stop);

    // Stepping over three records makes no call for them at all.
    RecordingReader skip(*score);
    skip.Reset({});
    skip.AttachAt(0, 1);
    skip.Read(3);
    EXPECT_EQ(skip.log.front(), "chord v0 1/4 [-2]");
    EXPECT_EQ(r.blocks - skip.blocks, 3);

    // A stopped reader reads nothing more until it is reset.
    const int before = r.blocks;
    r.Read(0);
    EXPECT_EQ(r.blocks, before + 1);
    EXPECT_EQ(r.log.back(), "system");
}

TEST(StaffReader, VoicesTupletsSlursTiesAndLyrics) {
    auto score = test::makeScore({{0x88, 0x90}, test::kTwoVoiceStaff});
    RecordingReader r(*score);
    r.Reset({CTimeSig(3, 4), CTimeSig::NoChange()});
    r.AttachAt(0, 1);
    r.Read(0);
    EXPECT_EQ(r.log, (Lines{"clef 1 2 0", "time 3/4", "tuplet 3/8 1/4", "chord v0 1/8 [2]", "chord v0 1/8 [4]",
                            "chord v0 1/8 [6]", "slur v0 1/2", "tie", "chord v0 1/2 [2]", "bar 0", "text la 0 -35",
                            "chord v0 1/2 [2]", "chord v1 1/4 [-2]", "rest v1 1/4", "chord v0 1/4 [4]", "bar 7",
                            "system"}));
    EXPECT_EQ(r.voices[0], (Lines{"b1 @0/1 1/12", "b1 @1/12 1/12", "b1 @1/6 1/12", "b1 @1/4 1/2", "b2 @0/1 1/2",
                                  "b2 @1/2 1/4"}));
    EXPECT_EQ(r.voices[1], (Lines{"b2 @0/1 1/4", "b2 @1/4 1/4"}));
    EXPECT_EQ(r.symbolStates.count(), 0);  // the triplet ended with its third note
}

TEST(StaffReader, SeveralStavesReadIndependently) {
    const StreamBytes staff2 = {0x39, 0x00, 0x3A, 0x0C, 0x1C, 0x00, 0x00, 0x20, 0x0A, 0x00, 0x80, 0x88, 0x90};
    auto score = test::makeScore({{0x88, 0x90}, test::kMinimalMusicStaff, staff2});
    RecordingReader r(*score);
    r.Reset({});
    r.AttachAt(0, 2);
    r.Read(0);
    // Bass clef, three sharps, a whole note with its stem down; the bar is full.
    EXPECT_EQ(r.log, (Lines{"clef 2 6 0", "key 3", "chord v0 1/1 [-2]", "bar 0", "system"}));
    EXPECT_EQ(r.voices[0], (Lines{"b1 @0/1 1/1"}));
}

TEST(StaffReader, OverfullBarsDropTheirRestUntilTheBarline) {
    // A double-dotted half and a sixteenth fill 15/16; the quarter does not
    // fit, and the sixteenth rest after it is dropped although it would.
    const StreamBytes staff = {0x0C, 0x98, 0, 0, 0, 0x0C,  0x0C, 0x0C, 0, 0, 0, 0x0C, 0x0C, 0x14, 0, 0, 0, 0x0C,
                               0x35, 0x00, 0x00,           0x0C, 0x14, 0, 0, 0, 0x0C,  0x80, 0x88, 0x90};
    auto score = test::makeScore({{0x88, 0x90}, staff});
    RecordingReader r(*score);
    r.Reset({});
    r.AttachAt(0, 1);
    r.Read(0);
    EXPECT_EQ(r.log, (Lines{"chord v0 7/8 [0]", "chord v0 1/16 [0]", "bar 0", "rest v0 1/16", "chord v0 1/4 [0]",
                            "open bar", "bar 0", "rest v0 1/4", "rest v0 1/4", "rest v0 1/4", "system"}));
    EXPECT_EQ(r.voices[0], (Lines{"b1 @0/1 7/8", "b1 @7/8 1/16", "b1 @15/16 1/16", "b2 @0/1 1/4", "b2 @1/4 1/4",
                                  "b2 @1/2 1/4", "b2 @3/4 1/4"}));
}

TEST(StaffReader, BarlinesMarksAndRecordsThatMakeNoCall) {
    const StreamBytes staff = test::concat({
        {0x10, 0x10},              // a leading start repeat, then a start repeat as a barline
        {0xB2, 0x03, 0x80},        // hidden key signature, time-signature marker
        test::textRecord(2, {0, 0}, u"x"), test::textRecord(3, {0, 0}, u"y"), test::textRecord(24, {0, 0}, u"z"),
        {0x2D, 0x00},              // a rest of 2 bars
        {0x48},                    // the gap before a coda: a normal barline
        {0x1D, 0x00},              // a rest of 1 bar: no label
        {0xE6, 0, 0, 3, 0, 0xD6, 0, 0, 1, 0, 0xFE, 0, 0, 0, 0},  // ornament, pedal, void group
        test::textRecord(16, {0x10, 0x00, 0x20, 0x00}, u""),
        {0x97, 7, 0, 0, 0x85, 20, 0, 0x85, 2, 0},  // crescendo
        {0x80, 0x88, 0x90},
    });
    auto score = test::makeScore({{0x88, 0x90}, staff});
    RecordingReader r(*score);
    r.Reset({});
    r.AttachAt(0, 1);
    r.Read(0);
    // The empty first bar gets a whole-bar rest for all voices; a multi-bar
    // rest lasts one bar of the time signature as written and labels itself
    // with its count from 2 bars.
    EXPECT_EQ(r.log, (Lines{"leading repeat 2", "bar 2", "rest v-1 1/1 bars 1", "rest v0 4/4 bars 2", "text 2 0 0",
                            "bar 0", "rest v0 4/4 bars 1", "ornament 3", "pedal 1", "pair 16 32", "hairpin 2",
                            "open bar", "bar 0", "system"}));
    EXPECT_TRUE(r.contentSinceSystemBreak == false);
}

TEST(StaffReader, TextRecordsBecomeDescriptions) {
    for (int version : {2, 5}) {
        const StreamBytes staff0 = test::concat({
            test::textRecord(5, {0x10, 0x00, 0x20, 0x00}, u"Title", version),
            test::textRecord(25, {0x10, 0x00, 0x30, 0x00}, u"Sub", version),
            test::textRecord(6, {1, 0, 2, 0}, u"Composer", version),
            test::textRecord(7, {1, 0, 3, 0}, u"Words", version),
            test::textRecord(8, {1, 0, 4, 0}, u"(c)", version),
            test::textRecord(17, {1, 0, 5, 0}, u"General", version),
            test::textRecord(20, {1, 0, 6, 0}, u"7", version),
            test::textRecord(0, {0x01, 0x81}, u"misc", version),
            test::textRecord(4, {0x02, 0x03}, u"A", version),
            test::textRecord(21, {0x00, 0x87}, u"mf", version),
            test::textRecord(22, {0x00, 0x05}, u"pizz.", version),
            test::textRecord(23, {0x00, 0x05}, u"Allegro", version),
            {0x88, 0x90},
        });
        auto score = test::makeScore({staff0}, version);
        RecordingReader r(*score);
        r.Reset({});
        r.AttachAt(0, 0);
        r.Read(0);
        EXPECT_EQ(r.log, (Lines{"text Title 16 32", "text Sub 16 48", "text Composer 1 2", "text Words 1 3",
                                "text (c) 1 4", "text General 1 5", "text 7 1 6", "text misc 5 -5", "text A 10 15",
                                "text mf 0 -35", "text pizz. 0 25", "text Allegro 0 25", "page"}))
            << version;
    }
}

TEST(StaffReader, ChordSymbolsAndGridsOfOneRecord) {
    StreamBytes chord = {0x77, 0x07, 0x00, 0x00, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00};
    // Symbol and grid, base fret 0, every string muted but the first (open),
    // root D (3), major, bass D.
    chord[5] = 0x03 | (0 << 6);
    chord[6] = 0xFE;
    chord[7] = 0xFF;
    chord[8] = 0x03;
    chord[9] = 0x18;
    auto score = test::makeScore({{0x88, 0x90}, test::concat({chord, {0x80, 0x88, 0x90}})});
    RecordingReader r(*score);
    r.Reset({});
    r.AttachAt(0, 1);
    r.Read(0);
    ASSERT_EQ(r.log.size(), 3u);
    EXPECT_EQ(r.log[0], "text D 0 35");
    EXPECT_EQ(r.log[1], "text 0xxxxx 0 35");
}

TEST(StaffReader, DamagedStreamsRaiseTheErrorAndStayInsideTheirStream) {
    auto poisonTail = [](ScoreModel& m, int staff) {
        // What lies past the used length must never be read: make it an end
        // of the score that would look like a clean stop.
        std::uint8_t* block = m.staffStreams.stream(staff);
        const int length = m.staffStreams.length(staff);
        for (int i = 0; i < kStreamSpareBytes; ++i) block[length + i] = 0x90;
    };
    const std::vector<StreamBytes> damaged = {
        {0x09, 0x00, 0x0C, 0x14, 0, 0, 0, 0x0C, 0x00},  // no end of the score
        {0x09, 0x00, 0x1C, 0x14, 0, 0, 0, 0x0C},        // a chord whose heads run past the end
        {0x0F, 0x20, 0x00, 0x00, 0x00, 0x41, 0x00},     // a text whose length runs past the end
        {0x0C, 0x3C, 0, 0, 0, 0x0C, 0x80, 0x88, 0x90},  // a note-value code of 15
    };
    for (const StreamBytes& stream : damaged) {
        auto score = test::makeScore({{0x88, 0x90}, stream});
        poisonTail(*score, 1);
        RecordingReader r(*score);
        r.Reset({});
        r.AttachAt(0, 1);
        EXPECT_THROW(r.Read(0), CNiffWriterError) << int(stream[0]);
        EXPECT_FALSE(r.stop);
    }

    auto score = test::makeScore({{0x88, 0x90}, test::kMinimalMusicStaff});
    RecordingReader r(*score);
    EXPECT_THROW(r.AttachAt(0, 2), CNiffWriterError);  // staff == staffCount
    EXPECT_EQ(r.staff, 2);
    EXPECT_THROW(r.AttachAt(test::kMinimalMusicStaff.size(), 1), CNiffWriterError);
    const std::uint8_t outside = 0x90;
    EXPECT_THROW(r.Attach(&outside, 1), CNiffWriterError);
    r.Attach(score->staffStreams.stream(1) + 5, 1);
    EXPECT_EQ(r.current, 5u);
}

TEST(StaffReader, TupletRecordsWithoutANoteValueAreDropped) {
    // Base value 200 gives no note value: the record is dropped, the notes
    // after it are read unscaled.
    const StreamBytes staff = {0x86, 0x20, 0x00, 0x03, 200, 0x0C, 0x10, 0, 0, 0, 0x0C, 0x80, 0x88, 0x90};
    auto score = test::makeScore({{0x88, 0x90}, staff});
    RecordingReader r(*score);
    r.Reset({});
    r.AttachAt(0, 1);
    r.Read(0);
    EXPECT_EQ(r.log.front(), "chord v0 1/8 [0]");
    EXPECT_EQ(r.voices[0].front(), "b1 @0/1 1/8");
}

}  // namespace
}  // namespace cx
