/*
 * Packs notes, rests, bars and signs into the byte records of a staff stream and loads finished
 * streams into the shared score model. Each builder method encodes one call and appends it through
 * raw(), which returns the builder, so chained calls stand in score order. Field ranges are not
 * checked: u8() keeps the low eight bits, and a value too wide for its field runs into its
 * neighbour. loadScore() clears the model before it fills it, so nothing of an earlier score
 * remains.
 */
#include "tests/playback/score_builder.h"

#include "score/score_model.h"
#include "score/text_record.h"

namespace cx::test {

namespace {
std::uint8_t u8(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
}  // namespace

StaffBuilder& StaffBuilder::raw(std::vector<std::uint8_t> record) {
    bytes.insert(bytes.end(), record.begin(), record.end());
    return *this;
}

StaffBuilder& StaffBuilder::clef(int type, int octave) { return raw({u8((type << 3) | 1), u8(octave)}); }

// Bit 3 marks sharps and the high half holds the count: two sharps give 0x2A, three flats 0x32.
StaffBuilder& StaffBuilder::key(int signedCount) {
    const int n = signedCount < 0 ? -signedCount : signedCount;
    return raw({u8(2 | (signedCount > 0 ? 8 : 0) | (n << 4))});
}

StaffBuilder& StaffBuilder::time(int numerator, int code) { return raw({u8((numerator << 3) | 3), u8(code)}); }

// Five fixed bytes, then one byte per head. The head count sits above the record type, so three
// heads start with 0x1C.
StaffBuilder& StaffBuilder::chord(std::vector<int> heads, int code, NoteOptions o) {
    std::vector<std::uint8_t> r = {
        u8((static_cast<int>(heads.size()) << 3) | 4),
        u8((o.column ? 1 : 0) | (code << 2) | (o.dots << 6)),
        u8((o.crossStaff << 3) | (o.dotArticulation << 5)),
        u8(o.articulationBits),
        u8((o.grace ? 4 : 0) | (o.voice << 3)),
    };
    for (int h : heads) r.push_back(u8(h));
    return raw(r);
}

StaffBuilder& StaffBuilder::rest(int code, int voice, int dots, bool column) {
    return raw({u8((column ? 0x80 : 0) | (code << 4) | 5), u8(dots | (voice << 6))});
}

// Bit 3 tells this from a plain rest. The count is split, low four bits first: 3 bars give 0x3D,
// 0x00.
StaffBuilder& StaffBuilder::barRest(int bars, int voice) {
    return raw({u8(((bars & 15) << 4) | 0x08 | 5), u8(((bars >> 4) & 0x3F) | (voice << 6))});
}

StaffBuilder& StaffBuilder::bar(int style) { return raw({u8(style << 3)}); }
StaffBuilder& StaffBuilder::systemBreak() { return raw({0x80}); }
StaffBuilder& StaffBuilder::pageBreak() { return raw({0x88}); }
StaffBuilder& StaffBuilder::finish() { return raw({0x88, 0x90}); }

StaffBuilder& StaffBuilder::text(int subtype, const std::u16string& text, int endingBars) {
    return raw(makeTextRecord(subtype, text, 0, 0, 1.0, TextOffsetScale{}, u8(endingBars)));
}

// Three eighths in a quarter, tuplet(32, 3, 16), give 0x86, 0x20, 0x00, 0x83, 0x0F.
StaffBuilder& StaffBuilder::tuplet(int span128, int count, int unit128, int voice) {
    return raw({0x86, u8(span128), u8(((span128 >> 8) & 0x3F) | (voice << 6)), u8(0x80 | count), u8(unit128 - 1)});
}

StaffBuilder& StaffBuilder::slur(int span128, int voice) {
    return raw({0x8E, u8(span128), u8(((span128 >> 8) & 0x3F) | (voice << 6)), 0, 0});
}

StaffBuilder& StaffBuilder::tie(int voice) { return raw({0x96, 0, u8(voice << 6), 0, 0}); }

void loadScore(const std::vector<StaffSpec>& staves, StaffBuilder pageTexts) {
    ScoreModel& m = scoreModel();
    m.clear();
    m.scoreFileVersion = kLatestScoreFileVersion;
    m.staffCount = static_cast<int>(staves.size()) + 1;
    // The builder came by value, so the caller's copy stays unfinished.
    pageTexts.finish();
    m.staffStreams.assign(0, pageTexts.bytes);
    m.staves.staffNames[0] = u"Base";
    for (std::size_t i = 0; i < staves.size(); ++i) {
        const int s = static_cast<int>(i) + 1;
        m.staffStreams.assign(s, staves[i].staff.bytes);
        m.staves.staffNames[static_cast<std::size_t>(s)] = staves[i].name;
        m.staves.staffTabTypes[static_cast<std::size_t>(s)] = staves[i].lines;
        m.staves.staffTabFlags[static_cast<std::size_t>(s)] = staves[i].tablature ? 1 : 0;
    }
    m.pageCount = 1;
    m.currentPage = 1;
}

}  // namespace cx::test
