// Staff records for the drawing tests, written byte by byte as the score
// stores them: chords with their heads and marks, rests, kind-6 records
// (tuplets and spanners), text records, clefs, keys and time signatures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/render/page_score_fixture.h"

namespace cx::test {

inline constexpr int kSixteenth = 3;
inline constexpr int kEighth = 4;
inline constexpr int kQuarter = 5;
inline constexpr int kHalf = 6;
inline constexpr int kWhole = 7;
inline constexpr int kBreve = 8;

struct Head {
    int position;
    int accidental = 0;  // the string on a tablature staff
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

inline void chord(Stream& out, int value, std::initializer_list<Head> heads, const ChordOptions& o = {}) {
    out.push_back(std::uint8_t((heads.size() << 3) | 4));
    out.push_back(std::uint8_t((o.stacked ? 1 : 0) | (value << 2) | (o.dots << 6)));
    out.push_back(std::uint8_t(o.articulation << 5));
    out.push_back(std::uint8_t(o.marks | (o.cue ? 0x80 : 0)));
    out.push_back(std::uint8_t(o.headShape | (o.grace ? 4 : 0) | (o.voice << 3) | (o.stemDown ? 0x20 : 0) |
                               (o.beamed ? 0x40 : 0) | (o.beamBreak ? 0x80 : 0)));
    for (const Head& h : heads) out.push_back(std::uint8_t((h.position & 0x1F) | (h.accidental << 5)));
}

// hidden: drawn only on screen; aligned: shares the column of the chord before it.
inline void rest(Stream& out, int value, int dots = 0, int voice = 0, bool aligned = false, bool hidden = false) {
    add(out, {std::uint8_t(0x05 | (value << 4) | (aligned ? 0x80 : 0)),
              std::uint8_t(dots | (hidden ? 0x20 : 0) | (voice << 6))});
}

inline void barRest(Stream& out, int bars, int voice = 0) {
    add(out, {std::uint8_t(0x0D | ((bars & 15) << 4)), std::uint8_t(((bars >> 4) & 0x3F) | (voice << 6))});
}

// A kind-6 record: tuplet 0, slur 1, tie 2, pedal 10, ornament 12; the span
// in 128th notes.
inline void group(Stream& out, int subtype, int span, int voice, int b3, int b4) {
    add(out, {std::uint8_t(0x06 | (subtype << 3)), std::uint8_t(span & 0xFF),
              std::uint8_t(((span >> 8) & 0x3F) | (voice << 6)), std::uint8_t(b3), std::uint8_t(b4)});
}

// A text record with its fields and UTF-16 text.
inline void text(Stream& out, int subtype, std::initializer_list<std::uint8_t> fields, const std::u16string& t = u"") {
    const int length = int(fields.size()) + 2 * int(t.size());
    add(out, {std::uint8_t((subtype << 3) | 7), std::uint8_t(length & 0xFF), std::uint8_t(length >> 8)});
    out.insert(out.end(), fields);
    for (char16_t c : t) add(out, {std::uint8_t(c & 0xFF), std::uint8_t(c >> 8)});
}

inline void pageText(Stream& out, int subtype, int x, int y, const std::u16string& t) {
    text(out, subtype, {std::uint8_t(x & 0xFF), std::uint8_t(x >> 8), std::uint8_t(y & 0xFF), std::uint8_t(y >> 8)}, t);
}

inline std::uint8_t signMagnitude(int v) { return std::uint8_t(v < 0 ? 0x80 | (-v & 0x7F) : (v & 0x7F)); }

inline void staffText(Stream& out, int subtype, int dx, int dy, const std::u16string& t) {
    text(out, subtype, {signMagnitude(dx), signMagnitude(dy)}, t);
}

// A crescendo (18) or diminuendo (19) dx right of the next note, `below`
// under the staff middle, `length` long and `opening` wide.
inline void wedge(Stream& out, int subtype, int dx, int below, int length, int opening) {
    text(out, subtype,
         {std::uint8_t(dx & 0xFF), std::uint8_t((dx >> 8) & 0x7F), std::uint8_t(below), std::uint8_t(length & 0xFF),
          std::uint8_t(length >> 8), std::uint8_t(below), std::uint8_t(opening)});
}

inline void clef(Stream& out, int type) { add(out, {std::uint8_t(0x01 | (type << 3)), 0x00}); }
// count accidentals, sharps or flats.
inline void key(Stream& out, int count, bool sharps) {
    out.push_back(std::uint8_t(0x02 | (sharps ? 0x08 : 0) | (count << 4)));
}
// numerator / 2^(7 - code); extra: the flag bits of the second byte.
inline void timeSig(Stream& out, int numerator, int code, int extra = 0) {
    add(out, {std::uint8_t(0x03 | (numerator << 3)), std::uint8_t(code | extra)});
}
inline void barline(Stream& out, int style = 0) { out.push_back(std::uint8_t(style << 3)); }

}  // namespace cx::test
