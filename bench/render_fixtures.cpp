// Writes the score files the page drawing benchmark draws, with the program's
// own score file writer:
//   minimal.opt    one staff: treble clef, C major, 4/4, a quarter C4, a
//                  quarter rest and a barline, then the breaks;
//   two_staff.opt  a page of two staves (treble and bass) in two systems with
//                  row-start records, clefs, key and time signatures and
//                  barlines of several styles, the bars of the two staves
//                  holding different numbers of notes;
//   notation.opt   two pages with every kind of record: page texts; chords
//                  with accidentals, dots, seconds and ledger lines; rests of
//                  every value and a multi-bar rest; beams with hooks;
//                  triplets with brackets; ties, slurs, pedal marks and
//                  ornaments; lyrics, expression, tempo and rehearsal texts,
//                  chord symbols with fret diagrams, a repeat ending and coda
//                  signs; hairpins; articulations; a clef change, a key
//                  change and an additive time signature; a guitar
//                  tablature staff with fret numbers and its rhythm.
// Usage: bench_render_fixtures <folder>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "exchange/score_file.h"
#include "score/chord_symbol.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

// The row-start record: x and y of the staff's top line in page units.
void rowStart(Bytes& out, int x, int y) {
    append(out, {0x87, 4, 0, std::uint8_t(x & 0xFF), std::uint8_t(x >> 8), std::uint8_t(y & 0xFF),
                 std::uint8_t(y >> 8)});
}

// A one-head chord of value code v (5 quarter, 6 half) at a staff position.
void note(Bytes& out, int value, int position, int dots = 0) {
    append(out, {0x0C, std::uint8_t((value << 2) | (dots << 6)), 0, 0, 0, std::uint8_t(position)});
}

// A chord in full: heads as (position or fret, accidental or string) pairs.
struct Head {
    int position;
    int accidental;
};
struct ChordOptions {
    int dots = 0;
    bool stemDown = false;
    bool beamed = false;
    bool beamBreak = false;
    bool grace = false;
    bool cue = false;
    bool stacked = false;
    int voice = 0;
    int articulation = 0;  // 1 fermata, 5 staccato, 6 staccatissimo
    int marks = 0;         // 1 accent, 2 marcato, 4 tenuto, 8 up bow, 16 down bow, 32 harmonic, 64 plus
    int headShape = 0;
};
void chord(Bytes& out, int value, std::initializer_list<Head> heads, const ChordOptions& o = {}) {
    out.push_back(std::uint8_t((heads.size() << 3) | 4));
    out.push_back(std::uint8_t((o.stacked ? 1 : 0) | (value << 2) | (o.dots << 6)));
    out.push_back(std::uint8_t(o.articulation << 5));
    out.push_back(std::uint8_t(o.marks | (o.cue ? 0x80 : 0)));
    out.push_back(std::uint8_t(o.headShape | (o.grace ? 4 : 0) | (o.voice << 3) | (o.stemDown ? 0x20 : 0) |
                               (o.beamed ? 0x40 : 0) | (o.beamBreak ? 0x80 : 0)));
    for (const Head& h : heads) out.push_back(std::uint8_t((h.position & 0x1F) | (h.accidental << 5)));
}

// aligned: the rest shares the column of the chord before it.
void rest(Bytes& out, int value, int dots = 0, int voice = 0, bool aligned = false) {
    append(out, {std::uint8_t(0x05 | (value << 4) | (aligned ? 0x80 : 0)), std::uint8_t(dots | (voice << 6))});
}

void barRest(Bytes& out, int bars) {
    append(out, {std::uint8_t(0x0D | ((bars & 15) << 4)), std::uint8_t((bars >> 4) & 0x3F)});
}

// A kind-6 record: tuplet 0, slur 1, tie 2, pedal 10, ornament 12.
void group(Bytes& out, int subtype, int span, int voice, int b3, int b4) {
    append(out, {std::uint8_t(0x06 | (subtype << 3)), std::uint8_t(span & 0xFF),
                 std::uint8_t(((span >> 8) & 0x3F) | (voice << 6)), std::uint8_t(b3), std::uint8_t(b4)});
}

