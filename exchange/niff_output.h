// Where NIFF chunks and tags go. An export supplies a NiffOutput that lays
// them out in the file; the chunk and tag writers below give each chunk and
// tag its values, widths and order. Within a list, chunks follow one another
// in the order written, and a tag belongs to the chunk written last.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "exchange/beat_counter.h"

namespace cx {

// One value of a chunk or tag: its width in bits (8, 16 or 32) and the value,
// of which the low bits are written.
struct NiffValue {
    std::uint8_t bits = 8;
    std::int64_t value = 0;
};

class NiffOutput {
public:
    virtual ~NiffOutput() = default;
    // Starts a chunk with a four-character id; the chunk before it ends.
    virtual void chunk(std::string_view id, std::span<const NiffValue> values) = 0;
    // Adds a tag to the chunk written last.
    virtual void tag(int id, std::span<const NiffValue> values) = 0;
};

// Chunks.
void niffWriteBeam(NiffOutput& out, int nodesBefore, int nodesAfter);
void niffWriteTie(NiffOutput& out);
void niffWriteSlur(NiffOutput& out);
void niffWriteTuplet(NiffOutput& out);
void niffWriteHairpin(NiffOutput& out, int direction);
void niffWriteText(NiffOutput& out, std::int32_t stringOffset);
void niffWriteLyric(NiffOutput& out, std::int32_t stringOffset, int verse);
void niffWriteDynamic(NiffOutput& out, int code);
void niffWriteChordSymbol(NiffOutput& out, std::int32_t stringOffset);
void niffWriteGuitarGrid(NiffOutput& out, int fretCount, int stringCount, std::int32_t stringOffset);

// Tags.
constexpr int kNiffTagPlacement = 1;
constexpr int kNiffTagAnchor = 3;
constexpr int kNiffTagId = 18;
constexpr int kNiffTagNodeCount = 28;
constexpr int kNiffTagFirstNode = 44;
constexpr int kNiffTagTupletDescription = 45;

void niffTagFirstNode(NiffOutput& out, int value);
void niffTagTupletDescription(NiffOutput& out, ShortPair ratio, ShortPair span, int bracket);
// Tag 18 with the id, then tag 28 with the node count unless its low 16 bits
// are 0.
void niffTagIdAndNodes(NiffOutput& out, std::int32_t id, std::int32_t nodes);
// Tag 3 with a four-character chunk id ("pghd", "tmsl").
void niffTagAnchor(NiffOutput& out, std::string_view chunkId);
void niffTagPlacement(NiffOutput& out, int x, int y);

}  // namespace cx
