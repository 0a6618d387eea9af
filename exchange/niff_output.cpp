#include "exchange/niff_output.h"

#include <array>

namespace cx {

namespace {
template <std::size_t N>
void chunkOf(NiffOutput& out, std::string_view id, const std::array<NiffValue, N>& values) {
    out.chunk(id, std::span<const NiffValue>(values.data(), values.size()));
}
template <std::size_t N>
void tagOf(NiffOutput& out, int id, const std::array<NiffValue, N>& values) {
    out.tag(id, std::span<const NiffValue>(values.data(), values.size()));
}
}  // namespace

void niffWriteBeam(NiffOutput& out, int nodesBefore, int nodesAfter) {
    chunkOf(out, "beam", std::array<NiffValue, 2>{{{8, nodesBefore}, {8, nodesAfter}}});
}

void niffWriteTie(NiffOutput& out) { out.chunk("tie ", {}); }

void niffWriteSlur(NiffOutput& out) { out.chunk("slur", {}); }

void niffWriteTuplet(NiffOutput& out) { out.chunk("tupl", {}); }

void niffWriteHairpin(NiffOutput& out, int direction) {
    chunkOf(out, "hrpn", std::array<NiffValue, 1>{{{8, direction}}});
}

void niffWriteText(NiffOutput& out, std::int32_t stringOffset) {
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

void niffTagFirstNode(NiffOutput& out, int value) {
    tagOf(out, kNiffTagFirstNode, std::array<NiffValue, 1>{{{8, value}}});
}

void niffTagTupletDescription(NiffOutput& out, ShortPair ratio, ShortPair span, int bracket) {
    tagOf(out, kNiffTagTupletDescription,
          std::array<NiffValue, 5>{
              {{16, ratio.first}, {16, ratio.second}, {16, span.first}, {16, span.second}, {8, bracket}}});
}

void niffTagIdAndNodes(NiffOutput& out, std::int32_t id, std::int32_t nodes) {
    tagOf(out, kNiffTagId, std::array<NiffValue, 1>{{{16, id}}});
    if ((nodes & 0xFFFF) != 0) tagOf(out, kNiffTagNodeCount, std::array<NiffValue, 1>{{{16, nodes}}});
}

void niffTagAnchor(NiffOutput& out, std::string_view chunkId) {
    std::array<NiffValue, 4> v{};
    for (std::size_t i = 0; i < 4; ++i)
        v[i] = {8, i < chunkId.size() ? static_cast<unsigned char>(chunkId[i]) : ' '};
    tagOf(out, kNiffTagAnchor, v);
}

void niffTagPlacement(NiffOutput& out, int x, int y) {
    tagOf(out, kNiffTagPlacement, std::array<NiffValue, 2>{{{16, x}, {16, y}}});
}

}  // namespace cx
