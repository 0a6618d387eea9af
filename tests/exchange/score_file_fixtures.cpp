/*
 * Fills the global score model with one of two fixed scores, and turns the model into a byte
 * string so that two states can be compared. Both loaders clear the model, assign the staff
 * streams and then set the staff count, because filling the spare slots depends on that count and
 * on the stream of staff 1. The page start table is built after all streams are in place. The page
 * entries and ids are set last, by page number from 1.
 */
#include "tests/exchange/score_file_fixtures.h"

#include "score/chord_symbol.h"
#include "score/text_record.h"

namespace cx::test {

namespace {
// Leaves the staff count, the tablature flag and the other staff attributes alone; the callers set
// those they need.
void setStaff(ScoreModel& m, int staff, const Bytes& stream, const std::u16string& name, int lines) {
    m.staffStreams.assign(staff, stream);
    m.staves.staffNames[static_cast<std::size_t>(staff)] = name;
    m.staves.staffTabTypes[static_cast<std::size_t>(staff)] = lines;
}
// Staves beyond the score's own carry the page structure of staff 1.
void fillSpareStreams(ScoreModel& m) {
    Bytes markers;
    // Walking by record keeps data bytes from being taken for markers: the slur in the larger
    // score ends in 0x88, which is no page break. There the result is 80 88 80 88 90.
    for (RecordWalker w(m.stream(1), m.scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t b = *w.record();
        if (b == 0x80 || b == 0x88 || b == 0x90) markers.push_back(b);
    }
    // Starts at the staff count, so it must be set before; a count that is too low would overwrite
    // real staves.
    for (int s = m.staffCount; s < kStaffSlots; ++s) m.staffStreams.assign(s, markers);
}
}  // namespace

void loadMinimalScore() {
    ScoreModel& m = scoreModel();
    m.clear();
    setStaff(m, 0, kMinimalStaff0, u"Base", 0);
    m.staves.staffAttrA[0] = 1;
    setStaff(m, 1, kMinimalStaff1, u"Piano", 5);
    m.staffCount = 2;
    m.scorePageWidth = m.gPageWidth = 2100;
    m.scorePageHeight = m.gPageHeight = 2970;
    m.gStaffHeight = 30;
    m.gStaffWidth = 4000;
    fillSpareStreams(m);
    buildPageStartTable(m);
    m.currentPage = 1;
    // The last value is the page's key and equals the id in pageIds.
    m.pageEntries[1] = {5, 254, 1001};
    m.pageIds[1] = 1001;
    m.pageAuxValues[1] = 77;
}

// A score of two pages: each of the four streams has two page breaks (0x88) and ends in 0x90. A
// page added to one stream has to be added to the others and to the page entries below.
void loadLargerScore() {
    ScoreModel& m = scoreModel();
    m.clear();
    Bytes base = makeTextRecord(5, u"A Title", 480, 960, 1.0, {});
    const Bytes composer = makeTextRecord(6, u"Someone", 960, 1200, 1.0, {});
    base.insert(base.end(), composer.begin(), composer.end());
    base.push_back(0x88);
    const Bytes second = makeTextRecord(20, u"2", 100, 100, 1.0, {});
    base.insert(base.end(), second.begin(), second.end());
    base.insert(base.end(), {0x88, 0x90});
    setStaff(m, 0, base, u"Base", 0);
    m.staves.staffAttrA[0] = 1;

    Bytes music = {
        0x09, 0x00,                         // treble clef
        0x3A,                               // three sharps
        0x33, 0x24,                         // 6/8, drawn as the common-time flag set
        0x1C, 0x54, 0x00, 0x01, 0x48, 0x0A, 0x2C, 0x4E,  // three-head chord, dotted, voice 1, beamed
        0x86, 0x60, 0x00, 0x83, 0x04,       // tuplet, 3 with a bracket
        0x0C, 0x10, 0x20, 0x00, 0x00, 0x0C,  // staccato eighth
        0x8E, 0x20, 0x40, 0x40, 0x88,       // slur, voice 1
        0x96, 0x01, 0x00, 0x40, 0x0A,       // tie
        0x45, 0x01,                         // dotted quarter rest (voice 0)
        0x38, 0x80, 0x88,                   // final barline, system break, page break
        0x29, 0x01,                         // tenor clef with 8 below
        0x7D, 0x02,                         // bar rest of 7 + 32 bars
        0x00, 0x80, 0x88, 0x90,
    };
    // Offset 5 lies just behind the clef (2 bytes), key (1) and time signature (2). Records put in
    // front of these bytes, or a change in their size, would make the insertion split a record.
    const Bytes lyric = makeTextRecord(1, u"la-la", 0, -7 * 10, 1.0, {});
    music.insert(music.begin() + 5, lyric.begin(), lyric.end());
    const auto chord = makeChordRecord(5, 1, 18, 11);
    // Inserted at the same place after the lyric, so the chord symbol ends up before it, and both
    // stand before the first note. Root 1 and bass 11 are the spellings C# and G#.
    music.insert(music.begin() + 5, chord.begin(), chord.end());
    setStaff(m, 1, music, u"Violins 1", 5);
    m.staves.staffAttrC[1] = 3;
    m.staves.staffAttrD[1] = 17;
    m.staves.staffAttrE[1] = 31;

    const Bytes tab = {0x49, 0x00, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x43, 0x80, 0x88, 0x00, 0x80, 0x88, 0x90};
    setStaff(m, 2, tab, u"Guitar", 6);
    m.staves.staffTabFlags[2] = 1;
    const std::u16string longName(31, u'x');
    setStaff(m, 3, {0x51, 0x00, 0x55, 0x00, 0x80, 0x88, 0x55, 0x00, 0x80, 0x88, 0x90}, longName, 5);
    m.staves.staffAttrB[3] = 1;
    m.staffCount = 4;
    m.scorePageWidth = m.gPageWidth = 2100;
    m.scorePageHeight = m.gPageHeight = 2970;
    m.gStaffHeight = 30;
    m.gStaffWidth = 4000;
    m.gPrintTabRhythm = false;
    fillSpareStreams(m);
    buildPageStartTable(m);
    m.currentPage = 1;
    m.pageEntries[1] = {32, 254, 5001};
    m.pageEntries[2] = {33, 254, 5002};
    m.pageIds[1] = 5001;
    m.pageIds[2] = 5002;
    m.pageAuxValues[1] = 11;
    m.pageAuxValues[2] = 12;
}

// The order of the values is fixed, and all staff slots and page numbers are included, even those
// the score does not use, so leftovers there change the result too. A field not put here, such as
// gPrintTabRhythm, has no influence.
Bytes modelSnapshot() {
    const ScoreModel& m = scoreModel();
    Bytes out;
    auto put = [&out](std::int64_t v) {
        // Writes eight bytes, low byte first, whatever the type of the field: 2100 (0x0834) gives
        // 34 08 and six zeros.
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(m.staffCount);
    put(m.pageCount);
    put(m.currentPage);
    put(m.scoreFileVersion);
    put(m.scorePageWidth);
    put(m.scorePageHeight);
    put(m.gStaffHeight);
    put(m.gStaffWidth);
    for (int s = 0; s < kStaffSlots; ++s) {
        const auto bytes = m.stream(s);
        // The length goes in front, so bytes moved from the end of a stream into what follows
        // still make a difference.
        put(static_cast<std::int64_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
        const auto i = static_cast<std::size_t>(s);
        for (char16_t c : m.staves.staffNames[i]) put(c);
        put(m.staves.staffTabFlags[i]);
        put(m.staves.staffTabTypes[i]);
        put(m.staves.staffAttrA[i] + 2 * m.staves.staffAttrB[i]);
        // Packs three attributes into one number, which stays unambiguous while the first two are
        // below 32. Staff 1 of the larger score gives 3 + 32 * 17 + 1024 * 31 = 32291.
        put(m.staves.staffAttrC[i] + 32 * m.staves.staffAttrD[i] + 1024 * m.staves.staffAttrE[i]);
    }
    for (int p = 1; p <= kMaxPages; ++p) {
        const auto i = static_cast<std::size_t>(p);
        put(m.pageEntries[i].fileId);
        put(m.pageEntries[i].resolution);
        put(m.pageEntries[i].key);
        put(m.pageIds[i]);
        put(m.pageAuxValues[i]);
        for (int s = 0; s < kStaffSlots; ++s) put(m.pageStarts.at(p, s));
    }
    return out;
}

}  // namespace cx::test
