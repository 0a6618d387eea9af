// The output core and element writers of the MusicXML writer, written into
// memory.
#include <gtest/gtest.h>

#include <string>

#include "exchange/bar_padding.h"
#include "exchange/musicxml_bar_padder.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "score/score_model.h"
#include "tests/exchange/musicxml_fixtures.h"

namespace cx {
namespace {

using test::mxl::WriterInMemory;

// Each row is run twice, once through the copy that returns the escaped text and once through the
// call that only measures it. Some plain ASCII characters, such as the vertical bar, backslash,
// backquote and tab, also become references, while the apostrophe stays as it is.
TEST(MusicXmlEscaping, EveryCharacterLeavesAsAsciiAndOneReferencePerCodePoint) {
    struct Case {
        std::u16string text;
        // References are lower-case hexadecimal with at least four digits: U+00E9 gives &#x00e9;
        // and U+1D11E needs five. A surrogate without its partner, high or low, disappears and its
        // neighbours stay.
        std::string escaped;
    } cases[] = {
        {u"Allegro 2 (fast)", "Allegro 2 (fast)"},
        {u"<", "&lt;"},
        {u"\"", "&quot;"},
        {u"A & B", "A &amp; B"},
        {u">", "&gt;"},
        {u"'", "'"},
        {u"|", "&#x007c;"},
        {u"\\`", "&#x005c;&#x0060;"},
        {u"\u00e9", "&#x00e9;"},
        {u"\t", "&#x0009;"},
        {u"\x7f", "&#x007f;"},
        // A character beyond the BMP is one reference, not two.
        {u"\U0001D11E", "&#x1d11e;"},
        // Characters XML does not allow are left out.
        {u"a\x01" u"b\x1f", "ab"},
        {std::u16string{u'a', char16_t(0xD834), u'b'}, "ab"},
        {std::u16string{char16_t(0xDD1E), u'c'}, "c"},
        {u"\xFFFE\xFFFF!", "!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapedCopy(c.text), c.escaped);
        // With a null target escapeText writes nothing and returns the room needed, one more than
        // the escaped characters. "A &amp; B" has 9 characters, so 10 is expected.
        EXPECT_EQ(escapeText(nullptr, c.text), static_cast<int>(c.escaped.size()) + 1);
    }
    // Empty text still needs the one extra place.
    EXPECT_EQ(escapeText(nullptr, u""), 1);
}

TEST(MusicXmlWriter, ElementLinesAndIndentation) {
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    // The name carries the attribute as well: "part id" with 3 and the prefix "P" becomes part
    // id="P3". The close call below therefore takes the bare name "part".
    w.openElementWithId("part id", 3, "P");
    // The opening text holds an attribute that must not be repeated in the end tag, so the closing
    // name is passed separately.
    w.writeTextElement("creator type=\"composer\"", u"A & B", "creator");
    // The "/" suffix makes the element close itself. It must not deepen the indentation, which is
    // why the step line after it still has a single tab.
    w.writeElementWithId("slur type=\"start\" number", 1, "", "/");
    w.writeCharElement("step", u'G');
    w.writeIntElement("octave", -1);
    w.closeElement("part");
    // take() hands over what was written since the previous take, so an expectation covers just
    // the calls before it. Lines end in CR LF whatever the platform.
    EXPECT_EQ(m.take(),
              "<part id=\"P3\">\r\n"
              "\t<creator type=\"composer\">A &amp; B</creator>\r\n"
              "\t<slur type=\"start\" number=\"1\"/>\r\n"
              "\t<step>G</step>\r\n"
              "\t<octave>-1</octave>\r\n"
              "</part>\r\n");
}

// Entering a section writes nothing by itself. requireSection opens the entered sections from the
// outside in, and leaveSection writes an end tag if its section was opened.
TEST(MusicXmlWriter, OptionalSectionsOpenOnlyWhenRequired) {
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    {
        CXMLOptionalSection notations("notations");
        CXMLOptionalSection articulations("articulations");
        w.enterSection(notations);
        w.enterSection(articulations);
        w.leaveSection();
        w.leaveSection();
    }
    // Nothing was required between entering and leaving, so not even an empty pair of tags may
    // appear.
    EXPECT_EQ(m.take(), "");
    {
        CXMLOptionalSection notations("notations");
        CXMLOptionalSection articulations("articulations");
        w.enterSection(notations);
        w.enterSection(articulations);
        // One call on the inner section is enough to open the outer one too; without that,
        // articulations would stand outside notations.
        w.requireSection();
        w.writeEmptyElement("staccato/");
        w.leaveSection();
        w.leaveSection();
    }
    EXPECT_EQ(m.take(), "<notations>\r\n\t<articulations>\r\n\t\t<staccato/>\r\n\t</articulations>\r\n</notations>\r\n");
    // Leaving the outer section puts the current section back to null. From there, requiring or
    // leaving a section has nothing to act on and must throw.
    EXPECT_EQ(w.currentSection, nullptr);
    EXPECT_THROW(w.requireSection(), CNiffWriterError);
    EXPECT_THROW(w.leaveSection(), CNiffWriterError);
}

TEST(MusicXmlWriter, MeasuresAndBarlines) {
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    // Measure 0 is the one marked as implicit; measure 3 below gets its number alone.
    w.openMeasure(0);
    EXPECT_EQ(m.take(), "<measure number=\"0\" implicit=\"yes\">\r\n");
    // openMeasure leaves the depth raised for the measure's content. The measure is not closed
    // here, so the depth is put back by hand to have the next text start without a tab.
    w.depth = 0;
    w.openMeasure(3);
    EXPECT_EQ(m.take(), "<measure number=\"3\">\r\n");
    w.depth = 0;

    struct Case {
        int code;
        const char* location;
        // The result is the code still to be written at the left of the next measure, or 0 if
        // nothing is left over. Code 2 at the right writes nothing and returns 2. Code 4 writes
        // its backward repeat and returns 12, and 12 at the left then writes just the forward
        // repeat.
        int result;
        std::string text;
    } cases[] = {
        {0, "right", 0, ""},
        {2, "right", 2, ""},
        {2, "left", 0,
         "<barline location=\"left\">\r\n\t<bar-style>heavy-light</bar-style>\r\n\t<repeat direction=\"forward\"/>\r\n"
         "</barline>\r\n"},
        {4, "right", 12,
         "<barline location=\"right\">\r\n\t<bar-style>heavy-heavy</bar-style>\r\n\t<repeat "
         "direction=\"backward\"/>\r\n</barline>\r\n"},
        {12, "left", 0, "<barline location=\"left\">\r\n\t<repeat direction=\"forward\"/>\r\n</barline>\r\n"},
        {7, "right", 0, "<barline location=\"right\">\r\n\t<bar-style>light-heavy</bar-style>\r\n</barline>\r\n"},
        {9, "right", 0, "<barline location=\"right\">\r\n</barline>\r\n"},
    };
    // The rows share one writer. As writeBarline closes its element, the depth is back at 0 for
    // the next row and needs no reset.
    for (const Case& c : cases) {
        EXPECT_EQ(w.writeBarline(c.code, c.location), c.result) << c.code;
        EXPECT_EQ(m.take(), c.text) << c.code;
    }
}

// The setters only note values and flushAttributes writes them in the fixed order the expected
// text shows. Here the clef is set before the time and the key, yet comes out after both.
TEST(MusicXmlWriter, AttributesAreFlushedInOrderOnceChanged) {
    test::mxl::loadScore({}, {{u"Bass Guitar", 4, true, true, test::mxl::end()}});
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    w.resetPartState();
    // The transposition of -12 semitones is a whole octave, so it is written as an octave change
    // of -1 with diatonic and chromatic both 0.
    w.setPartContext(2, 1, -12);
    w.setPendingClef("TAB", 5);
    w.setPendingTime(5, 4, 1);
    w.setPendingKey(-2);
    // The opening tag is already out before the flush, which adds the children and the end tag.
    EXPECT_EQ(m.take(), "<attributes>\r\n");
    w.flushAttributes();
    EXPECT_EQ(m.take(),
              "\t<divisions>2</divisions>\r\n"
              "\t<key>\r\n\t\t<fifths>-2</fifths>\r\n\t</key>\r\n"
              "\t<time symbol=\"common\">\r\n\t\t<beats>4</beats>\r\n\t\t<beat-type>4</beat-type>\r\n\t</time>\r\n"
              "\t<clef>\r\n\t\t<sign>TAB</sign>\r\n\t\t<line>5</line>\r\n\t</clef>\r\n"
              "\t<staff-details>\r\n\t\t<staff-type>editorial</staff-type>\r\n\t\t<staff-lines>4</staff-lines>\r\n"
              "\t\t<staff-tuning line=\"1\">\r\n\t\t\t<tuning-step>E</tuning-step>\r\n"
              "\t\t\t<tuning-octave>1</tuning-octave>\r\n\t\t</staff-tuning>\r\n"
              "\t\t<staff-tuning line=\"2\">\r\n\t\t\t<tuning-step>A</tuning-step>\r\n"
              "\t\t\t<tuning-octave>1</tuning-octave>\r\n\t\t</staff-tuning>\r\n"
              "\t\t<staff-tuning line=\"3\">\r\n\t\t\t<tuning-step>D</tuning-step>\r\n"
              "\t\t\t<tuning-octave>2</tuning-octave>\r\n\t\t</staff-tuning>\r\n"
              "\t\t<staff-tuning line=\"4\">\r\n\t\t\t<tuning-step>G</tuning-step>\r\n"
              "\t\t\t<tuning-octave>2</tuning-octave>\r\n\t\t</staff-tuning>\r\n"
              "\t</staff-details>\r\n"
              "\t<transpose>\r\n\t\t<diatonic>0</diatonic>\r\n\t\t<chromatic>0</chromatic>\r\n"
              "\t\t<octave-change>-1</octave-change>\r\n\t</transpose>\r\n"
              "</attributes>\r\n");
    EXPECT_TRUE(w.attributesFlushed);

    // Unchanged values write nothing; a new system writes them again.
    w.setPendingKey(-2);
    w.setPendingTime(5, 4, 1);
    w.flushAttributes();
    // Values equal to those last written must not even leave an empty attributes element behind.
    EXPECT_EQ(m.take(), "");
    w.writeNewSystem();
    // Only the key is set again after the new system, so only the key is written. The time, the
    // clef and the divisions do not come back by themselves.
    w.setPendingKey(-2);
    w.flushAttributes();
    EXPECT_EQ(m.take(), "<print new-system=\"yes\"/>\r\n<attributes>\r\n\t<key>\r\n\t\t<fifths>-2</fifths>\r\n\t</key>\r\n"
                        "</attributes>\r\n");

    // The code selects the beat type: 4 gives 8, 5 gives 4 and 6 gives 2. The symbol flag takes
    // effect only where a sign exists for the beats: 4/4 is common and 2/2 is cut, while 3/4 with
    // the flag set is written as a plain time.
    struct TimeCase {
        int code, beats, symbol;
        std::string open;
        int beatType;
    } times[] = {
        {6, 2, 1, "<time symbol=\"cut\">", 2},
        {5, 4, 1, "<time symbol=\"common\">", 4},
        {5, 3, 1, "<time>", 4},
        {4, 6, 0, "<time>", 8},
        {6, 2, 0, "<time>", 2},
    };
    for (const TimeCase& c : times) {
        // Each row has to differ from the one before it in code or beats. A repeated time would
        // write nothing and the searches below would fail.
        w.setPendingTime(c.code, c.beats, c.symbol);
        w.flushAttributes();
        const std::string text = m.take();
        EXPECT_NE(text.find(c.open + "\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("<beat-type>" + std::to_string(c.beatType) + "</beat-type>"), std::string::npos) << text;
        EXPECT_NE(text.find("</time>"), std::string::npos);
    }
}

// The alteration in force is kept for each step and octave. The key fills it, accidentals in the
// bar change it, and a new bar returns it to the key except where a tie holds it.
TEST(MusicXmlWriter, AccidentalsFollowKeyBarAndTies) {
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    w.resetPartState();
    w.setKeyForAccidentals(-3);
    // A key signature applies in every octave, so three flats must show on B, E and A throughout
    // the table and on no other step.
    for (int octave = 0; octave < kAccidentalOctaves; ++octave) {
        for (char16_t step : std::u16string(u"ABCDEFG")) {
            const bool flat = step == u'B' || step == u'E' || step == u'A';
            EXPECT_EQ(w.accidentalAlter({step, octave}), flat ? -1 : 0) << char(step) << octave;
        }
    }
    // A key of eight flats is out of range and throws, as does a step outside A to G.
    EXPECT_THROW(w.setKeyForAccidentals(-8), CNiffWriterError);
    EXPECT_THROW(w.accidentalAlter({u'H', 4}), CNiffWriterError);

    w.setKeyForAccidentals(0);
    // F#4 tied over the barline, C#5 altered but not tied.
    w.setAccidentalAlter({u'F', 4}, 1);
    // Holding is a separate mark from altering. F4 gets both, while C5 below gets only the
    // alteration and so loses it at the barline.
    w.setAccidentalHeld({u'F', 4}, true);
    w.setAccidentalAlter({u'C', 5}, 1);
    w.startBarAccidentals();
    EXPECT_EQ(w.accidentalAlter({u'F', 4}), 1);
    // The carried flag tells a sharp that came over the barline by a tie from one that the key
    // gives, which the alteration alone cannot show.
    EXPECT_TRUE(w.accidentalCarried({u'F', 4}));
    EXPECT_EQ(w.accidentalAlter({u'C', 5}), 0);
    EXPECT_FALSE(w.accidentalCarried({u'C', 5}));
}

TEST(MusicXmlWriter, NotationsCollectOrnamentsMarksSlursTiesAndTuplets) {
    test::mxl::loadScore({}, {{u"Violin", 5, false, false, test::mxl::end()}});
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    w.resetPartState();
    w.setPartContext(1, 1, 0);
    // Ornament 6 is written as a turn. In the mark mask of the call below, a mark with code n sits
    // at bit n - 1, so staccato, code 4, is bit 3.
    w.pendingOrnament = 6;
    // Staccato (code 4), down-bow (5) and fermata (8).
    w.writeNotations(0, 256, 0, 0, (1u << 3) | (1u << 4) | (1u << 7), 3, true, false);
    EXPECT_EQ(m.take(),
              "<notations>\r\n"
              "\t<ornaments>\r\n\t\t<turn/>\r\n\t</ornaments>\r\n"
              "\t<articulations>\r\n\t\t<staccato/>\r\n\t</articulations>\r\n"
              "\t<technical>\r\n\t\t<down-bow/>\r\n\t</technical>\r\n"
              "\t<fermata/>\r\n"
              "\t<tied type=\"stop\"/>\r\n\t<tied type=\"start\"/>\r\n"
              "</notations>\r\n");
    // The ornament is cleared by hand so that the second call has nothing at all to write, and the
    // notations element must then be absent.
    w.pendingOrnament = 0;
    w.writeNotations(0, 256, -1, 0, 0, 0, true, false);
    EXPECT_EQ(m.take(), "");

    // A slur of length 2 over notes of length 1: started with the first note
    // (not counted), stopped with the third.
    w.recordSlur(0, 2);
    std::string slurs;
    // The index before each text shows which note wrote it. The slur starts with 2 to go: note 0
    // opens it without counting, note 1 leaves 1 and writes nothing, note 2 leaves 0 and stops it.
    for (int i = 0; i < 3; ++i) {
        w.writeNotations(0, 1, -1, 0, 0, 0, true, false);
        slurs += std::to_string(i) + ":" + m.take();
    }
    EXPECT_EQ(slurs,
              "0:<notations>\r\n\t<slur type=\"start\" number=\"1\"/>\r\n</notations>\r\n1:"
              "2:<notations>\r\n\t<slur type=\"stop\" number=\"1\"/>\r\n</notations>\r\n");
    // A grace note (suppressed) neither starts nor counts.
    w.recordSlur(1, 1);
    // The last argument is what suppresses the output; the slur recorded just above would
    // otherwise start here.
    w.writeNotations(1, 1, -1, 0, 0, 0, true, true);
    EXPECT_EQ(m.take(), "");
}

// Three eighths are played in the time of a quarter. While the group runs, durations in its voice
// shrink by 1/4 over 3/8, which is 2/3, and the notes carry matching time modifications.
TEST(MusicXmlWriter, TripletTimesAndTupletElements) {
    test::mxl::loadScore({}, {{u"Flute", 5, false, false, test::mxl::end()}});
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    w.resetPartState();
    TupletRecord triplet;
    triplet.ratio = FileExporting::CTimeSig(3, 8);
    triplet.span = CBeatCounter(1, 4);
    triplet.noteCount = 3;
    EXPECT_EQ(w.tupletScaledDuration(CBeatCounter(1, 8), 1).Compare(CBeatCounter(1, 8)), 0);
    // The lengths are in units where an eighth is 128: the group sounds for 256 and its notes are
    // written as 384.
    w.recordTuplet(1, 256, 384, triplet);
    // 1/8 times 2/3 is 1/12. The same call gave 1/8 before the group was recorded.
    EXPECT_EQ(w.tupletScaledDuration(CBeatCounter(1, 8), 1).Compare(CBeatCounter(1, 12)), 0);
    std::string text;
    for (int i = 0; i < 3; ++i) {
        // The time modification is written before the notations, as the third note's notations
        // finish the group and it still needs its own modification.
        w.writeTimeModification(3, 1);
        w.writeNotations(1, 128, -1, 0, 0, 0, true, false);
        text += m.take();
    }
    const std::string modification =
        "<time-modification>\r\n\t<actual-notes>3</actual-notes>\r\n\t<normal-notes>2</normal-notes>\r\n"
        "\t<normal-type>eighth</normal-type>\r\n</time-modification>\r\n";
    EXPECT_EQ(text, modification + "<notations>\r\n\t<tuplet type=\"start\" number=\"2\"/>\r\n</notations>\r\n" +
                        modification + modification +
                        "<notations>\r\n\t<tuplet type=\"stop\" number=\"2\"/>\r\n</notations>\r\n");
    // Three notes of 128 have used up the 384, so an eighth has its full length again.
    EXPECT_EQ(w.tupletScaledDuration(CBeatCounter(1, 8), 1).Compare(CBeatCounter(1, 8)), 0);
}

// Recording a hairpin only queues it. The first flush writes its start, the second its stop and a
// third finds nothing left.
TEST(MusicXmlWriter, WedgesStartAndStopWithTheNextTwoNotes) {
    test::mxl::loadScore({}, {{u"Flute", 5, false, false, test::mxl::end()}});
    // As an export sets it for a staff height of 30.
    musicXmlExportState().tenthsScale = 5.0 / 30 * 10.0;
    // The scale set above is shared export state, not part of the writer. It has to be set before
    // a hairpin is recorded and flushed, or the offsets and spreads expected here would not hold.
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    w.resetPartState();
    const test::mxl::Rec crescendo = test::mxl::hairpin(18, 3, 40, 3);
    w.recordHairpin(crescendo.data(), 5, 2);
    EXPECT_EQ(m.take(), "");
    w.flushHairpins();
    EXPECT_EQ(m.take(),
              "<direction placement=\"above\">\r\n\t<direction-type>\r\n"
              "\t\t<wedge type=\"crescendo\" spread=\"0\" relative-y=\"4\" relative-x=\"0\"/>\r\n"
              "\t</direction-type>\r\n\t<offset>0</offset>\r\n</direction>\r\n");
    w.flushHairpins();
    EXPECT_EQ(m.take(),
              "<direction placement=\"above\">\r\n\t<direction-type>\r\n"
              "\t\t<wedge type=\"stop\" spread=\"49\" relative-y=\"4\" relative-x=\"0\"/>\r\n"
              "\t</direction-type>\r\n\t<offset>0</offset>\r\n</direction>\r\n");
    w.flushHairpins();
    EXPECT_EQ(m.take(), "");

    // A diminuendo is open at its start, so the spread of 33 stands on the first element; the
    // crescendo above has 0 there and its spread on the stop.
    const test::mxl::Rec diminuendo = test::mxl::hairpin(19, 0, 40, 2);
    w.recordHairpin(diminuendo.data(), 5, 1);
    w.flushHairpins();
    EXPECT_NE(m.take().find("<wedge type=\"diminuendo\" spread=\"33\" relative-y=\"-20\" relative-x=\"0\"/>"),
              std::string::npos);
    // A wedge the score generation lays a few millimetres beside its note
    // keeps its offsets and its spread.
    for (const int x : {4, -3}) {
        // Names the offset in any failure, since both rounds run the same checks.
        SCOPED_TRACE(x);
        // The wedge before this has been flushed once and its stop is still to come, so each round
        // begins from a reset part.
        w.resetPartState();
        const test::mxl::Rec beside = test::mxl::hairpin(18, 3, 40, 3, x);
        w.recordHairpin(beside.data(), 5, 2);
        w.flushHairpins();
        const std::string start = m.take();
        EXPECT_NE(start.find("<wedge type=\"crescendo\" spread=\"0\" relative-y=\"4\""), std::string::npos) << start;
        // The check is only that the sideways offset is not lost; its value is left open.
        EXPECT_EQ(start.find("relative-x=\"0\""), std::string::npos) << start;
        w.flushHairpins();
        EXPECT_NE(m.take().find("<wedge type=\"stop\" spread=\"49\" relative-y=\"4\""), std::string::npos);
    }
    // A wedge is either of two types; type 3 is neither and must throw instead of writing an
    // element without a valid type.
    CNiffDescriptionHairpin odd;
    odd.type = 3;
    EXPECT_THROW(w.writeWedge(odd, false), CNiffWriterError);
}

// Both marks share one direction, each in its own direction-type. Pedal 1 is a start and sign 2 a
// coda.
TEST(MusicXmlWriter, PendingPedalAndSignGetOneDirectionTypeEach) {
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    w.writePendingDirections();
    EXPECT_EQ(m.take(), "");
    w.pendingPedal = 1;
    w.pendingSign = 2;
    w.writePendingDirections();
    EXPECT_EQ(m.take(),
              "<direction>\r\n\t<direction-type>\r\n\t\t<pedal type=\"start\"/>\r\n\t</direction-type>\r\n"
              "\t<direction-type>\r\n\t\t<coda/>\r\n\t</direction-type>\r\n</direction>\r\n");
    // Both are cleared by the writing; otherwise the next note would repeat them.
    EXPECT_EQ(w.pendingPedal, 0);
    EXPECT_EQ(w.pendingSign, 0);
}

// Durations are counted in divisions of a quarter, here 2, so a whole note is 8 divisions.
TEST(MusicXmlWriter, BackupAndForwardBetweenVoices) {
    WriterInMemory m;
    MusicXmlWriter& w = m.writer;
    BarTimingState timing;
    timing.NextBar();
    // A half note in voice 0, then a quarter in voice 1 from the same point.
    w.moveToVoice(0, false, timing, 2);
    // The half note moves voice 0 on without writing anything; the output position is now 1/2 into
    // the bar.
    timing.RaisePending(0, CBeatCounter(1, 2));
    EXPECT_EQ(m.take(), "");
    // Voice 1 starts at the bar's beginning, so the position goes back by 1/2, which is 4
    // divisions.
    w.moveToVoice(1, true, timing, 2);
    EXPECT_EQ(m.take(), "<backup>\r\n\t<duration>4</duration>\r\n</backup>\r\n");
    // The sign selects the element: a positive distance goes back, a negative one forward. 1/8 is
    // 1 division.
    w.writeBackupOrForward(CBeatCounter(-1, 8), 2);
    EXPECT_EQ(m.take(), "<forward>\r\n\t<duration>1</duration>\r\n</forward>\r\n");
}

TEST(MusicXmlBarPadder, RestNotesCompleteTheBar) {
    WriterInMemory m;
    CBarPadderXML padder(m.writer, 2);
    const CBeatCounter oneDivision(1, 8);
    // Builds the text of one rest. The voice is the number as written, counted from 1, while
    // lastVoice below counts from 0.
    auto rest = [](int duration, const char* type, int voice) {
        std::string s = "<note>\r\n\t<rest/>\r\n\t<duration>" + std::to_string(duration) + "</duration>\r\n";
        s += "\t<voice>" + std::to_string(voice) + "</voice>\r\n";
        return s + "\t<type>" + type + "</type>\r\n</note>\r\n";
    };

    // 4/4 filled to 3/8 in all voices: an eighth, then two quarters, in the
    // first voice (every rest has its voice).
    BarTimingState timing;
    timing.barPosition = CBeatCounter(3, 8);
    timing.lastVoice = -1;
    // The first rest only completes the running beat: 3/8 + 1/8 = 1/2, and two quarters then reach
    // 4/4. With lastVoice at -1 the rests go to voice 1.
    padBar(padder, timing, oneDivision);
    EXPECT_EQ(m.take(), rest(1, "eighth", 1) + rest(2, "quarter", 1) + rest(2, "quarter", 1));

    // An empty 3/4 bar of voice 2: one rest of the whole bar.
    timing.SetTimeSignature(FileExporting::CTimeSig(3, 4));
    timing.barPosition = CBeatCounter();
    timing.lastVoice = 1;
    padBar(padder, timing, oneDivision);
    // Three quarters are 6 divisions. The type is "whole" although the bar is shorter, as a bar's
    // rest is written that way.
    EXPECT_EQ(m.take(), rest(6, "whole", 2));

    // Less than a division is left: nothing.
    timing.barPosition = CBeatCounter(23, 32);
    // 3/4 - 23/32 leaves 1/32, less than the 1/8 of one division, and could not be written as a
    // whole duration.
    padBar(padder, timing, oneDivision);
    EXPECT_EQ(m.take(), "");
}

}  // namespace
}  // namespace cx