// A text record with its fields and UTF-16 text.
void text(Bytes& out, int subtype, std::initializer_list<std::uint8_t> fields, const std::u16string& t = u"") {
    const int length = int(fields.size()) + 2 * int(t.size());
    append(out, {std::uint8_t((subtype << 3) | 7), std::uint8_t(length & 0xFF), std::uint8_t(length >> 8)});
    out.insert(out.end(), fields);
    for (char16_t c : t) append(out, {std::uint8_t(c & 0xFF), std::uint8_t(c >> 8)});
}

void pageText(Bytes& out, int subtype, int x, int y, const std::u16string& t) {
    text(out, subtype, {std::uint8_t(x & 0xFF), std::uint8_t(x >> 8), std::uint8_t(y & 0xFF), std::uint8_t(y >> 8)}, t);
}

std::uint8_t signMagnitude(int v) { return std::uint8_t(v < 0 ? 0x80 | (-v & 0x7F) : (v & 0x7F)); }

// A staff text (lyrics 1, rehearsal 4, expression 21, tempo 23 ...) dx right
// of the last note and dy above the staff middle.
void staffText(Bytes& out, int subtype, int dx, int dy, const std::u16string& t) {
    text(out, subtype, {signMagnitude(dx), signMagnitude(dy)}, t);
}

void chordSymbol(Bytes& out, int dx, int dy, int root, int type, bool diagram, const cx::FretDiagram& d) {
    std::basic_string<std::uint8_t> r = cx::makeChordRecord(cx::kLatestScoreFileVersion, root, type, root);
    r[3] = signMagnitude(dx);
    r[4] = signMagnitude(dy);
    cx::encodeFretDiagram(r.data(), cx::kLatestScoreFileVersion, diagram, d);
    out.insert(out.end(), r.begin(), r.end());
}

// A crescendo (18) or diminuendo (19) dx right of the next note, below the
// staff middle by `below`, `length` long and `opening` wide at its open end.
void wedge(Bytes& out, int subtype, int dx, int below, int length, int opening) {
    text(out, subtype,
         {std::uint8_t(dx & 0xFF), std::uint8_t((dx >> 8) & 0x7F), std::uint8_t(below), std::uint8_t(length & 0xFF),
          std::uint8_t(length >> 8), std::uint8_t(below), std::uint8_t(opening)});
}

struct Staff {
    Bytes stream;
    bool tablature = false;
    int lines = 5;
    std::u16string name;
};

bool writeScore(const std::filesystem::path& path, const std::vector<Staff>& staves) {
    cx::ScoreModel& m = cx::scoreModel();
    m.clear();
    m.scoreFileVersion = cx::kLatestScoreFileVersion;
    m.staffCount = int(staves.size());
    for (int s = 0; s < m.staffCount; ++s) {
        const Staff& staff = staves[std::size_t(s)];
        if (!m.staffStreams.assign(s, staff.stream)) return false;
        if (s == 0) continue;
        m.staves.staffTabTypes[std::size_t(s)] = staff.lines;
        m.staves.staffTabFlags[std::size_t(s)] = staff.tablature ? 1 : 0;
        m.staves.staffNames[std::size_t(s)] = staff.name;
    }
    // A4 in page units of 0.2 mm.
    m.scorePageWidth = m.gPageWidth = 1050;
    m.scorePageHeight = m.gPageHeight = 1485;
    cx::buildPageStartTable(m);
    m.currentPage = m.pageCount > 0 ? 1 : 0;
    return cx::writeScoreFile(path, true, cx::kSendNone, false, false, 0);
}

bool writeScore(const std::filesystem::path& path, const std::vector<Bytes>& streams) {
    std::vector<Staff> staves;
    for (const Bytes& b : streams) staves.push_back(Staff{b});
    return writeScore(path, staves);
}

Bytes minimalStaff() { return {0x09, 0x00, 0x02, 0x23, 0x05, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x0A, 0x55, 0x00, 0x00, 0x80, 0x88, 0x90}; }

Bytes trebleStaff() {
    Bytes s;
    // System 1: G major, 3/4; three quarters, a dotted half, a half and a
    // quarter rest, and a final bar.
    rowStart(s, 60, 100);
    append(s, {0x09, 0x00, 0x1A, 0x1B, 0x05});
    note(s, 5, 14);
    note(s, 5, 16);
    note(s, 5, 18);
    append(s, {0x00});
    note(s, 6, 16, 1);
    append(s, {0x00});
    note(s, 6, 12);
    append(s, {0x55, 0x00, 0x38, 0x80});
    // System 2: a double barline, a start repeat and an end repeat.
    rowStart(s, 60, 300);
    append(s, {0x09, 0x00, 0x1A});
    note(s, 5, 14);
    note(s, 5, 13);
    note(s, 5, 12);
    append(s, {0x08, 0x10});
    note(s, 6, 15, 1);
    append(s, {0x18, 0x80, 0x88, 0x90});
    return s;
}

