// Beam, tuplet, slur, tie and hairpin states driven by events as the NIFF
// writer drives them: each chord's read event, then its output event.
#include <gtest/gtest.h>

#include "exchange/niff_writer_error.h"
#include "exchange/symbol_states.h"
#include "tests/exchange/staff_reader_fixtures.h"

namespace cx {
namespace {

using FileExporting::CTimeSig;
using Lines = std::vector<std::string>;

ChordRecord chord(int voice, CBeatCounter duration, bool beamed = false, bool beamStart = false, bool grace = false) {
    ChordRecord c;
    c.voice = voice;
    c.duration = duration;
    c.beamed = beamed;
    c.beamStart = beamStart;
    c.grace = grace;
    return c;
}

// One stem: the block starts, the read event, then the stem is written.
void stem(SymbolStateList& list, test::RecordingNiffOutput& out, const ChordRecord& c) {
    list.Dispatch(CNiffEventPreReadNewBlock());
    list.Dispatch(CNiffEventOnReadStem(c));
    out.lines.push_back("stem");
    list.Dispatch(CNiffEventOnOutputStem(out, c.voice, c.beamed != 0, c.grace != 0));
}

void rest(SymbolStateList& list, test::RecordingNiffOutput& out, int voice, CBeatCounter duration) {
    list.Dispatch(CNiffEventPreReadNewBlock());
    list.Dispatch(CNiffEventOnReadRest(voice, duration));
    out.lines.push_back("rest");
    list.Dispatch(CNiffEventOnOutputRest(out, voice));
}

void head(SymbolStateList& list, test::RecordingNiffOutput& out, int voice, std::uint8_t key, bool grace = false) {
    list.Dispatch(CNiffEventOnReadNotehead(voice, key, key, false, grace));
    out.lines.push_back("note");
    list.Dispatch(CNiffEventOnOutputNotehead(out, voice, key, key, false));
}

TEST(SymbolStates, BeamNodesCountTheStemsOfTheGroup) {
    SymbolStateList list;
    test::RecordingNiffOutput out;
    const CBeatCounter eighth(1, 8);
    // The beam is made after the first stem's read event, before its output.
    list.Dispatch(CNiffEventOnReadStem(chord(0, eighth, true, true)));
    list.AddBeam(0, 3);
    out.lines.push_back("stem");
    list.Dispatch(CNiffEventOnOutputStem(out, 0, true, false));
    stem(list, out, chord(0, eighth, true, false, true));  // a grace stem is no node
    stem(list, out, chord(1, eighth, true));               // another voice
    stem(list, out, chord(0, eighth, true));
    stem(list, out, chord(0, eighth, true));
    EXPECT_EQ(list.count(), 1);
    stem(list, out, chord(0, eighth));  // completes the state and removes it
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(out.lines, (Lines{"stem", "beam 0 2", "tag 18 0", "tag 28 3", "stem", "stem", "stem", "beam 1 1",
                                "tag 18 0", "stem", "beam 2 0", "tag 18 0", "stem"}));

    // The next beam of the list gets the next id; a beam of a voice in
    // progress, or a group of fewer than 2, is refused.
    list.AddBeam(0, 2);
    EXPECT_EQ(list.at(0).id, 1);
    EXPECT_THROW(list.AddBeam(0, 2), CNiffWriterError);
    EXPECT_THROW(list.AddBeam(1, 1), CNiffWriterError);
    // A beamed group whose next stem in its voice is not beamed.
    EXPECT_THROW(list.Dispatch(CNiffEventOnReadStem(chord(0, CBeatCounter(1, 8)))), CNiffWriterError);
}

TEST(SymbolStates, TripletNodesAndTheirEndAtTheBarline) {
    TupletRecord t;
    t.ratio = CTimeSig(3, 8);
    t.span = CBeatCounter(1, 4);
    t.bracket = 7;
    t.noteCount = 3;
    SymbolStateList list;
    test::RecordingNiffOutput out;
    list.AddTuplet(t, nullptr);
    EXPECT_EQ(list.TimeScale(0).Compare(CBeatCounter(2, 3)), 0);
    EXPECT_EQ(list.TimeScale(1).Compare(CBeatCounter(1, 1)), 0);
    for (int i = 0; i < 3; ++i) stem(list, out, chord(0, CBeatCounter(1, 8)));
    list.Dispatch(CNiffEventPreReadNewBlock());
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(out.lines, (Lines{"stem", "tupl", "tag 45 3 8 1 4 7", "tag 18 0", "tag 28 3", "stem", "tupl",
                                "tag 18 0", "stem", "tupl", "tag 18 0"}));

    // Notes past the barline get no node: the state ends with its bar.
    EXPECT_EQ(list.AddTuplet(t, nullptr).id, 1);
    stem(list, out, chord(0, CBeatCounter(1, 8)));
    list.Dispatch(CNiffEventOnEndOfBar());
    EXPECT_EQ(list.count(), 0);

    // A tuplet of no notes is refused, and still uses up its id.
    t.noteCount = 0;
    EXPECT_THROW(list.AddTuplet(t, nullptr), CNiffWriterError);
    EXPECT_EQ(list.nextTupletId, 3);
}

TEST(SymbolStates, SlurAndHairpinNodesAtTheirStartAndEnd) {
    SymbolStateList list;
    test::RecordingNiffOutput out;
    SlurRecord slur;
    slur.length = CBeatCounter(1, 4);
    CNiffSymbolMeasure measure;
    list.AddSlur(slur).SetHandler(&measure);
    // Used up by its first note: the end node follows at the next stem.
    stem(list, out, chord(0, CBeatCounter(1, 4)));
    rest(list, out, 1, CBeatCounter(1, 4));  // another voice
    stem(list, out, chord(0, CBeatCounter(1, 8)));
    EXPECT_EQ(measure.span.Compare(CBeatCounter(1, 4)), 0);
    EXPECT_FALSE(measure.done);
    list.Dispatch(CNiffEventPreReadNewBlock());
    EXPECT_TRUE(measure.done);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(out.lines, (Lines{"stem", "slur", "tag 44 1", "tag 18 0", "tag 28 2", "rest", "stem", "slur",
                                "tag 18 0"}));

    // A crescendo of a whole note follows voice 0 only.
    out.lines.clear();
    CNiffDescriptionHairpin hairpin(CNiffDescriptionHairpin::kCrescendo);
    hairpin.duration = CBeatCounter(1, 1);
    list.AddHairpin(hairpin);
    stem(list, out, chord(0, CBeatCounter(1, 2)));
    stem(list, out, chord(1, CBeatCounter(1, 4)));
    rest(list, out, 0, CBeatCounter(1, 2));
    list.Dispatch(CNiffEventPreReadNewBlock());
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(out.lines, (Lines{"stem", "hrpn 2", "tag 44 1", "tag 18 0", "tag 28 2", "stem", "rest", "hrpn 2",
                                "tag 18 0"}));
}

TEST(SymbolStates, TiesFindTheirPartnerInTheNextChordOfTheirVoice) {
    SymbolStateList list;
    test::RecordingNiffOutput out;
    stem(list, out, chord(0, CBeatCounter(1, 4)));
    list.AddTie(0, 5);  // made while the starting head is handled
    head(list, out, 0, 5);
    head(list, out, 0, 7);
    stem(list, out, chord(1, CBeatCounter(1, 4)));  // voice 1 is no partner
    head(list, out, 1, 5);
    stem(list, out, chord(0, CBeatCounter(1, 4)));
    head(list, out, 0, 5);
    list.Dispatch(CNiffEventPreReadNewBlock());
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(out.lines, (Lines{"stem", "note", "tie ", "tag 44 2", "tag 18 0", "tag 28 2", "note", "stem", "note",
                                "stem", "note", "tie ", "tag 18 0"}));

    // A rest in the voice drops a tie after its first node.
    out.lines.clear();
    stem(list, out, chord(0, CBeatCounter(1, 4)));
    list.AddTie(0, 5);
    head(list, out, 0, 5);
    rest(list, out, 0, CBeatCounter(1, 4));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(out.lines, (Lines{"stem", "note", "tie ", "tag 44 2", "tag 18 1", "tag 28 2", "rest"}));

    // Without a partner the tie is dropped at the chord after the next one.
    list.AddTie(0, 5);
    list.Dispatch(CNiffEventOnReadNotehead(0, 5, 5, false, false));
    stem(list, out, chord(0, CBeatCounter(1, 4)));
    stem(list, out, chord(0, CBeatCounter(1, 4)));
    EXPECT_EQ(list.count(), 0);

    // A partner head written while the tie is not due is an error.
    list.AddTie(0, 9);
    EXPECT_THROW(list.Dispatch(CNiffEventOnOutputNotehead(out, 0, 9, 9, false)), CNiffWriterError);
}

TEST(SymbolStates, IdsCountPerKindAndClonesKeepTheirOwnHandlers) {
    SymbolStateList list;
    list.AddBeam(0, 2);
    list.AddSlur(SlurRecord{});
    list.AddBeam(1, 2);
    EXPECT_EQ(list.at(0).id, 0);
    EXPECT_EQ(list.at(1).id, 0);
    EXPECT_EQ(list.at(2).id, 1);
    list.Clear();
    EXPECT_EQ(list.AddSlur(SlurRecord{}).id, 1);  // counters survive clearing

    CNiffNodeCounter counter;
    TupletRecord t;
    t.ratio = CTimeSig(3, 8);
    t.span = CBeatCounter(1, 4);
    t.noteCount = 3;
    list.AddTuplet(t, &counter);
    const SymbolStateList copy = list;
    EXPECT_EQ(copy.count(), 2);
    EXPECT_EQ(copy.nextSlurId, 2);
    test::RecordingNiffOutput out;
    for (int i = 0; i < 3; ++i) stem(list, out, chord(0, CBeatCounter(1, 8)));
    list.Dispatch(CNiffEventPreReadNewBlock());
    EXPECT_EQ(counter.count, 3);
    EXPECT_TRUE(counter.done);
    EXPECT_NE(&copy.at(1).handler(), &counter);  // a clone keeps its own handler

    CNiffSymbolEventHandler plain;
    EXPECT_THROW(plain.Unexpected(), CNiffWriterError);
    EXPECT_THROW(counter.Unexpected(), CNiffWriterError);
    CNiffSymbolMeasure measure;
    measure.Unexpected();
    EXPECT_TRUE(measure.done);
}

}  // namespace
}  // namespace cx
