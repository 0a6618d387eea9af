// Directions, dynamics, tempo sounds, lyrics and harmony elements written
// for the score text descriptions.
#include <gtest/gtest.h>

#include <string>

#include "exchange/musicxml_text_descriptions.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "score/chord_symbol.h"
#include "tests/exchange/musicxml_fixtures.h"
#include "tests/exchange/staff_reader_fixtures.h"

namespace cx {
namespace {

using test::mxl::WriterInMemory;

// Each test gets its own in-memory writer and drives the description objects directly: it sets
// their fields or reads a record into them, lets them write, and compares what take hands back. No
// score is loaded, so the export state has to be set up here.
class MusicXmlDirections : public ::testing::Test {
protected:
    void SetUp() override {
        // The export state and the sounding tempo are shared by the whole program and outlive a
        // test. The reset comes before the scale is set, so that it cannot undo it.
        resetMusicXmlExportState();
        // As an export sets it for a staff height of 30.
    musicXmlExportState().tenthsScale = 5.0 / 30 * 10.0;
        // TempoSoundsFollowTempoWordsAndMetronomeMarks counts on this start: its first step
        // compares with a tempo of 80, whatever an earlier test left behind.
        MusicXmlWriter::resetSoundTempo();
    }
    WriterInMemory m;
};

TEST_F(MusicXmlDirections, DynamicMarksWriteDynamicsAndTheirSound) {
    struct Case {
        std::u16string text;
        // Holds its own closing slash, so that "mp/" set between the angle brackets gives an empty
        // mp element.
        std::string element;  // empty: nothing written
        int sound;            // 0: no sound element
    } cases[] = {
        {u"mp", "mp/", 69}, {u"pppp", "pppp/", 11}, {u"ffff", "ffff/", 141}, {u"sfz", "sfz/", 0},
        {u"fp", "fp/", 0},  {u"cresc", "", 0},      {u"diminuendo", "", 0}, {u"Mp", "", 0},
        {u"molto", "", 0},
    };
    for (const Case& c : cases) {
        CNiffDescriptionTextDynamic d;
        d.text.text = c.text;
        d.WriteMusicXml(m.writer);
        // take also empties the writer, so each case is compared with its own output alone.
        const std::string text = m.take();
        // For a word that is no mark not even an empty direction may appear. Case matters in the
        // match: mp is a mark, Mp is not.
        if (c.element.empty()) {
            EXPECT_EQ(text, "");
            continue;
        }
        std::string want = "<direction placement=\"above\">\r\n\t<direction-type>\r\n"
                           "\t\t<dynamics relative-y=\"-20\" relative-x=\"0\">\r\n\t\t\t<" +
                           c.element + ">\r\n\t\t</dynamics>\r\n\t</direction-type>\r\n\t<offset>0</offset>\r\n";
        // sfz and fp are written as marks but have no sound, so their direction ends after the
        // offset.
        if (c.sound) want += "\t<sound dynamics=\"" + std::to_string(c.sound) + "\"/>\r\n";
        want += "</direction>\r\n";
        EXPECT_EQ(text, want);
    }
}

TEST_F(MusicXmlDirections, WordsArePlacedInTenths) {
    CNiffDescriptionTextRehearsal d;
    d.text.text = u"A";
    d.x = 10;
    d.y = 15;
    d.WriteMusicXml(m.writer);
    // The scale is 5 / 30 * 10, about 1.667. An x of 10 becomes 16.67 and is cut to 16; a y of 15
    // comes out just below 25 in double arithmetic, is cut to 24, and less the 20 that an unset y
    // shows in the other tests leaves 4. Rounding instead of cutting would give 17 and 5.
    EXPECT_EQ(m.take(),
              "<direction placement=\"above\">\r\n\t<direction-type>\r\n"
              "\t\t<words relative-y=\"4\" relative-x=\"16\">A</words>\r\n"
              "\t</direction-type>\r\n\t<offset>0</offset>\r\n</direction>\r\n");
}

// The steps share one running tempo and must stay in this order, as a sound is written only when
// the tempo differs from the one before. Allegro moves it from 80 to 120, the second Allegro
// changes nothing, Andante brings 80 back, and Faster then takes 80 * 1.1 = 88.
TEST_F(MusicXmlDirections, TempoSoundsFollowTempoWordsAndMetronomeMarks) {
    struct Step {
        std::u16string text;
        int sound;  // 0: no sound element
    } steps[] = {
        {u"Faster", 0},   // no absolute tempo yet: no change from 80
        {u"Allegro", 120},
        {u"Allegro", 0},  // unchanged
        {u"Andante", 80},
        {u"Faster", 88},  // 110 % of 80
        {u"= 96", 96},
    };
    for (const Step& s : steps) {
        CNiffDescriptionTextTempo d;
        d.text.text = s.text;
        d.WriteMusicXml(m.writer);
        const std::string text = m.take();
        const std::string sound = "<sound tempo=\"" + std::to_string(s.sound) + "\"/>";
        if (s.sound) EXPECT_NE(text.find(sound), std::string::npos) << text;
        else EXPECT_EQ(text.find("<sound"), std::string::npos) << text;
        // The words are expected at every step, with or without a sound.
        EXPECT_NE(text.find(std::string("<words relative-y=\"-20\" relative-x=\"0\">")), std::string::npos);
    }
}

// The song's tempo as score generation writes it, a note sign, " = " and the
// beats a minute, is a metronome mark with its beat unit; its sound counts
// quarter notes. Other tempo texts stay words.
TEST_F(MusicXmlDirections, ANoteSignTempoIsAMetronomeMark) {
    struct Case {
        std::u16string text;
        std::string metronome;  // empty: words
        // In quarter notes a minute: a dotted half is three quarters, so 40 gives 40 * 3 = 120,
        // and an eighth is half of one, so 200 gives 100. For the two cases that stay words it is
        // not looked at.
        int sound;
    } cases[] = {
        {u"\x04 = 113", "\t\t\t<beat-unit>quarter</beat-unit>\r\n\t\t\t<per-minute>113</per-minute>\r\n", 113},
        {u"\x05\x07 = 40",
         "\t\t\t<beat-unit>half</beat-unit>\r\n\t\t\t<beat-unit-dot/>\r\n\t\t\t<per-minute>40</per-minute>\r\n", 120},
        {u"\x03 = 200", "\t\t\t<beat-unit>eighth</beat-unit>\r\n\t\t\t<per-minute>200</per-minute>\r\n", 100},
        {u"\x04 = fast", "", 0},
        {u"Allegro \x04 = 120", "", 0},
    };
    for (const Case& c : cases) {
        resetMusicXmlExportState();
        // Read from its text record, as the export reads it.
        CNiffDescriptionTextTempo d;
        const test::StreamBytes record = test::textRecord(23, {0, 0}, c.text);
        d.Read(record.data(), 5, 0);
        d.WriteMusicXml(m.writer);
        const std::string text = m.take();
        if (c.metronome.empty()) {
            EXPECT_EQ(text.find("<metronome"), std::string::npos) << text;
            EXPECT_NE(text.find("<words"), std::string::npos) << text;
            continue;
        }
        EXPECT_NE(text.find("\t\t<metronome relative-y=\"-20\" relative-x=\"0\">\r\n" + c.metronome +
                            "\t\t</metronome>\r\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("<words"), std::string::npos) << text;
        EXPECT_NE(text.find("<sound tempo=\"" + std::to_string(c.sound) + "\"/>"), std::string::npos) << text;
    }
}

// MusicXML keeps a lyric inside its note and not among the directions, so WriteMusicXml gives
// nothing for it and WriteDirection produces the element. The verse index counts from 0: index 1
// is written as number 2.
TEST_F(MusicXmlDirections, LyricsAreNumberedFromOne) {
    CNiffDescriptionTextLyric d(1);
    d.text.text = u"la";
    d.WriteMusicXml(m.writer);
    EXPECT_EQ(m.take(), "");
    d.WriteDirection(m.writer);
    EXPECT_EQ(m.take(), "<lyric number=\"2\">\r\n\t<syllabic>single</syllabic>\r\n\t<text>la</text>\r\n</lyric>\r\n");
}

TEST_F(MusicXmlDirections, ChordSymbolsBecomeHarmonyWithKindAndDegrees) {
    struct Case {
        // Root and bass codes give sharps and flats separate places and are no semitone counts: 1
        // is C sharp, 6 is E, and 15 carries an alter of -1. A bass equal to the root writes no
        // bass element, as the first and sixth cases show.
        int root, type, bass;
        // Only searched for in the output, so it can be limited to the part a case is about.
        std::string fragment;
    } cases[] = {
        {0, 0, 0,
         "<harmony>\r\n\t<root>\r\n\t\t<root-step>C</root-step>\r\n\t</root>\r\n\t<kind>major</kind>\r\n</harmony>\r\n"},
        {0, 4, 0,
         "\t<kind>major</kind>\r\n\t<degree>\r\n\t\t<degree-value>3</degree-value>\r\n"
         "\t\t<degree-alter>0</degree-alter>\r\n\t\t<degree-type>subtract</degree-type>\r\n\t</degree>\r\n"},
        {1, 19, 1, "<root-step>C</root-step>\r\n\t\t<root-alter>1</root-alter>\r\n\t</root>\r\n\t<kind>half-diminished</kind>"},
        {0, 18, 0, "<kind>minor-seventh</kind>"},
        {0, 0, 6, "<kind>major</kind>\r\n\t<bass>\r\n\t\t<bass-step>E</bass-step>\r\n\t</bass>\r\n"},
        {15, 12, 15, "<root-alter>-1</root-alter>\r\n\t</root>\r\n\t<kind>dominant</kind>\r\n</harmony>"},
        {12, 28, 12, "<kind>major-minor</kind>"},
        {7, 33, 7, "<degree-value>5</degree-value>"},
    };
    for (const Case& c : cases) {
        const auto record = makeChordRecord(5, c.root, c.type, c.bass);
        CNiffDescriptionTextGuitarChordForMXML d;
        d.Read(record.data(), 5, 0);
        d.WriteMusicXml(m.writer);
        const std::string text = m.take();
        EXPECT_NE(text.find(c.fragment), std::string::npos) << c.root << " " << c.type << "\n" << text;
    }
    // A root code above 16 is refused while reading; a chord type without a
    // row of the table (and not 0) when writing.
    const auto badRoot = makeChordRecord(5, 17, 0, 0);
    CNiffDescriptionTextGuitarChordForMXML rootless;
    EXPECT_THROW(rootless.Read(badRoot.data(), 5, 0), CNiffWriterError);
    const auto badKind = makeChordRecord(5, 0, 50, 0);
    CNiffDescriptionTextGuitarChordForMXML kindless;
    // Reading has to succeed with the unknown type 50, since the refusal belongs to the writing; a
    // throw here would fail the test.
    kindless.Read(badKind.data(), 5, 0);
    EXPECT_THROW(kindless.WriteMusicXml(m.writer), CNiffWriterError);
}

}  // namespace
}  // namespace cx