Bytes bassStaff() {
    Bytes s;
    rowStart(s, 60, 160);
    append(s, {0x39, 0x00, 0x1A, 0x1B, 0x05});
    note(s, 6, 12, 1);
    append(s, {0x00});
    note(s, 5, 14);
    note(s, 5, 16);
    note(s, 5, 18);
    append(s, {0x00});
    note(s, 6, 12, 1);
    append(s, {0x38, 0x80});
    rowStart(s, 60, 360);
    append(s, {0x39, 0x00, 0x1A});
    note(s, 6, 14, 1);
    append(s, {0x08, 0x10});
    note(s, 5, 15);
    note(s, 5, 16);
    note(s, 5, 17);
    append(s, {0x18, 0x80, 0x88, 0x90});
    return s;
}

// notation.opt: the page texts on staff 0.
Bytes notationTexts() {
    Bytes s;
    pageText(s, 5, 380, 40, u"Evening Study");
    pageText(s, 25, 420, 75, u"for voice, bass and guitar");
    pageText(s, 6, 820, 100, u"Composer Name");
    pageText(s, 8, 60, 1420, u"Copyright line of the score");
    append(s, {0x88});
    pageText(s, 5, 420, 40, u"Second Page");
    append(s, {0x88, 0x90});
    return s;
}

constexpr int kEighth = 4;
constexpr int kQuarter = 5;
constexpr int kHalf = 6;
constexpr int kWhole = 7;
constexpr int kSixteenth = 3;

