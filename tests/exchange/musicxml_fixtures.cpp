/*
 * Builds MusicXML test scores from raw bytes and captures a writer's output in memory. Each
 * builder packs its arguments into one record, join strings records into a staff stream, and
 * loadScore puts the finished streams into the shared score model. Builders don't check ranges, so
 * an oversized argument spills into neighbouring bit fields or is cut off. WriterInMemory is
 * separate from the loading: its writer prints to a memory stream, and take hands out the new
 * text.
 */
#include "tests/exchange/musicxml_fixtures.h"

#include <cstdlib>

#include "score/chord_symbol.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx::test::mxl {

namespace {
// Keeps the low eight bits, so callers can pass a wider value such as a span or length and get its
// low byte.
std::uint8_t u8(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
// Bit 7 is the sign and bits 0-6 the size, so -3 becomes 0x83; sizes above 127 lose their upper
// bits.
std::uint8_t signMagnitude(int steps) { return u8((steps < 0 ? 0x80 : 0) | ((steps < 0 ? -steps : steps) & 0x7F)); }

Rec textWithHeader(int subtype, const Rec& header, const std::u16string& text) {
    Rec body = header;
    for (char16_t c : text) {
        body.push_back(u8(c & 0xFF));
        body.push_back(u8(c >> 8));
    }
    Rec r;
    r.reserve(body.size() + 3);
    r.push_back(u8((subtype << 3) | 7));
    // The length, low byte first, counts the header and text but not these three leading bytes:
    // "la" after a two-byte header gives 6.
    r.push_back(u8(body.size() & 0xFF));
    r.push_back(u8(body.size() >> 8));
    for (std::uint8_t b : body) r.push_back(b);
    return r;
}
}  // namespace

Rec join(std::initializer_list<Rec> parts) {
    Rec out;
    for (const Rec& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Rec clef(int type) { return {makeClefByte0(type), 0x00}; }

Rec key(int fifths) { return {makeKeySignatureByte(fifths)}; }

Rec timeSig(int beats, int code, bool symbol) { return {u8((beats << 3) | 3), u8(code | (symbol ? 0x20 : 0))}; }

Rec chord(const ChordSpec& s) {
    const int n = static_cast<int>(s.heads.size());
    // The head count sits above the record tag, so one head gives 0x0C and three give 0x1C; it
    // must match the number of head bytes appended below.
    Rec r{u8((n << 3) | 4),
          u8((s.withColumn ? 1 : 0) | (s.code << 2) | (s.dots << 6)),
          u8(s.dotArticulation << 5),
          u8((s.articulationBits & 0x7F) | (s.small ? 0x80 : 0)),
          u8(s.headShape | (s.grace ? 0x04 : 0) | (s.voice << 3) | (s.stemDown ? 0x20 : 0) | (s.beamed ? 0x40 : 0) |
             (s.beamStart ? 0x80 : 0))};
    for (const Head& h : s.heads) r.push_back(u8(h.position | (h.accidental << 5)));
    return r;
}

Rec note(int position, int code, int voice, int accidental) {
    ChordSpec s;
    s.code = code;
    s.voice = voice;
    s.heads = {Head{position, accidental}};
    return chord(s);
}

Rec tabNote(int string, int fret, int code) {
    Rec r{u8((1 << 3) | 4), u8(code << 2), 0, 0, 0};
    r.push_back(u8((string << 5) | fret));
    return r;
}

Rec rest(int code, int voice, int dots, bool withColumn) {
    return {u8(5 | (code << 4) | (withColumn ? 0x80 : 0)), u8(dots | (voice << 6))};
}

// The bar count is split over two bytes, low four bits first: 20 bars in voice 0 give 0x4D, 0x01.
Rec barRest(int bars, int voice) { return {u8(0x0D | ((bars & 0x0F) << 4)), u8(((bars >> 4) & 0x3F) | (voice << 6))}; }

// The span has 14 bits, since the voice takes the top two of its high byte. An eighth triplet in a
// quarter is span 32, count 3, base 15.
Rec tuplet(int voice, int span128, int count, int base, bool bracket) {
    return {0x86, u8(span128), u8(((span128 >> 8) & 0x3F) | (voice << 6)), u8(count | (bracket ? 0x80 : 0)), u8(base)};
}

Rec slur(int voice, int span128) { return {0x8E, u8(span128), u8(((span128 >> 8) & 0x3F) | (voice << 6)), 0, 0}; }

Rec tie(int voice) { return {0x96, 0x01, u8(voice << 6), 0x40, 0x0A}; }

Rec pedal(bool stop) { return {0xD6, 0, 0, u8(stop ? 1 : 0), 0}; }

Rec ornament(int byte3) { return {0xE6, 0, 0, u8(byte3), 0}; }

Rec relativeText(int subtype, const std::u16string& text, int xSteps, int ySteps) {
    return textWithHeader(subtype, {signMagnitude(xSteps), signMagnitude(ySteps)}, text);
}

Rec lyric(const std::u16string& text, int ySteps) { return relativeText(1, text, 0, ySteps); }

Rec hairpin(int subtype, int ySteps, int length, int spreadByte, int xMillimetres) {
    // As the score generation writes it: after the 16-bit length field the
    // horizontal offset (low byte, then the high byte with the sign), the
    // vertical offset, the length (two bytes), the end's vertical offset and
    // the spread.
    Rec r{u8((subtype << 3) | 7), 7, 0};
    const int x = std::abs(xMillimetres);
    r.push_back(u8(x));
    r.push_back(u8(((x >> 8) & 0x7F) | (xMillimetres < 0 ? 0x80 : 0)));
    // The sign bit is flipped relative to the text records, so 3 steps are stored as 0x83 here but
    // as 0x03 there.
    r.push_back(signMagnitude(ySteps) ^ 0x80);
    r.push_back(u8(length));
    r.push_back(u8(length >> 8));
    r.push_back(0x80);
    r.push_back(u8(spreadByte));
    return r;
}

Rec chordSymbol(int root, int type, int bass) {
    const auto r = makeChordRecord(kLatestScoreFileVersion, root, type, bass);
    return Rec(r.begin(), r.end());
}

Rec pageText(int subtype, const std::u16string& text) { return textWithHeader(subtype, {0, 1, 0, 1}, text); }

Rec barline(int style) { return {u8(style << 3)}; }

Rec end() { return {kSystem, kPage, kEnd}; }

void loadScore(const Rec& pageTexts, const std::vector<StaffSpec>& staves, int staffHeight) {
    ScoreModel& m = scoreModel();
    m.clear();
    m.scoreFileVersion = kLatestScoreFileVersion;
    Rec base = pageTexts;
    base.push_back(kPage);
    base.push_back(kEnd);
    // Staff 0 gets its page and end marks here, whereas the other streams must already carry
    // theirs, usually through end().
    m.staffStreams.assign(0, base);
    m.staves.staffNames[0] = u"Base";
    for (std::size_t i = 0; i < staves.size(); ++i) {
        const int s = static_cast<int>(i) + 1;
        m.staffStreams.assign(s, staves[i].stream);
        m.staves.staffNames[i + 1] = staves[i].name;
        m.staves.staffTabTypes[i + 1] = staves[i].lines;
        m.staves.staffTabFlags[i + 1] = staves[i].tab ? 1 : 0;
        m.staves.staffAttrB[i + 1] = staves[i].small ? 1 : 0;
    }
    // Counts staff 0 too, so two given staves make 3.
    m.staffCount = static_cast<int>(staves.size()) + 1;
    m.gStaffHeight = staffHeight;
    m.gStaffWidth = 4000;
    m.pageCount = 1;
    m.currentPage = 1;
}

WriterInMemory::WriterInMemory(ScoreModel& model) : writer(model) {
    // The stream keeps the addresses of buffer_ and size_ and updates them on flush or close, so
    // the object must not be copied.
    stream_ = ::open_memstream(&buffer_, &size_);
    writer.attachStream(stream_);
}

WriterInMemory::WriterInMemory() : WriterInMemory(scoreModel()) {}

WriterInMemory::~WriterInMemory() {
    // Closing comes first because it may still write to the buffer, which stays ours to free.
    std::fclose(stream_);
    std::free(buffer_);
}

std::string WriterInMemory::take() {
    // Without the flush, buffer_ and size_ could be stale, as the buffer may move when it grows.
    std::fflush(stream_);
    std::string text(buffer_ + taken_, size_ - taken_);
    taken_ = size_;
    return text;
}

}  // namespace cx::test::mxl
