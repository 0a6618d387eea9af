/*
 * Encodes musical symbols and their attributes as NIFF chunks and tags. Each function lays its
 * arguments out as pairs of a bit width and a value and passes them to the NiffOutput, mostly
 * through two small templates that turn a fixed array into a span. No state is kept here, so the
 * order of calls alone decides the order in the output. A tag qualifies a chunk, which makes it
 * the caller's job to issue the two together.
 */
#include "exchange/niff_output.h"

#include <array>

namespace cx {

namespace {
template <std::size_t N>
void chunkOf(NiffOutput& out, std::string_view id, const std::array<NiffValue, N>& values) {
    // The array is usually a temporary made in the caller's argument list, so the span is valid
    // only until this call returns.
    out.chunk(id, std::span<const NiffValue>(values.data(), values.size()));
}
template <std::size_t N>
void tagOf(NiffOutput& out, int id, const std::array<NiffValue, N>& values) {
    out.tag(id, std::span<const NiffValue>(values.data(), values.size()));
}

constexpr int kThinBarline = 1;
constexpr int kThickBarline = 2;
constexpr int kEventTimeSlice = 2;
constexpr int kMeasureTimeSlice = 1;

void barline(NiffOutput& out, int type) {
    // Extends to this staff only; one staff.
    chunkOf(out, "barl", std::array<NiffValue, 3>{{{8, type}, {8, 1}, {16, 1}}});
}

// A start repeat and an end repeat get the same chunk; only its place before or after the barlines
// differs, so the order in niffWriteBarlines matters.
void repeatSign(NiffOutput& out) { chunkOf(out, "rept", std::array<NiffValue, 2>{{{16, 10}, {8, 0}}}); }

void timeSlice(NiffOutput& out, int type, const CBeatCounter& start) {
    // Times and durations are stored as a pair of 16-bit values, so a time slice takes 5 bytes:
    // one for the type and two for each half.
    const ShortPair t = start.AsShortPair();
    chunkOf(out, "tmsl", std::array<NiffValue, 3>{{{8, type}, {16, t.first}, {16, t.second}}});
}
}  // namespace

void niffWriteClef(NiffOutput& out, int shape, int staffStep, int octave) {
    chunkOf(out, "clef", std::array<NiffValue, 3>{{{8, shape}, {8, staffStep}, {8, octave}}});
}

void niffWriteTime(NiffOutput& out, ShortPair value) {
    // Each half is cut to its low byte: 6/8 is stored as 6 and 8, -1 becomes 255, and 256 would
    // become 0.
    chunkOf(out, "time", std::array<NiffValue, 2>{{{8, value.first & 0xFF}, {8, value.second & 0xFF}}});
}

void niffWriteKey(NiffOutput& out, int code) { chunkOf(out, "keys", std::array<NiffValue, 1>{{{8, code}}}); }

void niffWriteGuitarTab(NiffOutput& out, int fret, int string) {
    // The string number is stored doubled, so string 3 is written as 6.
    chunkOf(out, "gttb", std::array<NiffValue, 2>{{{8, fret}, {8, (2 * string) & 0xFF}}});
}

void niffWriteAccidental(NiffOutput& out, int shape) { chunkOf(out, "acdl", std::array<NiffValue, 1>{{{8, shape}}}); }

void niffWriteAugmentationDot(NiffOutput& out) { out.chunk("augd", {}); }

void niffWriteArticulation(NiffOutput& out, int shape) {
    chunkOf(out, "artc", std::array<NiffValue, 1>{{{16, shape}}});
}

void niffWriteBarlines(NiffOutput& out, int style, const CBeatCounter& time) {
    // The pieces are written from left to right. Style 3, for example, gives the repeat sign, a
    // thin line and a thick line, while style 2 gives the mirror image. Styles not listed, such as
    // 0, 1 and 5, fall back to one thin line.
    switch (style) {
        case 2:  // start repeat
            barline(out, kThickBarline);
            barline(out, kThinBarline);
            repeatSign(out);
            break;
        case 3:  // end repeat
            repeatSign(out);
            barline(out, kThinBarline);
            barline(out, kThickBarline);
            break;
        case 4:  // repeat on both sides
            repeatSign(out);
            barline(out, kThickBarline);
            barline(out, kThickBarline);
            repeatSign(out);
            break;
        case 6:
        case 8:
            barline(out, kThinBarline);
            barline(out, kThinBarline);
            break;
        case 7:  // final
            barline(out, kThinBarline);
            barline(out, kThickBarline);
            break;
        default: barline(out, kThinBarline); break;
    }
    // Whatever the style, one measure time slice follows the barlines, so callers need not write
    // their own for the new bar.
    niffWriteMeasureTimeSlice(out, time);
}

void niffWriteBeam(NiffOutput& out, int nodesBefore, int nodesAfter) {
    chunkOf(out, "beam", std::array<NiffValue, 2>{{{8, nodesBefore}, {8, nodesAfter}}});
}

// Chunk names are four characters long, hence the space that fills up this one.
void niffWriteTie(NiffOutput& out) { out.chunk("tie ", {}); }

void niffWriteSlur(NiffOutput& out) { out.chunk("slur", {}); }

void niffWriteTuplet(NiffOutput& out) { out.chunk("tupl", {}); }

void niffWriteStem(NiffOutput& out) { out.chunk("stem", {}); }

void niffWriteHairpin(NiffOutput& out, int direction) {
    chunkOf(out, "hrpn", std::array<NiffValue, 1>{{{8, direction}}});
}

void niffWriteRest(NiffOutput& out, int shape, const CBeatCounter& duration) {
    const ShortPair d = duration.AsShortPair();
    // The layout matches that of a note, 6 bytes in all, but the byte that holds a note's staff
    // step is fixed at 0.
    chunkOf(out, "rest", std::array<NiffValue, 4>{{{8, shape}, {8, 0}, {16, d.first}, {16, d.second}}});
}

void niffWriteNote(NiffOutput& out, int shape, int staffStep, const CBeatCounter& duration) {
    const ShortPair d = duration.AsShortPair();
    chunkOf(out, "note", std::array<NiffValue, 4>{{{8, shape}, {8, staffStep}, {16, d.first}, {16, d.second}}});
}

void niffWriteEventTimeSlice(NiffOutput& out, const CBeatCounter& start) { timeSlice(out, kEventTimeSlice, start); }

void niffWriteMeasureTimeSlice(NiffOutput& out, const CBeatCounter& start) {
    timeSlice(out, kMeasureTimeSlice, start);
}

void niffWriteText(NiffOutput& out, std::int32_t stringOffset) {
    // Only the offset into the string table is stored, so the string's place in the table must be
    // settled before this is called.
    chunkOf(out, "text", std::array<NiffValue, 1>{{{32, stringOffset}}});
}

void niffWriteLyric(NiffOutput& out, std::int32_t stringOffset, int verse) {
    chunkOf(out, "lyrc", std::array<NiffValue, 2>{{{32, stringOffset}, {8, verse}}});
}

void niffWriteDynamic(NiffOutput& out, int code) { chunkOf(out, "dynm", std::array<NiffValue, 1>{{{8, code}}}); }

void niffWriteChordSymbol(NiffOutput& out, std::int32_t stringOffset) {
    chunkOf(out, "chrd", std::array<NiffValue, 1>{{{32, stringOffset}}});
}

void niffWriteGuitarGrid(NiffOutput& out, int fretCount, int stringCount, std::int32_t stringOffset) {
    chunkOf(out, "gtgr", std::array<NiffValue, 3>{{{8, fretCount}, {8, stringCount}, {32, stringOffset}}});
}

// The seven fields take 15 bytes: 2 + 4 + 4 + 2 + 1 + 1 + 1. The stave count is fixed at 1, so a
// part covers a single staff, and the transposition has to fit in one byte.
void niffWritePartDescription(NiffOutput& out, int partId, std::int32_t nameOffset, std::int32_t abbreviationOffset,
                              int transpose) {
    // The number of staves is a 16-bit field in the published part layout.
    chunkOf(out, "part",
            std::array<NiffValue, 7>{{{16, partId},
                                      {32, nameOffset},
                                      {32, abbreviationOffset},
                                      {16, 1},
                                      {8, -1},
                                      {8, -1},
                                      {8, transpose}}});
}

void niffTagTimeSignatureFlag(NiffOutput& out) { out.tag(kNiffTagTimeSignatureFlag, {}); }

void niffTagCueNote(NiffOutput& out) { out.tag(kNiffTagCueNote, {}); }

void niffTagGraceNote(NiffOutput& out) {
    tagOf(out, kNiffTagGraceNote, std::array<NiffValue, 2>{{{16, 0}, {16, 1}}});
}

void niffTagVoice(NiffOutput& out, int voice) {
    // A voice of -1 means that no tag is written. The mask makes 65535, the same 16 bits, count as
    // -1 too.
    if ((voice & 0xFFFF) == 0xFFFF) return;
    tagOf(out, kNiffTagVoice, std::array<NiffValue, 1>{{{16, voice}}});
}

void niffTagStemPlacement(NiffOutput& out, bool down) {
    tagOf(out, kNiffTagStemPlacement, std::array<NiffValue, 3>{{{8, 0}, {8, down ? 2 : 1}, {8, 0}}});
}

void niffTagFirstNode(NiffOutput& out, int value) {
    tagOf(out, kNiffTagFirstNode, std::array<NiffValue, 1>{{{8, value}}});
}

void niffTagTupletDescription(NiffOutput& out, ShortPair ratio, ShortPair span, int bracket) {
    // Both pairs are written in full ahead of the bracket byte, which makes 9 bytes.
    tagOf(out, kNiffTagTupletDescription,
          std::array<NiffValue, 5>{
              {{16, ratio.first}, {16, ratio.second}, {16, span.first}, {16, span.second}, {8, bracket}}});
}

void niffTagIdAndNodes(NiffOutput& out, std::int32_t id, std::int32_t nodes) {
    tagOf(out, kNiffTagId, std::array<NiffValue, 1>{{{16, id}}});
    // The id is written in any case, the node count only when its low 16 bits are not zero. Nodes
    // of 3 give two tags; 0 gives the id alone, and so would 65536.
    if ((nodes & 0xFFFF) != 0) tagOf(out, kNiffTagNodeCount, std::array<NiffValue, 1>{{{16, nodes}}});
}

void niffTagAnchor(NiffOutput& out, std::string_view chunkId) {
    // The tag holds exactly four characters: a shorter name is filled up with spaces, so "tie"
    // becomes "tie ", and a longer one is cut. The cast keeps characters above 127 from turning
    // negative.
    std::array<NiffValue, 4> v{};
    for (std::size_t i = 0; i < 4; ++i)
        v[i] = {8, i < chunkId.size() ? static_cast<unsigned char>(chunkId[i]) : ' '};
    tagOf(out, kNiffTagAnchor, v);
}

void niffTagPlacement(NiffOutput& out, int x, int y) {
    tagOf(out, kNiffTagPlacement, std::array<NiffValue, 2>{{{16, x}, {16, y}}});
}

void niffTagSize(NiffOutput& out, int width, int height) {
    // Width and height are two separate tags, unlike the placement, which holds x and y in one.
    tagOf(out, kNiffTagWidth, std::array<NiffValue, 1>{{{16, width}}});
    tagOf(out, kNiffTagHeight, std::array<NiffValue, 1>{{{16, height}}});
}

void niffTagPartId(NiffOutput& out, int partId) {
    tagOf(out, kNiffTagPartId, std::array<NiffValue, 1>{{{16, partId}}});
}

void niffTagLineCount(NiffOutput& out, int lines) {
    tagOf(out, kNiffTagLineCount, std::array<NiffValue, 1>{{{8, lines}}});
}

void niffTagTablature(NiffOutput& out) { out.tag(kNiffTagTablature, {}); }

}  // namespace cx
