#include "tests/exchange/musicxml_scores.h"

#include "tests/exchange/musicxml_fixtures.h"

namespace cx::test::mxl {

void loadSeveralPartsScore(int staffHeight) {
    const Rec pageTexts = join({pageText(5, u"Sonatina"), pageText(5, u"Ignored"), pageText(6, u"Anon & Co"),
                                pageText(8, u"\u00a9 2024"), pageText(25, u"No. 1"), {kPage},
                                pageText(7, u"Later lyricist")});
    const Rec flute = join({clef(1), key(0), timeSig(4, 5), note(14), note(15), note(16, 6), barline(), note(18, 6),
                            rest(6), barline(7), end()});
    const Rec snare = join({clef(10), key(7), timeSig(4, 5), note(16), note(16), note(16), note(16), barline(),
                            note(16, 7), barline(7), end()});
    const Rec guitar = join({clef(9), key(0), timeSig(4, 5), tabNote(0, 3), tabNote(1, 2), tabNote(2, 0),
                             tabNote(5, 1), barline(), tabNote(4, 0, 7), barline(7), end()});
    const Rec piano = join({clef(1), key(0), timeSig(4, 5), rest(7), barline(), rest(7), barline(7), end()});
    const Rec kit = join({clef(10), key(0), timeSig(4, 5), note(11), note(13), note(17), note(11), barline(),
                          note(13, 7), barline(7), end()});
    loadScore(pageTexts,
              {{u"Flute", 5, false, false, flute},
               {u"Percussion", 1, false, false, snare},
               {u"Guitar", 6, true, false, guitar},
               {u"Piano", 5, false, true, piano},
               {u"Drum Set", 5, false, false, kit}},
              staffHeight);
}

void loadAccidentalsScore() {
    const Rec violin = join({
        clef(1), key(2), timeSig(4, 5),
        // F5 sharp by the key, natural by an accidental and still natural;
        // C7 sharp by the key.
        note(20), note(20, 5, 0, 1), note(20), note(31), barline(),
        // F5 sharp again; B4 flat tied over the barline.
        note(20), rest(5), tie(), note(16, 6, 0, 3), barline(),
        // The tied B4 keeps its flat, the next B4 is natural; G5 sharp twice.
        note(16), note(16), note(21, 5, 0, 2), note(21),
        // The system ends the bar: G5 is natural again.
        {kSystem}, clef(1), note(21), note(0), note(12), note(14), barline(7), end()});
    loadScore({}, {{u"Violin", 5, false, false, violin}});
}

void loadVoiceUnderRestScore() {
    auto lowerEighth = [](int position, bool start, bool column) {
        ChordSpec s;
        s.code = 4;
        s.voice = 1;
        s.beamed = true;
        s.beamStart = start;
        s.withColumn = column;
        s.stemDown = true;
        s.heads = {{position}};
        return chord(s);
    };
    const Rec flute = join({clef(1), key(0), timeSig(4, 5),
                            rest(5, 0), lowerEighth(10, true, true), lowerEighth(11, false, false),
                            note(14, 5, 0), lowerEighth(12, false, true), lowerEighth(13, false, false),
                            note(16, 6, 0), rest(6, 1, 0, true), barline(7), end()});
    loadScore({}, {{u"Flute", 5, false, false, flute}});
}

void loadVoicesAndGroupsScore(bool withGraceNote) {
    ChordSpec triad;
    triad.heads = {{10}, {12}, {14}};
    ChordSpec beamed;
    beamed.code = 4;
    beamed.beamed = true;
    auto eighth = [&](int position, bool start) {
        ChordSpec s = beamed;
        s.heads = {{position}};
        s.beamStart = start;
        return chord(s);
    };
    ChordSpec lower;
    lower.voice = 1;
    lower.heads = {{10}};
    lower.withColumn = true;
    lower.stemDown = true;
    ChordSpec grace;
    grace.code = 4;
    grace.grace = true;
    grace.heads = {{15}};
    ChordSpec cue;
    cue.code = 6;
    cue.small = true;
    cue.heads = {{16}};
    ChordSpec cross;
    cross.code = 7;
    cross.headShape = 1;
    cross.heads = {{14}};
    const Rec piano = join({
        clef(1), key(0), timeSig(4, 5),
        chord(triad), tuplet(0, 32, 3, 15), eighth(14, true), eighth(15, false), eighth(16, false), slur(0, 32),
        note(16), note(17), barline(),
        note(14, 6), chord(lower), rest(5, 1), note(14), tie(), note(14), barline(),
        note(14, 6), withGraceNote ? chord(grace) : Rec{}, tie(), chord(cue), barline(),
        chord(cue), note(16, 6), barline(),
        chord(cross), barline(7), end()});
    loadScore({}, {{u"Piano", 5, false, false, piano}});
}

void loadTextsScore(int staffHeight) {
    const Rec voice = join({
        clef(1), key(0), timeSig(4, 5), pedal(false),
        note(14), relativeText(23, u"Allegro"), relativeText(21, u"mf"), relativeText(4, u"A", 2, 3),
        chordSymbol(0, 18, 0), lyric(u"la", 2), lyric(u"lo", 6), hairpin(18, 3, 40, 3),
        note(15), relativeText(9, u""),
        note(16), note(17), relativeText(21, u"cresc"), barline(7), end()});
    loadScore({}, {{u"Voice", 5, false, false, voice}}, staffHeight);
}

void loadMeasuresAndSystemsScore() {
    const Rec oboe = join({
        clef(1), key(0), timeSig(3, 5), barline(2), note(14), note(14), note(14), barline(4),
        note(14, 6), barline(3),
        {kSystem}, clef(1), key(0), timeSig(2, 5), note(14), note(15), barline(7), end()});
    const Rec bassoon = join({
        clef(7), key(0), timeSig(3, 5), note(18), note(18), note(18), barline(),
        {kSystem}, clef(7), key(0), timeSig(2, 5), barRest(1), barline(7), end()});
    loadScore({}, {{u"Oboe", 5, false, false, oboe}, {u"Bassoon", 5, false, false, bassoon}});
}

std::vector<NamedScore> allExportScores() {
    return {{"several-parts", [] { loadSeveralPartsScore(); }},
            {"accidentals", loadAccidentalsScore},
            {"voices-and-groups", [] { loadVoicesAndGroupsScore(); }},
            {"texts", [] { loadTextsScore(); }},
            {"measures-and-systems", loadMeasuresAndSystemsScore}};
}

namespace {

// A time signature shown on screen only (the signatures of a pick-up).
Rec hiddenTimeSig(int beats, int code) {
    Rec r = timeSig(beats, code);
    r[1] |= 0x08;
    return r;
}

Rec beamedEighth(int position, bool start) {
    ChordSpec s;
    s.code = 4;
    s.beamed = true;
    s.beamStart = start;
    s.heads = {{position}};
    return chord(s);
}

// A note of the second voice that starts with the note before it.
Rec lowerVoice(int position, int code) {
    ChordSpec s;
    s.code = code;
    s.voice = 1;
    s.withColumn = true;
    s.stemDown = true;
    s.heads = {{position}};
    return chord(s);
}

Rec opening() { return join({clef(1), key(0), timeSig(4, 5)}); }
Rec fourQuarters() { return join({note(14), note(15), note(16), note(17), barline()}); }
Rec lastBar() { return join({note(14, 7), barline(7), end()}); }

void loadFlute(const Rec& staff) { loadScore({}, {{u"Flute", 5, false, false, staff}}); }

// A note or rest of the second voice that comes in the stream as the page
// lays it out: in the column of the record before it (starting with it) or
// after it.
Rec lowerNote(int position, int code, bool withColumn, int dots = 0) {
    ChordSpec s;
    s.code = code;
    s.dots = dots;
    s.voice = 1;
    s.withColumn = withColumn;
    s.stemDown = true;
    s.heads = {{position}};
    return chord(s);
}

void loadTrumpet(const Rec& staff) { loadScore({}, {{u"Trumpet", 5, false, false, staff}}); }

}  // namespace

std::vector<NamedScore> measureFillingScores() {
    return {
        {"pickup",
         [] {
             loadFlute(join({opening(), hiddenTimeSig(1, 5), note(14), barline(), hiddenTimeSig(4, 5), fourQuarters(),
                             lastBar()}));
         }},
        {"pickup-with-rest",
         [] {
             loadFlute(join({opening(), hiddenTimeSig(1, 5), rest(4), note(14, 4), barline(), hiddenTimeSig(4, 5),
                             fourQuarters(), lastBar()}));
         }},
        {"piano-pickup-in-one-staff",
         [] {
             const Rec upper = join({opening(), hiddenTimeSig(1, 5), note(14), barline(), hiddenTimeSig(4, 5),
                                     fourQuarters(), lastBar()});
             const Rec lower = join({clef(7), key(0), timeSig(4, 5), hiddenTimeSig(1, 5), barline(),
                                     hiddenTimeSig(4, 5), fourQuarters(), lastBar()});
             loadScore({}, {{u"Piano", 5, false, false, upper}, {u"Piano", 5, false, false, lower}});
         }},
        {"unfinished-triplet",
         [] {
             loadFlute(join({opening(), tuplet(0, 32, 3, 15), beamedEighth(14, true), beamedEighth(15, false),
                             note(16), note(17, 6), barline(), lastBar()}));
         }},
        {"triplet-cut-by-the-barline",
         [] {
             loadFlute(join({opening(), note(14, 6), note(15), tuplet(0, 32, 3, 15), beamedEighth(14, true),
                             beamedEighth(15, false), barline(), lastBar()}));
         }},
        {"unfinished-quarter-triplet",
         [] {
             loadFlute(join({opening(), note(14, 6), tuplet(0, 64, 3, 31), note(15), note(16), barline(),
                             lastBar()}));
         }},
        {"quarter-triplets-then-eighths",
         [] {
             loadFlute(join({opening(), tuplet(0, 64, 3, 31), note(14), note(15), note(16), beamedEighth(17, true),
                             beamedEighth(16, false), note(15), barline(), lastBar()}));
         }},
        {"triplet-group-past-the-barline",
         [] {
             loadFlute(join({opening(), note(14, 6), note(15), rest(4), tuplet(0, 32, 3, 15), beamedEighth(14, true),
                             barline(), lastBar()}));
         }},
        {"second-voice-stops-early",
         [] {
             loadFlute(join({opening(), note(18), lowerVoice(12, 6), note(17), note(16), note(15), barline(),
                             lastBar()}));
         }},
        // An eighth triplet whose last note is a chord of two heads.
        {"triplet-ending-in-a-chord",
         [] {
             ChordSpec last;
             last.code = 4;
             last.beamed = true;
             last.heads = {{16}, {18}};
             loadFlute(join({opening(), tuplet(0, 32, 3, 15), beamedEighth(14, true), beamedEighth(15, false),
                             chord(last), note(17), note(16, 6), barline(), lastBar()}));
         }},
        // The upper voice a half, an eighth and a run of sixteenths and
        // thirty-seconds ending in a triplet; the lower voice a half, an
        // eighth rest beside the upper eighth, and a quarter rest and three
        // short notes that the page lays out after the upper voice's run.
        {"second-voice-after-the-first-voices-run",
         [] {
             loadTrumpet(join({opening(), note(16, 6), lowerNote(9, 6, true), note(17, 4), rest(4, 1, 0, true),
                               note(18, 3), note(17, 3), note(16, 2), note(15, 2), note(16, 3), tuplet(0, 16, 3, 7),
                               note(17, 3), note(18, 3), note(19, 3), rest(5, 1), lowerNote(10, 3, false),
                               lowerNote(9, 2, false), lowerNote(8, 2, false), barline(), lastBar()}));
         }},
        // A rest of the lower voice moved aside from the head of an upper
        // eighth stands in that eighth's column, though it starts after the
        // lower dotted quarter, an eighth later.
        {"rest-moved-aside-into-an-earlier-column",
         [] {
             loadTrumpet(join({opening(), note(14), lowerNote(9, 5, true, 1), note(15, 4), rest(4, 1, 0, true),
                               note(16, 4), note(17, 6), lowerNote(10, 6, true), barline(), lastBar()}));
         }},
        // The last member of a lower eighth triplet, a rest, moved aside into
        // the column of the upper voice's next quarter, which starts after
        // the group.
        {"rest-moved-aside-out-of-its-tuplet-group",
         [] {
             loadTrumpet(join({opening(), note(14), tuplet(1, 32, 3, 15), lowerNote(9, 4, true),
                               lowerNote(10, 4, false), note(15), rest(4, 1, 0, true), note(16),
                               lowerNote(9, 6, true), note(17), barline(), lastBar()}));
         }},
        // A lower voice that falls silent without rests between a quarter on
        // the first beat and one on the last, and in the next bar enters on
        // the third beat without rests before it.
        {"second-voice-left-empty",
         [] {
             loadTrumpet(join({opening(), note(14), lowerNote(9, 5, true), note(15), note(16), note(17),
                               lowerNote(10, 5, true), barline(), note(14), note(15), note(16),
                               lowerNote(9, 6, true), note(17), barline(), lastBar()}));
         }},
        // A lower voice that is silent for the share of a beat between an
        // eighth and the last note of an upper eighth triplet: no plain rest
        // makes that length.
        {"second-voice-left-empty-for-a-triplets-share",
         [] {
             loadTrumpet(join({opening(), tuplet(0, 32, 3, 15), beamedEighth(14, true), lowerNote(9, 4, true),
                               beamedEighth(15, false), beamedEighth(16, false), lowerNote(10, 5, true), note(17),
                               note(18, 6), barline(), lastBar()}));
         }},
        // The same on the lower staff of a piano.
        {"piano-lower-staff-left-empty-for-a-triplets-share",
         [] {
             const Rec upper = join({opening(), fourQuarters(), lastBar()});
             const Rec lower = join({clef(7), key(0), timeSig(4, 5), tuplet(0, 32, 3, 15), beamedEighth(14, true),
                                     lowerNote(9, 4, true), beamedEighth(15, false), beamedEighth(16, false),
                                     lowerNote(10, 5, true), note(17), note(18, 6), barline(), lastBar()});
             loadScore({}, {{u"Piano", 5, false, false, upper}, {u"Piano", 5, false, false, lower}});
         }},
    };
}

}  // namespace cx::test::mxl