// The voice: notes of every kind, beams, tuplets, spanners and texts.
Bytes notationVoice() {
    Bytes s;
    // System 1.
    rowStart(s, 90, 200);
    append(s, {0x09, 0x00, 0x2A, 0x23, 0x05});  // treble, D major, 4/4
    text(s, 4, {signMagnitude(-10), signMagnitude(34)}, u"A");
    staffText(s, 23, 20, 34, u"Andante");
    // Bar 1: a dotted quarter chord with an accidental, an eighth, a half
    // chord with a second and an accent, lyrics under the notes.
    chordSymbol(s, 0, 60, 0, 0, true, cx::FretDiagram{0, {7, 3, 2, 0, 1, 0}});
    chord(s, kQuarter, {{10, 0}, {12, 3}, {14, 0}}, ChordOptions{.dots = 1});
    staffText(s, 1, 0, -32, u"Sing");
    chord(s, kEighth, {{15, 2}}, ChordOptions{.articulation = 5});
    staffText(s, 1, 0, -32, u"a");
    wedge(s, 18, 0, 40, 110, 5);
    chordSymbol(s, 0, 60, 10, 12, true, cx::FretDiagram{3, {7, 1, 3, 3, 3, 1}});
    chord(s, kHalf, {{16, 0}, {17, 0}, {19, 2}}, ChordOptions{.marks = 1});
    staffText(s, 1, 0, -32, u"song");
    staffText(s, 21, 0, -40, u"mf");
    append(s, {0x00});
    // Bar 2: four beamed eighths, then a bracketed triplet of eighths, then
    // a quarter with a staccato.
    chord(s, kEighth, {{14, 0}}, ChordOptions{.beamed = true});
    chord(s, kEighth, {{16, 0}}, ChordOptions{.beamed = true});
    chord(s, kEighth, {{18, 0}}, ChordOptions{.beamed = true});
    chord(s, kEighth, {{17, 0}}, ChordOptions{.beamed = true});
    group(s, 0, 32, 0, 0x83, 15);
    chord(s, kEighth, {{19, 0}}, ChordOptions{.stemDown = true, .beamed = true, .beamBreak = true});
    chord(s, kEighth, {{20, 0}}, ChordOptions{.stemDown = true, .beamed = true});
    chord(s, kEighth, {{21, 0}}, ChordOptions{.stemDown = true, .beamed = true});
    chord(s, kQuarter, {{20, 0}}, ChordOptions{.stemDown = true, .articulation = 5});
    append(s, {0x00});
    // Bar 3: a slur over three notes, then a tie into the next bar; sixteenths
    // and an eighth beamed with hooks.
    group(s, 1, 64, 0, 64, 0x80 | 20);
    chord(s, kQuarter, {{14, 0}}, ChordOptions{.marks = 4});
    chord(s, kQuarter, {{15, 0}}, ChordOptions{.marks = 4});
    chord(s, kEighth, {{16, 0}}, ChordOptions{.beamed = true});
    chord(s, kSixteenth, {{17, 0}}, ChordOptions{.beamed = true});
    chord(s, kSixteenth, {{18, 0}}, ChordOptions{.beamed = true});
    group(s, 2, 1, 0, 64, 0);
    chord(s, kQuarter, {{12, 0}, {16, 0}}, ChordOptions{.stemDown = false});
    append(s, {0x00});
    // Bar 4: the tied chord, a dotted eighth and a sixteenth with a hook, and
    // a fermata half with a turn.
    chord(s, kQuarter, {{12, 0}, {16, 0}});
    chord(s, kEighth, {{18, 0}}, ChordOptions{.dots = 1, .beamed = true});
    chord(s, kSixteenth, {{19, 0}}, ChordOptions{.beamed = true, .beamBreak = true});
    group(s, 12, 0, 0, 3, 0);
    chord(s, kHalf, {{20, 0}}, ChordOptions{.stemDown = true, .articulation = 1});
    append(s, {0x38, 0x80});

    // System 2: ledger lines, whole notes, cue and grace notes, a clef
    // change, a key change to C, an additive time signature, a repeat ending
    // and coda signs.
    rowStart(s, 60, 560);
    append(s, {0x09, 0x00, 0x2A});
    chord(s, kQuarter, {{6, 0}, {8, 0}}, ChordOptions{.marks = 64});
    chord(s, kQuarter, {{24, 4}, {26, 0}}, ChordOptions{.stemDown = true, .marks = 8});
    chord(s, kHalf, {{9, 5}}, ChordOptions{.articulation = 6});
    append(s, {0x10});  // start repeat
    text(s, 12, {0, signMagnitude(40), 2}, u"1.");
    chord(s, kWhole, {{16, 0}, {18, 1}});
    append(s, {0x00});
    chord(s, kEighth, {{18, 0}}, ChordOptions{.grace = true, .cue = true});
    chord(s, kHalf, {{17, 0}}, ChordOptions{.dots = 1, .marks = 2});
    rest(s, kQuarter);
    append(s, {0x18});  // end repeat
    append(s, {0x21, 0x00});  // alto clef change
    append(s, {0x02});        // to C major: naturals
    append(s, {0x3B, 0x14});  // 7/8 with a plus sign following
    group(s, 12, 0, 0, 0, 0);
    chord(s, kEighth, {{16, 0}}, ChordOptions{.beamed = true});
    chord(s, kEighth, {{18, 0}}, ChordOptions{.beamed = true});
    chord(s, kEighth, {{20, 0}}, ChordOptions{.beamed = true});
    chord(s, kEighth, {{16, 0}}, ChordOptions{.beamed = true, .beamBreak = true});
    chord(s, kEighth, {{14, 0}}, ChordOptions{.beamed = true});
    chord(s, kQuarter, {{15, 0}});
    text(s, 9, {0, signMagnitude(30)}, u"To Coda");
    append(s, {0x08});  // double barline
    text(s, 9, {signMagnitude(4), signMagnitude(30)});
    chord(s, 8, {{16, 0}});  // a breve
    text(s, 10, {0, signMagnitude(34)});
    append(s, {0x38, 0x80, 0x88});

    // Page 2: a second voice, stacked chords and aligned rests.
    rowStart(s, 60, 200);
    append(s, {0x09, 0x00, 0x02, 0x23, 0x05});
    chord(s, kQuarter, {{18, 0}}, ChordOptions{.voice = 0});
    chord(s, kQuarter, {{12, 0}}, ChordOptions{.stemDown = true, .stacked = true, .voice = 1});
    chord(s, kQuarter, {{19, 0}}, ChordOptions{.voice = 0});
    rest(s, kQuarter, 0, 1, true);
    chord(s, kHalf, {{20, 0}});
    append(s, {0x38, 0x80, 0x88, 0x90});
    return s;
}

// The bass: rests of every value, a multi-bar rest, pedal marks and a mordent.
Bytes notationBass() {
    Bytes s;
    rowStart(s, 90, 320);
    append(s, {0x39, 0x00, 0x2A, 0x23, 0x05});  // bass, D major, 4/4
    rest(s, kWhole);
    append(s, {0x00});
    rest(s, kHalf);
    rest(s, kQuarter);
    rest(s, kEighth);
    rest(s, kSixteenth);
    rest(s, 2);
    rest(s, 1);
    rest(s, 0, 1);
    append(s, {0x00});
    barRest(s, 4);
    append(s, {0x00});
    group(s, 10, 64, 0, 0, 0);
    chord(s, kQuarter, {{14, 0}}, ChordOptions{.stemDown = true});
    chord(s, kQuarter, {{10, 2}}, ChordOptions{.marks = 16});
    group(s, 10, 0, 0, 1, 0);
    group(s, 12, 0, 0, 1, 0);
    chord(s, kHalf, {{12, 0}}, ChordOptions{.dots = 0});
    append(s, {0x38, 0x80});
    rowStart(s, 60, 680);
    append(s, {0x39, 0x00, 0x2A});
    group(s, 12, 0, 0, 2, 0);
    chord(s, kWhole, {{12, 0}, {16, 0}});
    append(s, {0x00});
    group(s, 12, 0, 0, 4, 0);
    chord(s, kHalf, {{14, 0}}, ChordOptions{.stemDown = true});
    rest(s, kHalf, 1);
    append(s, {0x38, 0x80, 0x88});
    rowStart(s, 60, 290);
    append(s, {0x39, 0x00, 0x02, 0x23, 0x05});
    barRest(s, 1);
    append(s, {0x38, 0x80, 0x88, 0x90});
    return s;
}

// The guitar tablature: fret numbers on their strings with the rhythm.
Bytes notationTablature() {
    Bytes s;
    rowStart(s, 90, 420);
    append(s, {0x49, 0x00, 0x23, 0x05});  // tab clef, 4/4
    chord(s, kQuarter, {{3, 1}, {2, 2}, {0, 3}}, ChordOptions{.stemDown = true});
    chord(s, kEighth, {{0, 1}}, ChordOptions{.stemDown = true, .beamed = true});
    chord(s, kEighth, {{1, 1}}, ChordOptions{.stemDown = true, .beamed = true});
    chord(s, kHalf, {{3, 5}, {12, 0}}, ChordOptions{.stemDown = true});
    append(s, {0x00});
    chord(s, kQuarter, {{5, 2}}, ChordOptions{.stemDown = true, .headShape = 1});
    chord(s, kQuarter, {{7, 3}}, ChordOptions{.stemDown = true});
    rest(s, kHalf);
    append(s, {0x00});
    group(s, 1, 32, 0, 64, 0x80 | 10);
    chord(s, kQuarter, {{2, 2}}, ChordOptions{.stemDown = true});
    chord(s, kQuarter, {{4, 2}}, ChordOptions{.stemDown = true});
    chord(s, kHalf, {{0, 0}, {2, 1}, {2, 2}, {1, 3}, {0, 4}, {0, 5}}, ChordOptions{.stemDown = true});
    append(s, {0x00, 0x80});
    rowStart(s, 60, 780);
    append(s, {0x49, 0x00});
    chord(s, kWhole, {{0, 0}, {3, 1}});
    append(s, {0x38, 0x80, 0x88});
    rowStart(s, 60, 380);
    append(s, {0x49, 0x00, 0x23, 0x05});
    chord(s, kWhole, {{5, 0}});
    append(s, {0x38, 0x80, 0x88, 0x90});
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const Bytes pageTexts{0x88, 0x90};
    const std::vector<Staff> notation{
        Staff{notationTexts()},
        Staff{notationVoice(), false, 5, u"Voice"},
        Staff{notationBass(), false, 5, u"Bass"},
        Staff{notationTablature(), true, 6, u"Guitar"},
    };
    if (!writeScore(folder / "minimal.opt", {pageTexts, minimalStaff()}) ||
        !writeScore(folder / "two_staff.opt", {pageTexts, trebleStaff(), bassStaff()}) ||
        !writeScore(folder / "notation.opt", notation)) {
        std::fprintf(stderr, "could not write the score files in %s\n", folder.string().c_str());
        return 1;
    }
    std::printf("wrote minimal.opt, two_staff.opt and notation.opt in %s\n", folder.string().c_str());
    return 0;
}
